#pragma once

#include <QString>

// Which proxy applies to a server: the browser settings of the per-user registry store
// (foundation/ie_proxy.h), or the desktop's proxy when the store has none at all.
namespace portlex {

// True when every character is a digit "0" to "9"; an empty text counts as numeric.
bool IsNumericText(const QString& text);

// True when a proxy applies to `url` (a URL or a bare host); `host` and `port` are then set
// as far as the settings name them ("ProxyServer" without a port leaves `port` as it was).
// False when the proxy is switched off, its server value does not convert, or the bypass
// list covers the url. Without an "Internet Settings" key the desktop's proxy
// (proxy_desktop.h) decides; without that either, true with `host` and `port` untouched, so
// an empty host means a direct connection. The store is only read, never written.
bool DetectIEProxy(const QString& url, QString& host, int& port);

}  // namespace portlex
