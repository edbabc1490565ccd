#include "foundation/crc32.h"

#include <zlib.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "foundation/error.h"

namespace portlex {
namespace {

constexpr qint64 kBlockBytes = 10240;

std::optional<qint32> FileCrc(const QString& path) {
    if (!QFileInfo(path).isFile()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    quint32 crc = 0;
    char block[kBlockBytes];
    for (;;) {
        const qint64 n = file.read(block, kBlockBytes);
        if (n < 0)
            throw Error(QStringLiteral("Read error in \"%1\". %2").arg(path, file.errorString()));
        if (n == 0) break;
        crc = UpdateCrc32(crc, block, n);
    }
    return static_cast<qint32>(crc);
}

#if defined(__x86_64__)

#define PORTLEX_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

PORTLEX_FOLD_TARGET inline __m128i load(const uchar* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x * (k.low, k.high) folded onto `next`.
PORTLEX_FOLD_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The CRC register (not inverted) continued over `size` bytes, size >= 64 and a multiple of
// 16, by folding 128-bit blocks with carry-less multiplication and a final Barrett
// reduction. The constants are powers of x modulo the reflected polynomial: x^(4*128+32)
// and x^(4*128-32) for folding 64 bytes at a time, x^(128+32) and x^(128-32) for 16 bytes,
// x^64 for the last 64 bits, then the polynomial and floor(x^64 / P(x)), all bit-reflected.
PORTLEX_FOLD_TARGET quint32 FoldCrc32(quint32 crc, const uchar* p, qsizetype size) {
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i polyMu = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; p += 64, size -= 64) {
        x0 = fold(x0, k1k2, load(p));
        x1 = fold(x1, k1k2, load(p + 16));
        x2 = fold(x2, k1k2, load(p + 32));
        x3 = fold(x3, k1k2, load(p + 48));
    }
    x0 = fold(x0, k3k4, x1);
    x0 = fold(x0, k3k4, x2);
    x0 = fold(x0, k3k4, x3);
    for (; size >= 16; p += 16, size -= 16) x0 = fold(x0, k3k4, load(p));

    // 128 bits to 64, then to 32 plus the 32 zero bits a CRC appends.
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(k3k4, x0, 0x01));
    x0 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, low32), k5, 0x00),
                       _mm_srli_si128(x0, 4));
    // Barrett reduction to the 32-bit remainder.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), polyMu, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), polyMu, 0x00);
    return static_cast<quint32>(_mm_extract_epi32(_mm_xor_si128(t, x0), 1));
}

bool CanFold() {
    static const bool supported =
        __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}

#endif

}  // namespace

quint32 UpdateCrc32(quint32 crc, const void* data, qsizetype size) {
    const auto* bytes = static_cast<const Bytef*>(data);
#if defined(__x86_64__)
    if (size >= 64 && CanFold()) {
        const qsizetype folded = size & ~qsizetype(15);
        crc = ~FoldCrc32(~crc, bytes, folded);
        bytes += folded;
        size -= folded;
    }
#endif
    while (size > 0) {
        const uInt piece = static_cast<uInt>(std::min<qsizetype>(size, 1 << 30));
        crc = static_cast<quint32>(::crc32(crc, bytes, piece));
        bytes += piece;
        size -= piece;
    }
    return crc;
}

qint32 Crc32OfBytes(const QByteArray& bytes) {
    return static_cast<qint32>(UpdateCrc32(0, bytes.constData(), bytes.size()));
}

qint32 CalcFileCrc32(const QString& path) { return FileCrc(path).value_or(-1); }

qint32 CalcFileCrc32Shared(const QString& path) { return FileCrc(path).value_or(0); }

}  // namespace portlex
