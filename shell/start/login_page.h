#pragma once

#include <QString>

namespace portlex {

// The cloud's two login pages: A opens the login, B the logon of a known user and application.
enum class LoginPageTemplate { OpenLogin, CloudLogon };

// "http://<host>/cloud/openlogin.jsp?showmode=3&clienttype=QUORIN-PC&localversion=<version>"
// (or the CloudLogon.do page) followed by the "&initparam=" suffix when there is one.
QString LoginPageAddress(LoginPageTemplate page, const QString& host, const QString& version,
                         const QString& initParamSuffix);

}  // namespace portlex
