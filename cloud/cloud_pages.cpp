#include "cloud/cloud_pages.h"

#include <httplib.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <memory>

#include "cloud/cloud_framing.h"
#include "cloud/document_files.h"
#include "cloud/document_service.h"
#include "cloud/local_cloud.h"
#include "cloud/platform_services.h"
#include "platform/settings.h"

namespace portlex::cloud {
namespace {

// The open API page reads this setting on every request, falling back to kOpenApiTokenDefault when
// it is not set.
inline constexpr platform::SettingKey kOpenApiToken{"local_cloud/openapi_token",
                                                    kOpenApiTokenDefault};

// Largest chunk a download may ask for: 64 MiB, that is 67,108,864 bytes.
constexpr qint64 kMaxPackage = 64 << 20;

// A missing parameter gives an empty string, which DataPath and the number parsing below refuse.
QString Param(const httplib::Request& request, const char* name) {
    return QString::fromStdString(request.get_param_value(name));
}

// nullopt only when the file cannot be opened, so an empty file still yields an empty array.
std::optional<QByteArray> ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

void SetBody(httplib::Response& response, const QByteArray& body, const char* type) {
    response.set_content(body.toStdString(), type);
}

// Streams the file instead of loading it: httplib calls the provider with an offset and a length,
// and each call reads at most 256 KiB. The shared pointer keeps the file open for as long as the
// provider lives. A failed seek or an empty read returns false, which ends the transfer.
void SendFile(httplib::Response& response, const QString& path, const char* type) {
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        response.status = 404;
        return;
    }
    response.set_content_provider(
        size_t(file->size()), type, [file](size_t offset, size_t length, httplib::DataSink& sink) {
            QByteArray block(qMin<qint64>(qint64(length), 256 * 1024), Qt::Uninitialized);
            if (!file->seek(qint64(offset))) return false;
            const qint64 n = file->read(block.data(), block.size());
            if (n <= 0) return false;
            return sink.write(block.constData(), size_t(n));
        });
}

// Suffix matching is case-sensitive, so "PAGE.HTML" is served as application/octet-stream.
const char* TypeOf(const QString& path) {
    // The cloud's ".jsp" pages are HTML.
    if (path.endsWith(QLatin1String(".html")) || path.endsWith(QLatin1String(".htm")) ||
        path.endsWith(QLatin1String(".jsp"))) {
        return "text/html; charset=utf-8";
    }
    if (path.endsWith(QLatin1String(".json"))) return "application/json; charset=utf-8";
    if (path.endsWith(QLatin1String(".xml"))) return "text/xml";
    if (path.endsWith(QLatin1String(".zip"))) return "application/zip";
    return "application/octet-stream";
}

// Short local names for the service helpers used by the pages below.
QByteArray Escape(const QString& text) { return XmlEscaped(text); }
QByteArray DataAnswer(const QByteArray& inner) { return ServiceDataAnswer(inner); }
QByteArray ErrorAnswer(const QString& message, int id, int type) {
    return ServiceErrorAnswer(message, id, type);
}

// Prefixed to the generated file list.
const QByteArray kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A service answer: framed, compressed when the request was.
void SendServiceAnswer(const LocalCloud& cloud, httplib::Response& response, const QByteArray& xml,
                       char requestFlag) {
    // The answer is zipped only when the request came zipped. If ZipOneEntry fails, the body is
    // still empty, and since any frame has at least three bytes, that emptiness selects the plain
    // fallback.
    QByteArray body;
    if (requestFlag == kFlagZip) {
        if (const std::optional<QByteArray> zipped = ZipOneEntry(xml)) {
            body = FrameAnswer(*zipped, kFlagZip);
        }
    }
    if (body.isEmpty()) body = FrameAnswer(xml, kFlagPlain);
    // Every service answer carries the cloud's session cookie in the rnvcookie header.
    response.set_header("rnvcookie", cloud.SessionCookie().toStdString());
    SetBody(response, body, "application/octet-stream");
}

// One chunk of a file: exactly min(packagesize, size - filepos) bytes after status 0.
void SendChunk(httplib::Response& response, const std::optional<QString>& path,
               const httplib::Request& request) {
    // Both numbers must parse, so a missing filepos or packagesize is answered with status 1.
    bool okPos = false, okSize = false;
    const qint64 position = Param(request, "filepos").toLongLong(&okPos);
    const qint64 packageSize = Param(request, "packagesize").toLongLong(&okSize);
    QFile file(path.value_or(QString()));
    // A refused name or an unopenable file gives a status-1 chunk naming the requested file.
    if (!path || !file.open(QIODevice::ReadOnly)) {
        SetBody(response,
                FrameChunk(1, "file not found: " + Param(request, "tmpfilename").toUtf8()),
                "application/octet-stream");
        return;
    }
    // A position equal to the file size passes and gives a status-0 chunk with zero data bytes.
    if (!okPos || !okSize || position < 0 || packageSize <= 0 || packageSize > kMaxPackage ||
        position > file.size()) {
        SetBody(response, FrameChunk(1, "bad file position or package size"),
                "application/octet-stream");
        return;
    }
    // Framed in place: marker, flag, status 0, the data, marker; read straight into the body.
    const qint64 size = qMin(packageSize, file.size() - position);
    std::string body(size_t(size) + 4, '\0');
    body[0] = kMarker;
    body[1] = kFlagPlain;
    body[body.size() - 1] = kMarker;
    // A failed seek or short read discards the prepared body and answers status 1, so a partial
    // chunk is never sent.
    if (!file.seek(position) || file.read(body.data() + 3, size) != size) {
        SetBody(response, FrameChunk(1, "read error"), "application/octet-stream");
        return;
    }
    response.body = std::move(body);
    response.set_header("Content-Type", "application/octet-stream");
}

// files/ is searched before fileman/, so a name present in both is served from files/.
std::optional<QString> FindUpdateFile(const LocalCloud& cloud, const QString& name) {
    for (const char* folder : {"files", "fileman"}) {
        const std::optional<QString> path = DataPath(QDir(cloud.data().filePath(folder)), name);
        if (path && QFileInfo(*path).isFile()) return path;
    }
    return std::nullopt;
}

// Builds the update list from the regular files in files/, sorted by name. Each file is read whole
// to get its size and CRC, and one that cannot be read is left out.
QByteArray FilesInfo(const LocalCloud& cloud, const httplib::Request& request) {
    QByteArray xml = kXmlHead + "<files>";
    const QDir files(cloud.data().filePath(QStringLiteral("files")));
    const QByteArray host = QByteArray::fromStdString(request.get_header_value("Host"));
    for (const QFileInfo& info : files.entryInfoList(QDir::Files, QDir::Name)) {
        const std::optional<QByteArray> content = ReadFile(info.filePath());
        if (!content) continue;
        const QByteArray name = Escape(info.fileName());
        // iszip is 2 for a .zip suffix in any letter case and 0 otherwise; the url is the
        // request's Host header, then /files/ and the escaped name, with no scheme.
        xml += "<basefile><docname>" + name + "</docname><docrev>1</docrev><filesize>" +
               QByteArray::number(content->size()) + "</filesize><filetime>" +
               info.lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8() +
               "</filetime><iszip>" +
               (info.suffix().compare("zip", Qt::CaseInsensitive) == 0 ? "2" : "0") +
               "</iszip><regname></regname><guid></guid><regtype>0</regtype><crc>" +
               QByteArray::number(SignedCrc32(*content)) + "</crc><url>" + host + "/files/" + name +
               "</url></basefile>";
    }
    return xml + "</files>";
}

// The value of one element of a request document (UTF-16 with a byte-order mark, or UTF-8).
QString ElementText(const QByteArray& document, const QString& name) {
    return RequestElement(DecodeServiceText(document), name);
}

// One process-wide lock, taken only by uploads, so uploads resize and write one at a time.
QMutex& FileManMutex() {
    static QMutex mutex;
    return mutex;
}

// download skips body parsing; every other action reads the flagged body and answers in its flag,
// plain when the body cannot be read.
void FileMan(const LocalCloud& cloud, const httplib::Request& request,
             httplib::Response& response) {
    const QString action = Param(request, "action");
    const QDir folder(cloud.data().filePath(QStringLiteral("fileman")));
    if (action == QLatin1String("download")) {
        SendChunk(response, DataPath(folder, Param(request, "tmpfilename")), request);
        return;
    }
    const std::optional<ServiceRequest> body =
        ReadServiceRequest(QByteArray::fromStdString(request.body));
    const char flag = body ? body->flag : kFlagPlain;
    if (action == QLatin1String("upload")) {
        const std::optional<QString> path = DataPath(folder, Param(request, "tmpfilename"));
        bool okPos = false;
        const qint64 position = Param(request, "filepos").toLongLong(&okPos);
        // The body must parse, but its content may be empty.
        if (!path || !body || !okPos || position < 0) {
            SendServiceAnswer(cloud, response, ErrorAnswer(QStringLiteral("bad upload"), 1, 2),
                              flag);
            return;
        }
        QMutexLocker lock(&FileManMutex());
        QDir().mkpath(QFileInfo(*path).path());
        QFile file(*path);
        // A write may start at the current end or at any earlier point: a position past the size
        // is refused, and resize cuts everything after position. Example: with 100 bytes held,
        // filepos 60 keeps 60 bytes and writes the new content from there; filepos 120 fails.
        if (!file.open(QIODevice::ReadWrite) || position > file.size() || !file.resize(position) ||
            !file.seek(position) || file.write(body->content) != body->content.size()) {
            SendServiceAnswer(cloud, response, ErrorAnswer(QStringLiteral("upload failed"), 2, 2),
                              flag);
            return;
        }
        const QString crc = Param(request, "crc32");
        // The crc32 parameter is optional and is checked against the whole file as it now stands,
        // not only this chunk; a value that does not parse compares as 0.
        if (!crc.isEmpty()) {
            file.seek(0);
            if (SignedCrc32(file.readAll()) != crc.toInt()) {
                SendServiceAnswer(cloud, response,
                                  ErrorAnswer(QStringLiteral("CRC-32 differs"), 3, 2), flag);
                return;
            }
        }
        SendServiceAnswer(cloud, response, DataAnswer(QByteArray()), flag);
        return;
    }
    // An unreadable body or an empty result from DocumentFileInfo becomes error 4.
    if (action == QLatin1String("getdownstatus")) {
        const QByteArray inner =
            body ? DocumentFileInfo(cloud.data(), DecodeServiceText(body->content)) : QByteArray();
        SendServiceAnswer(cloud, response,
                          inner.isEmpty() ? ErrorAnswer(QStringLiteral("no such document"), 4, 2)
                                          : DataAnswer(inner),
                          flag);
        return;
    }
    // Reports how many bytes of tmpfilename are already held, so an upload can resume at that
    // filepos; a file not yet there counts as 0.
    if (action == QLatin1String("getupstatus")) {
        const QString name =
            body ? ElementText(body->content, QStringLiteral("tmpfilename")) : QString();
        const std::optional<QString> path = DataPath(folder, name);
        // An unreadable body leaves name empty, which DataPath refuses, so body is set on every
        // path that reaches the lines below.
        if (!path) {
            SendServiceAnswer(cloud, response, ErrorAnswer(QStringLiteral("bad file name"), 1, 2),
                              flag);
            return;
        }
        QString location = ElementText(body->content, QStringLiteral("locid"));
        // locid is 1 when the request gives none.
        if (location.isEmpty()) location = QStringLiteral("1");
        const qint64 held = QFileInfo(*path).isFile() ? QFileInfo(*path).size() : 0;
        SendServiceAnswer(
            cloud, response,
            DataAnswer("<url></url><locid>" + Escape(location) + "</locid><tmpfilename>" +
                       Escape(name) + "</tmpfilename><filepos>" + QByteArray::number(held) +
                       "</filepos>"),
            flag);
        return;
    }
    // Any other action is answered from services/fileman/<classid>.<action>.xml, or with an empty
    // data answer when that file is absent.
    const std::optional<QString> canned =
        DataPath(QDir(cloud.data().filePath(QStringLiteral("services/fileman"))),
                 Param(request, "classid") + u'.' + action + QStringLiteral(".xml"));
    const std::optional<QByteArray> answer = canned ? ReadFile(*canned) : std::nullopt;
    SendServiceAnswer(cloud, response, answer.value_or(DataAnswer(QByteArray())), flag);
}

// A platform service post: logged (masked), then answered by the service's handler or from
// services/<service>/<classid>.<action>.xml (an empty data answer when there is none).
void Service(const LocalCloud& cloud, const QString& service, const httplib::Request& request,
             httplib::Response& response) {
    // A non-POST request keeps the plain flag and an empty text; a POST whose body cannot be read
    // gets status 400 and no answer.
    char flag = kFlagPlain;
    QString text;
    if (request.method == "POST") {
        const std::optional<ServiceRequest> body =
            ReadServiceRequest(QByteArray::fromStdString(request.body));
        if (!body) {
            response.status = 400;
            return;
        }
        flag = body->flag;
        text = DecodeServiceText(body->content);
    }
    ServicePost post;
    post.service = service;
    post.classId = Param(request, "classid");
    post.action = Param(request, "action");
    post.branch = QByteArray::fromStdString(request.get_header_value("branch"));
    post.cookie = QByteArray::fromStdString(request.get_header_value("rnvcookie"));
    // Only the masked body goes into the log; the handler below still receives the unmasked text.
    post.user = SessionUser(cloud.data(), Param(request, "loginguid"));
    post.body = MaskServiceSecrets(text);
    cloud.LogServicePost(post);
    // A registered handler takes precedence over a canned file for the same classid and action.
    if (const ServiceHandler handler = cloud.FindServiceAction(service, post.action)) {
        SendServiceAnswer(cloud, response, handler(post, text), flag);
        return;
    }
    const std::optional<QString> canned =
        DataPath(QDir(cloud.data().filePath(QStringLiteral("services/") + service)),
                 post.classId + u'.' + post.action + QStringLiteral(".xml"));
    const std::optional<QByteArray> answer = canned ? ReadFile(*canned) : std::nullopt;
    SendServiceAnswer(cloud, response, answer.value_or(DataAnswer(QByteArray())), flag);
}

// The entcode becomes the file name, so an empty or refused entcode gives an empty body with the
// JSON type, as a missing file does.
void AppInfo(const LocalCloud& cloud, const char* folder, const httplib::Request& request,
             httplib::Response& response) {
    const std::optional<QString> path =
        DataPath(QDir(cloud.data().filePath(QLatin1String(folder))),
                 Param(request, "entcode") + QStringLiteral(".json"));
    SetBody(response, (path ? ReadFile(*path) : std::nullopt).value_or(QByteArray()),
            "application/json; charset=utf-8");
}

// Falls back to a built-in page when the data folder has no such login page.
void LoginPage(const LocalCloud& cloud, const char* file, httplib::Response& response) {
    const std::optional<QByteArray> page =
        ReadFile(cloud.data().filePath(QStringLiteral("login/") + QLatin1String(file)));
    SetBody(response,
            page.value_or("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Quorin</title>"
                          "</head><body><p>Quorin local cloud</p></body></html>"),
            "text/html; charset=utf-8");
}

}  // namespace

