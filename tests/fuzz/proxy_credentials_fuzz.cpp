// The proxy credentials in the per-user store (user-name list and enciphered password), which
// other programs of the platform write too: read as the proxy steps read them, and what they
// read stores and reads back the same.
#include <cstdlib>

#include "foundation/ie_proxy.h"
#include "foundation/registry.h"
#include "platform/code_page.h"
#include "shell/package_update/proxy_credentials.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    fuzz::Setup();
    const QList<QByteArray> pieces = fuzz::Pieces(fuzz::Bytes(data, size), 2);
    const QString key = QLatin1String(kInternetSettingsKey);
    WriteRegistryString(kHKeyCurrentUser, key, QStringLiteral("ProxyUserName"),
                        QString::fromUtf8(pieces[0]));
    WriteRegistryString(kHKeyCurrentUser, key, QStringLiteral("ProxyPassword"),
                        QString::fromUtf8(pieces[1]));

    const QStringList users = SplitProxyUserList(ReadProxyUserList());
    const QString user = MarkedProxyUser(users);
    const QString password = ReadProxyPassword();
    MaskedProxyPassword(password);
    if (user.isEmpty() || !ProxyPasswordFits(password) ||
        platform::FromLegacy(platform::ToLegacy(password)) != password)
        return 0;
    StoreProxyCredentials(BuildProxyUserList(user, users), password);
    if (MarkedProxyUser(SplitProxyUserList(ReadProxyUserList())) != user ||
        ReadProxyPassword() != password)
        std::abort();
    return 0;
}
