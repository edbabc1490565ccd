#pragma once

#include <QByteArray>
#include <QString>

// The update job file handed over by the main program. It may carry a proxy password, so
// it is trusted only where the main program writes jobs and deleted once read.
namespace portlex::updater {

struct JobFileRead {
    bool ok = false;
    QByteArray content;
    QString refusal;  // why the file was not taken; empty when ok
};

// Reads the job file and deletes it. Refused, and left alone, unless it is a regular file
// (not a symbolic link) owned by this user, not writable by group or others, lying directly
// in the per-user temporary folder where the main program writes jobs, and of a sane size.
JobFileRead TakeJobFile(const QString& path);

}  // namespace portlex::updater
