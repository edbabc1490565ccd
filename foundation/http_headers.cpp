/*
 * Header lines stay as raw "Name: value" texts, and every lookup, replace and remove matches them
 * by a case-insensitive name taken through NameOf. TNewIdHeaderInfo resets request defaults and
 * copies one header set over another while keeping the target's connection fields. ParseHttpDate
 * finds the day, month, year and time among the words of the text rather than reading a fixed
 * layout.
 */
#include "foundation/http_headers.h"

namespace portlex {

// A line without a colon is all name, so it still matches by name, and ValueOf gives it an empty
// value; both parts are trimmed, so "Host :x" has the name "Host".
QByteArray HttpHeaderList::NameOf(const QByteArray& line) {
    const qsizetype colon = line.indexOf(':');
    return (colon < 0 ? line : line.left(colon)).trimmed();
}

QByteArray HttpHeaderList::ValueOf(const QByteArray& line) {
    const qsizetype colon = line.indexOf(':');
    return colon < 0 ? QByteArray() : line.mid(colon + 1).trimmed();
}

namespace {

bool SameName(const QByteArray& line, const QByteArray& name) {
    return HttpHeaderList::NameOf(line).compare(name, Qt::CaseInsensitive) == 0;
}

}  // namespace

QByteArray HttpHeaderList::Value(const QByteArray& name) const {
    for (const QByteArray& line : lines_) {
        if (SameName(line, name)) return ValueOf(line);
    }
    return {};
}

QList<QByteArray> HttpHeaderList::Values(const QByteArray& name) const {
    QList<QByteArray> values;
    for (const QByteArray& line : lines_) {
        if (SameName(line, name)) values.append(ValueOf(line));
    }
    return values;
}

bool HttpHeaderList::Contains(const QByteArray& name) const {
    for (const QByteArray& line : lines_) {
        if (SameName(line, name)) return true;
    }
    return false;
}

// Only the first matching line is rewritten, with the name spelled as passed; later lines of that
// name stay as they were.
void HttpHeaderList::SetValue(const QByteArray& name, const QByteArray& value) {
    for (QByteArray& line : lines_) {
        if (SameName(line, name)) {
            line = name + ": " + value;
            return;
        }
    }
    Add(name, value);
}

void HttpHeaderList::Remove(const QByteArray& name) {
    // Unlike SetValue, this drops every line of that name.
    lines_.removeIf([&](const QByteArray& line) { return SameName(line, name); });
}

void TNewIdHeaderInfo::Clear() {
    Accept = "text/html, */*";
    AcceptCharSet.clear();
    Connection.clear();
    ContentEncoding.clear();
    ContentLanguage.clear();
    ContentLength = 0;
    ContentLengthKnown = false;
    ContentRangeEnd = 0;
    ContentRangeStart = 0;
    ContentType.clear();
    ContentVersion.clear();
    Date = QDateTime();
    Expires = QDateTime();
    ExtraHeaders.Clear();
    LastModified = QDateTime();
    Location.clear();
    ProxyAuthenticate.clear();
    ProxyPassword.clear();
    ProxyPort = 0;
    ProxyServer.clear();
    ProxyUsername.clear();
    Server.clear();
    UserAgent = "Mozilla/3.0 (compatible;Super Indy Library)";
    WWWAuthenticate.clear();
}

void TNewIdHeaderInfo::AssignTo(TNewIdHeaderInfo& target) const {
    // The four fields are saved from the target first because the whole-object assignment below
    // overwrites them; they are put back afterwards.
    const QByteArray connection = target.Connection;
    const TNTLMAuthState state = target.NTLMAuthState;
    const QByteArray challenge = target.ChallengString;
    const QByteArray host = target.Host;
    target = *this;
    target.Connection = connection;
    target.NTLMAuthState = state;
    target.ChallengString = challenge;
    target.Host = host;
}

QDateTime ParseHttpDate(const QByteArray& text) {
    static const QByteArray months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    // Cut into words at blanks, commas and dashes; the weekday and zone words are skipped.
    QList<QByteArray> words;
    QByteArray word;
    // The appended blank flushes the last word through the separator branch.
    for (const char c : text + ' ') {
        if (c == ' ' || c == ',' || c == '-' || c == '\t') {
            if (!word.isEmpty()) words.append(word);
            word.clear();
        } else {
            word += c;
        }
    }
    int day = -1, month = -1, year = -1;
    QTime time;
    for (const QByteArray& w : words) {
        if (w.contains(':')) {
            time = QTime::fromString(QString::fromLatin1(w), QStringLiteral("H:m:s"));
            continue;
        }
        bool isNumber = false;
        const int number = w.toInt(&isNumber);
        if (isNumber) {
            // The first number of at most two digits is the day, and every other number is the
            // year. For "Sun, 06 Nov 1994 08:49:37 GMT" this gives day 6, month 11 from "Nov" and
            // year 1994, while "Sun" and "GMT" match nothing.
            if (day < 0 && w.size() <= 2) {
                day = number;
            } else {
                // A two-digit year such as 94 becomes 1994, and 49 becomes 2049.
                year = number < 100 ? number + (number < 50 ? 2000 : 1900) : number;
            }
            continue;
        }
        for (int m = 0; m < 12; ++m) {
            // A word counts as a month by its first three letters, so "November" matches too.
            if (w.left(3).toLower() == months[m]) month = m + 1;
        }
    }
    const QDate date(year, month, day);
    // A part that was never found leaves -1 or an invalid time, so the result is an invalid
    // QDateTime.
    if (!date.isValid() || !time.isValid()) return {};
    return QDateTime(date, time, Qt::UTC).toLocalTime();
}

}  // namespace portlex
