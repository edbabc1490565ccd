/*
 * Checks the framing of server answers. ExtractFramedAnswer cuts the payload out of an answer,
 * sets a flag for whether it is compressed, and sets an error text when the answer is empty or has
 * no start marker. An answer with no start marker is also written to a private diagnostic dump,
 * with its secrets masked. Further tests cover the rule for raw-answer URLs, the flag byte put
 * before a request body, MaskDumpSecrets on binary and UTF-16 text, and ExtractPushedPacket. Each
 * case table runs one call per input and compares every output.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "foundation/answer_framing.h"
#include "foundation/diagnostic_dump.h"
#include "foundation/sys_vars.h"
#include "foundation/transfer_texts.h"
#include "foundation/zip_streams.h"

namespace portlex {
namespace {

QByteArray Bytes(const char* text) { return QByteArray(text); }

// Compresses a copy with ZipStream and fails the current test if that fails; it builds the
// compressed pushed-packet case.
QByteArray Zipped(const QByteArray& content) {
    QByteArray zipped = content;
    EXPECT_TRUE(ZipStream(zipped));
    return zipped;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(AnswerFramingTest, ExtractsThePayloadBetweenFirstAndLastMarker) {
    // The expected error texts are built the way ExtractFramedAnswer composes them: a transfer
    // text followed by fixed trailing characters.
    const QString noStart = TransferText(kTextNoStartMarker) + QChar(3) + u'!' + u'\r';
    const QString empty = TransferText(kTextEmptyAnswer) + u'\r';
    // A frame is the marker byte, a flag byte, the payload and a last marker. Flag 2 means
    // compressed; any other flag means plain. For example "xx\x03\x01<a/>\x03yy" loses the
    // preamble before the first marker and the tail after the last one, which leaves "<a/>".
    // Without a closing marker, the payload is empty and no error is set.
    struct Case {
        const char* name;
        QByteArray answer;
        bool raw;
        QByteArray payload;
        bool compressed;
        QString error;
    } cases[] = {
        {"preamble and tail", Bytes("xx\x03\x01<a/>\x03yy"), false, "<a/>", false, {}},
        {"last marker ends it",
         Bytes("\x03\x01"
               "a\x03"
               "b\x03"),
         false,
         Bytes("a\x03"
               "b"),
         false,
         {}},
        {"no closing marker",
         Bytes("\x03\x01"
               "abc"),
         false,
         "",
         false,
         {}},
        {"lone marker", Bytes("\x03"), false, "", false, {}},
        {"marker right after the flag", Bytes("\x03\x01\x03"), false, "", false, {}},
        {"flag 2", QByteArray("\x03\x02") + "zip\x03", false, "zip", true, {}},
        {"other flags are plain",
         Bytes("\x03\x07"
               "a\x03"),
         false,
         "a",
         false,
         {}},
        {"empty", QByteArray(), false, QByteArray(), false, empty},
        {"empty raw", QByteArray(), true, QByteArray(), false, empty},
        {"raw keeps everything",
         Bytes("xx\x03\x01"
               "a\x03"),
         true,
         Bytes("xx\x03\x01"
               "a\x03"),
         false,
         {}},
        {"no start marker", Bytes("<html>busy</html>"), false, "<html>busy</html>", false, noStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray stream = c.answer;
        // Starts as true, so each case shows that the call itself sets the flag, also to false.
        bool compressed = true;
        QString error;
        ExtractFramedAnswer(c.raw, stream, compressed, error);
        EXPECT_EQ(stream, c.payload);
        EXPECT_EQ(compressed, c.compressed);
        EXPECT_EQ(error, c.error);
    }
}

TEST(AnswerFramingTest, RawAnswerRuleAndRequestFlag) {
    // Only an exact-case "noappend=2" found after the first character makes an answer raw;
    // "noappend=1" does not.
    struct Case {
        const char* url;
        bool raw;
    } cases[] = {
        {"noappend=2&a=1", false},  // at the very start it does not count
        {"http://h/x.jsp?a=1&noappend=2", true},
        {"xnoappend=2", true},
        {"http://h/x.jsp?NOAPPEND=2", false},
        {"http://h/x.jsp?noappend=1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsRawAnswerUrl(QLatin1String(c.url)), c.raw) << c.url;

    // The flag byte goes before the body: 1 for plain and 2 for compressed, the same values
    // ExtractFramedAnswer reads back.
    QByteArray body = "<a/>";
    AddRequestFlagByte(body, false);
    EXPECT_EQ(body, Bytes("\x01<a/>"));
    body = "zip";
    AddRequestFlagByte(body, true);
    EXPECT_EQ(body, Bytes("\x02zip"));
}

TEST(AnswerFramingTest, AnswerWithoutStartMarkerIsDumpedPrivatelyAndMasked) {
    // A cookie value gives the masking something to find; it is cleared at the end so later tests
    // see none.
    SessionCookie = QStringLiteral("cookie-0123456789");
    const QString path = DiagnosticDumpPath(QLatin1String(kNoHeadDumpName));
    QFile::remove(path);
    // A link planted under the dump's name is replaced, not written through.
    const QString victim = path + QStringLiteral(".victim");
    QFile::remove(victim);
    ASSERT_TRUE(QFile::link(victim, path));

    QByteArray stream = "error page for cookie-0123456789 at x.jsp?loginguid=G-1&classid=2";
    const QByteArray original = stream;
    bool compressed = false;
    QString error;
    ExtractFramedAnswer(false, stream, compressed, error);
    EXPECT_FALSE(error.isEmpty());
    // Apart from the error, the unframed text is passed on unchanged.
    EXPECT_EQ(stream, original);

    EXPECT_FALSE(QFile::exists(victim));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    // Both the cookie and the loginguid value become ***, while the classid value stays.
    EXPECT_EQ(ReadAll(path), "error page for *** at x.jsp?loginguid=***&classid=2");
    // Only the dump's owner may read and write it.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    SessionCookie.clear();
}

TEST(AnswerFramingTest, MaskingKeepsBinaryBytesAndReadsUtf16) {
    // Holds every byte value once; masking must return binary data unchanged.
    QByteArray binary(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i) binary[i] = char(i);
    EXPECT_EQ(MaskDumpSecrets(binary), binary);

    const QString xml =
        QStringLiteral("<m><LoginGUID>ABC-123</LoginGUID><MsgContent>hi</MsgContent></m>");
    // A UTF-16LE byte-order mark comes before the text's 16-bit units, and the result is decoded
    // past those two bytes.
    QByteArray utf16("\xFF\xFE");
    utf16.append(reinterpret_cast<const char*>(xml.utf16()), xml.size() * 2);
    const QByteArray masked = MaskDumpSecrets(utf16);
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(masked.constData() + 2), (masked.size() - 2) / 2);
    EXPECT_EQ(text, QStringLiteral("<m><LoginGUID>***</LoginGUID><MsgContent>hi</MsgContent></m>"));
}

TEST(AnswerFramingTest, PushedPacketsRunToTheEndOfTheText) {
    // A pushed packet runs from after the first marker and its flag to the end of the text, with
    // each <EOL> turned into CR LF. A flag-2 packet is unzipped, or kept as it is when it is not a
    // ZIP. With no marker, or nothing after the marker, the packet is empty.
    struct Case {
        const char* name;
        QByteArray text;
        QByteArray packet;
    } cases[] = {
        {"plain, not cut at a later marker", Bytes("HTTP junk\x03\x01<a/><EOL>b\x03tail"),
         Bytes("<a/>\r\nb\x03tail")},
        {"compressed", QByteArray("\x03\x02") + Zipped("<msg/>"), "<msg/>"},
        {"compressed but no ZIP stays", Bytes("\x03\x02not a zip"), "not a zip"},
        {"nothing after the marker", Bytes("abc\x03"), ""},
        {"no marker", Bytes("abc"), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtractPushedPacket(c.text), c.packet) << c.name;
}

}  // namespace
}  // namespace portlex
