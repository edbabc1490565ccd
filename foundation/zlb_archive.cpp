/*
 * Implements a single-file archive format. Each file is laid out as entry data, then a directory
 * of fixed-size records that may be zlib-compressed, then a trailer. The trailer holds the record
 * count, the directory offset and length, a compressed flag, and a CRC-32 of every byte before the
 * trailer. OpenArchive/Load checks that CRC, keeping the CRC of the part before the directory,
 * then loads the records. AddFile writes a temporary archive beside the original: the old entry
 * data copied without re-reading its CRC, the new entry, a fresh directory and trailer. It renames
 * that file over the original and reloads with the CRCs it wrote. ExtractFiles writes each entry
 * to a temporary file inside a SafeFolder and moves it over the target; most members need
 * CreateArchive or OpenArchive first.
 */
#include "foundation/zlb_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <future>
#include <memory>
#include <optional>

#include "foundation/file_helpers.h"
#include "foundation/safe_extract.h"
#include "platform/code_page.h"

namespace portlex {
namespace {

// Error texts for Raise; a "%1" is filled with a path or with an entry number.
const char* const kNoArchive = "No archive is currently open";
const char* const kNotFound = "Archive file not found";
const char* const kUnableToOpen = "Unable to open file (%1)";
const char* const kUnableToCreate = "Unable to create file (%1)";
const char* const kUnableToWrite = "Unable to write file (%1)";
const char* const kUnableToRead = "Unable to read file (%1)";
const char* const kCorrupted = "The archive file appears to be corrupted";
const char* const kUnableToReadList = "Unable to read archive file list";
const char* const kFileExists = "File already exists";
const char* const kIndexOutOfBounds = "Index out of bounds";
const char* const kCreatePath = "Unable to create destination path";
const char* const kEntryCorrupt = "File (%1) is corrupt";
const char* const kUnsafeName = "File (%1) has an unsafe name";
const char* const kNameTooLong = "File name is too long for the archive (%1)";
const char* const kTooLarge = "File is too large for the archive (%1)";

// Format of the time text kept in each record, in local time to the second; TimeText writes it and
// ApplyTimeText reads it.
const char* const kTimeFormat = "yyyy-MM-dd HH:mm:ss";
// Size of every read, write and zlib buffer; 1 MiB fits the zlib uInt counters, so the casts to
// uInt below cannot overflow.
constexpr qsizetype kChunk = 1 << 20;
// Threads that share the CRC pass over an archive being opened.
constexpr int kCrcThreads = 4;
// The most a zlib stream can expand (deflate's limit is about 1032:1).
constexpr qint64 kMaxInflateRatio = 1032;

// Every failure here leaves by throwing Error; the int overload puts an entry number into the
// text.
[[noreturn]] void Raise(const char* text) { throw Error(QString::fromLatin1(text)); }
[[noreturn]] void Raise(const char* text, const QString& argument) {
    throw Error(QString::fromLatin1(text).arg(argument));
}
[[noreturn]] void Raise(const char* text, int argument) {
    throw Error(QString::fromLatin1(text).arg(argument));
}

// Encodes with Qt's file-name encoding for the POSIX calls that take a char path.
QByteArray NativePath(const QString& path) { return QFile::encodeName(path); }

using zlb_io::Fd;
using zlb_io::TempFileGuard;

// Uninitialized kChunk buffer; each caller fills it before reading from it.
std::unique_ptr<char[]> NewBuffer() { return std::make_unique_for_overwrite<char[]>(kChunk); }

}  // namespace

// Writes to the temporary archive, keeping the position and the running CRC-32 that the
// trailer carries.
class ArchiveWriter {
  public:
    // The writer does not close `fd`. Because position_ starts at 0, the file must be empty, as
    // the O_TRUNC temporary file in AddFile is.
    ArchiveWriter(int fd, QString path) : fd_(fd), path_(std::move(path)) {}
    void Write(const char* data, qint64 length) {
        if (!zlb_io::WriteAll(fd_, data, length)) Raise(kUnableToWrite, path_);
        // The CRC runs over every byte written, so after the directory it equals the trailer's
        // CRC.
        crc_ = zlb_io::Crc32(crc_, data, length);
        position_ += length;
    }
    // Copies `length` bytes whose CRC-32 is known.
    void Copy(int from, qint64 offset, qint64 length, quint32 crc) {
        if (!zlb_io::CopyRange(from, offset, fd_, length)) Raise(kUnableToWrite, path_);
        // The CRC of the copied bytes is folded in from `crc`, so they need not be hashed again.
        crc_ = zlb_io::Crc32Combine(crc_, crc, length);
        position_ += length;
    }
    // Drops everything written after `position`, whose CRC was `crc`.
    void Rewind(qint64 position, quint32 crc) {
        // The file is truncated and the offset moved back, so the next Write starts at `position`
        // and nothing from the dropped part remains.
        if (::ftruncate(fd_, position) != 0 || ::lseek(fd_, position, SEEK_SET) != position) {
            Raise(kUnableToWrite, path_);
        }
        position_ = position;
        crc_ = crc;
    }
    qint64 position() const { return position_; }
    quint32 crc() const { return crc_; }

