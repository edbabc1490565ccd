/*
 * Tests for the short-string cipher and the password digests. The cipher_detail pieces are checked
 * first: the key set-up from a key text into the three 8-byte blocks k, w and x, then a single
 * whitened DES block. The public EncryptShortString and DecryptShortString are then checked
 * against fixed vectors, against bad input, and against key text and filler taken from settings.
 * The fixture's TearDown clears settings after each test, so a setting written by one test does
 * not change the vectors of another.
 */
#include <gtest/gtest.h>

#include "foundation/error.h"
#include "foundation/password_digest.h"
#include "foundation/short_string_cipher.h"
#include "tests/common/test_environment.h"

namespace portlex {
namespace {

using cipher_detail::Block;

// Copies the first block.size() bytes of the decoded hex into a Block, so the hex text must encode
// at least that many bytes.
Block BlockFromHex(const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    Block block;
    std::copy_n(bytes.constData(), block.size(), block.begin());
    return block;
}

// Renders the first 8 bytes as lowercase hex, which is why expectations on blocks are written in
// lowercase.
QByteArray Hex(const Block& block) {
    return QByteArray(reinterpret_cast<const char*>(block.data()), 8).toHex();
}

// Computed independently from the algorithm (RIPEMD-256, single DES, the whitening table
// and the feedback mode) with the default key text and filler.
struct GoldenCase {
    // Plain text before enciphering; the non-ASCII case is given as raw bytes.
    QByteArray text;
    const char* cipher;
};
// Each cipher is 32 hex digits, two 8-byte blocks; "", "a", "abc" and the two-character text share
// the first 16 digits, so the first block is the same for all four.
const GoldenCase kGolden[] = {
    {"", "CC80070C1441FFDF879D722571ADB134"},                  // block Q27x83m16w45R092
    {"a", "CC80070C1441FFDF0CC5F519E7ACB3F4"},                 // block Q27x83m16w45R19a
    {"abc", "CC80070C1441FFDF37F395F753BCDB50"},               // block Q27x83m16w45a3bc
    {"Pa$$w0rd", "70180784A7C03377F79143B124B2B5FB"},          // block Q27x83mPa$$w08rd
    {"123456789012345", "CE83D5E630DCF014C54ECABD7C3DE81B"},   // block 1234567890123F45
    {"\xC3\xDC\xC2\xEB", "CC80070C1441FFDF6BDAEE80A5FEB16A"},  // GBK text of two characters
};

class ShortStringCipherTest : public ::testing::Test {
  protected:
    void TearDown() override { test::WriteSettings({}); }
};

TEST_F(ShortStringCipherTest, KeySetUpMatchesReference) {
    const cipher_detail::DesxKey key = cipher_detail::DeriveDesxKey("YBlueOverTheHill");
    EXPECT_EQ(Hex(key.k), "9802ad0ffd36fbb6");
    EXPECT_EQ(Hex(key.w), "1b9a0f0366f6c65e");
    EXPECT_EQ(Hex(key.x), "46f65aca1d0f26be");
}

TEST_F(ShortStringCipherTest, DesxBlockIsWhitenedDes) {
    // FIPS known answer with both whitening keys zero.
    cipher_detail::DesxKey key;
    key.k = BlockFromHex("133457799BBCDFF1");
    const Block plain = BlockFromHex("0123456789ABCDEF");
    EXPECT_EQ(Hex(cipher_detail::EncipherDesxBlock(key, plain)), "85e813540f0ab405");

    // W goes in before DES, X after it.
    key.w = BlockFromHex("0123456789ABCDEF");
    key.x = BlockFromHex("00000000000000FF");
    // Worked: the zero input XORed with w gives 0123456789ABCDEF, DES of that is 85e813540f0ab405
    // as above, and XOR with x flips only the last byte, 0x05 to 0xfa.
    EXPECT_EQ(Hex(cipher_detail::EncipherDesxBlock(key, BlockFromHex("0000000000000000"))),
              "85e813540f0ab4fa");
    // Deciphering undoes the steps in reverse order and returns the zero block.
    EXPECT_EQ(Hex(cipher_detail::DecipherDesxBlock(key, BlockFromHex("85e813540f0ab4fa"))),
              "0000000000000000");
}

TEST_F(ShortStringCipherTest, GoldenVectorsBothWays) {
    // Running the table in one go also shows that each call starts its feedback afresh.
    for (int round = 0; round < 2; ++round) {
        for (const GoldenCase& c : kGolden) {
            // Encryption yields uppercase hex; the plain text is streamed as hex on failure so the
            // non-ASCII case stays readable.
            EXPECT_EQ(EncryptShortString(c.text), QString::fromLatin1(c.cipher))
                << c.text.toHex().constData();
            EXPECT_EQ(DecryptShortString(QString::fromLatin1(c.cipher)), c.text) << c.cipher;
        }
    }
    // Deciphering also accepts lowercase hex.
    EXPECT_EQ(DecryptShortString(QStringLiteral("cc80070c1441ffdf37f395f753bcdb50")), "abc");
}

TEST_F(ShortStringCipherTest, RefusesBadInputWithoutShowingIt) {
    const QByteArray tooLong = "Secret4567890123";  // 16 bytes
    try {
        // 15 bytes is the longest accepted text; this one has one more.
        EncryptShortString(tooLong);
        FAIL() << "16 bytes enciphered";
    } catch (const Error& e) {
        // The message shows one '*' per input byte, 16 here, so the text itself never appears in
        // the error.
        EXPECT_EQ(e.text(), QStringLiteral(
                                "Sorry,Length of Encrypt-string \"****************\" Must <= 15!"));
    }

    struct Case {
        QString input;
        const char* why;
    } cases[] = {
        {QStringLiteral("CC80070C1441FFDF37F395F753BCDB5"), "31 characters"},
        {QStringLiteral("CC80070C1441FFDF37F395F753BCDB500"), "33 characters"},
        {QString(), "empty"},
        {QStringLiteral("CC80070C1441FFDF37F395F753BCDBXY"), "not hexadecimal"},
        {QStringLiteral("CC80070C1441FFDF37F395F753BCDB5\u4E2D"), "non-ASCII character"},
        {QStringLiteral("00000000000000000000000000000000"), "length digit deciphers to '|'"},
    };
    for (const Case& c : cases) {
        // Wrong length, empty text, non-hex digits, a non-ASCII character and a block that
        // deciphers to a bad length all raise Error.
        EXPECT_THROW(DecryptShortString(c.input), Error) << c.why;
    }
    try {
        DecryptShortString(QStringLiteral("plain-password"));
        FAIL() << "a 14-character text deciphered";
    } catch (const Error& e) {
        // Text of the wrong length is masked the same way: 14 characters give 14 stars, and the
        // required length 32 is named.
        EXPECT_EQ(e.text(),
                  QStringLiteral("Sorry, Length of Decrypt-string \"**************\" Must = 32!"));
    }
}

TEST_F(ShortStringCipherTest, KeyTextAndFillerAreSettings) {
    // A different key text changes every output, and deciphering under the same setting gives the
    // text back.
    test::WriteSettings({QStringLiteral("cipher/key_text=AnotherKeyText!!")});
    EXPECT_EQ(EncryptShortString("abc"), QStringLiteral("8FD0C2A8E1321D3E88A39CFF4675CF64"));
    EXPECT_EQ(DecryptShortString(QStringLiteral("8FD0C2A8E1321D3E88A39CFF4675CF64")), "abc");

    // Writing settings replaces the earlier key text, so the key is back to its default here,
    // which is why the default vector deciphers below.
    test::WriteSettings({QStringLiteral("cipher/filler=short")});
    // A filler this short makes enciphering fail with Error.
    EXPECT_THROW(EncryptShortString("abc"), Error);
    // Deciphering needs no filler.
    EXPECT_EQ(DecryptShortString(QStringLiteral("CC80070C1441FFDF37F395F753BCDB50")), "abc");
}

TEST(PasswordDigestTest, Md5HexFollowsRfc1321) {
    const struct {
        QByteArray text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    // Digests are expected as lowercase hex.
    for (const auto& c : cases)
        EXPECT_EQ(MD5Hex(c.text), QString::fromLatin1(c.digest)) << c.text.constData();
}

TEST(PasswordDigestTest, InterleavesTwoDigests) {
    // Reference values computed from MD5 of "BlueOverTheHill" + texts.
    EXPECT_EQ(PasswordDigest("", "admin", "123456"),
              QStringLiteral("bf2e60376f77c4d8f9b7b26468e45a77f1598c46eae7237c4b2c1ef0e3a09a2d"));
    // Non-ASCII user text is passed as raw bytes, and an empty third text is accepted.
    EXPECT_EQ(PasswordDigest("x", "\xD3\xC3\xBB\xA7", ""),
              QStringLiteral("026d146cab49dca264ec6d70b53d1da6d22b8096159e65626ad4e3f349da1abc"));
}

TEST(PasswordDigestTest, DigestWordIsASetting) {
    test::WriteSettings({QStringLiteral("cipher/digest_word=Other")});
    const QString digest = PasswordDigest("", "admin", "123456");
    // Settings are reset before the check so a failing expectation cannot leave the changed word
    // for later tests.
    test::WriteSettings({});
    // The first character comes from the start of MD5 of the setting word plus the user text, the
    // second from the end of MD5 of word, user and password, so the two digests are taken
    // alternately.
    EXPECT_EQ(digest.left(2), MD5Hex("Otheradmin").left(1) + MD5Hex("Otheradmin123456").right(1));
}

}  // namespace
}  // namespace portlex
