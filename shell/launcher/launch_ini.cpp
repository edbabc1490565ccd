/*
 * Collects INI key/value pairs in the order they are set and writes them once into a newly created
 * temporary file. Set replaces an existing key, ignoring case. Content joins the entries into
 * text, flattens line breaks and converts the result to the legacy code page. WriteNewFile draws
 * random names until a file can be created exclusively.
 */
#include "shell/launcher/launch_ini.h"

#include <cerrno>

#include <QFile>
#include <QUuid>

#include "foundation/error.h"
#include "platform/code_page.h"
#include "platform/exclusive_file.h"
#include "platform/user_folders.h"

namespace portlex {

void LaunchIni::Set(const QString& key, const QString& value) {
    for (auto& entry : entries_) {
        // Keys compare ignoring case, so setting "User" after "user" overwrites the value but
        // keeps the first spelling and its position.
        if (entry.first.compare(key, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    entries_.append({key, value});
}

QByteArray LaunchIni::Content() const {
    QString text = QStringLiteral("[conf]\r\n");
    for (const auto& [key, value] : entries_) {
        // A line break inside a value would start a key of its own.
        QString flat = value;
        // Each CR and each LF becomes a space, so "a\r\nb" is written as "a  b".
        flat.replace(u'\r', u' ').replace(u'\n', u' ');
        text += key + u'=' + flat + QStringLiteral("\r\n");
    }
    return platform::ToLegacy(text);
}

QString LaunchIni::WriteNewFile() const {
    const QByteArray content = Content();
    const QString folder = platform::TempFolder();
    // Up to 16 names are tried; only EEXIST, a clash with an existing file, draws another name,
    // and any other failure ends the loop and raises.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The name is the first eight hexadecimal digits of a random UUID, upper-cased.
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
        const QString path = folder + QStringLiteral("/~") + name + QStringLiteral(".tmp");
        const int failure = platform::WriteNewFile(path, content, 0600);
        if (failure == EEXIST) continue;
        if (failure == 0) return path;
        break;
    }
    throw Error(QStringLiteral("无法创建临时文件：") + folder);
}

}  // namespace portlex
