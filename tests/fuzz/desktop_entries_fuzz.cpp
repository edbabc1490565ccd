// The desktop's application files, which any program of the user can write: a
// "mimeapps.list" and an application entry read to find the default application of a type
// and the icon of a program, and an entry's "Exec" line made into arguments. The input is
// three pieces: the list, the entry ("tool.desktop") and a MIME type or program path.
#include <QDir>
#include <QFile>

#include <cstdlib>

#include "platform/default_application.h"
#include "platform/desktop_entries.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

}  // namespace

// Only the files of this process: no system folders.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    portlex::fuzz::Setup();
    const QByteArray home = qgetenv("HOME");
    qputenv("XDG_DATA_DIRS", home + "/system-data");
    qputenv("XDG_CONFIG_DIRS", home + "/system-config");
    QDir().mkpath(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) +
                  QStringLiteral("/applications"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    const QList<QByteArray> pieces = fuzz::Pieces(fuzz::Bytes(data, size), 3);
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    const QString applications =
        QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/applications");
    QDir().mkpath(config);
    WriteFile(config + QStringLiteral("/mimeapps.list"), pieces[0]);
    WriteFile(applications + QStringLiteral("/tool.desktop"), pieces[1]);
    const QString query = QString::fromUtf8(pieces[2]);

    const QString entry = platform::DefaultApplicationEntry(query);
    if (!entry.isEmpty() && !entry.startsWith(applications + u'/')) std::abort();
    platform::DesktopIconName(query);
    // The entry's lines as Exec lines: the file is always handed over.
    const QString file = QStringLiteral("/tmp/a b.txt");
    for (const QByteArray& line : pieces[1].split('\n')) {
        const QStringList arguments = platform::ExecArguments(QString::fromUtf8(line), file);
        if (!arguments.isEmpty() && !arguments.join(u'\n').contains(file)) std::abort();
    }
    return 0;
}
