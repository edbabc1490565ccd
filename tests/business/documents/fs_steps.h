#pragma once

#include <QByteArray>

// The steps by which the code under test changes the file system (rename, unlink, rmdir,
// mkdir, link, utimensat from the program's own libraries; the linker routes them through
// here), so that a forked child can be cut short or held at any of them.
namespace portlex::test {

// In this process, the `step`-th change from now on is never made: the process is killed
// just before it. 0: none.
void KillAtStep(long step);
// In this process, the first rename whose source is `path` is made and the process then stops
// (SIGSTOP) until it is continued. Empty: none.
void StopAfterRenameFrom(const QByteArray& path);
// In this process, a byte is written to `fd` before each wait for a lock (flock without
// LOCK_NB). -1: none.
void NoteLockWaitsTo(int fd);
// The changes made in this process since the last KillAtStep.
long StepsTaken();

}  // namespace portlex::test
