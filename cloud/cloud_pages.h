#pragma once

#include <QDir>
#include <QString>

#include <optional>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

// The pages and services of the local cloud and the data folder they answer from:
//
//   getfilesinfo.xml          answer of "getfilesinfo.jsp"; made from files/ when missing
//   files/<name>              files of the update list, fetched in chunks by "fileupgrade.jsp"
//   apps/<entcode>.json       answer of "getAppInfo.jsp?entcode=..." (empty when missing)
//   apps_old/<entcode>.json   answer of "getAppInfo_old.jsp?entcode=..."
//   openapi/<appid>.json      answer of "openapi/com?action=getapp&appid=...&token=..."
//   activex/portlex2.zip      the document tool's package; "getEntCode.jsp" gives its CRC-32
//   login/<page>.html         "openlogin.jsp" and "CloudLogon.do" (a built-in page when missing)
//   services/<service>/<classid>.<action>.xml   answers of the platform services (also of a
//                             document request poster posting to "jsp/<service>.jsp")
//   documents/<docid>.txt     file information of documents (document_files.h)
//   fileman/<tmpfilename>     files of the file service (uploads land here)
//   www/<path>                every other page, as it is; www/<path>.cookie is sent as
//                             its Set-Cookie header
namespace portlex::cloud {

class LocalCloud;

// Registers every page above on the cloud.
void AddStandardPages(LocalCloud& cloud);
// Answers a request from www/ (404 when there is no such file).
void ServeStatic(const LocalCloud& cloud, const httplib::Request& request,
                 httplib::Response& response);

// `relative` below `base`: "\" counts as "/"; empty names, "..", and absolute paths are
// refused (nullopt).
std::optional<QString> DataPath(const QDir& base, const QString& relative);

// The access token of the open API; the same built-in value as the client's.
inline constexpr const char* kOpenApiTokenDefault = "7E0C2F94D6A8E3F07C5B9D2E4F6A8C1E";

}  // namespace portlex::cloud
