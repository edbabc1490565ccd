#include <unistd.h>

#include <QApplication>
#include <QFile>

#include "updater/updater_program.h"

// The updater with a pause in the middle of an install: before each job entry after the
// first it writes the entry's index into "paused" beside itself and waits there until it is
// killed. Only the tests install it, in place of the real one.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString marker = QApplication::applicationDirPath() + QStringLiteral("/paused");
    return portlex::updater::RunUpdater(QApplication::arguments().mid(1), [marker](int index) {
        if (index == 0) return;
        QFile file(marker);
        if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::number(index));
        file.close();
        for (;;) ::pause();
    });
}
