/*
 * Checks the NTLM code against known answers and its message handling. The first two tests run the
 * fixed inputs below through the version 1 and version 2 hash and response functions and compare
 * hex output. The message tests parse a full challenge, refuse cut or overlong ones, and read
 * fields out of an authenticate message by their length and offset, including the case where a
 * field would not fit its 16-bit length.
 */
#include <gtest/gtest.h>

#include "foundation/ntlm.h"
#include "tests/common/ntlm_test_challenge.h"

namespace portlex::ntlm {
namespace {

// Spaces are removed first so expected bytes can be written in groups; fromHex then turns each
// pair of digits into one byte.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// The published protocol examples: user "User", domain "Domain", password "Password",
// server challenge 0123456789abcdef, client challenge aa..aa, time 0.
const QByteArray kServerChallenge = Hex("01 23 45 67 89 ab cd ef");
const ClientNonce kNonce{Hex("aa aa aa aa aa aa aa aa"), 0};
const QByteArray kTargetInfo =
    Hex("02 00 0c 00 44 00 6f 00 6d 00 61 00 69 00 6e 00 01 00 0c 00 53 00 65 00 72 00 76 00 65 00 "
        "72 00"
        "00 00 00 00");

TEST(NtlmKnownAnswerTest, Version1Computations) {
    EXPECT_EQ(LmOwfV1(QStringLiteral("Password")).toHex(), "e50ad92fe673450930a80f8c0a5b027b");
    EXPECT_EQ(NtOwfV1(QStringLiteral("Password")).toHex(), "a46ecfd7d3e5be03630ec990b6f5164d");
    EXPECT_EQ(DesLongResponse(NtOwfV1(QStringLiteral("Password")), kServerChallenge).toHex(),
              "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
    EXPECT_EQ(DesLongResponse(LmOwfV1(QStringLiteral("Password")), kServerChallenge).toHex(),
              "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
}

TEST(NtlmKnownAnswerTest, Version2Computations) {
    const QByteArray key =
        NtOwfV2(QStringLiteral("Password"), QStringLiteral("User"), QStringLiteral("Domain"));
    EXPECT_EQ(key.toHex(), "0c868a403bfd7a93a3001ef22ef02e3f");
    // The expected LMv2 response is 24 bytes, ending with the 8-byte client challenge as it was
    // passed in.
    EXPECT_EQ(LmV2Response(key, kServerChallenge, kNonce.clientChallenge).toHex(),
              "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    const QByteArray response = NtlmV2Response(key, kServerChallenge, kNonce, kTargetInfo);
    EXPECT_EQ(response.left(16).toHex(), "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_EQ(response.mid(16), Hex("01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                    "aa aa aa aa aa aa aa aa 00 00 00 00") +
                                    kTargetInfo + Hex("00 00 00 00"));
}

TEST(NtlmMessageTest, ReadsThePublishedChallengeAndRefusesBrokenOnes) {
    const QByteArray published =
        Hex("4e 54 4c 4d 53 53 50 00 02 00 00 00 0c 00 0c 00 38 00 00 00 33 82 8a e2 01 23 45 67 "
            "89 ab cd ef"
            "00 00 00 00 00 00 00 00 24 00 24 00 44 00 00 00 06 00 70 17 00 00 00 0f 53 00 65 00 "
            "72 00 76 00"
            "65 00 72 00 02 00 0c 00 44 00 6f 00 6d 00 61 00 69 00 6e 00 01 00 0c 00 53 00 65 00 "
            "72 00 76 00"
            "65 00 72 00 00 00 00 00");
    const std::optional<Challenge> challenge = ParseChallenge(published);
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->serverChallenge, kServerChallenge);
    EXPECT_EQ(challenge->targetInfo, kTargetInfo);
    EXPECT_EQ(challenge->targetName, Hex("53 00 65 00 72 00 76 00 65 00 72 00"));

    QByteArray pastTheEnd = published;
    pastTheEnd[40] = char(0x7f);  // target info longer than the message
    EXPECT_FALSE(ParseChallenge(pastTheEnd));
    // Twenty bytes stop short of the fields the parser reads, and a negotiate message is not a
    // challenge, so both give no value.
    EXPECT_FALSE(ParseChallenge(published.left(20)));
    EXPECT_FALSE(ParseChallenge(NegotiateMessage()));
}

TEST(NtlmMessageTest, AuthenticateMessageCarriesTheResponsesAndNames) {
    Challenge challenge;
    challenge.flags = kNegotiateUnicode | kNegotiateNtlm;
    challenge.serverChallenge = kServerChallenge;
    const QByteArray message = AuthenticateMessage(challenge, QString(), QStringLiteral("User"),
                                                   QStringLiteral("Password"), QString(), kNonce)
                                   .value();
    // Each field descriptor holds a little-endian 16-bit length at its start and an offset four
    // bytes later, of which two bytes are read; mid then cuts the field out of the message.
    const auto field = [&](int at) {
        const int length = uchar(message[at]) | uchar(message[at + 1]) << 8;
        const int offset = uchar(message[at + 4]) | uchar(message[at + 5]) << 8;
        return message.mid(offset, length);
    };
    EXPECT_TRUE(message.startsWith(QByteArray("NTLMSSP\0\3\0\0\0", 12)));
    // The flags carry no target-info bit and the target info is empty, so the NT field at 20 is
    // the 24-byte response, the same bytes as DesLongResponse of NtOwfV1 in the version 1 test.
    EXPECT_EQ(field(20).toHex(), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
    // The user name field is written two bytes per character, as the next test checks by length.
    EXPECT_EQ(field(36), Hex("55 00 73 00 65 00 72 00"));
    EXPECT_TRUE(field(28).isEmpty());
}

// A field length is 16 bits: the NTLMv2 response (target info + 48 bytes) fits up to 65,487
// bytes of target info; with more, or a user name of more than 65,535 bytes, there is no
// message rather than one whose lengths are cut.
TEST(NtlmMessageTest, AReplyWhoseFieldsDoNotFitIsRefused) {
    // Worked bounds: 65,487 + 48 = 65,535 bytes fits and 65,488 gives 65,536; 32,767 characters
    // make 65,534 bytes of user name, while 32,768 make 65,536, one past the limit.
    const struct Case {
        qsizetype targetInfo;
        qsizetype userChars;
        bool written;
    } cases[] = {
        {65487, 4, true}, {65488, 4, false}, {65535, 4, false}, {0, 32767, true}, {0, 32768, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.targetInfo << " bytes of target info, user of "
                                        << c.userChars << " characters");
        Challenge challenge;
        challenge.flags = kNegotiateUnicode | kNegotiateNtlm | kNegotiateTargetInfo;
        challenge.serverChallenge = kServerChallenge;
        challenge.targetInfo = test::NtlmTargetInfo(c.targetInfo);
        const QString user(c.userChars, u'u');
        const std::optional<QByteArray> message = AuthenticateMessage(
            challenge, QString(), user, QStringLiteral("Password"), QString(), kNonce);
        ASSERT_EQ(message.has_value(), c.written);
        if (!message) continue;
        EXPECT_EQ(test::NtlmField(*message, 36).size(), c.userChars * 2);
        const QByteArray nt = test::NtlmField(*message, 20);
        // With target info the NT field must be the version 2 response under an empty domain;
        // without it the 24-byte response is used, as the size check below shows.
        if (c.targetInfo > 0) {
            EXPECT_EQ(nt, NtlmV2Response(NtOwfV2(QStringLiteral("Password"), user, QString()),
                                         kServerChallenge, kNonce, challenge.targetInfo));
        }
        EXPECT_EQ(nt.size(), c.targetInfo > 0 ? c.targetInfo + 48 : 24);
    }
}

}  // namespace
}  // namespace portlex::ntlm
