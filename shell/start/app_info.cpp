/*
 * Builds the address that is asked for an application's details and reads the JSON answer into an
 * AppInfo. Without a server URL it uses the open interface of the given host with the token
 * setting; otherwise it uses one of two server pages with the enterprise code. The reader turns
 * string, number or boolean members into text and reports a bad answer as three error texts.
 */
#include "shell/start/app_info.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "foundation/url_address.h"

namespace portlex {
namespace {

const QString kJsonError = QStringLiteral("解析Json格式出错：");

QString MemberText(const QJsonObject& object, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isString()) return value.toString();
    // Numbers keep up to 15 significant digits, so 1234 reads as "1234", not "1234.0".
    if (value.isDouble()) return QString::number(value.toDouble(), 'g', 15);
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Missing, null, array or object members give an empty text.
    return {};
}

int DecimalOrZero(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Text that is not a whole decimal number, such as "12a" or "", gives 0.
    return ok ? value : 0;
}

}  // namespace

QString AppInfoAddress(int appId, const QString& serverUrl, const QString& entCode,
                       const QString& host) {
    if (serverUrl.isEmpty()) {
        return QStringLiteral("http://%1/openapi/com?action=getapp&appid=%2&format=json&token=")
                   .arg(host)
                   .arg(appId) +
               platform::SettingText(kOpenApiToken);
    }
    const QString page =
        appId < 0 ? QStringLiteral("getAppInfo_old.jsp") : QStringLiteral("getAppInfo.jsp");
    // Only the enterprise code is encoded; the page name is appended directly, so serverUrl must
    // already end with "/".
    return serverUrl + page + QStringLiteral("?entcode=") + EncodeQueryValue(entCode);
}

AppInfo ReadAppInfoAnswer(const QString& answer, QStringList& errors) {
    AppInfo info;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &parseError);
    // Broken JSON and a document whose root is not an object are handled alike.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // Without an object each read fails in turn; the id asked for is kept.
        errors << kJsonError + answer << kJsonError + QStringLiteral("缺少exepath节点 - ") + answer
               << kJsonError + QStringLiteral("缺少busisysurl节点 - ") + answer;
        return info;
    }
    const QJsonObject object = document.object();
    info.exePath = MemberText(object, "exepath");
    // Only the first doubled backslash becomes single.
    const qsizetype doubled = info.exePath.indexOf(QStringLiteral("\\\\"));
    // One character is removed at the first pair, so a path holding two doubled backslashes keeps
    // the second pair.
    if (doubled >= 0) info.exePath.remove(doubled, 1);

    info.pageAddress = MemberText(object, "busisysurl");
    // A JSON number 2 also reads as "2" here; the local address then replaces the other even when
    // it is empty.
    if (MemberText(object, "islocal") == QLatin1String("2"))
        info.pageAddress = MemberText(object, "busisyslocalurl");
    info.appId = DecimalOrZero(MemberText(object, "appid"));
    // appIdRead is set only for a parsed object, so a failed parse leaves the caller's id in
    // place.
    info.appIdRead = true;
    return info;
}

}  // namespace portlex
