#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

// The file information of the document service ("fileman" action "getdownstatus"), from the
// data folder:
//
//   documents/<docid>.txt   one "key=value" a line: tmpfilename (the stored file under
//                           fileman/), url (of the file service; empty), filetime,
//                           isziped, picsize, picpos, subdraws (comma list of document ids
//                           answered with it), crc32 (else computed)
//
// The stored file's size and CRC-32 are read from the file itself; a crc32 line that
// differs from the file makes the client see a corrupted file.
namespace portlex::cloud {

// The inner XML of the data element for the request's document; empty when the cloud
// holds no such document.
QByteArray DocumentFileInfo(const QDir& data, const QString& requestText);

}  // namespace portlex::cloud
