#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

#include "platform/unique_fd.h"

// A file that takes the place of another only once it is complete: written as a temporary
// file beside the target (".<name>.XXXXXX", mode 0600, created exclusively) and renamed over
// it, so readers see the old file or the new one, never a part.
namespace portlex::platform {

class FileReplacement {
  public:
    explicit FileReplacement(const QString& target);
    // Removes the temporary file unless it was committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // 0 when the temporary file is open, else the error number of its creation.
    int error() const { return error_; }
    int fd() const { return fd_.get(); }

    // Flushes the file to the disk, closes it and renames it to the target; with `replace`
    // false an existing target is kept and the commit fails with EEXIST. 0 or the error
    // number; on failure the temporary file is gone and the target untouched.
    int Commit(bool replace = true);

  private:
    QByteArray target_;
    QByteArray temp_;
    UniqueFd fd_;
    int error_ = 0;
    bool committed_ = false;
};

// Replaces (or creates) `path` with `bytes`, the new file with `mode`. 0 or the error number.
int ReplaceFileContent(const QString& path, QByteArrayView bytes, mode_t mode);

}  // namespace portlex::platform
