/*
 * Reads and answers the platform's service posts: it decodes and masks request text, pulls single
 * elements out of it and builds the UTF-8 answer documents. The login action registered by
 * AddLoginService checks users.txt, then answers from a canned file, a lists folder or a plain
 * user and GUID answer, in that order, recording the GUID in sessions.txt on the last two paths.
 * SessionUser and RecordSession take the same process-wide mutex, so within one process a lookup
 * does not interleave with an append.
 */
#include "cloud/platform_services.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QUuid>

#include "cloud/local_cloud.h"
#include "cloud/login_lists_answer.h"

namespace portlex::cloud {
namespace {

const QByteArray kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// True when users.txt is missing or lists the pair.
bool LoginGranted(const LocalCloud& cloud, const QString& user, const QString& password) {
    QFile users(cloud.data().filePath(QStringLiteral("services/loginman/users.txt")));
    // No users.txt grants every login; a file that exists but cannot be opened grants none.
    if (!users.exists()) return true;
    if (!users.open(QIODevice::ReadOnly)) return false;
    while (!users.atEnd()) {
        const QStringList fields = QString::fromUtf8(users.readLine())
                                       .trimmed()
                                       .split(QRegularExpression(QStringLiteral("\\s+")));
        // The user ID matches in any letter case, the password only exactly; lines that do not
        // split into exactly two fields are skipped.
        if (fields.size() == 2 && fields[0].compare(user, Qt::CaseInsensitive) == 0 &&
            fields[1] == password) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString DecodeServiceText(const QByteArray& content) {
    if (content.startsWith("\xFF\xFE")) {
        // Only the little-endian mark FF FE selects UTF-16; the remaining size is halved rounding
        // down, so an odd last byte is ignored.
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(content.constData() + 2),
                                  (content.size() - 2) / 2);
    }
    return QString::fromUtf8(content);
}

QString MaskServiceSecrets(const QString& text) {
    static const QRegularExpression secret(
        QStringLiteral("<([A-Za-z0-9_]*(?:pass|guid|token)[A-Za-z0-9_]*)>[^<]*</\\1>"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked = text;
    masked.replace(secret, QStringLiteral("<\\1>***</\\1>"));
    return masked;
}

QString RequestElement(const QString& text, const QString& name) {
    const QRegularExpression element(
        QStringLiteral("<%1>([^<]*)</%1>").arg(QRegularExpression::escape(name)));
    return XmlUnescaped(element.match(text).captured(1));
}

QByteArray XmlEscaped(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

QString XmlUnescaped(QString text) {
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    // "&amp;" is replaced last so "&amp;lt;" ends as the text "&lt;" rather than "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

QByteArray ServiceDataAnswer(const QByteArray& inner) {
    return kXmlHead + "<Response><Data>" + inner + "</Data></Response>";
}

QByteArray ServiceErrorAnswer(const QString& message, int id, int type) {
    return kXmlHead + "<Response><error><message>" + XmlEscaped(message) + "</message><id>" +
           QByteArray::number(id) + "</id><type>" + QByteArray::number(type) +
           "</type></error></Response>";
}

namespace {

const QString kSessions = QStringLiteral("services/loginman/sessions.txt");

QMutex& SessionMutex() {
    static QMutex mutex;
    return mutex;
}

}  // namespace

QString SessionUser(const QDir& data, const QString& loginGuid) {
    if (loginGuid.isEmpty()) return {};
    QMutexLocker lock(&SessionMutex());
    QFile sessions(data.filePath(kSessions));
    if (!sessions.open(QIODevice::ReadOnly)) return {};
    QString user;
    while (!sessions.atEnd()) {
        const QStringList fields = QString::fromUtf8(sessions.readLine())
                                       .trimmed()
                                       .split(QRegularExpression(QStringLiteral("\\s+")));
        // Every line is read, so a later line for the same GUID overrides an earlier one.
        if (fields.size() == 2 && fields[0] == loginGuid) user = fields[1];
    }
    return user;
}

void RecordSession(const QDir& data, const QString& loginGuid, const QString& user) {
    static const QRegularExpression guid(QStringLiteral("^[A-Za-z0-9{}-]+$"));
    static const QRegularExpression name(QStringLiteral("^\\S+$"));
    // Both patterns exclude whitespace and empty values, which keeps each appended line splitting
    // into the two fields SessionUser expects.
    if (!guid.match(loginGuid).hasMatch() || !name.match(user).hasMatch()) return;
    QMutexLocker lock(&SessionMutex());
    // Creates services/loginman when missing so the append can open the file.
    QDir().mkpath(QFileInfo(data.filePath(kSessions)).path());
    QFile sessions(data.filePath(kSessions));
    if (sessions.open(QIODevice::Append))
        sessions.write((loginGuid + u' ' + user + u'\n').toUtf8());
}

void AddLoginService(LocalCloud& cloud) {
    const LocalCloud* c = &cloud;
    cloud.AddServiceAction(
        QStringLiteral("loginman"), QStringLiteral("login"),
        [c](const ServicePost& post, const QString& body) -> QByteArray {
            const QString user = RequestElement(body, QStringLiteral("userid"));
            if (!LoginGranted(*c, user, RequestElement(body, QStringLiteral("userpass")))) {
                return ServiceErrorAnswer(QStringLiteral("The user name or password is wrong."),
                                          20001, 1);
            }
            QFile canned(c->data().filePath(QStringLiteral("services/loginman/") + post.classId +
                                            QStringLiteral(".login.xml")));
            // The open is only tried for a class ID without "/", "\" or ".."; such a login falls
            // through to the session and the plain answer.
            if (!post.classId.contains(u'/') && !post.classId.contains(u'\\') &&
                !post.classId.contains(QLatin1String("..")) && canned.open(QIODevice::ReadOnly)) {
                return canned.readAll();
            }
            QString guid = RequestElement(body, QStringLiteral("loginguid"));
            // A post without a GUID gets a fresh braced UUID, whose letters, digits, dashes and
            // braces pass RecordSession's pattern.
            if (guid.isEmpty()) guid = QUuid::createUuid().toString();
            RecordSession(c->data(), guid, user);
            const QString listsFolder =
                QStringLiteral("services/loginman/") + post.classId + QStringLiteral(".lists");
            if (!post.classId.contains(u'/') && !post.classId.contains(u'\\') &&
                !post.classId.contains(QLatin1String(".."))) {
                const QByteArray answer =
                    LoginListsAnswer(QDir(c->data().filePath(listsFolder)), user, guid, body);
                // Empty means the lists folder does not exist, so the plain answer follows.
                if (!answer.isEmpty()) return answer;
            }
            return ServiceDataAnswer("<userid>" + XmlEscaped(user) + "</userid><loginguid>" +
                                     XmlEscaped(guid) + "</loginguid>");
        });
}

}  // namespace portlex::cloud
