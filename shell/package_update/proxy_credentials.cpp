/*
 * Keeps the proxy user list and the enciphered password in the per-user registry store, and puts
 * the applicable proxy and credentials into an HTTP client. The list helpers split the list, pick
 * the marked user and rebuild it. ApplyIEProxy copies the store into SavedProxyUser and
 * SavedProxyPassword only while the saved user is empty, so credentials saved later by the dialog
 * take precedence over the store.
 */
#include "shell/package_update/proxy_credentials.h"

#include "foundation/error.h"
#include "foundation/http_client.h"
#include "foundation/ie_proxy.h"
#include "foundation/short_string_cipher.h"
#include "platform/code_page.h"
#include "shell/package_update/proxy_detection.h"
#include "update/update_registry.h"
#include "update/update_text_helpers.h"

namespace portlex {

QString SavedProxyUser;
QString SavedProxyPassword;

namespace {

const QString& SettingsKey() {
    static const QString key = QLatin1String(kInternetSettingsKey);
    return key;
}

// Only a stored value of exactly this length is treated as cipher text; the cipher takes at most
// kCipherMaxBytes legacy bytes of plain text.
constexpr qsizetype kCipherTextLength = 32;
constexpr qsizetype kCipherMaxBytes = 15;

}  // namespace

QStringList SplitProxyUserList(QString list) {
    QStringList items;
    while (!list.isEmpty()) {
        QString item;
        // CutToken shortens list on each round, so the loop ends once it is empty; for example
        // "~bob;;amy" gives "~bob" and "amy", and the empty item is dropped.
        CutToken(list, u';', u',', item);
        if (!item.isEmpty()) items.append(item);
    }
    return items;
}

QString MarkedProxyUser(const QStringList& items) {
    for (const QString& item : items) {
        if (item.startsWith(u'~')) return item.mid(1);
    }
    return {};
}

QString BuildProxyUserList(const QString& current, const QStringList& items) {
    // For example, current "amy" with items "bob" and "amy" gives "~amy;bob;".
    QString list = u'~' + current + u';';
    for (const QString& item : items) {
        if (item != current) list += item + u';';
    }
    return list;
}

QString ReadProxyUserList() {
    QString value;
    ReadRegStr(kHKeyCurrentUser, SettingsKey(), QStringLiteral("ProxyUserName"), value, false);
    return value;
}

QString ReadProxyPassword() {
    QString value;
    ReadRegStr(kHKeyCurrentUser, SettingsKey(), QStringLiteral("ProxyPassword"), value, false);
    if (value.size() != kCipherTextLength) return value;
    try {
        return platform::FromLegacy(DecryptShortString(value));
    } catch (const Error&) {
        return value;
    }
}

bool ProxyPasswordFits(const QString& password) {
    return platform::ToLegacy(password).size() <= kCipherMaxBytes;
}

void StoreProxyCredentials(const QString& userList, const QString& password) {
    // Enciphering comes first, so an Error for a password that does not fit leaves both values
    // unwritten.
    const QString cipherText = EncryptShortString(platform::ToLegacy(password));
    if (!userList.isEmpty()) {
        WriteRegStr(kHKeyCurrentUser, SettingsKey(), QStringLiteral("ProxyUserName"), userList);
    }
    WriteRegStr(kHKeyCurrentUser, SettingsKey(), QStringLiteral("ProxyPassword"), cipherText);
}

void ApplyIEProxy(const QString& url, TNewIDHttp* client) {
    QString host;
    int port = 0;
    if (!DetectIEProxy(url, host, port)) return;
    // A host without a port gets 80, while an empty host keeps port 0, which means a direct
    // connection.
    if (!host.isEmpty() && port == 0) port = 80;
    if (client != nullptr) {
        client->Request.ProxyPort = port;
        client->Request.ProxyServer = platform::ToLegacy(host);
    }
    // An empty user in the store leaves the saved user empty, so the store is read again on the
    // next call.
    if (SavedProxyUser.isEmpty()) {
        SavedProxyUser = MarkedProxyUser(SplitProxyUserList(ReadProxyUserList()));
        SavedProxyPassword = ReadProxyPassword();
    }
    if (client != nullptr) {
        client->Request.ProxyUsername = platform::ToLegacy(SavedProxyUser);
        client->Request.ProxyPassword = platform::ToLegacy(SavedProxyPassword);
    }
}

QString MaskedProxyPassword(const QString& password) {
    return password.isEmpty() ? QString() : QStringLiteral("******");
}

}  // namespace portlex
