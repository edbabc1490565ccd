/*
 * Implements the 15-byte short-string cipher on DESX built from the Crypto++ DES primitive: a
 * RIPEMD-256 digest of the key text setting yields K and W, and X is derived from them through the
 * substitution table. Encryption pads the text with filler, inserts a hex length digit, and runs
 * the 16 bytes as two blocks chained through a feedback block seeded by enciphering eight 0xFF
 * bytes. Decryption runs the same chain and reads the digit back to cut the text out. Each call
 * re-reads both settings.
 */
#include "foundation/short_string_cipher.h"

#include <cryptopp/des.h>
#include <cryptopp/ripemd.h>

#include <algorithm>

#include "foundation/error.h"
#include "platform/code_page.h"

namespace portlex {
namespace cipher_detail {
namespace {

// Substitution table of the output-whitening derivation (a permutation of 0..255).
constexpr std::uint8_t kWhiteningTable[256] = {
    189, 86,  234, 242, 162, 241, 172, 42,  176, 147, 209, 156, 27,  51,  253, 208, 48,  4,   182,
    220, 125, 223, 50,  75,  247, 203, 69,  155, 49,  187, 33,  90,  65,  159, 225, 217, 74,  77,
    158, 218, 160, 104, 44,  195, 39,  95,  128, 54,  62,  238, 251, 149, 26,  254, 206, 168, 52,
    169, 19,  240, 166, 63,  216, 12,  120, 36,  175, 35,  82,  193, 103, 23,  245, 102, 144, 231,
    232, 7,   184, 96,  72,  230, 30,  83,  243, 146, 164, 114, 140, 8,   21,  110, 134, 0,   132,
    250, 244, 127, 138, 66,  25,  246, 219, 205, 20,  141, 80,  18,  186, 60,  6,   78,  236, 179,
    53,  17,  161, 136, 142, 43,  148, 153, 183, 113, 116, 211, 228, 191, 58,  222, 150, 14,  188,
    10,  237, 119, 252, 55,  107, 3,   121, 137, 98,  198, 215, 192, 210, 124, 106, 139, 34,  163,
    91,  5,   93,  2,   117, 213, 97,  227, 24,  143, 85,  81,  173, 31,  11,  94,  133, 229, 194,
    87,  99,  202, 61,  108, 180, 197, 204, 112, 178, 145, 89,  13,  71,  32,  200, 79,  88,  224,
    1,   226, 22,  56,  196, 111, 59,  15,  101, 70,  190, 126, 45,  123, 130, 249, 64,  181, 29,
    115, 248, 235, 38,  199, 135, 151, 37,  84,  177, 40,  170, 152, 157, 165, 100, 109, 122, 212,
    16,  129, 68,  239, 73,  214, 174, 46,  221, 118, 92,  47,  167, 28,  201, 9,   105, 154, 131,
    207, 41,  57,  185, 233, 76,  255, 67,  171,
};

Block Xor(const Block& a, const Block& b) {
    Block result;
    for (std::size_t i = 0; i < result.size(); ++i) result[i] = a[i] ^ b[i];
    return result;
}

}  // namespace

DesxKey DeriveDesxKey(QByteArrayView keyText) {
    std::uint8_t digest[CryptoPP::RIPEMD256::DIGESTSIZE];
    CryptoPP::RIPEMD256().CalculateDigest(digest,
                                          reinterpret_cast<const CryptoPP::byte*>(keyText.data()),
                                          static_cast<std::size_t>(keyText.size()));
    DesxKey key;
    std::copy(digest, digest + 8, key.k.begin());
    std::copy(digest + 8, digest + 16, key.w.begin());
    // X starts at zero and takes sixteen steps, one per byte of K then W: the table entry at x[0]
    // XOR x[1] is XORed with the next key byte and shifted in at x[7] while the other bytes move
    // down one place.
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t next = i < 8 ? key.k[i] : key.w[i - 8];
        const std::uint8_t t = kWhiteningTable[key.x[0] ^ key.x[1]];
        std::copy(key.x.begin() + 1, key.x.end(), key.x.begin());
        key.x[7] = t ^ next;
    }
    return key;
}

// Whitens with W, applies DES with K, then whitens with X.
Block EncipherDesxBlock(const DesxKey& key, const Block& block) {
    CryptoPP::DES::Encryption des(key.k.data(), key.k.size());
    Block inner = Xor(block, key.w);
    Block outer;
    des.ProcessBlock(inner.data(), outer.data());
    return Xor(outer, key.x);
}

// Undoes EncipherDesxBlock in reverse order: X off first, DES decryption, then W off.
Block DecipherDesxBlock(const DesxKey& key, const Block& block) {
    CryptoPP::DES::Decryption des(key.k.data(), key.k.size());
    Block inner = Xor(block, key.x);
    Block outer;
    des.ProcessBlock(inner.data(), outer.data());
    return Xor(outer, key.w);
}

}  // namespace cipher_detail

