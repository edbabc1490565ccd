#pragma once

#include <QString>
#include <QStringList>

// The desktop's own proxy setting, the environment's "http_proxy" and "no_proxy", which
// stands in for the browser settings of the registry store when the store has no
// "Internet Settings" key at all.
//
// How the two forms map:
//   http_proxy "[http://][user:password@]host[:port][/]"  ->  "ProxyEnable" 1 and
//       "ProxyServer" "host[:port]" (a user and password in it are not used: the proxy
//       credentials come from the store or the proxy dialog); another scheme (socks5://)
//       means no proxy.
//   no_proxy "a,b:8080,.corp,*"  ->  the bypass list, with the meaning no_proxy gives its
//       entries rather than the store's: a name covers itself and every host below it
//       ("corp" and ".corp" both cover srv.corp), ports are ignored, "*" bypasses every
//       host; address ranges (10.0.0.0/8) are not understood and match nothing.
namespace portlex {

struct DesktopProxy {
    bool set = false;  // http_proxy names a usable proxy
    QString server;    // "host" or "host:port"
    QStringList noProxy;
};

// "http_proxy" (or "HTTP_PROXY") and "no_proxy" (or "NO_PROXY").
DesktopProxy ReadDesktopProxy();

// True when `host` is covered by an entry of the no_proxy list (letter case ignored).
bool NoProxyCovers(const QStringList& noProxy, const QString& host);

}  // namespace portlex
