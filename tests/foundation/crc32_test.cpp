/*
 * Checks the CRC-32 helpers against zlib's crc32. The cases cover whole files through both file
 * readers, byte arrays, and the running UpdateCrc32 over pieces, every short length and unaligned
 * starts.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <QFile>
#include <QTemporaryDir>

#include "foundation/crc32.h"

namespace portlex {
namespace {

TEST(Crc32Test, FilesGiveTheCrcOfTheirBytes) {
    QTemporaryDir dir;
    QByteArray large(3 * 10240 + 17, '\0');  // spans several read blocks
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
    const struct Case {
        const char* name;
        QByteArray content;
        // -873187034 is the CRC-32 of "123456789" read as a signed 32-bit number. An empty input
        // sums to 0.
        qint32 expected;
    } cases[] = {
        {"check", QByteArray("123456789"), -873187034},
        {"empty", QByteArray(), 0},
        {"large", large,
         static_cast<qint32>(::crc32(0, reinterpret_cast<const Bytef*>(large.constData()),
                                     static_cast<uInt>(large.size())))},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        EXPECT_EQ(CalcFileCrc32(path), c.expected) << c.name;
        EXPECT_EQ(CalcFileCrc32Shared(path), c.expected) << c.name;
        EXPECT_EQ(Crc32OfBytes(c.content), c.expected) << c.name;
    }
}

// A missing path and a folder both fail: CalcFileCrc32 gives -1, while CalcFileCrc32Shared gives
// 0, the same as an empty file.
TEST(Crc32Test, MissingFilesAndFolders) {
    QTemporaryDir dir;
    for (const QString& path : {dir.filePath(QStringLiteral("missing")), dir.path()}) {
        EXPECT_EQ(CalcFileCrc32(path), -1);
        EXPECT_EQ(CalcFileCrc32Shared(path), 0);
    }
}

TEST(Crc32Test, RunningCrcOverPiecesEqualsTheWhole) {
    const QByteArray text("The quick brown fox jumps over the lazy dog");
    // The 43-byte text goes in five bytes at a time and ends with a three-byte piece. Each call
    // continues from the last result and must match the CRC of the whole text.
    quint32 crc = 0;
    for (qsizetype at = 0; at < text.size(); at += 5)
        crc = UpdateCrc32(crc, text.constData() + at, std::min<qsizetype>(5, text.size() - at));
    EXPECT_EQ(crc, 0x414FA339u);
}

TEST(Crc32Test, EveryLengthAndAlignmentAgreesWithZlib) {
    QByteArray data(70000, Qt::Uninitialized);
    // A linear congruential step fills the data with repeatable pseudo-random bytes.
    quint32 seed = 12345;
    for (char& c : data) {
        seed = seed * 1103515245 + 12345;
        c = static_cast<char>(seed >> 16);
    }
    const auto zlib = [&](qsizetype at, qsizetype size, quint32 start) {
        return static_cast<quint32>(
            ::crc32(start, reinterpret_cast<const Bytef*>(data.constData() + at), uInt(size)));
    };
    // Start offsets 0 to 15 and lengths 0 to 300 cover every alignment and tail length that a
    // word-wise or block-wise loop might handle separately. The nonzero start value checks that an
    // earlier CRC is continued, not restarted.
    for (qsizetype at = 0; at < 16; ++at) {
        for (qsizetype size = 0; size <= 300; ++size) {
            ASSERT_EQ(UpdateCrc32(0, data.constData() + at, size), zlib(at, size, 0))
                << at << " " << size;
            ASSERT_EQ(UpdateCrc32(0xDEADBEEF, data.constData() + at, size),
                      zlib(at, size, 0xDEADBEEF));
        }
    }
    // One long unaligned run of 69997 bytes.
    EXPECT_EQ(UpdateCrc32(0, data.constData() + 3, data.size() - 3), zlib(3, data.size() - 3, 0));
}

}  // namespace
}  // namespace portlex
