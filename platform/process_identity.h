#pragma once

#include <QByteArray>

// Naming a process so that another process of the same system can later tell whether it still
// runs, whatever ids were reused since: the boot, the pid namespace, the pid and the process's
// start time.
namespace portlex::platform {

// This process, as one line of text.
QByteArray ThisProcessIdentity();

// True only when `identity` names a process of this boot and pid namespace that no longer
// runs. A process of another machine, boot or namespace, or a text that names none, is never
// taken as ended.
bool ProcessIdentityEnded(const QByteArray& identity);

}  // namespace portlex::platform
