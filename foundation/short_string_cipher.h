#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>

#include "platform/settings.h"

// The short-string cipher: a text of at most 15 bytes (legacy code page) becomes 32 upper-case
// hexadecimal characters. Business applications decipher this format, so the key text and
// the filler must match theirs.
namespace portlex {

inline constexpr platform::SettingKey kCipherKeyText{"cipher/key_text", "YBlueOverTheHill"};
// Pads a short text to 15 bytes; only its first 15 characters are used.
inline constexpr platform::SettingKey kCipherFiller{"cipher/filler", "Q27x83m16w45R92B"};

// Enciphers `text` (bytes, at most 15). Raises Error when it is longer; the error text
// masks the text.
QString EncryptShortString(QByteArrayView text);

// Deciphers 32 hexadecimal characters back into the text's bytes. Raises Error when the
// input is not 32 characters long, is not hexadecimal, or does not decipher to a short
// string.
QByteArray DecryptShortString(const QString& cipherText);

namespace cipher_detail {

using Block = std::array<std::uint8_t, 8>;

// DESX keys: DES key K, input whitening W, output whitening X.
struct DesxKey {
    Block k{};
    Block w{};
    Block x{};
};

// K and W are the first 16 bytes of RIPEMD-256 of the key text; X is derived from them.
DesxKey DeriveDesxKey(QByteArrayView keyText);
Block EncipherDesxBlock(const DesxKey& key, const Block& block);
Block DecipherDesxBlock(const DesxKey& key, const Block& block);

}  // namespace cipher_detail
}  // namespace portlex
