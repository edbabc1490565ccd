#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

// A login answer that honours the client's cache:
//   services/loginman/<classid>.lists/<name>.xml   one list of the login user per file (its
//                                                  whole element, e.g. "<sysconfs>...</sysconfs>")
// Each list's digest is the MD5 of its file. A list that the request names in its
// "cachename"/"cachemd5" entries with the same digest is left out and marked updated 0; every
// other list is sent and marked updated 2. The entries close the answer as "clientcacheofsyss".
// Files named "<name>.always.xml" hold lists the client does not cache: sent every time, with
// no entry.
namespace portlex::cloud {

// The answer for the request body, or empty when `folder` does not exist.
QByteArray LoginListsAnswer(const QDir& folder, const QString& userId, const QString& loginGuid,
                            const QString& body);

}  // namespace portlex::cloud