// Example: "a\\b.xml" becomes a/b.xml under base, while "/x", "C:x", "a//b", "a/", "./x" and
// "a/../b" are all refused. Only the text of the name is checked.
std::optional<QString> DataPath(const QDir& base, const QString& relative) {
    QString path = relative;
    path.replace(u'\\', u'/');
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u':')) return std::nullopt;
    for (const QString& part : path.split(u'/')) {
        if (part.isEmpty() || part == QLatin1String("..") || part == QLatin1String(".")) {
            return std::nullopt;
        }
    }
    return base.filePath(path);
}

void ServeStatic(const LocalCloud& cloud, const httplib::Request& request,
                 httplib::Response& response) {
    // Any path ending in /jsp/<name>.jsp, where name is letters, digits and underscores, is a
    // platform service post for that name rather than a file.
    static const QRegularExpression service(QStringLiteral("/jsp/([A-Za-z0-9_]+)\\.jsp$"));
    const QString path = QString::fromStdString(request.path);
    const QRegularExpressionMatch match = service.match(path);
    if (match.hasMatch()) {
        Service(cloud, match.captured(1), request, response);
        return;
    }
    const std::optional<QString> file =
        DataPath(QDir(cloud.data().filePath(QStringLiteral("www"))), path.mid(1));
    if (!file || !QFileInfo(*file).isFile()) {
        response.status = 404;
        SetBody(response, "not found", "text/plain");
        return;
    }
    if (const std::optional<QByteArray> cookie = ReadFile(*file + QStringLiteral(".cookie"))) {
        response.set_header("Set-Cookie", cookie->trimmed().toStdString());
    }
    SendFile(response, *file, TypeOf(*file));
}

