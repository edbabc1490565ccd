#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <sys/types.h>

#include "platform/unique_fd.h"

// A file that takes the place of another only once it is complete: written as a temporary
// file beside the target (".<name>." and random letters, created exclusively, never through a
// link) and renamed over it, so readers see the old file or the new one, never a part.
namespace portlex::platform {

// Creates a new file named `prefix`, eight random letters and `suffix` in the folder open as
// `folderFd` (AT_FDCWD: relative to the current folder, so `prefix` may hold a path), with
// O_EXCL and O_NOFOLLOW and `mode` before the umask. The descriptor, or -1 with errno set;
// `name` receives the name as it was opened.
int CreateUniqueFileAt(int folderFd, QStringView prefix, QStringView suffix, mode_t mode,
                       QString& name);

// Why a file operation failed: the error number and, when the file system refused a call the
// operation needs (rename flags, links, modes), a text that names the call and its answer.
struct FileFailure {
    int error = 0;
    QString refusal;  // e.g. "fchmod: Function not implemented"; empty for other failures
};

class FileReplacement {
  public:
    // The target by path; its folder is opened once, so both the temporary file and the rename
    // stay in it.
    explicit FileReplacement(const QString& target, mode_t mode = 0600);
    // The target by its plain name in the folder open as `folderFd`.
    FileReplacement(int folderFd, const QString& name, mode_t mode = 0600);
    // Removes the temporary file unless it was committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // 0 when the temporary file is open, else the error number of its creation.
    int error() const { return error_; }
    int fd() const { return fd_.get(); }

    // Gives the file exactly `mode`. Where the file system keeps no modes (fchmod answers
    // ENOSYS, EPERM or EOPNOTSUPP, as FAT through FUSE does) the file keeps the mode it shows,
    // unless that lets the group or others read or write more than `mode` does: then the
    // fchmod's error, with refusal() naming it. 0 or the error number.
    int SetMode(mode_t mode);

    // Flushes the file to the disk, closes it and renames it to the target; with `replace`
    // false an existing target is kept and the commit fails with EEXIST. A link at the target
    // is replaced, never followed; a folder there is not replaced. 0 or the error number; on
    // failure the temporary file is gone and the target untouched. Where the file system
    // refuses rename flags (NFS, sshfs, FUSE), a commit that must not replace links the file
    // to the target's name, which fails as surely when the target exists; where links are
    // refused too, it fails with refusal() naming both calls.
    int Commit(bool replace = true);

    // The call the file system refused that made SetMode or Commit fail; empty otherwise.
    const QString& refusal() const { return refusal_; }

  private:
    void Create(mode_t mode);
    // Commit without replacing where renameat2 refused the flag with `renameError`.
    int LinkIntoPlace(int renameError);

    UniqueFd folder_;
    QByteArray target_;
    QByteArray temp_;
    UniqueFd fd_;
    int error_ = 0;
    bool committed_ = false;
    QString refusal_;
};

// Replaces (or creates) `path` with `bytes`, the new file with exactly `mode` (or, where the
// file system keeps no modes, one no more open: FileReplacement::SetMode). 0 or the error
// number.
int ReplaceFileContent(const QString& path, QByteArrayView bytes, mode_t mode);

}  // namespace portlex::platform
