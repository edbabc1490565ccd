// portlex-package-params: prints the package-update parameter text that an application's page
// hands over in its "UpgradeParams=" cookie, for packages of a local cloud's "files/" folder.
//
//   portlex-package-params COMPID SERVERURL FILE:REGTYPE... [--silent]
//
// Each FILE is named in the list by its file name, with its size and CRC-32; a ".zip" file is
// marked as a package. --silent adds "islocal=2" (no question, no link test request).

#include <zlib.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool silent = args.removeAll(QStringLiteral("--silent")) > 0;
    if (args.size() < 3) {
        std::fprintf(stderr,
                     "usage: portlex-package-params COMPID SERVERURL FILE:REGTYPE... [--silent]\n");
        return 2;
    }
    QStringList records;
    for (const QString& item : args.mid(2)) {
        const qsizetype colon = item.lastIndexOf(u':');
        QFile file(item.left(colon));
        if (colon < 0 || !file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "portlex-package-params: cannot read %s\n", qPrintable(item));
            return 1;
        }
        const QByteArray bytes = file.readAll();
        const auto crc = static_cast<qint32>(
            crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
        const QFileInfo info(file.fileName());
        records << QStringLiteral("%1|1|%2|%3|%4|||%5|%6")
                       .arg(info.fileName())
                       .arg(bytes.size())
                       .arg(info.lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                       .arg(info.suffix() == QLatin1String("zip") ? 2 : 0)
                       .arg(item.mid(colon + 1))
                       .arg(crc);
    }
    QString text = QStringLiteral("compid=%1&serverurl=%2&langid=1&filesinfo=%3")
                       .arg(args[0], args[1], records.join(u';'));
    if (silent) text += QStringLiteral("&islocal=2");
    std::printf("%s\n", text.toUtf8().toBase64().constData());
    return 0;
}
