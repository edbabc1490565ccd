/*
 * HTTP authentication runs as a small state machine kept in AuthExchange. TakeProxyAuthenticate
 * picks the proxy's offered value from the headers, and OnAuthRequired moves the NTLM or Basic
 * state on for each 407 or 401. AuthorizationValue then writes the header value for the state
 * reached. NTLM goes from none to start (negotiate message) to challenge (authenticate message).
 */
#include "foundation/http_auth.h"

#include <QString>

#include "foundation/error.h"
#include "foundation/ntlm.h"
#include "platform/code_page.h"

namespace portlex {
namespace {

bool IsScheme(const QByteArray& value, const char* scheme) {
    return value.compare(scheme, Qt::CaseInsensitive) == 0;
}

bool NamesBasic(const QByteArray& value) {
    // Matches a bare "Basic", or one followed by parameters such as "Basic realm=x".
    return IsScheme(value, "Basic") || value.left(6).compare("Basic ", Qt::CaseInsensitive) == 0;
}

}  // namespace

std::optional<QByteArray> TakeProxyAuthenticate(QList<QByteArray>& rawLines) {
    std::optional<QByteArray> chosen;
    for (qsizetype i = 0; i < rawLines.size();) {
        if (HttpHeaderList::NameOf(rawLines[i])
                .compare("Proxy-Authenticate", Qt::CaseInsensitive) != 0) {
            ++i;
            continue;
        }
        const QByteArray value = HttpHeaderList::ValueOf(rawLines[i]);
        // Returns before removeAt, so the chosen NTLM or Basic line stays in rawLines while the
        // lines passed over are gone.
        if (IsScheme(value, "NTLM") || IsScheme(value, "Basic")) return value;
        if (value.contains(' ')) chosen = value;
        rawLines.removeAt(i);
    }
    return chosen;
}

AuthRepeat OnAuthRequired(AuthExchange& exchange, const QByteArray& scheme,
                          const QByteArray& user) {
    // The pre-increment counts every answer, refused ones included, so with kMaxAnswers 4 the
    // fifth answer in one request gives None.
    if (user.isEmpty() || ++exchange.answers > AuthExchange::kMaxAnswers) return AuthRepeat::None;
    if (IsScheme(scheme, "NTLM")) {
        // A bare "NTLM" after our type-3 message means the credentials were refused.
        if (exchange.ntlm == TNTLMAuthState::nsChallenge) return AuthRepeat::None;
        exchange.ntlm = TNTLMAuthState::nsStart;
        // The negotiate message must go out on a new connection.
        return AuthRepeat::NewConnection;
    }
    if (scheme.startsWith("NTLM ")) {
        // A challenge is taken only right after the negotiate message; a second challenge ends the
        // exchange.
        if (exchange.ntlm != TNTLMAuthState::nsStart) return AuthRepeat::None;
        exchange.ntlm = TNTLMAuthState::nsChallenge;
        // Keeps the text after the first blank: "NTLM abc" stores "abc".
        exchange.challenge = scheme.mid(scheme.indexOf(' ') + 1).trimmed();
        return AuthRepeat::SameConnection;
    }
    if (NamesBasic(scheme) && !exchange.basicNamed && exchange.ntlm == TNTLMAuthState::nsNone) {
        exchange.basicNamed = true;
        return AuthRepeat::SameConnection;
    }
    return AuthRepeat::None;
}

QByteArray AuthorizationValue(const AuthExchange& exchange, const QByteArray& user,
                              const QByteArray& password) {
    if (user.isEmpty()) return {};
    switch (exchange.ntlm) {
        case TNTLMAuthState::nsNone:
            if (!exchange.basicNamed) return {};
            // user ":" password in base64, so user "u" with password "p" sends "Basic dTpw".
            return "Basic " + (user + ':' + password).toBase64();
        case TNTLMAuthState::nsStart:
            return "NTLM " + ntlm::NegotiateMessage().toBase64();
        case TNTLMAuthState::nsChallenge:
        // nsDone still answers from the kept challenge; a challenge that does not parse sends
        // nothing.
        case TNTLMAuthState::nsDone: {
            const std::optional<ntlm::Challenge> challenge =
                ntlm::ParseChallenge(QByteArray::fromBase64(exchange.challenge));
            if (!challenge) return {};
            const std::optional<QByteArray> message = ntlm::AuthenticateMessage(
                *challenge, QString(), platform::FromLegacy(user), platform::FromLegacy(password),
                QString(), ntlm::RandomNonce());
            if (!message) {
                throw Error(QStringLiteral("The NTLM challenge cannot be answered: a field of "
                                           "the reply would be longer than %1 bytes.")
                                .arg(ntlm::kMaxFieldBytes));
            }
            return "NTLM " + message->toBase64();
        }
    }
    return {};
}

}  // namespace portlex
