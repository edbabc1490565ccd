#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "foundation/safe_extract.h"
#include "platform/unique_fd.h"

// One file of a package on its way into place: written beside its target below a folder
// (through the shared link-safe folder helper), checked, and only then renamed over the
// target, so a failure leaves the old file whole.
namespace portlex {

// True when a part of `parts` that already exists below `folder` is a symbolic link, or is
// not a folder where the path goes on below it. With `namesFile` the last part may be a link
// to a regular file or to nothing: the staged file replaces the link itself (a versioned
// program kept as `app -> app-1.0`) and never writes through it.
bool PassesLinkOrFile(const QString& folder, const QStringList& parts, bool namesFile);

class StagedFile {
  public:
    StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();  // discards a file that was not committed

    // Opens (creating missing ones, mode 0755) the folders of `path` below `folder` without
    // following links and creates the temporary file there, mode 0755 when `executable`, else
    // 0644, whatever the umask. False on any failure.
    bool Create(const QString& folder, const SafeEntryPath& path, bool executable);
    bool Write(QByteArrayView bytes);
    // Closes the temporary file; false when its data could not be written out.
    bool Close();
    // The standard CRC-32 of everything written, as a signed number.
    qint32 Crc() const { return static_cast<qint32>(crc_); }
    // Renames the temporary file over the target; a link at the target is replaced itself.
    bool Commit();
    // Deletes the temporary file.
    void Discard();

    // Path of the temporary file; empty when there is none.
    const QString& temporaryPath() const { return temporaryPath_; }

  private:
    SafeFolder folder_;
    platform::UniqueFd fileFd_;
    QString temporaryName_;
    QString targetName_;
    QString temporaryPath_;
    quint32 crc_ = 0;
};

}  // namespace portlex
