/*
 * Checks ZipStream and UnzipStream, which replace a byte buffer in place with a ZIP archive of one
 * deflated entry named "0", and turn it back. Archives are opened with libzip directly to check
 * their layout. They are also built by ZipWithMethod and the zip_test_support helpers to test what
 * the reader accepts. An unzip that fails must return false and leave the buffer as it was. The
 * unpacked size is capped by the zip/max_stream_bytes setting and by an optional bound from the
 * caller; the fixture clears the settings after each test.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "foundation/zip_streams.h"
#include "tests/common/test_environment.h"
#include "tests/foundation/zip_test_support.h"

namespace portlex {
namespace {

using test::Damage;

// Seeded, so each run produces the same bytes. Each output byte is the low byte of one 32-bit
// draw.
QByteArray RandomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes) c = static_cast<char>(random.generate() & 0xFF);
    return bytes;
}

// Numbered rows holding non-ASCII bytes, cut to exactly size bytes, give compressible text of any
// length; the cut may end in the middle of a row.
QByteArray TextBytes(qsizetype size) {
    QByteArray bytes;
    for (int line = 0; bytes.size() < size; ++line) {
        bytes += "<ROW ID=\"" + QByteArray::number(line) + "\" NAME=\"\xE4\xB8\xAD item\"/>\n";
    }
    bytes.truncate(size);
    return bytes;
}

class ZipStreamTest : public ::testing::Test {
  protected:
    // Clears the settings after every test, so that a size limit written by one test does not
    // bound the next.
    void TearDown() override { test::WriteSettings({}); }
};

TEST_F(ZipStreamTest, RoundTripsThroughOneDeflatedEntryNamedZero) {
    // The bodies are one byte, 6 MiB of text and 3 MiB of random bytes. Even the random body,
    // which deflate cannot shrink, must come out as a deflated entry.
    const QByteArray bodies[] = {"x", TextBytes(6 * 1024 * 1024), RandomBytes(3 * 1024 * 1024, 7)};
    for (const QByteArray& body : bodies) {
        QByteArray stream = body;
        ASSERT_TRUE(ZipStream(stream)) << body.size();
        ASSERT_TRUE(stream.startsWith("PK\x03\x04"));

        zip_error_t error;
        zip_error_init(&error);
        // The free flag 0 leaves the QByteArray owning its bytes. zip_discard later releases the
        // source that the archive was opened from.
        zip_source_t* source =
            zip_source_buffer_create(stream.constData(), stream.size(), 0, &error);
        zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
        ASSERT_NE(zip, nullptr);
        EXPECT_EQ(zip_get_num_entries(zip, 0), 1);
        zip_stat_t stat;
        zip_stat_index(zip, 0, 0, &stat);
        EXPECT_STREQ(stat.name, "0");
        EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
        zip_discard(zip);
        zip_error_fini(&error);

        ASSERT_TRUE(UnzipStream(stream)) << body.size();
        EXPECT_TRUE(stream == body) << body.size();
    }
}

TEST_F(ZipStreamTest, EmptyStreamStaysEmpty) {
    QByteArray stream;
    EXPECT_TRUE(ZipStream(stream));
    EXPECT_TRUE(stream.isEmpty());
    EXPECT_TRUE(UnzipStream(stream));
    EXPECT_TRUE(stream.isEmpty());
}

TEST_F(ZipStreamTest, UnzipTakesFirstEntryWhateverItsName) {
    QByteArray stream = test::BuildZip({{"answer.xml", "first"}, {"0", "second"}});
    ASSERT_TRUE(UnzipStream(stream));
    EXPECT_EQ(stream, "first");
}

// The good archive holds 200 KiB of text, which gives the damage helpers room to work. The last
// case is an end-of-central-directory record on its own, 4 + 18 = 22 bytes, which describes no
// entry. Every failing case must also hand back its input byte for byte.
TEST_F(ZipStreamTest, BadArchivesFailAndLeaveTheStream) {
    QByteArray good = TextBytes(200 * 1024);
    ASSERT_TRUE(ZipStream(good));
    const struct {
        QByteArray input;
        const char* why;
    } cases[] = {
        {"not a zip archive at all", "not a ZIP"},
        {test::Damaged(good, Damage::FlipDataByte), "damaged data"},
        {test::Damaged(good, Damage::DeclareHalfSize), "more data than declared"},
        {test::Damaged(good, Damage::Truncate), "truncated"},
        {QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'), "no entry"},
    };
    for (const auto& c : cases) {
        QByteArray stream = c.input;
        EXPECT_FALSE(UnzipStream(stream)) << c.why;
        EXPECT_TRUE(stream == c.input) << c.why;
    }
}

// Flips the lowest bit, the top bit or all bits of each byte of a 2000-byte archive, and also cuts
// the archive at every length. A damaged archive may fail, but it must never unzip to anything but
// the body. A cut at 0 leaves an empty buffer, which unzips to empty.
TEST_F(ZipStreamTest, NoSingleDamageGivesWrongData) {
    const QByteArray body = TextBytes(2000);
    QByteArray archive = body;
    ASSERT_TRUE(ZipStream(archive));
    for (qsizetype at = 0; at < archive.size(); ++at) {
        for (const char mask : {'\x01', '\x80', '\xFF'}) {
            QByteArray stream = archive;
            stream[at] = static_cast<char>(stream[at] ^ mask);
            if (UnzipStream(stream)) {
                EXPECT_TRUE(stream == body) << "byte " << at;
            }
        }
        QByteArray cut = archive.left(at);
        if (UnzipStream(cut)) {
            EXPECT_TRUE(cut.isEmpty() || cut == body) << "cut at " << at;
        }
    }
}

// One entry "0" with the given method, as another writer could send it.
QByteArray ZipWithMethod(const QByteArray& body, zip_int32_t method) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* archive = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_source_keep keeps the buffer source alive past zip_close, which writes the finished
    // archive into it. The bytes are read back out before zip_source_free releases the source.
    zip_source_keep(archive);
    zip_t* zip = zip_open_from_source(archive, ZIP_TRUNCATE, &error);
    // The data source borrows body's bytes, so body must outlive zip_close.
    zip_source_t* data = zip_source_buffer(zip, body.constData(), body.size(), 0);
    const zip_int64_t index = zip_file_add(zip, "0", data, ZIP_FL_ENC_UTF_8);
    EXPECT_EQ(zip_set_file_compression(zip, index, method, 0), 0);
    EXPECT_EQ(zip_close(zip), 0);
    zip_error_fini(&error);
    zip_stat_t stat;
    zip_source_stat(archive, &stat);
    QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    zip_source_open(archive);
    zip_source_read(archive, bytes.data(), stat.size);
    zip_source_close(archive);
    zip_source_free(archive);
    return bytes;
}

// Only the forms the streams write are read: stored and deflated.
TEST_F(ZipStreamTest, TakesStoredAndDeflatedEntriesOnly) {
    const QByteArray body = TextBytes(5000);
    QByteArray stored = ZipWithMethod(body, ZIP_CM_STORE);
    ASSERT_TRUE(UnzipStream(stored));
    EXPECT_TRUE(stored == body);
    // bzip2 stands for a method the streams never write. When libzip lacks it, the rejected
    // archive cannot be built, so the rest of the test is skipped.
    if (!zip_compression_method_supported(ZIP_CM_BZIP2, 1)) GTEST_SKIP() << "no bzip2 in libzip";
    const QByteArray bzip2 = ZipWithMethod(body, ZIP_CM_BZIP2);
    QByteArray stream = bzip2;
    EXPECT_FALSE(UnzipStream(stream));
    EXPECT_TRUE(stream == bzip2);
}

// With the setting at 1000, a body of exactly 1000 bytes unpacks and one of 1001 bytes is refused.
// Both pack without complaint, so the bound applies only to unzipping.
TEST_F(ZipStreamTest, UnpackedSizeIsBounded) {
    test::WriteSettings({QStringLiteral("zip/max_stream_bytes=1000")});
    QByteArray atLimit(1000, 'a');
    QByteArray overLimit(1001, 'a');
    ASSERT_TRUE(ZipStream(atLimit));
    ASSERT_TRUE(ZipStream(overLimit));
    EXPECT_TRUE(UnzipStream(atLimit));
    EXPECT_EQ(atLimit, QByteArray(1000, 'a'));
    EXPECT_FALSE(UnzipStream(overLimit));

    // A caller's own bound lowers the setting's, never raises it.
    test::WriteSettings({});
    // 8 << 20 is 8,388,608 zero bytes. A bound of 1 << 20 refuses them and leaves the packed bytes
    // as they were, while a bound equal to their size lets them through.
    QByteArray bomb(8 << 20, '\0');  // unpacks to 8 MiB from a few KiB
    ASSERT_TRUE(ZipStream(bomb));
    const QByteArray packed = bomb;
    EXPECT_FALSE(UnzipStream(bomb, 1 << 20));
    EXPECT_EQ(bomb, packed);
    EXPECT_TRUE(UnzipStream(bomb, 8 << 20));
    EXPECT_EQ(bomb.size(), 8 << 20);
    test::WriteSettings({QStringLiteral("zip/max_stream_bytes=1000")});
    QByteArray small(1001, 'b');
    ASSERT_TRUE(ZipStream(small));
    // The caller's bound of 1 MiB is above the setting's 1000, so the setting still refuses 1001
    // bytes.
    EXPECT_FALSE(UnzipStream(small, 1 << 20));
}

}  // namespace
}  // namespace portlex
