// portlex-demo-app: a small business application for demonstrations. It is started with the
// INI file the launcher wrote as its only argument, prints its own version and the file's
// entries (the password masked) and ends. The build makes it in two versions, the newer one
// packed for the package updater.
//
//   portlex-demo-app INI-FILE

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QString>

#include <iconv.h>

#include <cstdio>

namespace {

// The INI file is written in the legacy code page (GBK); shown as UTF-8.
QByteArray LegacyToUtf8(const QByteArray& bytes) {
    iconv_t cd = iconv_open("UTF-8//TRANSLIT", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
    QByteArray output(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char* out = output.data();
    size_t outLeft = static_cast<size_t>(output.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
        if (outLeft == 0) break;
        // A byte that is not GBK is shown as "?".
        *out++ = '?';
        --outLeft;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    output.truncate(output.size() - static_cast<qsizetype>(outLeft));
    return output;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: portlex-demo-app INI-FILE\n");
        return 2;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "portlex-demo-app: cannot read %s: %s\n", qPrintable(args[1]),
                     qPrintable(file.errorString()));
        return 1;
    }
    std::printf("portlex-demo-app %s: started with %s\n", DEMO_APP_VERSION, qPrintable(args[1]));
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty()) continue;
        const qsizetype equals = line.indexOf('=');
        if (equals > 0 && line.left(equals).trimmed().toLower() == "userpass")
            line = line.left(equals + 1) + "******";
        std::printf("  %s\n", LegacyToUtf8(line).constData());
    }
    std::fflush(stdout);
    return 0;
}
