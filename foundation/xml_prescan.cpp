#include "foundation/xml_prescan.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "foundation/error.h"
#include "foundation/heap_block.h"

namespace portlex {
namespace {

// The first `c` from `from` on, or `end`.
const char* Find(const char* from, const char* end, char c) {
    const void* found = std::memchr(from, c, size_t(end - from));
    return found != nullptr ? static_cast<const char*>(found) : end;
}

// Just after the first `token` from `from` on, or `end`.
const char* After(const char* from, const char* end, std::string_view token) {
    const std::string_view rest(from, size_t(end - from));
    const size_t found = rest.find(token);
    return found == std::string_view::npos ? end : from + found + token.size();
}

bool StartsWith(const char* at, const char* end, std::string_view token) {
    return size_t(end - at) >= token.size() && std::memcmp(at, token.data(), token.size()) == 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Ends a name in a tag.
bool EndsName(char c) {
    return IsBlank(c) || c == '=' || c == '>' || c == '/' || c == '<' || c == '"' || c == '\'';
}

class Scan {
  public:
    explicit Scan(bool checkBounds) : checkBounds_(checkBounds) {}

    TXmlNodeEstimate Run(QByteArrayView xml) {
        const char* const end = xml.data() + xml.size();
        const char* at = xml.data();
        while (at < end) {
            const char* const tag = Find(at, end, '<');
            NoteEntityNames(std::string_view(at, size_t(tag - at)));
            if (tag == end) break;
            const bool textBefore = tag > at;
            NoteText(tag - at);
            // Every tag counts once: an element, a comment or the like, or an end tag, which
            // stands for the text before it.
            ++estimate_.nodes;
            at = tag + 1;
            if (at < end && *at == '/') {
                if (depth_ > 0) --depth_;
                at = After(at, end, ">");
                continue;
            }
            // A text before an element, a comment or the like is a node of its own.
            if (textBefore) ++estimate_.nodes;
            // Each construct ends at its own end (looked for after its opening), whatever it
            // holds.
            struct Construct {
                std::string_view open;
                std::string_view close;
            };
            static constexpr Construct kConstructs[] = {
                {"!--", "-->"}, {"![CDATA[", "]]>"}, {"?", "?>"}, {"!", ">"}};
            const Construct* construct = nullptr;
            for (const Construct& candidate : kConstructs) {
                if (StartsWith(at, end, candidate.open)) {
                    construct = &candidate;
                    break;
                }
            }
            if (construct != nullptr) {
                // An instruction's target is a name.
                if (*at == '?') NoteName(NameAt(at + 1, end));
                const char* const after = After(at + construct->open.size(), end, construct->close);
                NoteText(after - at);
                at = after;
                continue;
            }
            at = StartTag(at, end);
        }
        return estimate_;
    }

  private:
    void NoteText(qint64 bytes) {
        if (bytes >= kShortXmlTextBytes) {
            estimate_.longTextBytes += HeapBlock(bytes + 1) - HeapBlock(kShortXmlTextBytes);
        }
    }

    // A name of the document: its prefix and its local part each go into the dictionary.
    void NoteName(std::string_view name) {
        if (!checkBounds_ || name.empty()) return;
        const size_t colon = name.find(':');
        if (colon != std::string_view::npos) {
            NoteDictionaryEntry(name.substr(0, colon));
            name.remove_prefix(colon + 1);
        }
        NoteDictionaryEntry(name);
    }

    // The names of the entity references in a text or value (a character reference has none).
    void NoteEntityNames(std::string_view text) {
        if (!checkBounds_) return;
        for (size_t amp = text.find('&'); amp != std::string_view::npos;
             amp = text.find('&', amp + 1)) {
            size_t nameEnd = amp + 1;
            while (nameEnd < text.size() && text[nameEnd] != ';' && text[nameEnd] != '&' &&
                   !EndsName(text[nameEnd])) {
                ++nameEnd;
            }
            if (nameEnd > amp + 1 && text[amp + 1] != '#') {
                NoteDictionaryEntry(text.substr(amp + 1, nameEnd - amp - 1));
            }
        }
    }

    static std::string_view NameAt(const char* at, const char* end) {
        const char* const name = at;
        while (at < end && !EndsName(*at) && *at != '?') ++at;
        return std::string_view(name, size_t(at - name));
    }

    void NoteDictionaryEntry(std::string_view entry) {
        names_.insert(entry);
        if (qint64(names_.size()) > kMaxXmlNames) {
            throw Error(
                QStringLiteral("the document has more than %1 distinct names").arg(kMaxXmlNames));
        }
    }

    // The start tag whose name begins at `at`; where the scan goes on.
    const char* StartTag(const char* at, const char* end) {
        const char* const name = at;
        while (at < end && !EndsName(*at)) ++at;
        NoteName(std::string_view(name, size_t(at - name)));
        // An attribute and its value for each "=" outside a quoted value.
        qint64 attributes = 0;
        bool empty = false;
        bool namespaceDeclaration = false;
        while (at < end) {
            const char c = *at;
            if (c == '<') break;  // never inside a value: a quote before it opened none
            if (c == '>') {
                ++at;
                break;
            }
            if (c == '/' && at + 1 < end && at[1] == '>') {
                empty = true;
                at += 2;
                break;
            }
            if (c == '"' || c == '\'') {
                const char* const close = Find(at + 1, end, c);
                NoteText(close - at - 1);
                const std::string_view value(at + 1, size_t(close - at - 1));
                // A namespace's URI goes into the dictionary too, whole.
                if (namespaceDeclaration && checkBounds_) NoteDictionaryEntry(value);
                NoteEntityNames(value);
                namespaceDeclaration = false;
                at = close == end ? end : close + 1;
            } else if (c == '=') {
                if (++attributes > kMaxXmlAttributes && checkBounds_) {
                    throw Error(QStringLiteral("an element of the document has more than %1 "
                                               "attributes")
                                    .arg(kMaxXmlAttributes));
                }
                ++at;
            } else if (EndsName(c)) {
                ++at;
            } else {
                const char* const attribute = at;
                while (at < end && !EndsName(*at)) ++at;
                const std::string_view attributeName(attribute, size_t(at - attribute));
                namespaceDeclaration =
                    attributeName == "xmlns" || attributeName.substr(0, 6) == "xmlns:";
                NoteName(attributeName);
            }
        }
        estimate_.nodes += 2 * attributes;
        estimate_.attributes += attributes;
        estimate_.mostAttributes = std::max(estimate_.mostAttributes, attributes);
        if (checkBounds_ && depth_ + 1 > kMaxXmlNestingDepth) throw Error(XmlTooDeepMessage());
        if (!empty) ++depth_;
        return at;
    }

    const bool checkBounds_;
    TXmlNodeEstimate estimate_;
    qint64 depth_ = 0;
    std::unordered_set<std::string_view> names_;
};

}  // namespace

TXmlNodeEstimate EstimateXmlNodes(QByteArrayView xml) { return Scan(false).Run(xml); }

namespace {

// Whether libxml2 takes the document for UTF-16 by its first bytes (a byte-order mark, or "<?"
// in either byte order), and in which order.
enum class Utf16 { No, LittleEndian, BigEndian };
Utf16 Utf16ByFirstBytes(QByteArrayView xml) {
    if (xml.startsWith("\xFF\xFE") || xml.startsWith(QByteArrayView("<\0?\0", 4))) {
        return Utf16::LittleEndian;
    }
    if (xml.startsWith("\xFE\xFF") || xml.startsWith(QByteArrayView("\0<\0?", 4))) {
        return Utf16::BigEndian;
    }
    return Utf16::No;
}

}  // namespace

TXmlNodeEstimate PrescanXml(QByteArrayView xml) {
    const Utf16 utf16 = Utf16ByFirstBytes(xml);
    if (utf16 == Utf16::No) return Scan(true).Run(xml);
    // What the parser reads of it: the text in UTF-8.
    QString text(xml.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto first = uchar(xml[2 * i]);
        const auto second = uchar(xml[2 * i + 1]);
        text[i] = QChar(utf16 == Utf16::LittleEndian ? char16_t(first | second << 8)
                                                     : char16_t(first << 8 | second));
    }
    return Scan(true).Run(text.toUtf8());
}

QString XmlTooDeepMessage() {
    return QStringLiteral("the document is nested deeper than %1 levels").arg(kMaxXmlNestingDepth);
}

}  // namespace portlex
