#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace portlex {

enum class TNTLMAuthState { nsNone, nsStart, nsChallenge, nsDone };

// Header lines "Name: value" in order. Names are compared without regard to case.
class HttpHeaderList {
  public:
    const QList<QByteArray>& Lines() const { return lines_; }
    bool IsEmpty() const { return lines_.isEmpty(); }
    void Clear() { lines_.clear(); }
    void AddLine(const QByteArray& line) { lines_.append(line); }
    void Add(const QByteArray& name, const QByteArray& value) {
        lines_.append(name + ": " + value);
    }
    // The value of the first line of that name, without the blanks around it; empty when none.
    QByteArray Value(const QByteArray& name) const;
    QList<QByteArray> Values(const QByteArray& name) const;
    bool Contains(const QByteArray& name) const;
    // Replaces the value of the first line of that name (appends a line when there is none).
    void SetValue(const QByteArray& name, const QByteArray& value);
    void Remove(const QByteArray& name);

    static QByteArray NameOf(const QByteArray& line);
    static QByteArray ValueOf(const QByteArray& line);

  private:
    QList<QByteArray> lines_;
};

// One set of HTTP header fields: the request headers a client sends, or the headers of the
// last answer it read. Texts are byte strings as they go on the wire.
class TNewIdHeaderInfo {
  public:
    TNewIdHeaderInfo() { Clear(); }

    // Back to the defaults; keeps Password, Username, Referer, From, AcceptEncoding,
    // AcceptLanguage, NTLMAuthState, ChallengString and Host.
    void Clear();
    // Copies every field except Connection, NTLMAuthState, ChallengString and Host.
    void AssignTo(TNewIdHeaderInfo& target) const;

    QByteArray Accept;
    QByteArray AcceptCharSet;
    QByteArray AcceptEncoding;
    QByteArray AcceptLanguage;
    QByteArray Connection;
    QByteArray ContentEncoding;
    QByteArray ContentLanguage;
    // Request: set by the client. Response: the "Content-Length" value, 0 when absent or not a
    // number; ContentLengthKnown tells an absent header from "0".
    qint64 ContentLength = 0;
    bool ContentLengthKnown = false;
    qint64 ContentRangeEnd = 0;
    qint64 ContentRangeStart = 0;
    QByteArray ContentType;
    QByteArray ContentVersion;
    QDateTime Date;  // local time; invalid when absent
    QDateTime Expires;
    HttpHeaderList ExtraHeaders;
    QByteArray From;
    QDateTime LastModified;
    QByteArray Location;
    QByteArray Password;
    QByteArray ProxyAuthenticate;
    QByteArray ProxyPassword;
    int ProxyPort = 0;
    QByteArray ProxyServer;
    QByteArray ProxyUsername;
    QByteArray Referer;
    QByteArray Server;
    QByteArray UserAgent;
    QByteArray Username;
    QByteArray WWWAuthenticate;
    TNTLMAuthState NTLMAuthState = TNTLMAuthState::nsNone;
    QByteArray ChallengString;
    QByteArray Host;
};

// Reads an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT", the RFC 850 and asctime forms) as
// local time; invalid when the text does not read.
QDateTime ParseHttpDate(const QByteArray& text);

}  // namespace portlex