  private:
    int fd_;
    QString path_;
    qint64 position_ = 0;
    quint32 crc_ = 0;
};

namespace {

// Owns one z_stream for compressing; deflateEnd runs only when init succeeded, so ok() must be
// checked before get() is used.
class Deflater {
  public:
    explicit Deflater(int level) { ok_ = ::deflateInit(&stream_, level) == Z_OK; }
    ~Deflater() {
        if (ok_) ::deflateEnd(&stream_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    bool ok() const { return ok_; }
    z_stream* get() { return &stream_; }

  private:
    z_stream stream_{};
    bool ok_ = false;
};

// Same ownership as Deflater, for inflating.
class Inflater {
  public:
    Inflater() { ok_ = ::inflateInit(&stream_) == Z_OK; }
    ~Inflater() {
        if (ok_) ::inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ok() const { return ok_; }
    z_stream* get() { return &stream_; }

  private:
    z_stream stream_{};
    bool ok_ = false;
};

// With no '/', lastIndexOf gives -1 and the whole path is kept; "a/b/c.txt" gives "c.txt".
QString FileNameOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// The path's folder as written, with a trailing separator, in the archive's "\" form.
QString FolderOf(const QString& path) {
    // "dir/sub/f.txt" gives "dir\sub\"; "f.txt" gives an empty folder.
    QString folder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return folder;
}

// The entry folder saved with SavePaths: the marker and the UTF-8 of the folder. Paths here
// have no drive, so nothing is cut and the marker always stays.
QByteArray StoredFolder(const QString& path) { return kZlbUtf8Marker + FolderOf(path).toUtf8(); }

// One plain file name: no separator, not "." or "..", not empty.
bool IsSafeEntryName(const QString& name) {
    // NUL is refused too, so the name cannot be cut short when it is passed on as a C path.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

// The entry folder as parts below the target; false when a part would climb out or names a
// drive. Empty parts (leading, doubled or trailing separators) and "." drop out.
bool SafeRelativeFolder(const QString& folder, QStringList& parts) {
    // On a false return `parts` may hold the parts before the bad one; callers then raise.
    // Example: "\x\\y\" gives ["x","y"]; "a\..\b" and "C:\x" give false.
    parts.clear();
    for (const QString& part : folder.split(QRegularExpression(QStringLiteral("[\\\\/]")))) {
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        if (part == QLatin1String("..") || part.contains(QLatin1Char(':')) ||
            part.contains(QChar(0))) {
            return false;
        }
        parts << part;
    }
    return true;
}

// Nanoseconds are dropped; the time is rendered in local time.
QString TimeText(const struct timespec& time) {
    return QDateTime::fromSecsSinceEpoch(time.tv_sec).toString(QLatin1String(kTimeFormat));
}

// Sets the last-write time from a record's time text; a text that does not read leaves it.
void ApplyTimeText(int fd, const QByteArray& text) {
    const QDateTime time =
        QDateTime::fromString(QString::fromLatin1(text), QLatin1String(kTimeFormat));
    if (!time.isValid()) return;
    // UTIME_OMIT leaves the access time; the second entry sets the modification time.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time.toSecsSinceEpoch(), 0}};
    ::futimens(fd, times);
}

// Days since 1899-12-30 (local) with the time of day as the fraction.
DateTimeValue ToDateTimeValue(const QDateTime& time) {
    // Example: 1900-01-01 12:00 is 2 days after 1899-12-30, plus half a day, giving 2.5.
    return static_cast<double>(QDate(1899, 12, 30).daysTo(time.date())) +
           time.time().msecsSinceStartOfDay() / 86400000.0;
}

}  // namespace

// Maps the enum to zlib levels; a value outside the enum gets zlib's default.
int ZlibLevel(TFileCompressionLevel level) {
    switch (level) {
        case TFileCompressionLevel::fcNone:
            return 0;
        case TFileCompressionLevel::fcFastest:
            return 1;
        case TFileCompressionLevel::fcDefault:
            return Z_DEFAULT_COMPRESSION;
        case TFileCompressionLevel::fcMaximum:
            return 9;
    }
    return Z_DEFAULT_COMPRESSION;
}

TZLBArchive::TZLBArchive() = default;

TZLBArchive::~TZLBArchive() = default;

// Rounds to the nearest percent: with a total of 3 and a count of 1, (200 + 3) / 6 = 33; with a
// count of 2, 403 / 6 = 67. A total of 0 or less reports 100.
void TZLBArchive::Progress(const QString& message, qint64 count) {
    if (!OnProgress) return;
    const int percent =
        ProgressTotal > 0
            ? static_cast<int>((count * 200 + ProgressTotal) / (2 * qint64{ProgressTotal}))
            : 100;
    OnProgress(message, percent);
}

// With no Written, Load computes both CRCs from the file.
bool TZLBArchive::OpenArchive(const QString& fileName) { return Load(fileName, nullptr); }

// Closes first, so any throw below leaves no archive open; an empty name only closes and returns
// false.
bool TZLBArchive::Load(QString fileName, const Written* written) {
    CloseArchive();
    if (fileName.isEmpty()) return false;
    if (!QFileInfo::exists(fileName)) Raise(kNotFound);
    Fd fd(zlb_io::OpenForReading(fileName));
    const zlb_io::FileIdentity identity =
        fd.valid() ? zlb_io::IdentityOf(fd.get()) : zlb_io::FileIdentity();
    const qint64 size = identity.size;
    // A failed open or identity read yields a negative size.
    if (size < 0) Raise(kUnableToOpen, fileName);
    if (size < kZlbTrailerSize) Raise(kCorrupted);

    // The trailer is the last kZlbTrailerSize bytes; everything before it is covered by its CRC.
    const qint64 bodyEnd = size - kZlbTrailerSize;
    char trailerBytes[kZlbTrailerSize];
    if (!zlb_io::ReadExactAt(fd.get(), trailerBytes, kZlbTrailerSize, bodyEnd)) {
        Raise(kUnableToOpen, fileName);
    }
    const TZLBTrailer trailer = DecodeZlbTrailer(QByteArrayView(trailerBytes, kZlbTrailerSize));
    // The CRC is taken in two parts, so that the body's own CRC is known for adding.
    quint32 bodyCrc = 0;
    quint32 crc = 0;
    if (written) {
        bodyCrc = written->bodyCrc;
        crc = written->crc;
    } else {
        // The split is clamped into the file, so a bad directory offset cannot give a negative
        // range; the combined CRC still has to match.
        const qint64 split = std::clamp<qint64>(trailer.directoryOffset, 0, bodyEnd);
        bool bodyRead = false;
        bool restRead = false;
        bodyCrc = zlb_io::Crc32OfRange(fd.get(), 0, split, kCrcThreads, bodyRead);
        const quint32 restCrc =
            zlb_io::Crc32OfRange(fd.get(), split, bodyEnd - split, kCrcThreads, restRead);
        if (!bodyRead || !restRead) Raise(kUnableToOpen, fileName);
        crc = zlb_io::Crc32Combine(bodyCrc, restCrc, bodyEnd - split);
    }
    // Checked before any member is set, so a corrupt file changes nothing but the earlier close.
    if (trailer.crc != crc) Raise(kCorrupted);

    // trailer_ must be set before LoadDirectory, which reads it.
    fileName_ = fileName;
    trailer_ = trailer;
    bodyCrc_ = bodyCrc;
    identity_ = identity;
    // Any failure in the directory or in the callback is reported as kUnableToReadList, with the
    // archive closed.
    try {
        LoadDirectory(fd.get(), size);
        if (OnArchiveOpened) OnArchiveOpened(this);
    } catch (...) {
        CloseArchive();
        Raise(kUnableToReadList);
    }
    // A 0 report after the open resets the progress display.
    if (OnProgress) OnProgress(fileName_, 0);
    return true;
}

// Reads the trailer's directory into records_; throws when it does not fit the file.
void TZLBArchive::LoadDirectory(int fd, qint64 fileSize) {
    const qint64 bodyEnd = fileSize - kZlbTrailerSize;
    const qint64 count = trailer_.count;
    const qint64 offset = trailer_.directoryOffset;
    // The directory must start inside the body; a negative count or offset is refused before any
    // size is worked out.
    if (count < 0 || offset < 0 || offset > bodyEnd) Raise(kUnableToReadList);
    const qint64 wanted = count * kZlbRecordSize;
    const qint64 available = bodyEnd - offset;
    // A compressed directory cannot expand past the ratio, so the count cannot demand an outsized
    // buffer. With 100 bytes available, at most 100 * 1032 + 1024 = 104224 bytes are accepted.
    if (wanted > (trailer_.compressed ? available * kMaxInflateRatio + 1024 : available)) {
        Raise(kUnableToReadList);
    }
    // Progress counts directory bytes, clipped to int.
    ProgressTotal = static_cast<qint32>(std::min<qint64>(wanted, INT_MAX));
    const QString stage = QStringLiteral("Extracting archive registry");

    QByteArray directory;
    if (!trailer_.compressed) {
        directory.resize(wanted);
        // A plain directory must be exactly `wanted` bytes at `offset`; the check above keeps
        // `wanted` within `available`.
        if (!zlb_io::ReadExactAt(fd, directory.data(), wanted, offset)) {
            Raise(kUnableToReadList);
        }
    } else if (wanted > 0) {
        Inflater inflater;
        if (!inflater.ok()) Raise(kUnableToReadList);
        z_stream* z = inflater.get();
        auto input = NewBuffer();
        qint64 read = 0;
        while (directory.size() < wanted) {
            if (z->avail_in == 0) {
                // Input is limited to the bytes between the directory and the trailer; a piece of
                // 0 means the stream ran out before `wanted` bytes came out.
                const qint64 piece = std::min<qint64>(kChunk, available - read);
                if (piece <= 0 || !zlb_io::ReadExactAt(fd, input.get(), piece, offset + read)) {
                    Raise(kUnableToReadList);
                }
                read += piece;
                z->next_in = reinterpret_cast<Bytef*>(input.get());
                z->avail_in = static_cast<uInt>(piece);
            }
            // The buffer grows with what the stream gives, never ahead of it.
            const qint64 room = std::min<qint64>(kChunk, wanted - directory.size());
            const qsizetype before = directory.size();
            directory.resize(before + room);
            z->next_out = reinterpret_cast<Bytef*>(directory.data() + before);
            z->avail_out = static_cast<uInt>(room);
            const int result = ::inflate(z, Z_NO_FLUSH);
            // The buffer is cut back to what inflate actually produced.
            directory.resize(before + room - z->avail_out);
            // A stream that ends early gives a short directory, which is refused.
            if (result == Z_STREAM_END && directory.size() < wanted) Raise(kUnableToReadList);
            if (result != Z_OK && result != Z_STREAM_END) Raise(kUnableToReadList);
            Progress(stage, directory.size());
        }
    }
    // After the loops the directory holds exactly count * kZlbRecordSize bytes, so every slice
    // lies inside it.
    records_.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        records_.append(DecodeZlbRecord(
            QByteArrayView(directory.constData() + i * kZlbRecordSize, kZlbRecordSize)));
    }
}

// Nothing is written to disk here. isNew_ makes AddFile skip copying an old body and
// ReplaceArchiveFile skip fsync and chmod.
void TZLBArchive::CreateArchive(const QString& fileName) {
    CloseArchive();
    struct stat st {};
    // lstat counts a symlink, even a dangling one, as existing.
    if (::lstat(NativePath(fileName).constData(), &st) == 0) Raise(kFileExists);
    fileName_ = fileName;
    isNew_ = true;
    if (OnArchiveOpened) OnArchiveOpened(this);
}

// Resets every member, so any name-based check that follows raises kNoArchive until an archive is
// opened or created.
void TZLBArchive::CloseArchive() {
    records_.clear();
    fileName_.clear();
    trailer_ = TZLBTrailer();
    isNew_ = false;
    bodyCrc_ = 0;
    identity_ = zlb_io::FileIdentity();
    if (OnProgress) OnProgress(QString(), 0);
}

// Raises when no archive is open; GetFileRecord below checks only the index.
int TZLBArchive::GetFileCount() const {
    if (fileName_.isEmpty()) Raise(kNoArchive);
    return static_cast<int>(records_.size());
}

void TZLBArchive::GetFileRecord(int index, TZLBFileRecord& record) const {
    if (index < 0 || index >= records_.size()) Raise(kIndexOutOfBounds);
    record = records_[index];
}

// With SavePaths the folder is built as NewRecord stores it and decoded back, so it matches what
// FindFile decodes from records. Without SavePaths it is the folder as written with "\"; for
// example, "dir/f.txt" gives "dir\f.txt".
QString TZLBArchive::EntryKey(const QString& path) const {
    const QString folder = SavePaths ? DecodeArchiveName(StoredFolder(path)) : FolderOf(path);
    return folder + FileNameOf(path);
}

// Linear scan comparing folder plus name case-insensitively; returns the first match, or -1.
int TZLBArchive::FindFile(const QString& path) const {
    if (fileName_.isEmpty()) Raise(kNoArchive);
    const QString key = EntryKey(path);
    for (qsizetype i = 0; i < records_.size(); ++i) {
        const QString entry =
            DecodeArchiveName(records_[i].folder) + DecodeArchiveName(records_[i].name);
        if (entry.compare(key, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    }
    return -1;
}

// The file is created in the archive's own folder, so the later rename stays on one file system.
// The descriptor closes on return and the empty file remains.
QString TZLBArchive::GetTempFileName() {
    QString path;
    Fd fd(zlb_io::CreateUniqueFile(QFileInfo(fileName_).absolutePath(), path));
    if (!fd.valid()) Raise(kUnableToCreate, path);
    return path;
}

// Order: refresh if changed, check for a duplicate, build the temporary archive, replace the file,
// reload. A throw at any step before the rename leaves the old archive as it was.
void TZLBArchive::AddFile(const QString& path) {
    if (fileName_.isEmpty()) Raise(kNoArchive);
    // Changed on disk since it was read: read it again.
    if (!isNew_ && zlb_io::IdentityOf(fileName_) != identity_) OpenArchive(fileName_);
    // The key is built from the same parts NewRecord stores, so a second add of the same entry is
    // refused.
    if (FindFile(SavePaths ? path : FileNameOf(path)) >= 0) Raise(kFileExists);

    TZLBFileRecord record = NewRecord(path);
    SourceFile source{Fd(zlb_io::OpenForReading(path)), {}};
    CheckSource(path, source, record);

    const QString tempPath = GetTempFileName();
    // Removes the temporary file on any throw until Release is called.
    TempFileGuard guard(tempPath);
    // O_NOFOLLOW keeps writes from going through a link put in place of the temporary file.
    Fd temp(::open(NativePath(tempPath).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (!temp.valid()) Raise(kUnableToCreate, tempPath);
    ArchiveWriter out(temp.get(), tempPath);

    // The new entry starts where the old directory began, or at 0 for a new archive.
    CopyVerifiedBody(out);
    // The qint32 cast holds, since AppendDirectoryAndTrailer refuses a file larger than INT_MAX.
    record.offset = static_cast<qint32>(out.position());
    AppendEntryData(source, path, out, record);

    // Works on a copy, so records_ stays as it was if writing fails.
    QList<TZLBFileRecord> records = records_;
    records.append(record);
    const Written written = AppendDirectoryAndTrailer(records, path, out);

    ReplaceArchiveFile(temp, tempPath);
    // After the rename the temporary name is gone, so the guard must not remove anything.
    guard.Release();
    const QString archive = fileName_;
    // Load takes the CRCs just written, so it does not read the new file again to compute them.
    Load(archive, &written);
}

TZLBFileRecord TZLBArchive::NewRecord(const QString& path) const {
    TZLBFileRecord record;
    record.name = kZlbUtf8Marker + FileNameOf(path).toUtf8();
    if (SavePaths) record.folder = StoredFolder(path);
    // The limit counts the one-byte marker: a 255-byte UTF-8 name becomes 256 bytes and is
    // refused.
    if (record.name.size() > 255 || record.folder.size() > 255) Raise(kNameTooLong, path);
    return record;
}

void TZLBArchive::CheckSource(const QString& path, SourceFile& source, TZLBFileRecord& record) {
    struct stat status {};
    // Only regular files are taken.
    if (!source.fd.valid() || ::fstat(source.fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        Raise(kUnableToOpen, path);
    }
    source.identity = zlb_io::IdentityOf(source.fd.get());
    // Sizes are stored as qint32 in the record, so larger files are refused.
    if (source.identity.size > INT_MAX) Raise(kTooLarge, path);
    record.timeText = TimeText(status.st_mtim).toLatin1();
    record.uncompressedSize = static_cast<qint32>(source.identity.size);
}

// The identity check ensures the bytes copied are the ones whose CRC Load verified, so bodyCrc_
// can be folded in unread. Only data up to the old directory is copied; the directory and trailer
// are written anew.
void TZLBArchive::CopyVerifiedBody(ArchiveWriter& out) {
    if (isNew_) return;
    Fd archive(zlb_io::OpenForReading(fileName_));
    if (!archive.valid() || zlb_io::IdentityOf(archive.get()) != identity_) {
        Raise(kUnableToOpen, fileName_);
    }
    out.Copy(archive.get(), 0, trailer_.directoryOffset, bodyCrc_);
}

void TZLBArchive::AppendEntryData(const SourceFile& source, const QString& path, ArchiveWriter& out,
                                  TZLBFileRecord& record) {
    const int fd = source.fd.get();
    const qint64 size = source.identity.size;
    const qint64 entryOffset = out.position();
    const quint32 crcAtEntry = out.crc();

    // The file's CRC is taken beside the compressor.
    std::future<std::optional<quint32>> sourceCrc = std::async(
        std::launch::async | std::launch::deferred, [fd, size]() -> std::optional<quint32> {
            bool read = false;
            const quint32 crc = zlb_io::Crc32OfRange(fd, 0, size, 1, read);
            return read ? std::optional<quint32>(crc) : std::nullopt;
        });
    // nullopt means deflate failed or did not come out shorter than the file; the entry is then
    // stored as is.
    const std::optional<qint64> compressedSize = AppendCompressed(fd, size, path, out);
    // The CRC is waited for before either branch uses it.
    const std::optional<quint32> fileCrc = sourceCrc.get();
    if (!fileCrc) Raise(kUnableToRead, path);
    record.crc = *fileCrc;
    if (compressedSize) {
        record.storedSize = static_cast<qint32>(*compressedSize);
        record.raw = false;
        record.level = static_cast<quint8>(CompressionLevel);
    } else {
        // Drops any partial deflate output and restores the running CRC to its value at the
        // entry's start.
        out.Rewind(entryOffset, crcAtEntry);
        // The copied bytes are the file itself, so the file's CRC is the one to fold in.
        out.Copy(fd, 0, size, record.crc);
        record.storedSize = static_cast<qint32>(size);
        record.raw = true;
        record.level = 0;
    }
    // What was read must be one version of the file.
    if (zlb_io::IdentityOf(fd) != source.identity) Raise(kUnableToRead, path);
}

// Returns the compressed length, or nullopt when deflate fails or its output reaches the file's
// size. Example: an empty file reaches Z_FINISH at once, its few output bytes are at least 0, and
// it is stored raw with a stored size of 0.
std::optional<qint64> TZLBArchive::AppendCompressed(int source, qint64 size, const QString& path,
                                                    ArchiveWriter& out) {
    // Given up as soon as the stream is not shorter than the file.
    ProgressTotal = static_cast<qint32>(size);
    const QString stage = QStringLiteral("Updating %1").arg(path);
    auto input = NewBuffer();
    auto output = NewBuffer();
    Deflater deflater(ZlibLevel(CompressionLevel));
    z_stream* z = deflater.get();
    bool tooLong = !deflater.ok();
    qint64 consumed = 0;
    qint64 produced = 0;
    // Switches to Z_FINISH once the last piece is handed in; after that no more input is read.
    int flush = Z_NO_FLUSH;
    int result = Z_OK;
    while (!tooLong && result != Z_STREAM_END) {
        // Input is refilled only when zlib has used it all, and never while finishing.
        if (z->avail_in == 0 && flush == Z_NO_FLUSH) {
            const qint64 piece = std::min<qint64>(kChunk, size - consumed);
            if (piece > 0) {
                if (!zlb_io::ReadExactAt(source, input.get(), piece, consumed)) {
                    Raise(kUnableToRead, path);
                }
                consumed += piece;
                z->next_in = reinterpret_cast<Bytef*>(input.get());
                z->avail_in = static_cast<uInt>(piece);
            }
            if (consumed == size) flush = Z_FINISH;
        }
        z->next_out = reinterpret_cast<Bytef*>(output.get());
        z->avail_out = static_cast<uInt>(kChunk);
        result = ::deflate(z, flush);
        // Z_BUF_ERROR only means no progress this round and is not fatal; any other error ends the
        // loop without Z_STREAM_END, giving nullopt.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) break;
        const qint64 have = kChunk - z->avail_out;
        produced += have;
        // The chunk that crosses the file's size is not written, so the output discarded by Rewind
        // stays below the file's size.
        tooLong = produced >= size;
        if (!tooLong) out.Write(output.get(), have);
        Progress(stage, static_cast<qint64>(z->total_in));
    }
    if (result != Z_STREAM_END || tooLong) return std::nullopt;
    return produced;
}

// Writes every record, compressed when compress2 succeeds, then the trailer. It returns the
// trailer CRC and the CRC up to the directory offset, the same split Load uses, so Load can skip
// recomputing them.
TZLBArchive::Written TZLBArchive::AppendDirectoryAndTrailer(const QList<TZLBFileRecord>& records,
                                                            const QString& path,
                                                            ArchiveWriter& out) {
    QByteArray directory;
    directory.reserve(records.size() * kZlbRecordSize);
    for (const TZLBFileRecord& each : records) directory += EncodeZlbRecord(each);
    ProgressTotal = static_cast<qint32>(std::min<qint64>(directory.size(), INT_MAX));
    const QString writingStage = QStringLiteral("Writing archive registry");
    Progress(writingStage, 0);
    TZLBTrailer trailer;
    trailer.count = static_cast<qint32>(records.size());
    // Clamped only for the cast; the size check below raises before an offset this large could be
    // written.
    trailer.directoryOffset = static_cast<qint32>(std::min<qint64>(out.position(), INT_MAX));
    // compressBound sizes the buffer for compress2's worst case.
    QByteArray stored(static_cast<qsizetype>(::compressBound(directory.size())), Qt::Uninitialized);
    uLongf storedLength = static_cast<uLongf>(stored.size());
    if (::compress2(reinterpret_cast<Bytef*>(stored.data()), &storedLength,
                    reinterpret_cast<const Bytef*>(directory.constData()),
                    static_cast<uLong>(directory.size()), ZlibLevel(CompressionLevel)) == Z_OK) {
        stored.resize(static_cast<qsizetype>(storedLength));
        trailer.compressed = true;
    } else {
        stored = directory;
        trailer.compressed = false;
    }
    trailer.directoryLength = static_cast<qint32>(stored.size());
    // Every offset is stored as qint32, so the whole file must stay within INT_MAX; the guard then
    // removes the temporary file.
    if (out.position() + stored.size() + kZlbTrailerSize > INT_MAX) Raise(kTooLarge, path);
    // This is the CRC of everything before the directory, which Load would compute as bodyCrc.
    const quint32 bodyCrc = out.crc();
    out.Write(stored.constData(), stored.size());
    Progress(writingStage, directory.size());
    // The trailer's CRC covers every byte before the trailer, the directory included.
    trailer.crc = out.crc();
    const QByteArray trailerBytes = EncodeZlbTrailer(trailer);
    out.Write(trailerBytes.constData(), trailerBytes.size());
    return Written{trailer.crc, bodyCrc};
}

void TZLBArchive::ReplaceArchiveFile(zlb_io::Fd& temp, const QString& tempPath) {
    // The new archive takes the old one's place in one step, with its permissions, and only
    // once it is on disk. A new archive replaces nothing, so it need not wait for the disk.
    struct stat old {};
    // Only the permission bits, including setuid, setgid and sticky, are carried over from the old
    // archive.
    const bool replacing = !isNew_ && ::stat(NativePath(fileName_).constData(), &old) == 0;
    if (replacing) ::fchmod(temp.get(), old.st_mode & 07777);
    // Close is checked because it can report a failed write.
    if ((replacing && ::fsync(temp.get()) != 0) || !temp.Close()) Raise(kUnableToWrite, tempPath);
    // rename replaces the old name in one step on POSIX; the temporary file sits in the same
    // folder.
    if (::rename(NativePath(tempPath).constData(), NativePath(fileName_).constData()) != 0) {
        Raise(kUnableToCreate, fileName_);
    }
}

// Writes the data of entry `number` to `out`, bounded by its record: at most the stored bytes
// are read and exactly the size is written. Returns the CRC-32 of what was written when
// CheckCRC is set.
quint32 TZLBArchive::WriteEntryData(int archive, int number, int out, const QString& target) {
    // ExtractFiles has checked `number` and the record's bounds; for a raw entry the stored size
    // equals the size, so `size` bytes are read.
    const TZLBFileRecord& record = records_[number];
    const qint64 offset = record.offset;
    const qint64 storedSize = record.storedSize;
    const qint64 size = record.uncompressedSize;
    auto input = NewBuffer();
    ProgressTotal = record.uncompressedSize;
    const QString stage = QStringLiteral("Extracting %1").arg(DecodeArchiveName(record.name));
    quint32 crc = 0;
    auto put = [&](const char* data, qint64 length) {
        if (!zlb_io::WriteAll(out, data, length)) Raise(kUnableToWrite, target);
        // Without CheckCRC the returned value stays 0.
        if (CheckCRC) crc = zlb_io::Crc32(crc, data, length);
    };
    if (record.raw) {
        for (qint64 done = 0; done < size;) {
            const qint64 piece = std::min<qint64>(kChunk, size - done);
            if (!zlb_io::ReadExactAt(archive, input.get(), piece, offset + done)) {
                Raise(kEntryCorrupt, number);
            }
            put(input.get(), piece);
            done += piece;
            Progress(stage, done);
        }
        return crc;
    }
    Inflater inflater;
    if (!inflater.ok()) Raise(kEntryCorrupt, number);
    z_stream* z = inflater.get();
    auto output = NewBuffer();
    qint64 read = 0;
    qint64 written = 0;
    char spare;
    for (;;) {
        // Reading never goes past the stored size; once that is used up, inflate gets no input and
        // ends with Z_BUF_ERROR, raised below.
        if (z->avail_in == 0 && read < storedSize) {
            const qint64 piece = std::min<qint64>(kChunk, storedSize - read);
            if (!zlb_io::ReadExactAt(archive, input.get(), piece, offset + read)) {
                Raise(kEntryCorrupt, number);
            }
            read += piece;
            z->next_in = reinterpret_cast<Bytef*>(input.get());
            z->avail_in = static_cast<uInt>(piece);
        }
        // Once the size is reached, one spare byte shows a stream that runs on.
        const qint64 room = std::min<qint64>(kChunk, size - written);
        char* into = room > 0 ? output.get() : &spare;
        z->next_out = reinterpret_cast<Bytef*>(into);
        z->avail_out = static_cast<uInt>(room > 0 ? room : 1);
        const int result = ::inflate(z, Z_NO_FLUSH);
        const qint64 have = (room > 0 ? room : 1) - z->avail_out;
        // Example: with a size of 10, once 10 bytes are written room is 0; any byte landing in
        // `spare` means the stream runs longer than its record.
        if (room == 0 && have > 0) Raise(kEntryCorrupt, number);
        if (have > 0) {
            put(into, have);
            written += have;
            Progress(stage, written);
        }
        if (result == Z_STREAM_END) {
            // A stream that ends short of the size, such as 8 of 10 bytes, is corrupt.
            if (written != size) Raise(kEntryCorrupt, number);
            return crc;
        }
        // This also catches running out of stored bytes before the stream's end.
        if (result != Z_OK) Raise(kEntryCorrupt, number);
    }
}

// Every record is checked for a safe name, a safe folder and bounds before it is written. Each one
// is written to a temporary file in its folder, checked, and moved over the target.
void TZLBArchive::ExtractFiles(const QString& targetFolder) {
    if (fileName_.isEmpty()) Raise(kNoArchive);
    if (!records_.isEmpty()) {
        Fd archive(zlb_io::OpenForReading(fileName_));
        const qint64 archiveSize = archive.valid() ? zlb_io::IdentityOf(archive.get()).size : -1;
        if (archiveSize < 0) Raise(kUnableToOpen, fileName_);
        // Entry data must end before the directory and within the real file.
        const qint64 bodyEnd = std::min<qint64>(trailer_.directoryOffset, archiveSize);
        // An empty target means the current folder.
        const QString basePath = targetFolder.isEmpty() ? QStringLiteral(".") : targetFolder;
        const SafeFolder base = SafeFolder::OpenBase(basePath, true);
        if (!base.valid()) Raise(kCreatePath);

        for (qsizetype index = 0; index < records_.size(); ++index) {
            const TZLBFileRecord& record = records_[index];
            const int number = static_cast<int>(index);
            const QString name = DecodeArchiveName(record.name);
            // Names are checked before anything touches the disk, and a bad name ends the whole
            // extraction.
            if (!IsSafeEntryName(name)) Raise(kUnsafeName, number);
            QStringList relative;
            // Without ExtractWithPath, `relative` stays empty and every entry lands in the base
            // folder.
            if (ExtractWithPath &&
                !SafeRelativeFolder(DecodeArchiveName(record.folder), relative)) {
                Raise(kUnsafeName, number);
            }
            // No link on the way is followed, whether it stood there before or not.
            const SafeFolder folder = base.Descend(relative, true);
            if (!folder.valid()) Raise(kCreatePath);
            // The path is built only for messages and callbacks; the file work goes through the
            // folder handle.
            const QString target =
                QDir::cleanPath(basePath + QLatin1Char('/') + relative.join(QLatin1Char('/')) +
                                QLatin1Char('/') + name);

            struct stat existing {};
            const bool exists = folder.Stat(name, existing);
            // Without OnReplaceFile an existing file is replaced; with it, leaving `replace` false
            // skips the entry.
            if (exists && OnReplaceFile) {
                bool replace = false;
                OnReplaceFile(target, replace);
                if (!replace) continue;
            }

            const qint64 offset = record.offset;
            const qint64 storedSize = record.storedSize;
            const qint64 size = record.uncompressedSize;
            // Example: with offset 100, stored size 50 and a body end of 120, 150 > 120 is
            // refused. Raw entries must have equal sizes because the raw branch reads `size`
            // bytes.
            if (offset < 0 || storedSize < 0 || size < 0 || offset + storedSize > bodyEnd ||
                (record.raw && storedSize != size)) {
                Raise(kEntryCorrupt, number);
            }

            // Written beside the target and moved over it once complete.
            QString tempName;
            // The temporary file is created in the same folder as the target, so Replace can move
            // it over the target.
            Fd temp(folder.CreateUniqueFile(QStringLiteral("ZLB"), 0666, tempName));
            if (!temp.valid()) Raise(kUnableToOpen, target);
            struct RemoveUnlessMoved {
                const SafeFolder& folder;
                QString name;
                ~RemoveUnlessMoved() {
                    if (!name.isEmpty()) folder.RemoveFile(name);
                }
            } guard{folder, tempName};
            const quint32 crc = WriteEntryData(archive.get(), number, temp.get(), target);
            // The CRC is checked before the move, so a bad entry leaves any old file in place.
            if (CheckCRC && crc != record.crc) Raise(kEntryCorrupt, number);

            ApplyTimeText(temp.get(), record.timeText);
            // An existing regular file keeps its permission bits.
            if (exists && S_ISREG(existing.st_mode)) ::fchmod(temp.get(), existing.st_mode & 07777);
            if (!temp.Close()) Raise(kUnableToWrite, target);
            if (!folder.Replace(tempName, name)) Raise(kUnableToOpen, target);
            // After the move the temporary name is gone, so the guard must not remove it.
            guard.name.clear();
            if (OnFileExtracted) OnFileExtracted(targetFolder + name);
        }
    }
    if (OnProgress) OnProgress(fileName_, 0);
}

// A leading marker means UTF-8 after it; any other text, including empty text, goes through the
// legacy code page.
QString TZLBArchive::DecodeArchiveName(QByteArrayView text) {
    if (!text.isEmpty() && text.front() == kZlbUtf8Marker) {
        return QString::fromUtf8(text.sliced(1));
    }
    return platform::FromLegacy(text);
}

// Appends absolute paths without clearing `list`: files first, in name order and including hidden
// ones, then subfolders. Symlinked folders are neither listed nor entered. With SavePaths each
// folder's own path is also listed.
void TZLBArchive::ListFolderFiles(const QString& folder, QStringList& list) {
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& file : files) list.append(file.absoluteFilePath());
    const QFileInfoList folders =
        dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& sub : folders) {
        if (sub.isSymLink()) continue;
        if (SavePaths) list.append(sub.absoluteFilePath());
        if (RecursePaths) ListFolderFiles(sub.absoluteFilePath(), list);
    }
}

// Opening the source first means a missing source fails before the old archive is deleted. The old
// archive is deleted because CreateArchive refuses an existing file. Returns true or throws.
bool PackFileToZlb(const QString& filePath, const QString& archivePath, bool stampDate,
                   TFileCompressionLevel level) {
    {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly)) Raise(kUnableToOpen, filePath);
    }
    TZLBArchive archive;
    archive.CompressionLevel = level;
    DeleteFileSafe(archivePath);
    archive.CreateArchive(archivePath);
    archive.AddFile(filePath);
    if (stampDate) {
        SetFileDate(archivePath, 0, ToDateTimeValue(QFileInfo(filePath).lastModified()));
    }
    archive.CloseArchive();
    return true;
}

bool ExtractFirstFromZlb(const QString& archivePath, const QString& targetFolder,
                         QString& firstName) {
    // firstName may hold a name even when false is returned.
    firstName.clear();
    // Every thrown error becomes a false return.
    try {
        TZLBArchive archive;
        archive.OpenArchive(archivePath);
        if (archive.GetFileCount() > 0) {
            TZLBFileRecord record;
            archive.GetFileRecord(0, record);
            firstName = TZLBArchive::DecodeArchiveName(record.name);
            // Only a plain name may lead to a file that is deleted.
            if (!IsSafeEntryName(firstName)) return false;
            QString target = firstName;
            if (!targetFolder.isEmpty()) {
                target = targetFolder.endsWith(QLatin1Char('/'))
                             ? targetFolder + firstName
                             : targetFolder + QLatin1Char('/') + firstName;
            }
            DeleteFileSafe(target);
        }
        archive.ExtractWithPath = false;
        archive.CheckCRC = false;
        // Extracts every entry, not only the first, into one folder without checking CRCs.
        archive.ExtractFiles(targetFolder);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace portlex
