#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

#include "foundation/http_headers.h"

// Proxy and server authentication for the HTTP client: which scheme an answer names, what
// the next request carries, and whether a repeat can make progress. Credentials go out only
// for a scheme the peer has named in a 407 or 401 answer.
namespace portlex {

// Picks the Proxy-Authenticate value among the raw header lines and removes the lines it
// passes over: a value with a blank is remembered and the search goes on; "NTLM" or "Basic"
// (any case) is remembered and ends the search; any other value's line is dropped. Returns
// the remembered value, or nothing when no such header came.
std::optional<QByteArray> TakeProxyAuthenticate(QList<QByteArray>& rawLines);

// Where the repeat after a 407 goes.
enum class AuthRepeat { None, SameConnection, NewConnection };

// State of one exchange with the proxy or the server.
struct AuthExchange {
    TNTLMAuthState ntlm = TNTLMAuthState::nsNone;
    QByteArray challenge;     // base64 text of the NTLM type-2 message
    bool basicNamed = false;  // the peer asked for Basic
    int answers = 0;          // 407 or 401 answers met in the current request

    static constexpr int kMaxAnswers = 4;
};

// Takes a 407 (or the 401 of a login hand-over) whose named scheme is `scheme` and moves the
// exchange on. None means that no repeat can help: the caller raises the reply error.
AuthRepeat OnAuthRequired(AuthExchange& exchange, const QByteArray& scheme, const QByteArray& user);

// The authorisation value for the next request ("Basic ..." or "NTLM ..."); empty when the
// exchange has nothing to send. Raises Error when the NTLM reply to the challenge cannot be
// written (a field longer than an NTLM message can carry).
QByteArray AuthorizationValue(const AuthExchange& exchange, const QByteArray& user,
                              const QByteArray& password);

}  // namespace portlex
