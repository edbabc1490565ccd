#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>

// The desktop's default application for a file's type, after the XDG rules: the file's MIME
// type (or one of its ancestors), the first installed entry that a "mimeapps.list" names
// as its default (user's configuration first), else an entry whose "MimeType" lists it.
// The application is started directly, so its process id is known.
namespace portlex::platform {

// The path of the desktop entry that opens files of this MIME type; empty when none does.
QString DefaultApplicationEntry(const QString& mimeType);

// The arguments of an entry's "Exec" line for one file: quoting and escapes undone, the
// field codes %f %F %u %U replaced by the file, %% by "%", other codes dropped; the file
// appended when the line names none. Empty when the line does not read.
QStringList ExecArguments(const QString& execLine, const QString& file);

// Starts the default application of the file's type with the file, in `workingFolder`.
// Returns the process id; 0 with `noApplication` set when no application is registered for
// the type, or 0 with `error` (an errno value) when it could not be started.
pid_t OpenWithDefaultApplication(const QString& file, const QString& workingFolder,
                                 bool* noApplication, int* error = nullptr);

}  // namespace portlex::platform
