/*
 * Configures a TNewIDHttp client for package downloads. It sets fixed request headers and an idle
 * hook that pumps the event queue during requests. It applies any proxy recorded in proxy.ini in
 * the package folder and then logs the proxy settings in effect.
 */
#include "shell/package_update/download_client.h"

#include <QCoreApplication>

#include "foundation/folder_helpers.h"
#include "platform/code_page.h"
#include "shell/package_update/proxy_credentials.h"
#include "shell/package_update/proxy_ini.h"
#include "update/upgrade_log.h"

namespace portlex {

void PrepareDownloadClient(TNewIDHttp& client, const QString& packageFolder) {
    client.HandleRedirects = true;
    client.Request.Accept = "text/html, */*";
    client.Request.Connection = "keep-alive";
    client.Request.ContentLength = 0;
    client.Request.ContentRangeStart = 0;
    client.Request.ContentRangeEnd = 0;
    // The anti-freeze: the window repaints and the cancel button works during a request.
    client.SetIdleHook([] { QCoreApplication::processEvents(); });
    // When no proxy is read, the proxy fields are left untouched, so whatever the client already
    // held is what gets logged below.
    if (const auto proxy =
            ReadProxyIni(IncludeBackslash(packageFolder) + QLatin1String(kProxyIniName))) {
        // The request fields hold bytes, so each text is converted to the legacy code page first.
        client.Request.ProxyServer = platform::ToLegacy(proxy->server);
        client.Request.ProxyPort = proxy->port;
        client.Request.ProxyUsername = platform::ToLegacy(proxy->user);
        client.Request.ProxyPassword = platform::ToLegacy(proxy->password);
    }
    // The log reads the values back from the request, so it shows the settings actually in use and
    // not only those read from the file.
    const auto& request = client.Request;
    WriteUpgradeLog(QStringLiteral("proxy server:") + platform::FromLegacy(request.ProxyServer));
    WriteUpgradeLog(QStringLiteral("proxy port:") + QString::number(request.ProxyPort));
    WriteUpgradeLog(QStringLiteral("proxy Username:") +
                    platform::FromLegacy(request.ProxyUsername));
    // The password is logged only after it has passed through MaskedProxyPassword.
    WriteUpgradeLog(QStringLiteral("proxy Password :") +
                    MaskedProxyPassword(platform::FromLegacy(request.ProxyPassword)));
}

}  // namespace portlex
