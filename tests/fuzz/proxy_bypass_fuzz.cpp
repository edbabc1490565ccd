// libFuzzer target: the proxy bypass list and the environment's proxy variables. The input
// is split at its first two line ends into an address, a bypass list (also read as
// "no_proxy") and an "http_proxy" value.
#include <QList>
#include <QString>

#include <cstdlib>

#include "shell/package_update/proxy_desktop.h"
#include "shell/package_update/proxy_url.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    fuzz::Setup();
    const QList<QString> parts = fuzz::Text(data, size).split(u'\n');
    const QString url = parts.value(0);
    const QString list = parts.value(1);
    const QString proxy = parts.value(2);

    const QString host = ExtractUrlHost(url);
    fuzz::Require(!host.contains(u'/') && !host.contains(u'@') && !host.contains(u':'));
    IsIPAddress(url, false);
    IsIPAddress(list, true);
    MatchIPMask(url, list);
    IsProxyBypassed(url, list);
    // A host always bypasses a list that names it.
    if (!host.isEmpty()) fuzz::Require(IsProxyBypassed(url, host));

    qputenv("http_proxy", proxy.toUtf8());
    qputenv("no_proxy", list.toUtf8());
    const DesktopProxy desktop = ReadDesktopProxy();
    if (desktop.set) {
        fuzz::Require(!desktop.server.isEmpty() && !desktop.server.contains(u'/') &&
                      !desktop.server.contains(u'@'));
    }
    NoProxyCovers(desktop.noProxy, host);
    if (!host.isEmpty()) fuzz::Require(NoProxyCovers({QStringLiteral("*")}, host));
    return 0;
}