// The login and document services are registered first. The pages below capture a pointer to
// cloud, so cloud must outlive them.
void AddStandardPages(LocalCloud& cloud) {
    AddLoginService(cloud);
    AddDocumentService(cloud);
    const LocalCloud* c = &cloud;
    cloud.AddPage(QStringLiteral("getfilesinfo.jsp"), [c](const auto& request, auto& response) {
        const std::optional<QByteArray> list =
            ReadFile(c->data().filePath(QStringLiteral("getfilesinfo.xml")));
        // A getfilesinfo.xml in the data folder replaces the generated list.
        SetBody(response, list.value_or(FilesInfo(*c, request)), "text/xml");
    });
    // Only action=download is served as chunks, looked up in files/ and then fileman/; every other
    // action goes to the fileupgrade service.
    cloud.AddPage(QStringLiteral("fileupgrade.jsp"), [c](const auto& request, auto& response) {
        if (Param(request, "action") != QLatin1String("download")) {
            Service(*c, QStringLiteral("fileupgrade"), request, response);
            return;
        }
        SendChunk(response, FindUpdateFile(*c, Param(request, "tmpfilename")), request);
    });
    cloud.AddPage(QStringLiteral("fileman.jsp"),
                  [c](const auto& request, auto& response) { FileMan(*c, request, response); });
    cloud.AddPage(QStringLiteral("getAppInfo.jsp"), [c](const auto& request, auto& response) {
        AppInfo(*c, "apps", request, response);
    });
    cloud.AddPage(QStringLiteral("getAppInfo_old.jsp"), [c](const auto& request, auto& response) {
        AppInfo(*c, "apps_old", request, response);
    });
    cloud.AddPage(QStringLiteral("openapi/com"), [c](const auto& request, auto& response) {
        // A wrong or missing token gets 403 before any file is looked at.
        if (Param(request, "token") != platform::SettingText(kOpenApiToken)) {
            response.status = 403;
            SetBody(response, "{\"error\":\"invalid token\"}", "application/json");
            return;
        }
        const QString id = Param(request, "appid");
        // appid must be an integer, optionally negative, so it can never add a path component; any
        // other appid, or any other action, gives an empty body.
        static const QRegularExpression number(QStringLiteral("^-?[0-9]+$"));
        const std::optional<QByteArray> answer =
            Param(request, "action") == QLatin1String("getapp") && number.match(id).hasMatch()
                ? ReadFile(
                      c->data().filePath(QStringLiteral("openapi/") + id + QStringLiteral(".json")))
                : std::nullopt;
        SetBody(response, answer.value_or(QByteArray()), "application/json; charset=utf-8");
    });
    // Reports the package's CRC-32 as a signed decimal string in a one-element JSON array, or an
    // empty array when the package is missing.
    cloud.AddPage(QStringLiteral("getEntCode.jsp"), [c](const auto&, auto& response) {
        const std::optional<QByteArray> package =
            ReadFile(c->data().filePath(QStringLiteral("activex/portlex2.zip")));
        SetBody(response,
                package
                    ? "[{\"portlex2crc32\":\"" + QByteArray::number(SignedCrc32(*package)) + "\"}]"
                    : QByteArray("[]"),
                "application/json; charset=utf-8");
    });
    // Streams the package; SendFile answers 404 when it is missing.
    cloud.AddPage(QStringLiteral("activex/portlex2.zip"), [c](const auto&, auto& response) {
        SendFile(response, c->data().filePath(QStringLiteral("activex/portlex2.zip")),
                 "application/zip");
    });
    cloud.AddPage(QStringLiteral("openlogin.jsp"),
                  [c](const auto&, auto& response) { LoginPage(*c, "openlogin.html", response); });
    cloud.AddPage(QStringLiteral("CloudLogon.do"),
                  [c](const auto&, auto& response) { LoginPage(*c, "CloudLogon.html", response); });
}

}  // namespace portlex::cloud
