#pragma once

#include <QString>

// The current user's browser proxy settings, kept in the registry store under the key and
// value names of the original platform.
namespace portlex {

inline constexpr const char* kInternetSettingsKey =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The values as read once.
struct IEProxySettings {
    bool keyFound = false;
    bool enabled = false;  // "ProxyEnable": a non-zero number
    bool hasServer = false;
    QString server;    // "ProxyServer"
    QString override;  // "ProxyOverride": the bypass list
};

IEProxySettings ReadIEProxySettings();

// Splits a "ProxyServer" value: "host" leaves the port unchanged; "host:port" with a port of
// digits gives both; one ":" followed by anything else keeps the whole text as the host;
// with more colons the value is cut at the last one. A per-protocol list
// ("http=a:1;https=b:2") gives its "http=" entry. False when the port does not convert or a
// per-protocol list has no "http=" entry; the outputs are then unchanged.
bool ParseProxyServer(const QString& server, QString& host, int& port);

// Whether the proxy applies to `host`, with its host and port. Without the settings key the
// answer is true with the outputs unchanged. A per-protocol server ("http=a:1;https=b:2")
// gives its "http=" entry; "host" alone leaves the port unchanged; a port that is not a
// number makes the answer false. The bypass list (";" or "," separated) names hosts without
// regard to case, "<local>" counts while `LocalHostName` is set, and an empty host matches
// no entry.
bool EvaluateIEProxy(const IEProxySettings& settings, const QString& host, QString& proxyHost,
                     int& proxyPort);

// ReadIEProxySettings and EvaluateIEProxy in one.
bool GetIEProxy(const QString& host, QString& proxyHost, int& proxyPort);

}  // namespace portlex
