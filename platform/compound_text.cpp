#include "platform/compound_text.h"

#include <QByteArray>

#include <map>
#include <memory>

#include "platform/code_page.h"

namespace portlex::platform {
namespace {

constexpr char kEsc = 0x1B;
constexpr unsigned char kCsi = 0x9B;
constexpr char kStx = 0x02;
constexpr QChar kReplacement(0xFFFD);

// A character set as this reader converts it: each character's bytes, taken as 7-bit values,
// go to the code page with the high bit set or not, after the prefix (an EUC single shift).
// No code page: each character reads as U+FFFD.
struct CharacterSet {
    const char* codePage = nullptr;
    int width = 1;  // bytes per character
    bool highBit = false;
    const char* prefix = "";
};

constexpr char kLatin1[] = "ISO-8859-1";
constexpr CharacterSet kAscii{kLatin1, 1, false};
constexpr CharacterSet kLatin1Right{kLatin1, 1, true};

// ESC ( F and ESC ) F.
CharacterSet Set94(char final) {
    switch (final) {
        case 'B':
            return kAscii;
        case 'J':
            return {"JIS_C6220-1969-RO", 1, false};
        case 'I':
            return {"EUC-JP", 1, true, "\x8E"};
        default:
            return {nullptr, 1};
    }
}

// ESC - F: the right halves of ISO 8859.
CharacterSet Set96(char final) {
    static const std::map<char, const char*> parts = {
        {'A', kLatin1},       {'B', "ISO-8859-2"},  {'C', "ISO-8859-3"},  {'D', "ISO-8859-4"},
        {'L', "ISO-8859-5"},  {'G', "ISO-8859-6"},  {'F', "ISO-8859-7"},  {'H', "ISO-8859-8"},
        {'M', "ISO-8859-9"},  {'V', "ISO-8859-10"}, {'T', "ISO-8859-11"}, {'Y', "ISO-8859-13"},
        {'_', "ISO-8859-14"}, {'b', "ISO-8859-15"}, {'f', "ISO-8859-16"},
    };
    const auto found = parts.find(final);
    return {found != parts.end() ? found->second : nullptr, 1, true};
}

// ESC $ ( F and ESC $ ) F. The final byte tells the width of a set this reader does not know.
CharacterSet Set94N(char final) {
    switch (final) {
        case 'A':
            return {"EUC-CN", 2, true};
        case 'B':
            return {"EUC-JP", 2, true};
        case 'C':
            return {"EUC-KR", 2, true};
        case 'D':
            return {"EUC-JP", 2, true, "\x8F"};
        case 'G':
            return {"EUC-TW", 2, true};
        case 'H':
            return {"EUC-TW", 2, true, "\x8E\xA2"};
        default:
            return {nullptr, final < 0x60 ? 2 : final < 0x70 ? 3 : 4};
    }
}

// The encodings of extended segments (ESC % / F M L name STX bytes), by name.
const char* ExtendedSegmentCodePage(QByteArrayView name) {
    static const std::map<QByteArray, const char*> encodings = {
        {"iso8859-14", "ISO-8859-14"},
        {"iso8859-15", "ISO-8859-15"},
        {"big5-0", "BIG5"},
        {"big5hkscs-0", "BIG5-HKSCS"},
        {"gbk-0", "GBK"},
        {"koi8-r", "KOI8-R"},
        {"koi8-u", "KOI8-U"},
    };
    const auto found = encodings.find(name.toByteArray().toLower());
    return found != encodings.end() ? found->second : nullptr;
}

// The text as it is read: bytes of one code page gathered and converted together.
class TextBuilder {
  public:
    void Append(const char* codePage, QByteArrayView bytes) {
        if (codePage != codePage_) Flush();
        codePage_ = codePage;
        pending_.append(bytes);
    }
    void Append(QChar character) {
        Flush();
        text_.append(character);
    }
    // One character of several bytes: when the code page does not read it as one character,
    // it reads as U+FFFD.
    void AppendCharacter(const char* codePage, QByteArrayView bytes) {
        Flush();
        const QString character = Decoder(codePage).Decode(bytes);
        const bool one =
            character.size() == 1 || (character.size() == 2 && character.at(0).isHighSurrogate());
        if (one && character.at(0) != kReplacement)
            text_.append(character);
        else
            text_.append(kReplacement);
    }
    QString Take() {
        Flush();
        return std::move(text_);
    }

  private:
    void Flush() {
        if (pending_.isEmpty()) return;
        if (codePage_ == kLatin1)
            text_.append(QString::fromLatin1(pending_));
        else
            text_.append(Decoder(codePage_).Decode(pending_));
        pending_.clear();
    }
    const TextDecoder& Decoder(const char* codePage) {
        std::unique_ptr<TextDecoder>& decoder = decoders_[codePage];
        if (!decoder) decoder = std::make_unique<TextDecoder>(codePage);
        return *decoder;
    }

    QString text_;
    const char* codePage_ = nullptr;
    QByteArray pending_;
    std::map<const char*, std::unique_ptr<TextDecoder>> decoders_;
};

class Reader {
  public:
    explicit Reader(QByteArrayView bytes) : bytes_(bytes) {}

