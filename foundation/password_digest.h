#pragma once

#include <QByteArrayView>
#include <QString>

#include "platform/settings.h"

// Digests the server compares: all inputs are byte texts in the legacy code page.
namespace portlex {

// Put before both MD5 inputs of PasswordDigest; must match the server's.
inline constexpr platform::SettingKey kDigestWord{"cipher/digest_word", "BlueOverTheHill"};

// The MD5 digest (RFC 1321) of the bytes as 32 lower-case hexadecimal characters.
QString MD5Hex(QByteArrayView bytes);

// 64 characters: D1 = MD5Hex(word + first + second) and D2 = MD5Hex(word + second + third)
// interleaved as D1[1] D2[32] D1[2] D2[31] ... D1[32] D2[1].
QString PasswordDigest(QByteArrayView first, QByteArrayView second, QByteArrayView third);

}  // namespace portlex
