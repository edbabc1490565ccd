#pragma once

#include <QString>
#include <QStringList>

#include "platform/settings.h"

namespace portlex {

// Access token of the cloud's open interface.
inline constexpr platform::SettingKey kOpenApiToken{"cloud/openapi_token",
                                                    "7E0C2F94D6A8E3F07C5B9D2E4F6A8C1E"};
// The cloud's public web host, used when no host is named at all.
inline constexpr platform::SettingKey kPublicWebHost{"cloud/public_web_host", "127.0.0.1:18080"};

// Where the application information is asked: the open interface of `host` when there is no
// server URL, else the server's "getAppInfo.jsp" (or "getAppInfo_old.jsp" for a negative id).
QString AppInfoAddress(int appId, const QString& serverUrl, const QString& entCode,
                       const QString& host);

// What the start routine reads from the information answer.
struct AppInfo {
    QString exePath;
    QString pageAddress;
    int appId = 0;
    bool appIdRead = false;  // false: keep the id asked for
};

// Reads the JSON answer. Problems are added to `errors` as the texts to show, and reading
// goes on with what it has, as the start routine expects.
AppInfo ReadAppInfoAnswer(const QString& answer, QStringList& errors);

}  // namespace portlex
