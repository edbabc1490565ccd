/*
 * Turns the texts of protocol starts into values: a UTF-8 decoder that follows a reference
 * converter, the double Base64 unwrap of page payloads, the split of a start text into items, and
 * the reading of initparam pairs into StartParams. DecodeStartPayload feeds Utf8ToWide, and
 * StartTextItems supplies the item list that ParseInitParam reads.
 */
#include "shell/start/start_text.h"

#include <QRegularExpression>

#include "foundation/text_helpers.h"

namespace portlex {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The lead byte alone decides how many bytes follow. An ASCII byte or a stray continuation byte
// counts zero, so it stands as a single code unit.
int ContinuationCount(unsigned char lead) {
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 1;
    if (lead < 0xF0) return 2;
    if (lead < 0xF8) return 3;
    if (lead < 0xFC) return 4;
    return 5;
}

// The marker bits of a sequence with n continuation bytes, as the reference converter
// subtracts them.
constexpr quint32 kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                 0x03C82080u, 0xFA082080u, 0x82082080u};

}  // namespace

QString Utf8ToWide(QByteArrayView bytes) {
    QString result;
    result.reserve(bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const int extra = ContinuationCount(data[i]);
        // The >= test stops when the last continuation byte would fall at or past the end, so
        // data[i + extra] is never read out of range.
        if (i + extra >= size && extra > 0) {
            result.append(QChar(kReplacement));  // cut-off sequence at the end
            break;
        }
        quint32 value = 0;
        // Each byte is added and shifted in without checking its marker bits; the table entry
        // subtracted afterwards takes them out all at once.
        for (int k = 0; k < extra; ++k) value = (value + data[i + k]) << 6;
        value += data[i + extra];
        value -= kOffsets[extra];
        i += extra + 1;
        if (value <= 0xFFFF) {
            result.append(QChar(static_cast<char16_t>(value)));
        } else if (value <= 0x10FFFF) {
            // Example: 0x1F600 lies above 0xFFFF and becomes 0xF600, which is written as the pair
            // 0xD83D 0xDE00.
            value -= 0x10000;
            result.append(QChar(static_cast<char16_t>(0xD800 + (value >> 10))));
            result.append(QChar(static_cast<char16_t>(0xDC00 + (value & 0x3FF))));
        } else {
            result.append(QChar(kReplacement));
        }
    }
    return result;
}

QString DecodeStartPayload(const QString& payload) {
    const QByteArray once = QByteArray::fromBase64(payload.toUtf8());
    // The first decode yields the inner Base64 text as bytes, and the second turns that into the
    // UTF-8 bytes.
    return Utf8ToWide(QByteArray::fromBase64(once));
}

QStringList StartTextItems(const QString& text, const QString& separator,
                           const QStringList& arguments) {
    // An empty text falls back to the command-line arguments, so the same parsing serves both
    // sources.
    if (text.isEmpty()) return arguments;
    QStringList items;
    SplitToList(text, separator, items, false);
    return items;
}

bool ParseInitParam(const QStringList& items, StartParams& params) {
    bool found = false;
    for (const QString& item : items) {
        QString value = item;
        QString name;
        // The item is split at '=' into its name and the rest, which stays in value.
        FetchToken(value, u'=', u'\0', name);
        if (name.compare(QLatin1String("initparam"), Qt::CaseInsensitive) != 0) continue;
        found = true;
        QStringList pairs;
        // Example: "initparam=appid=5|userid=u1" yields the pairs "appid=5" and "userid=u1".
        SplitToList(value, QStringLiteral("|"), pairs, false);
        // Each pair is taken by value because FetchToken cuts its argument down to the value part.
        for (QString pair : pairs) {
            QString key;
            FetchToken(pair, u'=', u'\0', key);
            const QString& v = pair;
            auto is = [&key](const char* name) { return key == QLatin1String(name); };
            auto isNoCase = [&key](const char* name) {
                return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
            };
            // Most keys must match in case; only debug, serverurl and otherparam ignore case. Both
            // userpass and password fill userPass, and unknown keys are dropped.
            if (is("appid"))
                params.appId = v;
            else if (is("userid"))
                params.userId = v;
            else if (is("userpass") || is("password"))
                params.userPass = v;
            else if (is("entcode"))
                params.entCode = v;
            else if (is("even"))
                params.even = v;
            else if (is("docid"))
                params.docId = v;
            else if (is("rev"))
                params.rev = v;
            else if (is("loginguid"))
                params.loginGuid = v;
            else if (is("invorgid"))
                params.invOrgId = v;
            else if (is("entid"))
                params.entId = v;
            else if (isNoCase("debug")) {
                // Only "true", in any case, sets debug; any other value leaves an earlier true in
                // place.
                if (v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) params.debug = true;
            } else if (isNoCase("serverurl"))
                params.serverUrl = v;
            else if (isNoCase("otherparam"))
                params.otherParam = v;
        }
    }
    return found;
}

}  // namespace portlex
