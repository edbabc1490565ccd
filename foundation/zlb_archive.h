#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "foundation/error.h"
#include "foundation/zlb_file_io.h"
#include "foundation/zlb_format.h"

// The zlb archive: entries compressed with zlib, a directory of fixed records and a trailer
// with the CRC-32 of the whole file (layout in zlb_format.h). Sizes and offsets are signed
// 32-bit, so an archive stays below 2 GiB.
namespace portlex {

class ArchiveWriter;

// Mapped to the zlib levels 0, 1, Z_DEFAULT_COMPRESSION and 9; the ordinal is what a record
// stores.
enum class TFileCompressionLevel { fcNone, fcFastest, fcDefault, fcMaximum };

int ZlibLevel(TFileCompressionLevel level);

class TZLBArchive {
  public:
    TZLBArchive();
    virtual ~TZLBArchive();
    TZLBArchive(const TZLBArchive&) = delete;
    TZLBArchive& operator=(const TZLBArchive&) = delete;

    TFileCompressionLevel CompressionLevel = TFileCompressionLevel::fcDefault;
    bool ExtractWithPath = false;
    bool CheckCRC = false;
    bool SavePaths = false;
    bool RecursePaths = false;
    // Asked before an existing file is overwritten; `replace` starts false. Without a handler
    // an existing file is replaced.
    std::function<void(const QString& fileName, bool& replace)> OnReplaceFile;
    // The target folder as the caller passed it, directly followed by the entry's name.
    std::function<void(const QString& fileName)> OnFileExtracted;
    std::function<void(TZLBArchive* sender)> OnArchiveOpened;
    std::function<void(const QString& fileName)> OnStreamExtracted;  // never fired
    std::function<void(const QString& message)> OnErrorLogged;       // never fired
    // A stage text and the percentage done; after each operation the archive name (or an
    // empty text) with 0.
    std::function<void(const QString& message, int percent)> OnProgress;
    // The byte count of the stage in progress.
    qint32 ProgressTotal = 0;

    // False for an empty path. Raises "Archive file not found", "Unable to open file (%s)",
    // "The archive file appears to be corrupted" (CRC mismatch or no room for a trailer) or
    // "Unable to read archive file list" (a directory that does not fit the file or does not
    // read); no archive is open after a failure.
    bool OpenArchive(const QString& fileName);
    // Starts a new, empty archive; the first AddFile writes it. Raises "File already exists".
    void CreateArchive(const QString& fileName);
    void CloseArchive();

    int GetFileCount() const;
    // Raises "Index out of bounds".
    void GetFileRecord(int index, TZLBFileRecord& record) const;
    // Index of the entry whose folder plus name equals the path's folder (in stored form when
    // SavePaths is set) plus file name, ignoring case; -1 when none.
    int FindFile(const QString& path) const;
    // Appends the file as a new entry. The archive is rewritten into a temporary file in its
    // own folder that then replaces it, so a failure leaves the archive as it was.
    void AddFile(const QString& path);
    // Extracts every entry in order. An entry whose name or folder would leave the target
    // folder raises "File (%d) has an unsafe name". Each file is written beside its target
    // and moved over it only when complete, so a corrupt entry replaces nothing.
    void ExtractFiles(const QString& targetFolder);

    // A short string's content: UTF-8 after a leading 0x7F, else the legacy code page.
    static QString DecodeArchiveName(QByteArrayView text);

    // Creates a new empty file with the prefix "ZLB" in the archive's folder and returns its
    // path; raises "Unable to create file (%s)".
    virtual QString GetTempFileName();
    // Adds the full path of every file of `folder`, recursing into sub-folders with
    // RecursePaths and adding the sub-folder paths with SavePaths. Symbolic links to folders
    // are not followed.
    virtual void ListFolderFiles(const QString& folder, QStringList& list);

  private:
    // CRCs of an archive this object has just written, so reading it back needs no new pass.
    struct Written {
        quint32 crc;
        quint32 bodyCrc;
    };
    // An open source file and the version of it that was read.
    struct SourceFile {
        zlb_io::Fd fd;
        zlb_io::FileIdentity identity;
    };
    bool Load(QString fileName, const Written* written);
    // The steps of AddFile.
    TZLBFileRecord NewRecord(const QString& path) const;
    // Refuses anything but a regular file below 2 GiB; notes its identity, size and time.
    void CheckSource(const QString& path, SourceFile& source, TZLBFileRecord& record);
    void CopyVerifiedBody(ArchiveWriter& out);
    void AppendEntryData(const SourceFile& source, const QString& path, ArchiveWriter& out,
                         TZLBFileRecord& record);
    // The compressed size, or nullopt (nothing kept) when compressing saves nothing.
    std::optional<qint64> AppendCompressed(int source, qint64 size, const QString& path,
                                           ArchiveWriter& out);
    Written AppendDirectoryAndTrailer(const QList<TZLBFileRecord>& records, const QString& path,
                                      ArchiveWriter& out);
    void ReplaceArchiveFile(zlb_io::Fd& temp, const QString& tempPath);
    void LoadDirectory(int fd, qint64 fileSize);
    quint32 WriteEntryData(int archive, int number, int out, const QString& target);
    void Progress(const QString& message, qint64 count);
    QString EntryKey(const QString& path) const;

    QString fileName_;
    QList<TZLBFileRecord> records_;
    TZLBTrailer trailer_;
    bool isNew_ = false;
    // The body's CRC-32 and the file's identity when it was verified: adding copies a body
    // it knows unchanged without reading it again.
    quint32 bodyCrc_ = 0;
    zlb_io::FileIdentity identity_;
};

// Packs one file into a new archive at `archivePath` (an existing file there is deleted
// first); with `stampDate` the archive takes the file's last-write time. Raises Error.
bool PackFileToZlb(const QString& filePath, const QString& archivePath, bool stampDate,
                   TFileCompressionLevel level);

// Extracts every entry of the archive into `targetFolder` (no entry folders, no CRC check)
// and gives back the decoded name of the first entry (empty when there is none). False when
// anything failed.
bool ExtractFirstFromZlb(const QString& archivePath, const QString& targetFolder,
                         QString& firstName);

}  // namespace portlex
