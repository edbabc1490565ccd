/*
 * Runs the package updater's link test. It builds the file-list address from the server URL,
 * checks the host, sets the client's proxy and requests the list. Each loop pass either returns or
 * raises. After a 401, 403 or 407 answer it instead asks the dialog for credentials, puts them
 * into the saved credentials and the client, and tries again. A successful request records the
 * client's proxy in proxy.ini.
 */
#include "shell/package_update/proxy_link_test.h"

#include <QRegularExpression>

#include "foundation/http_client.h"
#include "foundation/http_errors.h"
#include "foundation/url_address.h"
#include "platform/code_page.h"
#include "platform/settings.h"
#include "shell/package_update/proxy_credentials.h"
#include "shell/package_update/proxy_ini.h"
#include "shell/package_update/proxy_set_dialog.h"
#include "update/chunk_download.h"
#include "update/update_text_helpers.h"
#include "update/upgrade_job.h"
#include "update/upgrade_log.h"

namespace portlex {
namespace {

QString ConnectionErrorText(int code) { return QStringLiteral("连接出错，错误代号%1").arg(code); }

// "host" or "host:port" with a port of 1 to 65535; no user information, blanks or control
// characters.
bool WellFormedHostPort(const QString& hostPort) {
    // Accepts ports 1 to 65535 without leading zeros, and a host of letters, digits, dots,
    // underscores and hyphens only; so "user@host" and "host:0" fail.
    static const QRegularExpression shape(QStringLiteral(
        R"(^[A-Za-z0-9._-]+(:(6553[0-5]|655[0-2]\d|65[0-4]\d\d|6[0-4]\d{3}|[1-5]\d{4}|[1-9]\d{0,3}))?$)"));
    return shape.match(hostPort).hasMatch();
}

void Log(const QString& text) { WriteUpgradeLog(OneLine(text)); }

// The test address is checked as composed, by the reader that routes it.
void RequireAllowedHost(const QString& hostPort, const QString& testUrl) {
    if (WellFormedHostPort(hostPort) && IsAllowedAddress(testUrl)) return;
    Log(QStringLiteral("refused link host:") + hostPort);
    throw Error(RefusedServerText(hostPort));
}

void SaveProxyFile(const LinkTestSetup& setup) {
    const TNewIdHeaderInfo& request = setup.client->Request;
    // The values come from the client's request, so they record the proxy and credentials that
    // just worked rather than those of the store.
    const ProxyIniValues values{platform::FromLegacy(request.ProxyServer), request.ProxyPort,
                                platform::FromLegacy(request.ProxyUsername),
                                platform::FromLegacy(request.ProxyPassword)};
    Log(QStringLiteral("save proxyfile"));
    try {
        WriteProxyIni(setup.packageFolder + QLatin1String(kProxyIniName), values);
    } catch (const Error& e) {
        // The link works; only the record of it is missing.
        Log(QStringLiteral("save proxyfile failed:") + e.text());
    }
}

}  // namespace

LinkTestError::LinkTestError(int code) : Error(ConnectionErrorText(code)), code_(code) {}

QString LinkTestUrl(const QString& serverUrl, QString* hostPort) {
    QString url = IncludeUrlSlash(serverUrl);
    const bool secure = IsHttpsUrl(url);
    const QString scheme = secure ? QStringLiteral("https://") : QStringLiteral("http://");
    const qsizetype at = url.indexOf(scheme, 0, Qt::CaseInsensitive);
    if (at >= 0) url.remove(at, scheme.size());
    qsizetype end = url.indexOf(u'/');
    if (end < 0) end = url.indexOf(u',');
    const QString host = end < 0 ? url : url.left(end);
    if (hostPort != nullptr) *hostPort = host;
    return scheme + host + QStringLiteral("/getfilesinfo.jsp");
}

bool TestLink(const LinkTestSetup& setup, QString& errorText) {
    if (setup.client == nullptr) throw Error(QStringLiteral("TestLink: no HTTP client"));
    for (;;) {
        QString hostPort;
        const QString testUrl = LinkTestUrl(setup.serverUrl, &hostPort);
        Log(QStringLiteral("test link:") + testUrl);
        // Silent mode logs the address and returns true before the host check, the proxy setup or
        // any request.
        if (setup.silentMode) return true;

        RequireAllowedHost(hostPort, testUrl);
        // Only the host part before any colon decides the proxy and the bypass.
        ApplyIEProxy(hostPort.section(u':', 0, 0), setup.client);
        TNewIDHttp& client = *setup.client;
        try {
            // The answer is the file list; one longer than a list may be ends the test.
            const ScopedMaxBodySize bound(client, platform::SettingBytes(kFileListMaxBytes));
            client.GetAsString(testUrl);
            Log(QStringLiteral("http.ResponseCode ") + QString::number(client.ResponseCode()));
            SaveProxyFile(setup);
            return true;
        } catch (const AnswerTooLargeError& e) {
            Log(QStringLiteral("link error:") + e.text());
            errorText = e.text();
            // An answer that is too long is rethrown as it is, with no retry and no LinkTestError.
            throw;
        } catch (const std::exception&) {
            // Any other failure drops the connection, and the status read next decides between a
            // retry and LinkTestError.
            client.Disconnect();
        }
        const int code = client.ResponseCode();
        Log(QStringLiteral("http.ResponseCode ") + QString::number(code));
        // For example, a 407 leads to the dialog, while a 404, or 0 when there was no answer,
        // raises LinkTestError(404) or LinkTestError(0).
        if (code != 401 && code != 403 && code != 407) {
            errorText = ConnectionErrorText(code);
            throw LinkTestError(code);
        }
        Log(QStringLiteral("proxyuser=") + platform::FromLegacy(client.Request.ProxyUsername));
        Log(QStringLiteral("proxypassword=") +
            MaskedProxyPassword(platform::FromLegacy(client.Request.ProxyPassword)));
        QString user, password;
        // Cancel returns false and leaves errorText untouched. On OK, a non-empty user becomes the
        // saved one, so ApplyIEProxy on the next pass keeps these credentials instead of reading
        // the store.
        if (!ShowProxySetDialog(user, password, setup.askCredentials)) return false;
        SavedProxyUser = user;
        SavedProxyPassword = password;
        client.Request.ProxyUsername = platform::ToLegacy(user);
        client.Request.ProxyPassword = platform::ToLegacy(password);
    }
}

}  // namespace portlex
