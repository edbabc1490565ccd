#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include "foundation/ntlm.h"

// A fixed NTLM challenge for test proxies, and the check that a type-3 message answers it
// with a given password. Needs portlex_foundation.
namespace portlex::test {

inline QByteArray HexBytes(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A type-2 message with target info (the published example's layout).
inline const QByteArray& NtlmTestChallenge() {
    static const QByteArray challenge = HexBytes(
        "4e 54 4c 4d 53 53 50 00 02 00 00 00 0c 00 0c 00 38 00 00 00 35 82 8a e2 01 23 45 67 89 "
        "ab cd ef"
        "00 00 00 00 00 00 00 00 24 00 24 00 44 00 00 00 06 00 70 17 00 00 00 0f 53 00 65 00 72 "
        "00 76 00"
        "65 00 72 00 02 00 0c 00 44 00 6f 00 6d 00 61 00 69 00 6e 00 01 00 0c 00 53 00 65 00 72 "
        "00 76 00"
        "65 00 72 00 00 00 00 00");
    return challenge;
}

// A target-info block of exactly `bytes` bytes (0 or at least 8): one name pair filled with
// "a", then the end pair.
inline QByteArray NtlmTargetInfo(qsizetype bytes) {
    if (bytes == 0) return {};
    QByteArray info(4, '\0');
    info[0] = 2;  // the domain name
    qToLittleEndian(quint16(bytes - 8), reinterpret_cast<uchar*>(info.data()) + 2);
    return info + QByteArray(bytes - 8, 'a') + QByteArray(4, '\0');
}

// A type-2 message like NtlmTestChallenge() (same server challenge) with no target name and
// a target-info block of `targetInfoBytes` bytes.
inline QByteArray NtlmChallengeWithTargetInfo(qsizetype targetInfoBytes) {
    QByteArray message = HexBytes(
        "4e 54 4c 4d 53 53 50 00 02 00 00 00 00 00 00 00 30 00 00 00 35 82 8a e2 01 23 45 67 89 "
        "ab cd ef 00 00 00 00 00 00 00 00 00 00 00 00 30 00 00 00");
    auto* p = reinterpret_cast<uchar*>(message.data());
    qToLittleEndian(quint16(targetInfoBytes), p + 40);
    qToLittleEndian(quint16(targetInfoBytes), p + 42);
    return message + NtlmTargetInfo(targetInfoBytes);
}

inline QByteArray NtlmField(const QByteArray& message, int at) {
    const auto* p = reinterpret_cast<const uchar*>(message.constData());
    return message.mid(qFromLittleEndian<quint32>(p + at + 4), qFromLittleEndian<quint16>(p + at));
}

// True when a type-3 message proves `password` for NtlmTestChallenge().
inline bool NtlmProvesPassword(const QByteArray& message, const QString& user,
                               const QString& password) {
    if (message.size() < 64) return false;
    const QByteArray nt = NtlmField(message, 20);
    if (nt.size() < 48) return false;
    const QByteArray key = ntlm::NtOwfV2(password, user, QString());
    const QByteArray expected = ntlm::NtlmV2Response(
        key, HexBytes("01 23 45 67 89 ab cd ef"),
        ntlm::ClientNonce{nt.mid(32, 8), qFromLittleEndian<quint64>(nt.constData() + 24)},
        nt.mid(44, nt.size() - 48));
    return nt == expected;
}

}  // namespace portlex::test
