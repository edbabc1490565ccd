#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// NTLM authentication messages (negotiate = type 1, challenge = type 2, authenticate =
// type 3) and the response computations they carry.
namespace portlex::ntlm {

inline constexpr quint32 kNegotiateUnicode = 0x00000001;
inline constexpr quint32 kNegotiateOem = 0x00000002;
inline constexpr quint32 kRequestTarget = 0x00000004;
inline constexpr quint32 kNegotiateNtlm = 0x00000200;
inline constexpr quint32 kNegotiateAlwaysSign = 0x00008000;
inline constexpr quint32 kNegotiateExtendedSecurity = 0x00080000;
inline constexpr quint32 kNegotiateTargetInfo = 0x00800000;

struct Challenge {
    quint32 flags = 0;
    QByteArray serverChallenge;  // 8 bytes
    QByteArray targetName;
    QByteArray targetInfo;  // AV pairs; empty when the server sent none
};

// The type-1 message (no domain, no workstation).
QByteArray NegotiateMessage();
// Reads a type-2 message; nullopt when it is not one or a field lies outside the message.
std::optional<Challenge> ParseChallenge(const QByteArray& message);

// Response inputs that are random in use; tests fix them.
struct ClientNonce {
    QByteArray clientChallenge;  // 8 bytes
    quint64 timestamp = 0;       // tenths of a microsecond since 1601-01-01 UTC
};
ClientNonce RandomNonce();

// The longest field a message can carry: its length is a 16-bit number.
inline constexpr qsizetype kMaxFieldBytes = 0xFFFF;

// The type-3 message for the challenge. With target info in the challenge it carries NTLMv2
// and LMv2 responses, otherwise NTLMv1 and LMv1 responses. nullopt when a field would be
// longer than kMaxFieldBytes (the NTLMv2 response holds the target info and 48 bytes more).
std::optional<QByteArray> AuthenticateMessage(const Challenge& challenge, const QString& domain,
                                              const QString& user, const QString& password,
                                              const QString& workstation, const ClientNonce& nonce);

// The computations of the protocol, exposed for known-answer checks.
QByteArray NtOwfV1(const QString& password);
QByteArray LmOwfV1(const QString& password);
// DES of the 8-byte challenge under the 16-byte hash padded to 21 bytes (24 bytes).
QByteArray DesLongResponse(const QByteArray& hash16, const QByteArray& challenge8);
QByteArray NtOwfV2(const QString& password, const QString& user, const QString& domain);
// NTProofStr followed by the blob: the NTLMv2 response.
QByteArray NtlmV2Response(const QByteArray& ntowfv2, const QByteArray& serverChallenge,
                          const ClientNonce& nonce, const QByteArray& targetInfo);
QByteArray LmV2Response(const QByteArray& ntowfv2, const QByteArray& serverChallenge,
                        const QByteArray& clientChallenge);

}  // namespace portlex::ntlm
