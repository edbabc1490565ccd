#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

// The platform's services in the local cloud: how a service post's body is read and logged,
// and the login service.
//
//   services/loginman/users.txt   "userid password" per line; when present, a login whose
//                                 pair is not listed gets an error answer (id 20001)
//   services/loginman/<classid>.login.xml   the answer of a granted login; without it the
//                                 answer carries the user id and the login GUID posted
//   services/loginman/<classid>.lists/  lists answered against the client's cache
//                                 (login_lists_answer.h)
//   services/loginman/sessions.txt  "loginguid userid" per line: the logins granted, by
//                                 which a later post's "loginguid" names its user
namespace portlex::cloud {

class LocalCloud;

// The text of a request document: UTF-16 after a byte-order mark, else UTF-8.
QString DecodeServiceText(const QByteArray& content);
// The text with the content of every element whose name holds "pass", "guid" or "token"
// (letter case ignored) replaced by "***".
QString MaskServiceSecrets(const QString& text);
// The text of the first element of that name (letters compared exactly), XML entities
// decoded; empty when there is none.
QString RequestElement(const QString& text, const QString& name);

// Answer documents (UTF-8 XML) of the services.
QByteArray ServiceDataAnswer(const QByteArray& inner);
QByteArray ServiceErrorAnswer(const QString& message, int id, int type);
QByteArray XmlEscaped(const QString& text);
// The text with the five predefined XML entities decoded.
QString XmlUnescaped(QString text);

// The user of a login GUID granted before; empty when the GUID is not known.
QString SessionUser(const QDir& data, const QString& loginGuid);
// Records a granted login (a GUID of other characters than letters, digits, "-", "{" and
// "}" is not recorded).
void RecordSession(const QDir& data, const QString& loginGuid, const QString& user);

// Registers the login service ("loginman", action "login") on the cloud.
void AddLoginService(LocalCloud& cloud);

}  // namespace portlex::cloud