    QString Read() {
        while (at_ < bytes_.size()) {
            const auto byte = static_cast<unsigned char>(bytes_[at_]);
            if (byte == kEsc) {
                Escape();
            } else if (byte == kCsi) {
                SkipControlSequence();
            } else if (byte == '\t' || byte == '\n' || byte == ' ') {
                text_.Append(kLatin1, bytes_.sliced(at_++, 1));
            } else if (byte >= 0x21 && byte <= 0x7E) {
                Character(g0_, 0x21, 0x7E);
            } else if (byte >= 0xA0) {
                // A 96 set has 0xA0 and 0xFF; a 94 set has not.
                if (g1Is96_)
                    Character(g1_, 0xA0, 0xFF);
                else
                    Character(g1_, 0xA1, 0xFE);
            } else {
                ++at_;  // another control character
            }
        }
        return text_.Take();
    }

  private:
    // One character of `set` at the position, its bytes all within [low, high].
    void Character(const CharacterSet& set, unsigned char low, unsigned char high) {
        const qsizetype width = set.width;
        bool whole = at_ + width <= bytes_.size();
        for (qsizetype i = 0; whole && i < width; ++i) {
            const auto byte = static_cast<unsigned char>(bytes_[at_ + i]);
            whole = byte >= low && byte <= high;
        }
        if (!whole || set.codePage == nullptr) {
            text_.Append(kReplacement);
            at_ += whole ? width : 1;
            return;
        }
        char converted[8];
        qsizetype length = 0;
        for (const char* prefix = set.prefix; *prefix != '\0'; ++prefix)
            converted[length++] = *prefix;
        for (qsizetype i = 0; i < width; ++i) {
            const auto byte = static_cast<unsigned char>(bytes_[at_ + i]);
            converted[length++] = static_cast<char>(set.highBit ? byte | 0x80 : byte & 0x7F);
        }
        if (length == 1)
            text_.Append(set.codePage, QByteArrayView(converted, length));
        else
            text_.AppendCharacter(set.codePage, QByteArrayView(converted, length));
        at_ += width;
    }

    // An escape sequence: ESC, intermediate bytes (0x20 to 0x2F), a final byte (0x30 to 0x7E).
    void Escape() {
        const qsizetype start = at_++;
        while (at_ < bytes_.size() && bytes_[at_] >= 0x20 && bytes_[at_] <= 0x2F) ++at_;
        if (at_ >= bytes_.size()) return;
        const char final = bytes_[at_++];
        if (final < 0x30 || final > 0x7E) return;
        const QByteArrayView intermediates = bytes_.sliced(start + 1, at_ - start - 2);
        if (intermediates == "(") {
            g0_ = Set94(final);
        } else if (intermediates == ")") {
            g1_ = Set94(final);
            g1Is96_ = false;
        } else if (intermediates == "-") {
            g1_ = Set96(final);
            g1Is96_ = true;
        } else if (intermediates == "$(") {
            g0_ = Set94N(final);
        } else if (intermediates == "$)") {
            g1_ = Set94N(final);
            g1Is96_ = false;
        } else if (intermediates == "%" && final == 'G') {
            Utf8();
        } else if (intermediates == "%/" && final >= '0' && final <= '4') {
            ExtendedSegment();
        }
        // Others (ESC # ..., ESC % @ out of place) carry no text.
    }

    // After ESC % G: UTF-8 up to ESC % @ or the end.
    void Utf8() {
        qsizetype end = bytes_.indexOf(QByteArrayView("\x1B%@"), at_);
        if (end < 0) end = bytes_.size();
        text_.Append("UTF-8", bytes_.sliced(at_, end - at_));
        at_ = end < bytes_.size() ? end + 3 : end;
    }

    // After ESC % / F: two length bytes (7 bits each, high bit set), then as many bytes: the
    // encoding's name, STX, and the text.
    void ExtendedSegment() {
        if (at_ + 2 > bytes_.size()) {
            at_ = bytes_.size();
            return;
        }
        const qsizetype length =
            (qsizetype(bytes_[at_] & 0x7F) << 7) | qsizetype(bytes_[at_ + 1] & 0x7F);
        at_ += 2;
        const QByteArrayView segment = bytes_.sliced(at_, std::min(length, bytes_.size() - at_));
        at_ += segment.size();
        const qsizetype nameEnd = segment.indexOf(kStx);
        const char* codePage =
            nameEnd < 0 ? nullptr : ExtendedSegmentCodePage(segment.first(nameEnd));
        const QByteArrayView text = nameEnd < 0 ? segment : segment.sliced(nameEnd + 1);
        if (codePage == nullptr) {
            if (!text.isEmpty()) text_.Append(kReplacement);
            return;
        }
        text_.Append(codePage, text);
    }

    // CSI, parameter bytes (0x30 to 0x3F), intermediate bytes, a final byte (0x40 to 0x7E):
    // the direction marks.
    void SkipControlSequence() {
        ++at_;
        while (at_ < bytes_.size() && bytes_[at_] >= 0x20 && bytes_[at_] <= 0x3F) ++at_;
        if (at_ < bytes_.size() && bytes_[at_] >= 0x40 && bytes_[at_] <= 0x7E) ++at_;
    }

    QByteArrayView bytes_;
    qsizetype at_ = 0;
    CharacterSet g0_ = kAscii;
    CharacterSet g1_ = kLatin1Right;
    bool g1Is96_ = true;
    TextBuilder text_;
};

}  // namespace

QString DecodeCompoundText(QByteArrayView bytes) { return Reader(bytes).Read(); }

}  // namespace portlex::platform
