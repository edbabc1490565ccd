/*
 * Builds a login page address by filling the host into one of two fixed page patterns, then
 * appending the local version and any initparam suffix as given, without encoding.
 */
#include "shell/start/login_page.h"

namespace portlex {

QString LoginPageAddress(LoginPageTemplate page, const QString& host, const QString& version,
                         const QString& initParamSuffix) {
    const QString pattern =
        page == LoginPageTemplate::OpenLogin
            ? QStringLiteral("http://%1/cloud/openlogin.jsp?showmode=3&clienttype=QUORIN-PC")
            : QStringLiteral("http://%1/CloudLogon.do?flag=1&showmode=3&clienttype=QUORIN-PC");
    return pattern.arg(host) + QStringLiteral("&localversion=") + version + initParamSuffix;
}

}  // namespace portlex
