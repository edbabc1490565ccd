#pragma once

#include <QByteArrayView>
#include <QString>

// Writing one file below a folder the way an install must: no symbolic link on the way is
// followed, the content goes to a temporary file beside the target, and only a checked file
// takes the target's name, in one rename.
namespace portlex {

// True when a component of `relativePath` ("/"-separated) that already exists below
// `folder` is a symbolic link, or is not a folder where one is needed.
bool PassesLinkOrFile(const QString& folder, const QString& relativePath);

// Creates the folders of `relativePath` below `folder` one by one, following no link.
bool CreateFoldersBelow(const QString& folder, const QString& relativePath);

class StagedFile {
  public:
    StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();  // discards a file that was not committed

    // Opens the folders of `relativePath` below `folder` one by one without following links,
    // creating missing ones, and creates the temporary file there. False on any failure.
    bool Create(const QString& folder, const QString& relativePath, bool executable);
    bool Write(QByteArrayView bytes);
    // Closes the temporary file; false when its data could not be flushed.
    bool Close();
    // The standard CRC-32 of everything written, as a signed number.
    qint32 Crc() const { return static_cast<qint32>(crc_); }
    // Renames the temporary file over the target; a link at the target is replaced itself.
    bool Commit();
    // Deletes the temporary file.
    void Discard();

    const QString& temporaryPath() const { return temporaryPath_; }
    const QString& targetPath() const { return targetPath_; }

  private:
    int folderFd_ = -1;
    int fileFd_ = -1;
    QByteArray temporaryName_;
    QByteArray targetName_;
    QString temporaryPath_;
    QString targetPath_;
    quint32 crc_ = 0;
};

}  // namespace portlex
