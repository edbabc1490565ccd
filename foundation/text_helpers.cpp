/*
 * Text helpers for tokens, splitting, small checks and date-time reading. The Unicode and byte
 * splitters share one template. ParseDateTimeText reads the date and time parts through ReadDate
 * and ReadTime, which only set an error text. It reports failures itself in message boxes, and the
 * caller gets the value read so far.
 */
#include "foundation/text_helpers.h"

#include <QDate>
#include <QTime>

#include "foundation/message_box.h"

namespace portlex {
namespace {

template <typename Text, typename List>
void SplitInto(const Text& text, const Text& separator, List& list, bool keepEmpty) {
    if (text.trimmed().isEmpty()) return;
    list.clear();
    if (separator.isEmpty()) {
        list.append(text);
        return;
    }
    Text rest = text;
    // Appending a closing separator lets the loop emit the last piece; a text that already ends
    // with one gets no extra empty piece. E.g. "a,,b" with "," becomes "a,,b," and yields "a", "",
    // "b", or "a", "b" without keepEmpty.
    if (!rest.endsWith(separator)) rest += separator;
    qsizetype start = 0;
    for (qsizetype at = rest.indexOf(separator); at >= 0; at = rest.indexOf(separator, start)) {
        const Text piece = rest.mid(start, at - start);
        if (keepEmpty || !piece.isEmpty()) list.append(piece);
        start = at + separator.size();
    }
}

constexpr int kSecondsPerDay = 24 * 60 * 60;

bool ReadTime(const QString& text, double& fraction, QString& error) {
    const QTime time = QTime::fromString(text, QStringLiteral("hh:mm:ss"));
    if (!time.isValid()) {
        error = QStringLiteral("'%1' is not a valid time").arg(text);
        return false;
    }
    // Milliseconds since midnight as a fraction of a day: "06:00:00" gives 21600000 ms, which is
    // 21600 s, and 21600 / 86400 = 0.25.
    fraction = time.msecsSinceStartOfDay() / 1000.0 / kSecondsPerDay;
    return true;
}

bool ReadDate(const QString& text, double& days, QString& error) {
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        error = QStringLiteral("'%1' is not a valid date").arg(text);
        return false;
    }
    days = static_cast<double>(QDate(1899, 12, 30).daysTo(date));
    return true;
}

void ReportConversionError(const QString& text, const QString& error) {
    ShowMessageBox(QStringLiteral("时间串") + text + QStringLiteral("转换出错！\n") + error, 1, 1);
}

}  // namespace

void FetchToken(QString& text, QChar first, QChar second, QString& token, int count) {
    for (;;) {
        qsizetype cut = text.indexOf(first);
        // The second separator counts only when the first appears nowhere in the remaining text,
        // not whichever of the two comes first.
        if (cut < 0 && second != QChar(u'\0')) cut = text.indexOf(second);
        if (cut < 0) {
            token = text;
            text.clear();
            return;
        }
        token = text.left(cut);
        text.remove(0, cut + 1);
        // When the text runs out before count tokens, the branch above ends the loop with the last
        // piece as token and the text empty. E.g. "a:b:c" with count 2 leaves token "b" and text
        // "c".
        if (count <= 1) return;
        --count;
    }
}

void SplitToList(const QString& text, const QString& separator, QStringList& list, bool keepEmpty) {
    SplitInto(text, separator, list, keepEmpty);
}

void SplitAnsiToList(const QByteArray& text, const QByteArray& separator, QList<QByteArray>& list,
                     bool keepEmpty) {
    SplitInto(text, separator, list, keepEmpty);
}

bool CommaListContains(const QString& value, const QString& listText) {
    // Items are not trimmed, so " x" in the list does not match "x".
    return listText.split(u',').contains(value);
}

QString RemoveChar(QChar character, const QString& text) {
    QString result = text;
    // Case-insensitive removal takes out both the upper- and the lower-case form of a letter.
    result.remove(character, Qt::CaseInsensitive);
    return result;
}

QString SafeFileName(QString& name) {
    name.replace(u'*', u'#');
    name.replace(u'/', u'$');
    return name;
}

bool IsDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

DateTimeValue ParseDateTimeText(const QString& text) {
    if (text.isEmpty()) return 0;
    const qsizetype length = text.size();
    if (length != 8 && length != 10 && length != 19) {
        ShowMessageBox(text + QStringLiteral("\n传入的时间串不是8位(\"hh:ss:nn\")形式\n"
                                             "或10位(\"yyyy-mm-dd\")形式\n"
                                             "或19位(\"yyyy-mm-dd hh:ss:nn\")形式！"),
                       1, 1);
        return 0;
    }
    QString error;
    double value = 0;
    if (length == 8) {
        if (!ReadTime(text, value, error)) {
            ReportConversionError(text, error);
            return 0;
        }
        return value;
    }
    if (!ReadDate(text.left(10), value, error)) {
        ReportConversionError(text, error);
        return 0;
    }
    if (length == 19) {
        double fraction = 0;
        // A wrong character at index 10 leaves error empty, so a general message is set; in both
        // cases only the date part already read is returned, without a time.
        if (text.at(10) != u' ' || !ReadTime(text.mid(11, 8), fraction, error)) {
            if (error.isEmpty())
                error = QStringLiteral("'%1' is not a valid date and time").arg(text);
            ReportConversionError(text, error);
            return value;
        }
        value += fraction;
    }
    return value;
}

bool IsPublicAddress(const QString& address) {
    static const QString kNonPublic[] = {QStringLiteral("192.168"), QStringLiteral("10."),
                                         QStringLiteral("172."), QStringLiteral("127.0.0.1"),
                                         QStringLiteral("x.x.x.x")};
    for (const QString& prefix : kNonPublic)
        if (address.startsWith(prefix)) return false;
    return true;
}

QString GetUrlHost(const QString& address) {
    QString rest = address;
    QString piece;
    FetchToken(rest, u':', u',', piece);  // drops the scheme
    FetchToken(rest, u':', u',', piece);  // "//host" or "//host/path"
    piece.remove(0, 2);
    QString host;
    FetchToken(piece, u'/', u',', host);
    return host;
}

QString MakeBrowserCaption(const QString& clientKind, const QString& caption) {
    static const QString kSuffix = QStringLiteral(" - Microsoft Internet Explorer");
    // The contains check keeps the suffix from being added twice.
    if (clientKind.compare(QLatin1String("IE"), Qt::CaseInsensitive) == 0 &&
        !caption.contains(kSuffix))
        return caption + kSuffix;
    return caption;
}

QString GetWindowCaption(platform::WindowId window) { return platform::WindowCaption(window); }

}  // namespace portlex