namespace {

using cipher_detail::Block;
using cipher_detail::DesxKey;

// Fifteen text bytes plus one length digit fill two 8-byte blocks, which hex-encode to 32
// characters.
constexpr qsizetype kMaxTextBytes = 15;
constexpr qsizetype kBlockBytes = 16;
constexpr qsizetype kCipherChars = 32;
// Callers hand texts over as short strings.
constexpr qsizetype kShortStringBytes = 255;

// The error texts show a mask in place of the text, which may be a password.
QString Masked(qsizetype length) {
    // Capped at 255 stars, the longest a short string can be.
    return QString(std::min(length, kShortStringBytes), QLatin1Char('*'));
}

struct CipherState {
    DesxKey key;
    Block feedback;  // starts at the DESX encryption of eight 0xFF bytes
};

CipherState StartCipher() {
    CipherState state;
    state.key =
        cipher_detail::DeriveDesxKey(platform::ToLegacy(platform::SettingText(kCipherKeyText)));
    Block ones;
    ones.fill(0xFF);
    state.feedback = cipher_detail::EncipherDesxBlock(state.key, ones);
    return state;
}

Block BlockAt(const QByteArray& bytes, qsizetype offset) {
    Block block;
    std::copy_n(bytes.constData() + offset, block.size(), block.begin());
    return block;
}

void Append(QByteArray& bytes, const Block& block) {
    bytes.append(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size()));
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

QString EncryptShortString(QByteArrayView text) {
    const qsizetype n = text.size();
    if (n > kMaxTextBytes) {
        throw Error(
            QStringLiteral("Sorry,Length of Encrypt-string \"%1\" Must <= 15!").arg(Masked(n)));
    }
    // The filler is converted to legacy bytes before its length is checked, so the 15-byte minimum
    // counts bytes, not characters.
    const QByteArray filler = platform::ToLegacy(platform::SettingText(kCipherFiller));
    if (filler.size() < kMaxTextBytes) {
        throw Error(QStringLiteral("The cipher filler setting \"%1\" needs at least 15 characters.")
                        .arg(QString::fromLatin1(kCipherFiller.key)));
    }
    // 15 bytes of filler and text; the length digit goes in after the 13th.
    const QByteArray padded = filler.left(kMaxTextBytes - n) + text.toByteArray();
    // For "abc" (n = 3), padded is 12 filler bytes then "abc"; plain takes those 12 bytes and "a",
    // then "3", then "bc", 16 bytes in all. As n is at most 15, the length is always one hex
    // digit.
    const QByteArray plain = padded.left(13) + QByteArray::number(n, 16).toUpper() + padded.mid(13);

    CipherState state = StartCipher();
    QByteArray cipher;
    // Each block is XORed with the feedback before DESX, and the feedback then becomes its XOR
    // with that cipher block, so the second block depends on the first.
    for (qsizetype offset = 0; offset < kBlockBytes; offset += 8) {
        const Block c = cipher_detail::EncipherDesxBlock(
            state.key, cipher_detail::Xor(BlockAt(plain, offset), state.feedback));
        state.feedback = cipher_detail::Xor(c, state.feedback);
        Append(cipher, c);
    }
    return QString::fromLatin1(cipher.toHex().toUpper());
}

QByteArray DecryptShortString(const QString& cipherText) {
    if (cipherText.size() != kCipherChars) {
        throw Error(QStringLiteral("Sorry, Length of Decrypt-string \"%1\" Must = 32!")
                        .arg(Masked(cipherText.size())));
    }
    QByteArray cipher;
    for (qsizetype i = 0; i < kCipherChars; i += 2) {
        const QChar high = cipherText[i];
        const QChar low = cipherText[i + 1];
        // Characters at 128 and above are refused before toLatin1, so no non-ASCII character can
        // turn into a hex digit.
        const int h = high.unicode() < 128 ? HexDigitValue(high.toLatin1()) : -1;
        const int l = low.unicode() < 128 ? HexDigitValue(low.toLatin1()) : -1;
        if (h < 0 || l < 0) {
            throw Error(QStringLiteral("Sorry, Decrypt-string is not a hexadecimal text!"));
        }
        cipher.append(static_cast<char>(h * 16 + l));
    }

    CipherState state = StartCipher();
    QByteArray plain;
    for (qsizetype offset = 0; offset < kBlockBytes; offset += 8) {
        const Block c = BlockAt(cipher, offset);
        Append(plain,
               cipher_detail::Xor(cipher_detail::DecipherDesxBlock(state.key, c), state.feedback));
        // The feedback is updated from the cipher block, the same value the encryption used, which
        // keeps both chains in step.
        state.feedback = cipher_detail::Xor(c, state.feedback);
    }
    // The length digit sits at index 13, where the encryption put it; a byte there that is not a
    // hex digit is refused.
    const int n = HexDigitValue(plain[13]);
    if (n < 0) {
        throw Error(QStringLiteral("Sorry, Decrypt-string does not hold an enciphered text!"));
    }
    plain.remove(13, 1);
    // With the digit removed, 15 bytes remain and the text is their last n, so n = 0 gives an
    // empty result.
    return plain.right(n);
}

}  // namespace portlex
