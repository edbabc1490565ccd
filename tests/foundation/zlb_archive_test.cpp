/*
 * Tests TZLBArchive, PackFileToZlb and ExtractFirstFromZlb against the ZLB layout. Entry data lies
 * back to back from offset 0, followed by a directory of fixed 788-byte records, deflated or not,
 * and then a 36-byte trailer whose CRC covers everything before it. The helpers build expected
 * bytes by hand with zlib. They also craft archives whose CRC is right but whose sizes, offsets
 * and names are false, so that the checks after the CRC are reached. Each fixture test works in
 * its own temporary folder.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <climits>
#include <csignal>
#include <functional>

#include "foundation/zlb_archive.h"
#include "platform/code_page.h"
#include "tests/common/test_files.h"

namespace portlex {
namespace {

using test::ReadAll;
using test::WriteAll;

// The exact error texts the archive throws; the tests compare them whole.
const QString kCorrupted = QStringLiteral("The archive file appears to be corrupted");
const QString kListError = QStringLiteral("Unable to read archive file list");
const QString kEntry0Corrupt = QStringLiteral("File (0) is corrupt");
const QString kUnsafe0 = QStringLiteral("File (0) has an unsafe name");

// Seconds for a local wall-clock time. The archive's time text matches the file time in this local
// form, as the golden test shows.
qint64 LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second)).toSecsSinceEpoch();
}

void SetModified(const QString& path, qint64 seconds) {
    // UTIME_OMIT leaves the access time alone; only the modification time is set, to whole
    // seconds.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

qint64 Modified(const QString& path) { return QFileInfo(path).lastModified().toSecsSinceEpoch(); }

// The zlib CRC-32 of the whole buffer, the value that records and the trailer store.
quint32 Crc(const QByteArray& bytes) {
    return static_cast<quint32>(::crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()),
                                        static_cast<uInt>(bytes.size())));
}

// A zlib-format stream as compress2 writes it, shrunk to its real length. The golden test relies
// on the archive's streams matching this output byte for byte at the default level.
QByteArray Deflate(const QByteArray& bytes, int level = Z_DEFAULT_COMPRESSION) {
    uLongf length = ::compressBound(static_cast<uLong>(bytes.size()));
    QByteArray out(static_cast<qsizetype>(length), '\0');
    EXPECT_EQ(::compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                          reinterpret_cast<const Bytef*>(bytes.constData()),
                          static_cast<uLong>(bytes.size()), level),
              Z_OK);
    out.resize(static_cast<qsizetype>(length));
    return out;
}

// Expects exactly size bytes out. A failed or short inflate fails the test rather than returning
// partial data.
QByteArray Inflate(const QByteArray& bytes, qsizetype size) {
    QByteArray out(size, '\0');
    uLongf length = static_cast<uLongf>(size);
    EXPECT_EQ(::uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                           reinterpret_cast<const Bytef*>(bytes.constData()),
                           static_cast<uLong>(bytes.size())),
              Z_OK);
    EXPECT_EQ(static_cast<qsizetype>(length), size);
    return out;
}

// With a fixed seed the same bytes come back every run. They do not compress, so entries made of
// them fall back to raw storage.
QByteArray RandomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random.bounded(256));
    return bytes;
}

QByteArray Le32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

// A short-string field of 256 bytes, built by hand for the golden comparison.
QByteArray ShortField(const QByteArray& text) {
    // The first byte holds the length, so text must be at most 255 bytes and the rest is zero
    // padding. For example, "ab" gives 2, 'a', 'b' and 253 zero bytes.
    QByteArray field(256, '\0');
    field[0] = static_cast<char>(text.size());
    field.replace(1, text.size(), text);
    return field;
}

// Returns the text of a thrown Error, or empty text when action finishes. Other exceptions pass
// through and fail the test.
QString ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.text();
    }
    return QString();
}

// A record for a crafted archive.
TZLBFileRecord Record(const QByteArray& name, qint32 size, qint32 stored, qint32 offset, bool raw) {
    TZLBFileRecord record;
    record.name = name;
    record.timeText = "2020-01-02 03:04:05";
    record.uncompressedSize = size;
    record.storedSize = stored;
    record.offset = offset;
    record.raw = raw;
    // Raw records get level 0. Stream records get level 2, the level that fcDefault writes.
    record.level = raw ? 0 : 2;
    return record;
}

// Body, directory and a trailer with a matching CRC, so readers get past the CRC check.
QByteArray Craft(const QByteArray& body, const QList<TZLBFileRecord>& records,
                 bool compressDirectory = true,
                 const std::function<void(TZLBTrailer&)>& adjust = {}) {
    QByteArray directory;
    for (const TZLBFileRecord& record : records) directory += EncodeZlbRecord(record);
    const QByteArray stored = compressDirectory ? Deflate(directory) : directory;
    TZLBTrailer trailer;
    trailer.count = static_cast<qint32>(records.size());
    // The directory follows the body directly, so its offset is the body length.
    trailer.directoryOffset = static_cast<qint32>(body.size());
    trailer.directoryLength = static_cast<qint32>(stored.size());
    trailer.compressed = compressDirectory;
    // adjust runs before the CRC is taken. The CRC covers only the body and the directory, not the
    // trailer's fields, so a trailer that lies still passes the CRC check.
    if (adjust) adjust(trailer);
    QByteArray file = body + stored;
    trailer.crc = Crc(file);
    return file + EncodeZlbTrailer(trailer);
}

// Sources go below src/, so they never clash with the archives or output folders kept in the
// temporary folder's root.
class ZlbArchiveTest : public ::testing::Test {
  protected:
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QString Source(const QString& name, const QByteArray& bytes) {
        const QString path = Path(QStringLiteral("src/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        WriteAll(path, bytes);
        return path;
    }
    // Every entry of the archive file, read through a fresh archive.
    QList<TZLBFileRecord> Records(const QString& archivePath) {
        // A fresh archive object reads the file as it is on disk now, not as an object that is
        // still open sees it.
        TZLBArchive archive;
        archive.OpenArchive(archivePath);
        QList<TZLBFileRecord> records;
        for (int i = 0; i < archive.GetFileCount(); ++i) {
            archive.GetFileRecord(i, records.emplace_back());
        }
        return records;
    }
    // Files in folder whose names begin with ZLB. The tests expect none after a write or an
    // extraction has finished or failed.
    QStringList LeftoverTemps(const QString& folder) const {
        return QDir(folder).entryList({QStringLiteral("ZLB*")}, QDir::Files);
    }

    QTemporaryDir dir_;
};

// Builds the expected archive by hand from the layout and compares it with what TZLBArchive
// writes. The 64 random bytes do not compress, so that entry is stored raw, with level 0, at
// offset textStream.size().
TEST_F(ZlbArchiveTest, GoldenArchiveMatchesTheFormatByteForByte) {
    const QByteArray text =
        QByteArray("The quick brown fox jumps over the lazy dog. ").repeated(40);
    const QByteArray noise = RandomBytes(64, 7);
    const QString textPath = Source(QStringLiteral("a.txt"), text);
    const QString noisePath = Source(QStringLiteral("中.bin"), noise);
    SetModified(textPath, LocalSeconds(2021, 3, 4, 5, 6, 7));
    SetModified(noisePath, LocalSeconds(2022, 12, 31, 23, 59, 58));

    const QString archivePath = Path(QStringLiteral("golden.zlb"));
    {
        TZLBArchive archive;
        archive.CreateArchive(archivePath);
        archive.AddFile(textPath);
        archive.AddFile(noisePath);
    }

    // Each record holds the name field with the UTF-8 marker, an empty 256-byte folder field and
    // the time text field. Then come size, stored size, offset and CRC as little-endian 32-bit
    // values, the raw flag, the level and two zero bytes: 3 * 256 + 16 + 4 = 788.
    auto record = [](const QByteArray& name, const QByteArray& time, quint32 size, quint32 stored,
                     quint32 offset, quint32 crc, char raw, char level) {
        return ShortField("\x7f" + name) + QByteArray(256, '\0') + ShortField(time) + Le32(size) +
               Le32(stored) + Le32(offset) + Le32(crc) + QByteArray(1, raw) + QByteArray(1, level) +
               QByteArray(2, '\0');
    };
    const QByteArray textStream = Deflate(text);
    // Guards the premise that the text entry is deflated rather than falling back to raw.
    ASSERT_LT(textStream.size(), text.size());
    const QByteArray body = textStream + noise;
    const QByteArray directory =
        record("a.txt", "2021-03-04 05:06:07", text.size(), textStream.size(), 0, Crc(text), 0, 2) +
        record("\xe4\xb8\xad.bin", "2022-12-31 23:59:58", noise.size(), noise.size(),
               textStream.size(), Crc(noise), 1, 0);
    ASSERT_EQ(directory.size(), 2 * 788);
    const QByteArray storedDirectory = Deflate(directory);
    const QByteArray beforeTrailer = body + storedDirectory;
    // The trailer holds the CRC of everything before it, the entry count, a field of value 1, the
    // stored directory length and the directory offset. The compressed-directory flag and 15 zero
    // bytes follow: 5 * 4 + 1 + 15 = 36.
    const QByteArray trailer = Le32(Crc(beforeTrailer)) + Le32(2) + Le32(1) +
                               Le32(storedDirectory.size()) + Le32(body.size()) +
                               QByteArray(1, '\x01') + QByteArray(15, '\0');
    ASSERT_EQ(trailer.size(), 36);

    const QByteArray actual = ReadAll(archivePath);
    ASSERT_EQ(actual.size(), beforeTrailer.size() + 36);
    // Each part is compared as hex first, so a failure shows which part differs. The directory is
    // inflated first, so any difference shows up in the records themselves.
    EXPECT_EQ(actual.left(body.size()).toHex(), body.toHex()) << "body";
    EXPECT_EQ(Inflate(actual.mid(body.size(), actual.size() - 36 - body.size()), 2 * 788).toHex(),
              directory.toHex())
        << "directory records";
    EXPECT_EQ(actual.right(36).toHex(), trailer.toHex()) << "trailer";
    EXPECT_EQ(actual, beforeTrailer + trailer);
}

// With SavePaths the record keeps the source's absolute folder with the UTF-8 marker. Slashes
// become backslashes, and a backslash ends the folder.
TEST_F(ZlbArchiveTest, SavedFolderIsMarkedUtf8WithBackslashes) {
    const QString path = Source(QStringLiteral("文件夹/x.txt"), "x");
    const QString archivePath = Path(QStringLiteral("paths.zlb"));
    TZLBArchive archive;
    archive.SavePaths = true;
    archive.CreateArchive(archivePath);
    archive.AddFile(path);

    const QByteArray raw = ReadAll(archivePath);
    TZLBFileRecord record;
    archive.GetFileRecord(0, record);
    QString folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    EXPECT_EQ(record.folder, "\x7f" + folder.toUtf8());
    EXPECT_EQ(TZLBArchive::DecodeArchiveName(record.folder), folder);

    // The same path, in other letter case, is the same entry.
    EXPECT_EQ(archive.FindFile(path.toUpper()), 0);
    // A file of the same name in another folder does not match, because the saved folder takes
    // part in FindFile.
    EXPECT_EQ(archive.FindFile(Path(QStringLiteral("x.txt"))), -1);
    EXPECT_EQ(ErrorOf([&] { archive.AddFile(path); }), QStringLiteral("File already exists"));
    // A refused duplicate leaves the archive file as it was, byte for byte.
    EXPECT_EQ(ReadAll(archivePath), raw);
}

// An empty source still yields a record: raw, level 0, and a stored size, offset and CRC of 0. The
// directory then starts at body offset 0.
TEST_F(ZlbArchiveTest, EmptyFileIsStoredRawAtOffsetZero) {
    const QString path = Source(QStringLiteral("empty"), QByteArray());
    const QString archivePath = Path(QStringLiteral("empty.zlb"));
    QList<int> percents;
    {
        TZLBArchive archive;
        archive.OnProgress = [&](const QString&, int percent) { percents << percent; };
        archive.CreateArchive(archivePath);
        archive.AddFile(path);
    }
    EXPECT_TRUE(percents.contains(100));  // a stage of no bytes counts as done

    const QByteArray raw = ReadAll(archivePath);
    // The directory offset is the trailer's fifth field, 20 bytes from the end of the file.
    EXPECT_EQ(qFromLittleEndian<qint32>(raw.constData() + raw.size() - 20), 0)
        << "directory offset";
    const QList<TZLBFileRecord> records = Records(archivePath);
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0].raw);
    EXPECT_EQ(records[0].level, 0);
    EXPECT_EQ(records[0].storedSize, 0);
    EXPECT_EQ(records[0].offset, 0);
    EXPECT_EQ(records[0].crc, 0u);

    TZLBArchive archive;
    archive.CheckCRC = true;
    archive.OpenArchive(archivePath);
    // Extracts with the CRC checked; the CRC of zero bytes is 0, so the empty entry passes.
    archive.ExtractFiles(Path(QStringLiteral("out")));
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("out/empty"))));
    EXPECT_EQ(QFileInfo(Path(QStringLiteral("out/empty"))).size(), 0);
}

// The text compresses at every level but fcNone, which stores it raw with level 0; the other
// levels record their ordinal, 1 to 3. The random noise cannot shrink, so it is stored raw at
// every level and follows the text at offset textRecord.storedSize.
TEST_F(ZlbArchiveTest, EachLevelStoresItsOrdinalOrFallsBackToRaw) {
    const QByteArray text = QByteArray("abcabcabc repetitive text ").repeated(500);
    const QByteArray noise = RandomBytes(5000, 3);
    struct Case {
        TFileCompressionLevel level;
        bool textRaw;
        int textLevel;
    } cases[] = {{TFileCompressionLevel::fcNone, true, 0},
                 {TFileCompressionLevel::fcFastest, false, 1},
                 {TFileCompressionLevel::fcDefault, false, 2},
                 {TFileCompressionLevel::fcMaximum, false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        const QString archivePath = Path(QStringLiteral("level%1.zlb").arg(int(c.level)));
        TZLBArchive archive;
        archive.CompressionLevel = c.level;
        archive.CreateArchive(archivePath);
        archive.AddFile(Source(QStringLiteral("text"), text));
        archive.AddFile(Source(QStringLiteral("noise"), noise));
        TZLBFileRecord textRecord, noiseRecord;
        archive.GetFileRecord(0, textRecord);
        archive.GetFileRecord(1, noiseRecord);
        EXPECT_EQ(textRecord.raw, c.textRaw);
        EXPECT_EQ(textRecord.level, c.textLevel);
        EXPECT_EQ(textRecord.crc, Crc(text));
        if (!c.textRaw) {
            // The repetitive text must shrink below a tenth of its size. Being the first entry,
            // its stream is the first storedSize bytes of the file.
            EXPECT_LT(textRecord.storedSize, text.size() / 10);
            EXPECT_EQ(Inflate(ReadAll(archivePath).mid(0, textRecord.storedSize), text.size()),
                      text);
        }
        EXPECT_TRUE(noiseRecord.raw);
        EXPECT_EQ(noiseRecord.storedSize, noise.size());
        EXPECT_EQ(noiseRecord.offset, textRecord.storedSize);

        const QString out = Path(QStringLiteral("out%1").arg(int(c.level)));
        archive.CheckCRC = true;
        archive.ExtractFiles(out);
        EXPECT_EQ(ReadAll(out + QStringLiteral("/text")), text);
        EXPECT_EQ(ReadAll(out + QStringLiteral("/noise")), noise);
    }
}

// Flipping bit 0x20 of any byte covered by the CRC must make OpenArchive throw the corruption
// text, and a failed open leaves no archive open. good.size() - 32 covers the body, the directory
// and the 4 CRC bytes that start the 36-byte trailer.
TEST_F(ZlbArchiveTest, AnyChangedByteIsReportedAsCorrupt) {
    const QString archivePath = Path(QStringLiteral("a.zlb"));
    ASSERT_TRUE(PackFileToZlb(Source(QStringLiteral("t"), QByteArray("hello zlb ").repeated(30)),
                              archivePath, false, TFileCompressionLevel::fcDefault));
    const QByteArray good = ReadAll(archivePath);
    // Every byte the CRC covers, and the CRC itself.
    for (qsizetype at = 0; at < good.size() - 32; ++at) {
        QByteArray bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x20);
        WriteAll(archivePath, bad);
        TZLBArchive archive;
        EXPECT_EQ(ErrorOf([&] { archive.OpenArchive(archivePath); }), kCorrupted) << "byte " << at;
        EXPECT_EQ(ErrorOf([&] { archive.GetFileCount(); }),
                  QStringLiteral("No archive is currently open"));
    }
}

// A 40 MiB random entry is stored raw. Adding a small file makes the archive carry the existing
// body over, and the new trailer CRC must match everything before it. A flip at byte 5, in the
// middle, or just before the trailer is each caught on open, and each flip is undone before the
// next.
TEST_F(ZlbArchiveTest, LargeArchiveIsVerifiedInParts) {
    // Large enough for the CRC pass to be split; random, so the entry is stored raw.
    QByteArray data(40 * 1024 * 1024, '\0');
    // fillRange writes 32-bit words, so data.size() / 4 of them fill all 40 MiB.
    QRandomGenerator(9).fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    const QString archivePath = Path(QStringLiteral("large.zlb"));
    ASSERT_TRUE(PackFileToZlb(Source(QStringLiteral("large"), data), archivePath, false,
                              TFileCompressionLevel::fcNone));
    // Frees the 40 MiB before the archive file is read back in.
    data.clear();
    {
        TZLBArchive archive;
        archive.OpenArchive(archivePath);
        archive.AddFile(Source(QStringLiteral("small"), "small"));  // copies the verified body
    }
    QByteArray raw = ReadAll(archivePath);
    EXPECT_EQ(qFromLittleEndian<quint32>(raw.constData() + raw.size() - 36),
              Crc(raw.left(raw.size() - 36)));
    for (qsizetype at : {qsizetype(5), raw.size() / 2, raw.size() - 40}) {
        raw[at] = static_cast<char>(raw[at] ^ 1);
        WriteAll(archivePath, raw);
        TZLBArchive archive;
        EXPECT_EQ(ErrorOf([&] { archive.OpenArchive(archivePath); }), kCorrupted) << at;
        raw[at] = static_cast<char>(raw[at] ^ 1);
    }
}

// Names written here carry the marker and UTF-8 bytes. An archive crafted with an unmarked name in
// the legacy code page must still extract under the same Unicode name.
TEST_F(ZlbArchiveTest, ChineseNamesRoundTripAndUnmarkedNamesReadAsLegacy) {
    const QString name = QStringLiteral("中文文件名.txt");
    const QString archivePath = Path(QStringLiteral("cn.zlb"));
    ASSERT_TRUE(
        PackFileToZlb(Source(name, "data"), archivePath, false, TFileCompressionLevel::fcDefault));
    EXPECT_EQ(Records(archivePath)[0].name, "\x7f" + name.toUtf8());
    QString first;
    ASSERT_TRUE(ExtractFirstFromZlb(archivePath, Path(QStringLiteral("out")), first));
    EXPECT_EQ(first, name);
    EXPECT_EQ(ReadAll(Path(QStringLiteral("out/")) + name), "data");

    // Written by another tool: legacy code page, no marker.
    const QString legacyName = QStringLiteral("旧文件.txt");
    const QByteArray legacyBytes = platform::ToLegacy(legacyName);
    // Guards that the legacy bytes really differ from UTF-8; otherwise the second half would not
    // reach the legacy decoding.
    ASSERT_NE(legacyBytes, legacyName.toUtf8());
    const QString legacyArchive = Path(QStringLiteral("legacy.zlb"));
    WriteAll(legacyArchive, Craft("abc", {Record(legacyBytes, 3, 3, 0, true)}));
    ASSERT_TRUE(ExtractFirstFromZlb(legacyArchive, Path(QStringLiteral("out")), first));
    EXPECT_EQ(first, legacyName);
    EXPECT_EQ(ReadAll(Path(QStringLiteral("out/")) + legacyName), "abc");
}

// The marker byte alone decodes to empty text. Without the marker, the bytes go through the legacy
// code page, which leaves plain ASCII unchanged.
TEST(DecodeArchiveNameTest, MarkerChoosesUtf8) {
    EXPECT_EQ(TZLBArchive::DecodeArchiveName(""), QString());
    EXPECT_EQ(TZLBArchive::DecodeArchiveName("\x7f"), QString());
    EXPECT_EQ(TZLBArchive::DecodeArchiveName("\x7f\xe4\xb8\xad"), QStringLiteral("中"));
    EXPECT_EQ(TZLBArchive::DecodeArchiveName("\xd6\xd0"), QStringLiteral("中"));  // GBK
    EXPECT_EQ(TZLBArchive::DecodeArchiveName("plain.txt"), QStringLiteral("plain.txt"));
}

// OpenArchive with an empty path returns false without throwing. Every other misuse throws an
// Error, and its exact text is checked.
TEST_F(ZlbArchiveTest, StateErrorsUseTheirTexts) {
    TZLBArchive archive;
    EXPECT_FALSE(archive.OpenArchive(QString()));
    EXPECT_EQ(ErrorOf([&] { archive.GetFileCount(); }),
              QStringLiteral("No archive is currently open"));
    EXPECT_EQ(ErrorOf([&] { archive.FindFile(QStringLiteral("x")); }),
              QStringLiteral("No archive is currently open"));
    EXPECT_EQ(ErrorOf([&] { archive.AddFile(QStringLiteral("x")); }),
              QStringLiteral("No archive is currently open"));
    EXPECT_EQ(ErrorOf([&] { archive.ExtractFiles(Path(QStringLiteral("o"))); }),
              QStringLiteral("No archive is currently open"));
    EXPECT_EQ(ErrorOf([&] { archive.OpenArchive(Path(QStringLiteral("missing.zlb"))); }),
              QStringLiteral("Archive file not found"));

    const QString archivePath = Path(QStringLiteral("one.zlb"));
    const QString source = Source(QStringLiteral("s"), "s");
    ASSERT_TRUE(PackFileToZlb(source, archivePath, false, TFileCompressionLevel::fcDefault));
    // CreateArchive refuses a path that already exists, even when the path holds a valid archive.
    EXPECT_EQ(ErrorOf([&] { archive.CreateArchive(archivePath); }),
              QStringLiteral("File already exists"));
    archive.OpenArchive(archivePath);
    TZLBFileRecord record;
    // The archive has one entry, so both 1 and -1 fall outside the only index, 0.
    EXPECT_EQ(ErrorOf([&] { archive.GetFileRecord(1, record); }),
              QStringLiteral("Index out of bounds"));
    EXPECT_EQ(ErrorOf([&] { archive.GetFileRecord(-1, record); }),
              QStringLiteral("Index out of bounds"));
    const QString missing = Path(QStringLiteral("nofile"));
    EXPECT_EQ(ErrorOf([&] { archive.AddFile(missing); }),
              QStringLiteral("Unable to open file (%1)").arg(missing));
    EXPECT_EQ(ErrorOf([&] {
                  PackFileToZlb(missing, archivePath, false, TFileCompressionLevel::fcDefault);
              }),
              QStringLiteral("Unable to open file (%1)").arg(missing));

    // Packing again replaces the existing archive.
    ASSERT_TRUE(PackFileToZlb(Source(QStringLiteral("t"), "t"), archivePath, false,
                              TFileCompressionLevel::fcDefault));
    // Records reads the rewritten file, whose only entry is now "t".
    EXPECT_EQ(TZLBArchive::DecodeArchiveName(Records(archivePath)[0].name), QStringLiteral("t"));
}

// Two archive objects add three entries of different kinds. FindFile matches names regardless of
// letter case and gives -1 for a name that is absent. Extraction with CheckCRC returns each body
// exactly, and OnFileExtracted reports every entry in archive order.
TEST_F(ZlbArchiveTest, AddingAppendsAndKeepsEarlierEntries) {
    const QByteArray one = QByteArray("first entry ").repeated(100);
    const QByteArray two = RandomBytes(3000, 11);
    const QByteArray three = QByteArray("third ").repeated(999);
    const QString archivePath = Path(QStringLiteral("multi.zlb"));
    QStringList opened;
    {
        TZLBArchive archive;
        archive.OnArchiveOpened = [&](TZLBArchive* sender) {
            EXPECT_EQ(sender, &archive);
            opened << QStringLiteral("opened");
        };
        archive.CreateArchive(archivePath);
        archive.AddFile(Source(QStringLiteral("one"), one));
        archive.AddFile(Source(QStringLiteral("two"), two));
        EXPECT_EQ(archive.GetFileCount(), 2);
    }
    EXPECT_EQ(opened.size(), 3);  // created, then reopened after each addition
    {
        TZLBArchive archive;
        archive.OpenArchive(archivePath);
        archive.AddFile(Source(QStringLiteral("three"), three));
        EXPECT_EQ(archive.FindFile(QStringLiteral("TWO")), 1);
        EXPECT_EQ(archive.FindFile(QStringLiteral("four")), -1);
    }
    // Each addition rewrites the archive, and no temporary file may remain in its folder.
    EXPECT_TRUE(LeftoverTemps(dir_.path()).isEmpty());

    TZLBArchive archive;
    QStringList extracted;
    archive.OnFileExtracted = [&](const QString& name) { extracted << name; };
    archive.CheckCRC = true;
    archive.OpenArchive(archivePath);
    ASSERT_EQ(archive.GetFileCount(), 3);
    const QString out = Path(QStringLiteral("out"));
    archive.ExtractFiles(out);
    EXPECT_EQ(ReadAll(out + QStringLiteral("/one")), one);
    EXPECT_EQ(ReadAll(out + QStringLiteral("/two")), two);
    EXPECT_EQ(ReadAll(out + QStringLiteral("/three")), three);
    // The folder text as passed, directly followed by the name.
    EXPECT_EQ(extracted, QStringList({out + QStringLiteral("one"), out + QStringLiteral("two"),
                                      out + QStringLiteral("three")}));
}

// first opens the archive before second adds "two", yet first's own addition keeps "two". So an
// addition keeps entries written since the object opened the archive.
TEST_F(ZlbArchiveTest, AddingAfterAnotherWriterKeepsItsEntries) {
    const QString archivePath = Path(QStringLiteral("shared.zlb"));
    ASSERT_TRUE(PackFileToZlb(Source(QStringLiteral("one"), "1"), archivePath, false,
                              TFileCompressionLevel::fcDefault));
    TZLBArchive first;
    first.OpenArchive(archivePath);
    {
        TZLBArchive second;
        second.OpenArchive(archivePath);
        second.AddFile(Source(QStringLiteral("two"), "2"));
    }
    first.AddFile(Source(QStringLiteral("three"), "3"));
    QStringList names;
    for (const TZLBFileRecord& record : Records(archivePath)) {
        names << TZLBArchive::DecodeArchiveName(record.name);
    }
    EXPECT_EQ(names,
              QStringList({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
}

// The file size limit makes writing the new archive fail partway. Afterwards the old archive file,
// its entry count and the folder must be exactly as before.
TEST_F(ZlbArchiveTest, FailedAdditionLeavesTheArchiveAsItWas) {
    const QString archivePath = Path(QStringLiteral("keep.zlb"));
    ASSERT_TRUE(PackFileToZlb(Source(QStringLiteral("small"), "small"), archivePath, false,
                              TFileCompressionLevel::fcDefault));
    const QByteArray before = ReadAll(archivePath);
    // 256 KiB of random bytes stay raw, so the new archive must go past the 64 KiB limit set
    // below.
    const QString big = Source(QStringLiteral("big"), RandomBytes(256 * 1024, 5));

    TZLBArchive archive;
    archive.OpenArchive(archivePath);
    // Writes past 64 KiB fail (EFBIG) while the new archive is being written.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignoring SIGXFSZ turns a write past the limit into an EFBIG error instead of ending the test
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    limit.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // ErrorOf catches the Error, so the limit and the handler are restored on the next lines
    // before any file is read again.
    const QString error = ErrorOf([&] { archive.AddFile(big); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(error.startsWith(QStringLiteral("Unable to write file ("))) << error.toStdString();
    EXPECT_EQ(ReadAll(archivePath), before);
    EXPECT_TRUE(LeftoverTemps(dir_.path()).isEmpty());
    // The object's view of the archive still holds one entry after the failure.
    EXPECT_EQ(archive.GetFileCount(), 1);
    EXPECT_EQ(Records(archivePath).size(), 1);
}

// Both sources are saved with their paths. Flat extraction asks OnReplaceFile about each existing
// file, with replace starting false, and replaces only b.txt. Extraction with paths then rebuilds
// each absolute source folder below the target and restores the saved modification time.
TEST_F(ZlbArchiveTest, ExtractionHonoursReplaceHandlerFoldersAndTimes) {
    const QString a = Source(QStringLiteral("d1/a.txt"), "new a");
    const QString b = Source(QStringLiteral("d2/b.txt"), "new b");
    SetModified(a, LocalSeconds(2019, 6, 7, 8, 9, 10));
    const QString archivePath = Path(QStringLiteral("p.zlb"));
    {
        TZLBArchive archive;
        archive.SavePaths = true;
        archive.CreateArchive(archivePath);
        archive.AddFile(a);
        archive.AddFile(b);
    }

    const QString flat = Path(QStringLiteral("flat"));
    QDir().mkpath(flat);
    WriteAll(flat + QStringLiteral("/a.txt"), "old a");
    WriteAll(flat + QStringLiteral("/b.txt"), "old b");
    TZLBArchive archive;
    QStringList asked;
    archive.OnReplaceFile = [&](const QString& name, bool& replace) {
        EXPECT_FALSE(replace);
        asked << QFileInfo(name).fileName();
        replace = name.endsWith(QStringLiteral("b.txt"));
    };
    archive.OpenArchive(archivePath);
    archive.ExtractFiles(flat);
    EXPECT_EQ(asked, QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_EQ(ReadAll(flat + QStringLiteral("/a.txt")), "old a");
    EXPECT_EQ(ReadAll(flat + QStringLiteral("/b.txt")), "new b");

    archive.OnReplaceFile = nullptr;
    archive.ExtractWithPath = true;
    const QString nested = Path(QStringLiteral("nested"));
    archive.ExtractFiles(nested);
    // The saved folder is absolute, so appending it to nested places the file below nested at the
    // source's full path.
    const QString placed = nested + QFileInfo(a).absoluteFilePath();
    EXPECT_EQ(ReadAll(placed), "new a");
    EXPECT_EQ(Modified(placed), LocalSeconds(2019, 6, 7, 8, 9, 10));
    EXPECT_EQ(ReadAll(nested + QFileInfo(b).absoluteFilePath()), "new b");
}

// Calls in a row with the same text are merged, so stages holds the exact sequence of texts across
// create, add and extract. That includes the empty texts and the archive name that ends an
// operation. Every percent must lie in 0..100.
TEST_F(ZlbArchiveTest, ProgressReportsStagesAndEndsWithTheArchiveName) {
    const QString source = Source(QStringLiteral("p.txt"), QByteArray("progress ").repeated(5000));
    const QString archivePath = Path(QStringLiteral("progress.zlb"));
    QStringList stages;
    bool inRange = true;
    TZLBArchive archive;
    archive.OnProgress = [&](const QString& text, int percent) {
        if (stages.isEmpty() || stages.last() != text) stages << text;
        inRange = inRange && percent >= 0 && percent <= 100;
    };
    archive.CreateArchive(archivePath);
    archive.AddFile(source);
    archive.ExtractFiles(Path(QStringLiteral("out")));
    EXPECT_TRUE(inRange);
    EXPECT_EQ(stages, QStringList({QString(), QStringLiteral("Updating %1").arg(source),
                                   QStringLiteral("Writing archive registry"), QString(),
                                   QStringLiteral("Extracting archive registry"), archivePath,
                                   QStringLiteral("Extracting p.txt"), archivePath}));
}

// Archives whose CRC is right but whose layout lies must fail with a clear error, read nothing
// outside the file and leave nothing behind.
TEST_F(ZlbArchiveTest, CraftedArchivesFailCleanly) {
    const QByteArray data = QByteArray("crafted payload ").repeated(64);
    const QByteArray stream = Deflate(data);
    const qint32 size = static_cast<qint32>(data.size());
    const qint32 stored = static_cast<qint32>(stream.size());
    // 50 MiB of zeros at level 9 deflate to a small stream, declared below as 100 bytes.
    // Extraction must refuse it as corrupt rather than write it out.
    const QByteArray bomb = Deflate(QByteArray(50 * 1024 * 1024, '\0'), 9);
    const qint32 bombSize = static_cast<qint32>(bomb.size());
    struct Case {
        const char* what;
        QByteArray file;
        QString openError;     // empty: opens
        QString extractError;  // empty: extracts
    };
    // A lying trailer must fail at open with kListError; a lying record must fail at extraction
    // with kEntry0Corrupt. "count beyond the stream" declares 5 records over a directory of one.
    // "raw entry with two sizes" is raw yet declares 5 bytes more than it stores. "data that is
    // not a stream" marks plain bytes as deflated.
    const Case cases[] = {
        {"empty file", QByteArray(), kCorrupted, {}},
        {"shorter than a trailer", QByteArray(20, '\0'), kCorrupted, {}},
        {"huge count",
         Craft(stream, {Record("\x7fx", size, stored, 0, false)}, true,
               [](TZLBTrailer& t) { t.count = INT_MAX; }),
         kListError,
         {}},
        {"huge count, raw directory",
         Craft(stream, {Record("\x7fx", size, stored, 0, false)}, false,
               [](TZLBTrailer& t) { t.count = 1 << 20; }),
         kListError,
         {}},
        {"count beyond the stream",
         Craft(stream, {Record("\x7fx", size, stored, 0, false)}, true,
               [](TZLBTrailer& t) { t.count = 5; }),
         kListError,
         {}},
        {"negative count",
         Craft(stream, {}, true, [](TZLBTrailer& t) { t.count = -1; }),
         kListError,
         {}},
        {"directory offset past the end",
         Craft(stream, {Record("\x7fx", size, stored, 0, false)}, true,
               [](TZLBTrailer& t) { t.directoryOffset = 1 << 30; }),
         kListError,
         {}},
        {"negative directory offset",
         Craft(stream, {Record("\x7fx", size, stored, 0, false)}, false,
               [](TZLBTrailer& t) { t.directoryOffset = -8; }),
         kListError,
         {}},
        {"directory that is not a stream",
         Craft(stream, {Record("\x7fx", size, stored, 0, false)}, false,
               [](TZLBTrailer& t) { t.compressed = true; }),
         kListError,
         {}},
        {"entry offset past the end",
         Craft(stream, {Record("\x7fx", size, stored, 1 << 30, false)}),
         {},
         kEntry0Corrupt},
        {"negative entry offset",
         Craft(stream, {Record("\x7fx", size, stored, -4, false)}),
         {},
         kEntry0Corrupt},
        {"stored size into the directory",
         Craft(stream, {Record("\x7fx", size, stored + 10, 0, false)}),
         {},
         kEntry0Corrupt},
        {"negative size",
         Craft(stream, {Record("\x7fx", -1, stored, 0, false)}),
         {},
         kEntry0Corrupt},
        {"raw entry with two sizes",
         Craft(data, {Record("\x7fx", size + 5, size, 0, true)}),
         {},
         kEntry0Corrupt},
        {"truncated stream",
         Craft(stream, {Record("\x7fx", size, stored / 2, 0, false)}),
         {},
         kEntry0Corrupt},
        {"stream longer than its size",
         Craft(stream, {Record("\x7fx", size - 1, stored, 0, false)}),
         {},
         kEntry0Corrupt},
        {"stream shorter than its size",
         Craft(stream, {Record("\x7fx", size + 1, stored, 0, false)}),
         {},
         kEntry0Corrupt},
        {"data that is not a stream",
         Craft(data, {Record("\x7fx", size, size, 0, false)}),
         {},
         kEntry0Corrupt},
        {"50 MiB of zeros declared as 100 bytes",
         Craft(bomb, {Record("\x7fx", 100, bombSize, 0, false)}),
         {},
         kEntry0Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archivePath = Path(QStringLiteral("crafted.zlb"));
        WriteAll(archivePath, c.file);
        // Each case gets its own output folder, named after it, so that leftovers from one case
        // cannot hide or fake those of another.
        const QString out = Path(QStringLiteral("out-") + QString::fromLatin1(c.what));
        TZLBArchive archive;
        const QString openError = ErrorOf([&] { archive.OpenArchive(archivePath); });
        EXPECT_EQ(openError, c.openError);
        if (!openError.isEmpty()) continue;
        EXPECT_EQ(ErrorOf([&] { archive.ExtractFiles(out); }), c.extractError);
        EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    }
}

// The record's CRC is one bit off, so with CheckCRC the entry fails once its data is read. The
// existing file must survive untouched, and no temporary file may remain in out.
TEST_F(ZlbArchiveTest, CorruptEntryNeverReplacesAnExistingFile) {
    const QByteArray data = QByteArray("payload ").repeated(100);
    const QByteArray stream = Deflate(data);
    TZLBFileRecord record = Record("\x7fkeep.txt", data.size(), stream.size(), 0, false);
    record.crc = Crc(data) ^ 1;
    const QString archivePath = Path(QStringLiteral("badcrc.zlb"));
    WriteAll(archivePath, Craft(stream, {record}));
    const QString out = Path(QStringLiteral("out"));
    QDir().mkpath(out);
    WriteAll(out + QStringLiteral("/keep.txt"), "precious");

    TZLBArchive archive;
    archive.OpenArchive(archivePath);
    archive.CheckCRC = true;
    EXPECT_EQ(ErrorOf([&] { archive.ExtractFiles(out); }), kEntry0Corrupt);
    EXPECT_EQ(ReadAll(out + QStringLiteral("/keep.txt")), "precious");
    EXPECT_TRUE(LeftoverTemps(out).isEmpty());

    archive.CheckCRC = false;  // the record's CRC is then not looked at
    archive.ExtractFiles(out);
    EXPECT_EQ(ReadAll(out + QStringLiteral("/keep.txt")), data);
}

// Each case crafts a single entry whose name or saved folder is unusable or would land outside
// out. The cases are dot names, parent steps with a slash or a backslash, an absolute name, an
// empty name and, with ExtractWithPath, folders that climb up or carry a drive. Each must fail
// with kUnsafe0 and leave both victim and out untouched. When the folder plays no part,
// ExtractFirstFromZlb is checked as well.
TEST_F(ZlbArchiveTest, NamesAndFoldersThatLeaveTheTargetAreRefused) {
    const QString out = Path(QStringLiteral("box/out"));
    const QString victim = Path(QStringLiteral("box/victim"));
    QDir().mkpath(out);
    struct Case {
        QByteArray name;
        QByteArray folder;
        bool withPath;
    } cases[] = {
        {"\x7f..", {}, false},
        {"\x7f.", {}, false},
        {"\x7f../victim", {}, false},
        {"..\\victim", {}, false},
        {"\x7f/etc/victim", {}, false},
        {"\x7f", {}, false},
        {"\x7fok", "\x7f\\..\\", true},
        {"\x7fok", "..\\..\\box\\", true},
        {"\x7fok",
         "\x7f"
         "C:\\x\\",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " in " + c.folder.toStdString());
        // victim is rewritten each round, so a case passes only if its own extraction left the
        // file alone.
        WriteAll(victim, "victim");
        TZLBFileRecord record = Record(c.name, 3, 3, 0, true);
        record.folder = c.folder;
        const QString archivePath = Path(QStringLiteral("evil.zlb"));
        WriteAll(archivePath, Craft("bad", {record}));
        TZLBArchive archive;
        archive.ExtractWithPath = c.withPath;
        archive.OpenArchive(archivePath);
        EXPECT_EQ(ErrorOf([&] { archive.ExtractFiles(out); }), kUnsafe0);
        if (!c.withPath) {
            QString first;
            EXPECT_FALSE(ExtractFirstFromZlb(archivePath, out, first));
        }
        EXPECT_EQ(ReadAll(victim), "victim");
        // AllEntries also covers folders, so not even an empty folder may have been created.
        EXPECT_TRUE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    // A folder is placed below the target however it starts.
    TZLBFileRecord record = Record("\x7fok", 3, 3, 0, true);
    // The leading backslashes and the "." step are dropped, so the file lands at out/sub/deep/ok.
    record.folder = "\x7f\\\\sub\\.\\deep\\";
    WriteAll(Path(QStringLiteral("fine.zlb")), Craft("yes", {record}));
    TZLBArchive archive;
    archive.ExtractWithPath = true;
    archive.OpenArchive(Path(QStringLiteral("fine.zlb")));
    archive.ExtractFiles(out);
    EXPECT_EQ(ReadAll(out + QStringLiteral("/sub/deep/ok")), "yes");
}

// A link already inside the target is never followed, as a folder on the way or as the file.
TEST_F(ZlbArchiveTest, LinksInsideTheTargetAreNotFollowed) {
    const QString out = Path(QStringLiteral("box/out"));
    const QString outside = Path(QStringLiteral("box/outside"));
    QDir().mkpath(out);
    QDir().mkpath(outside);
    WriteAll(outside + QStringLiteral("/ok"), "victim");
    // out/sub links to a folder outside out; following the link would overwrite outside/ok.
    ASSERT_TRUE(QFile::link(outside, out + QStringLiteral("/sub")));
    TZLBFileRecord record = Record("\x7fok", 3, 3, 0, true);
    record.folder = "\x7fsub\\";
    WriteAll(Path(QStringLiteral("a.zlb")), Craft("bad", {record}));
    TZLBArchive archive;
    archive.ExtractWithPath = true;
    archive.OpenArchive(Path(QStringLiteral("a.zlb")));
    EXPECT_EQ(ErrorOf([&] { archive.ExtractFiles(out); }),
              QStringLiteral("Unable to create destination path"));
    EXPECT_EQ(ReadAll(outside + QStringLiteral("/ok")), "victim");

    // The entry's own name standing as a link: the link is replaced.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/ok"), out + QStringLiteral("/ok")));
    // out/ok itself is now a link to outside/ok. Extraction must replace the link with a regular
    // file and leave the link's target as it was.
    archive.ExtractWithPath = false;
    archive.ExtractFiles(out);
    EXPECT_EQ(ReadAll(outside + QStringLiteral("/ok")), "victim");
    EXPECT_FALSE(QFileInfo(out + QStringLiteral("/ok")).isSymLink());
    EXPECT_EQ(ReadAll(out + QStringLiteral("/ok")), "bad");
    EXPECT_TRUE(LeftoverTemps(out).isEmpty());
}

// The true flag gives the archive file the source's modification time, and fcMaximum is recorded
// as level 3. ExtractFirstFromZlb replaces the stale copy without a handler, restores the time and
// reports the bare file name. A missing archive or an empty path gives false rather than an
// exception.
TEST_F(ZlbArchiveTest, PackStampsTheDateAndExtractFirstGivesTheName) {
    const QString source = Source(QStringLiteral("doc.dwg"), QByteArray("drawing ").repeated(50));
    SetModified(source, LocalSeconds(2018, 1, 2, 3, 4, 6));
    const QString archivePath = Path(QStringLiteral("doc.zlb"));
    ASSERT_TRUE(PackFileToZlb(source, archivePath, true, TFileCompressionLevel::fcMaximum));
    EXPECT_EQ(Modified(archivePath), LocalSeconds(2018, 1, 2, 3, 4, 6));
    EXPECT_EQ(Records(archivePath)[0].level, 3);

    const QString out = Path(QStringLiteral("cache"));
    QDir().mkpath(out);
    WriteAll(out + QStringLiteral("/doc.dwg"), "stale");
    QString first;
    ASSERT_TRUE(ExtractFirstFromZlb(archivePath, out + QStringLiteral("/"), first));
    EXPECT_EQ(first, QStringLiteral("doc.dwg"));
    EXPECT_EQ(ReadAll(out + QStringLiteral("/doc.dwg")), ReadAll(source));
    EXPECT_EQ(Modified(out + QStringLiteral("/doc.dwg")), LocalSeconds(2018, 1, 2, 3, 4, 6));

    EXPECT_FALSE(ExtractFirstFromZlb(Path(QStringLiteral("none.zlb")), out, first));
    EXPECT_FALSE(ExtractFirstFromZlb(QString(), out, first));
}

// root/loop links back to root and appears in no case, so listing neither reports it nor follows
// it. SavePaths adds the folder sub itself, and RecursePaths adds the files below it.
TEST_F(ZlbArchiveTest, ListFolderFilesFollowsTheFlags) {
    const QString root = Path(QStringLiteral("tree"));
    QDir().mkpath(root + QStringLiteral("/sub"));
    WriteAll(root + QStringLiteral("/f1"), "1");
    WriteAll(root + QStringLiteral("/sub/f2"), "2");
    QFile::link(root, root + QStringLiteral("/loop"));
    struct Case {
        bool recurse;
        bool savePaths;
        QStringList expected;
    } cases[] = {
        {false, false, {QStringLiteral("f1")}},
        {false, true, {QStringLiteral("f1"), QStringLiteral("sub")}},
        {true, false, {QStringLiteral("f1"), QStringLiteral("sub/f2")}},
        {true, true, {QStringLiteral("f1"), QStringLiteral("sub"), QStringLiteral("sub/f2")}},
    };
    for (const Case& c : cases) {
        // The trace value counts recurse as 2 and savePaths as 1, so the case {true, false} shows
        // 2.
        SCOPED_TRACE(c.recurse * 2 + c.savePaths);
        TZLBArchive archive;
        archive.RecursePaths = c.recurse;
        archive.SavePaths = c.savePaths;
        QStringList list;
        archive.ListFolderFiles(root, list);
        QStringList expected;
        for (const QString& each : c.expected) expected << root + QLatin1Char('/') + each;
        EXPECT_EQ(list, expected);
    }
}

}  // namespace
}  // namespace portlex
