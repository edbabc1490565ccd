/*
 * Tests for the text helpers of the start code: UTF-8 to wide conversion, decoding of the
 * double-base64 start payload, initparam parsing, masking of secrets for logs, and building of
 * launch text. Each test calls its helper directly with fixed input.
 */
#include <gtest/gtest.h>

#include "shell/start/launch_text.h"
#include "shell/start/start_text.h"

namespace portlex {
namespace {

// Bad or out-of-range sequences become one U+FFFD each; a four-byte sequence below the limit
// becomes a surrogate pair.
TEST(Utf8ToWideTest, ReferenceConversion) {
    struct Case {
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {QByteArray("\xE4\xB8\xAD"), QStringLiteral("\u4E2D")},
        {QByteArray("\xF0\x9F\x98\x80"), QString::fromUtf16(u"\xD83D\xDE00")},
        {QByteArray("\xF4\x90\x80\x80"), QStringLiteral("\uFFFD")},  // 0x110000
        {QByteArray("ab"), QStringLiteral("ab")},
        {QByteArray(), QString()},
        // A sequence cut off by the end of the input reads no further.
        {QByteArray("a\xE4\xB8"), QStringLiteral("a\uFFFD")},
        {QByteArray("\xFC"), QStringLiteral("\uFFFD")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToWide(c.bytes), c.expected) << c.bytes.toHex().constData();
}

// Both the two-byte and the four-byte characters must come back intact after both base64 layers
// are removed.
TEST(StartTextTest, DoubleBase64PayloadDecodesStraightToWideText) {
    const QString text = QStringLiteral("initparam=userid=张三|appid=5|otherparam=\U0001F600");
    const QString payload = QString::fromLatin1(text.toUtf8().toBase64().toBase64());
    // Characters outside the alphabet are skipped.
    EXPECT_EQ(DecodeStartPayload(payload + QStringLiteral("/?!")), text);
}

// The items are read in order: "ip=h" is ignored, "otherparam=a=b" splits only at its first "=",
// "even" without "=" sets nothing, and unknown keys are dropped.
TEST(StartTextTest, ParseInitParamKeys) {
    StartParams p;
    const QStringList items{
        QStringLiteral("ip=h"),
        QStringLiteral("INITPARAM=userpass=q|password=p|USERID=x|userid=u|ServerUrl=http://h/"
                       "|entcode=e|debug=TRUE|otherparam=a=b|appid=5|even|unknown=1"),
        QStringLiteral("initparam=appid=7")};
    EXPECT_TRUE(ParseInitParam(items, p));
    EXPECT_EQ(p.userPass, QStringLiteral("p")) << "the later of userpass and password wins";
    EXPECT_EQ(p.userId, QStringLiteral("u")) << "USERID is not the user id";
    EXPECT_EQ(p.serverUrl, QStringLiteral("http://h/"));
    EXPECT_EQ(p.entCode, QStringLiteral("e"));
    EXPECT_TRUE(p.debug);
    EXPECT_EQ(p.otherParam, QStringLiteral("a=b"));
    EXPECT_EQ(p.appId, QStringLiteral("7")) << "each initparam item is applied in turn";
    EXPECT_EQ(p.even, QString());

    // Without any initparam item the call returns false and leaves the fields untouched.
    StartParams none;
    EXPECT_FALSE(ParseInitParam({QStringLiteral("userid=u")}, none));
    EXPECT_EQ(none.userId, QString());
}

// The values of userpass, loginguid and token, matched regardless of case, become six stars up to
// the next "|" or "&".
TEST(StartTextTest, SecretsAreMaskedForLogs) {
    EXPECT_EQ(MaskSecrets(QStringLiteral("initparam=userid=u|userpass=s3cret|loginguid=G&x=1")),
              QStringLiteral("initparam=userid=u|userpass=******|loginguid=******&x=1"));
    EXPECT_EQ(MaskSecrets(QStringLiteral("a?TOKEN=abc")), QStringLiteral("a?TOKEN=******"));
}

// A 60-character id becomes 80 base64 characters, broken after 76; the empty fifth argument adds
// no item, and "pw" becomes "cHc=".
TEST(LaunchTextTest, ItemsBase64AndLineBreaks) {
    const QString userId(60, u'u');
    const LaunchText text =
        LaunchText::Build(QStringLiteral("/opt/app"), QStringLiteral("http://h/app"), userId,
                          QStringLiteral("pw"), QString(), QStringLiteral("x&exepath=/bin/sh"));
    QStringList keys;
    for (const auto& item : text.items()) keys << item.first;
    EXPECT_EQ(keys, (QStringList{"exepath", "appurl", "userid", "userpass", "otherparam"}));
    EXPECT_EQ(text.value(QStringLiteral("exepath")), QStringLiteral("/opt/app"))
        << "otherparam cannot add items";
    const QString encodedId = text.value(QStringLiteral("userid"));
    EXPECT_EQ(encodedId.indexOf(QStringLiteral("\r\n")), 76);
    EXPECT_EQ(FromMimeBase64(encodedId), userId);
    EXPECT_EQ(text.value(QStringLiteral("userpass")), QStringLiteral("cHc="));
    // The display text must not reveal the encoded password.
    EXPECT_FALSE(text.ToDisplayText().contains(QStringLiteral("cHc=")));
}

}  // namespace
}  // namespace portlex
