// What a proxy or server says in an authentication exchange: the Proxy-Authenticate lines of
// successive answers (separated by empty lines) taken through the exchange, and the bytes as
// an NTLM challenge (type-2 message) answered with a fixed nonce.
#include <cstdlib>

#include "foundation/error.h"
#include "foundation/http_auth.h"
#include "foundation/ntlm.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    fuzz::Setup();
    const QByteArray bytes = fuzz::Bytes(data, size);
    if (const std::optional<ntlm::Challenge> challenge = ntlm::ParseChallenge(bytes)) {
        // Every field lies within the message.
        if (challenge->serverChallenge.size() != 8 || challenge->targetName.size() > bytes.size() ||
            challenge->targetInfo.size() > bytes.size())
            std::abort();
        ntlm::AuthenticateMessage(*challenge, QStringLiteral("domain"), QStringLiteral("user"),
                                  QStringLiteral("password"), QStringLiteral("host"),
                                  {QByteArray(8, '\x11'), 0x01d0000000000000});
    }

    AuthExchange exchange;
    QList<QByteArray> lines;
    QList<QByteArray> all = bytes.split('\n');
    all << QByteArray();  // the last answer ends here
    for (const QByteArray& line : all) {
        if (!line.isEmpty()) {
            lines << line;
            continue;
        }
        const std::optional<QByteArray> scheme = TakeProxyAuthenticate(lines);
        if (!scheme || OnAuthRequired(exchange, *scheme, "user") == AuthRepeat::None) break;
        try {
            AuthorizationValue(exchange, "user", "password");
        } catch (const Error&) {
            break;  // a challenge whose reply cannot be written
        }
        lines.clear();
    }
    return 0;
}
