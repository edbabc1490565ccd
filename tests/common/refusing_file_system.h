#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Children run on a stand-in for the file systems users have that refuse some calls (NFS,
// sshfs, ntfs-3g, FAT and exFAT through FUSE): a library preloaded into the child answers
// those calls on the paths under a folder as such a file system does.
namespace portlex::test {

// The calls refused, each by the errno it fails with; 0 (the default) passes it through.
struct FileSystemRefusals {
    int renameFlags = 0;       // renameat2 with any flag (EINVAL on NFS, sshfs, FUSE)
    int locks = 0;             // flock, fcntl record locks, lockf (ENOLCK, EOPNOTSUPP)
    int modes = 0;             // fchmod, fchmodat, chmod (ENOSYS on FUSE FAT)
    int links = 0;             // link, linkat (EPERM on FAT)
    bool frozenTimes = false;  // utimensat, futimens, utimes, futimes, utime answer 0 and
                               // change nothing (FAT and exFAT through FUSE)
    mode_t createdMode = 0;    // when set, the mode of every file created whatever the caller
                               // asked (before the umask), as a FAT mount's fmask gives
};

// `base` with the stand-in preloaded, refusing as `refusals` say on the paths under `root`
// (an existing folder; the rest of the child's calls pass).
QProcessEnvironment RefusingFileSystemEnvironment(
    const FileSystemRefusals& refusals, const QString& root,
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

struct ChildRun {
    bool ended = false;  // it ended by itself within the wait
    int exitCode = -1;
    QByteArray output;  // its stdout
    QByteArray errors;  // its stderr
};

// Runs `program` with `arguments` in that environment and waits (up to two minutes) for it.
ChildRun RunOnRefusingFileSystem(
    const FileSystemRefusals& refusals, const QString& root, const QString& program,
    const QStringList& arguments,
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

}  // namespace portlex::test
