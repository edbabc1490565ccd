/*
 * Converts between QString and named code pages through iconv; the legacy code page's name comes
 * from a setting. EncodeText and TextDecoder both go through Convert, which feeds the input to
 * iconv in 4 KiB output chunks and lets a callback put a substitute in place of input that iconv
 * rejects. IconvHandle owns one conversion descriptor and closes it when destroyed. When iconv
 * cannot open the pair, encoding falls back to Latin-1 and decoding reads the bytes as Latin-1.
 * ToLegacy and FromLegacy look up the setting again on every call.
 */
#include "platform/code_page.h"

#include <iconv.h>

#include <cerrno>

#include "platform/settings.h"

namespace portlex::platform {

class IconvHandle {
  public:
    IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid()) iconv_close(handle_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    // iconv_open reports failure as (iconv_t)-1, not null, so only that value counts as invalid.
    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

  private:
    iconv_t handle_;
};

namespace {

// Converts input to output, calling onBadInput for a sequence iconv rejects; onBadInput
// appends a substitute and returns how many input bytes to skip.
template <typename OnBadInput>
QByteArray Convert(const IconvHandle& cd, QByteArrayView input, OnBadInput onBadInput) {
    QByteArray output;
    output.reserve(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = static_cast<size_t>(input.size());
    char buffer[4096];
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        // iconv advances `in` and `out` itself. Whatever it produced is appended before its result
        // is examined, so nothing already converted is lost.
        const size_t result = iconv(cd.get(), &in, &inLeft, &out, &outLeft);
        output.append(buffer, static_cast<qsizetype>(out - buffer));
        if (result != static_cast<size_t>(-1)) break;
        // E2BIG only means the 4 KiB buffer filled up; the loop drains it and goes on. Any other
        // failure, such as an invalid or truncated sequence, goes to the callback.
        if (errno == E2BIG) continue;
        // The min keeps a callback's skip count from running past the end of the input.
        const size_t skip = std::min(inLeft, onBadInput(output, in, inLeft));
        in += skip;
        inLeft -= skip;
        // Resets the shift state so the bytes after the skipped sequence start from a clean state.
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    // A call with no input writes any closing shift sequence that a stateful code page needs.
    iconv(cd.get(), nullptr, nullptr, &out, &outLeft);
    output.append(buffer, static_cast<qsizetype>(out - buffer));
    return output;
}

}  // namespace

QString LegacyCodePageName() { return SettingText(kLegacyCodePage); }

QByteArray EncodeText(const QString& text, const char* codePage) {
    IconvHandle cd(codePage, "UTF-16LE");
    if (!cd.valid()) return text.toLatin1();
    // The string's 16-bit units viewed as raw bytes, two per unit.
    QByteArrayView utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return Convert(cd, utf16, [](QByteArray& out, const char* in, size_t left) -> size_t {
        out.append('?');
        // Skip a whole surrogate pair so it yields one '?'.
        if (left >= 4) {
            const auto unit = static_cast<unsigned char>(in[1]);
            // in[1] is the high byte of a little-endian unit, and 0xD8 to 0xDB marks a high
            // surrogate. For example, U+1F600 arrives as 3D D8 00 DE, so four bytes are skipped
            // for one '?'.
            if (unit >= 0xD8 && unit <= 0xDB) return 4;
        }
        return 2;
    });
}

QString DecodeText(QByteArrayView bytes, const char* codePage) {
    return TextDecoder(codePage).Decode(bytes);
}

TextDecoder::TextDecoder(const char* codePage)
    : handle_(std::make_unique<IconvHandle>("UTF-16LE", codePage)) {}

TextDecoder::~TextDecoder() = default;

QString TextDecoder::Decode(QByteArrayView bytes) const {
    const IconvHandle& cd = *handle_;
    if (!cd.valid()) return QString::fromLatin1(bytes.data(), bytes.size());
    const QByteArray utf16 = Convert(cd, bytes, [](QByteArray& out, const char*, size_t) {
        // Each rejected byte is skipped on its own, so a bad two-byte sequence may yield two
        // U+FFFD.
        out.append("\xFD\xFF", 2);  // U+FFFD little-endian
        return size_t{1};
    });
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

QByteArray ToLegacy(const QString& text) {
    return EncodeText(text, LegacyCodePageName().toLatin1().constData());
}

QString FromLegacy(QByteArrayView bytes) {
    return DecodeText(bytes, LegacyCodePageName().toLatin1().constData());
}

}  // namespace portlex::platform
