#pragma once

#include <QString>
#include <QStringList>

namespace portlex {

class TNewIDHttp;

// The proxy credentials kept beside the browser settings in the per-user registry store:
// "ProxyUserName", a list of user names separated by ";" (or ",") in which the current one
// carries a leading "~", and "ProxyPassword", the current password enciphered with the
// short-string cipher.

// The credentials last taken from the store or from the proxy dialog (password in plain).
// Once the user is not empty, later credential steps use them instead of the store.
// Process-wide, never logged.
extern QString SavedProxyUser;
extern QString SavedProxyPassword;

// The items of a user-name list, cut at ";" (at "," once no ";" is left); empty items are
// dropped, the "~" marks kept.
QStringList SplitProxyUserList(QString list);

// The first item that carries the "~" mark, without it; empty when none does.
QString MarkedProxyUser(const QStringList& items);

// "~" + current + ";" followed by every other item (compared with letter case) and ";".
QString BuildProxyUserList(const QString& current, const QStringList& items);

// The stored list and password as they are in the store; empty when missing.
QString ReadProxyUserList();
// The stored password in plain: a value of 32 characters is deciphered, any other value
// (and one that does not decipher) is the password itself.
QString ReadProxyPassword();

// Whether the short-string cipher takes the password (at most 15 bytes in the legacy code
// page).
bool ProxyPasswordFits(const QString& password);

// Stores the list unless it is empty; stores the password enciphered. Raises Error when the
// password does not fit the cipher, before anything is written.
void StoreProxyCredentials(const QString& userList, const QString& password);

// Puts the proxy that applies to `url` (proxy_detection.h) into `client` (when given) with
// the proxy credentials: the saved ones when a user is saved, else those of the store,
// which then become the saved ones. Without a proxy the client keeps its settings. A
// "ProxyServer" value without a port gives port 80; a direct connection (no settings at
// all) gives an empty proxy host and port 0.
void ApplyIEProxy(const QString& url, TNewIDHttp* client);

// The password as logs show it.
QString MaskedProxyPassword(const QString& password);

}  // namespace portlex
