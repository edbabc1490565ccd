#include "updater/updater_program.h"

#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include "update/upgrade_log.h"
#include "updater/shell_main_form.h"
#include "updater/updater_map.h"
#include "updater/upgrade_window.h"

namespace portlex::updater {
namespace {

void PauseBeforeEntry(int index) {
    const QByteArray marker = qgetenv(kPauseInstallVariable);
    if (marker.isEmpty() || index == 0) return;
    QFile file(QFile::decodeName(marker));
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::number(index));
    file.close();
    for (;;) ::pause();
}

}  // namespace

int RunUpdater(const QStringList& arguments) {
    const UpdaterMap map;
    UpgradeWindow window;
    UpdaterSetup setup;
    setup.programFolder = QApplication::applicationDirPath() + u'/';
    setup.beforeInstallEntry = PauseBeforeEntry;
    TShellMainForm form(window, std::move(setup));
    window.onStop = [&form] { form.btnStopClick(); };
    window.onClose = [&form] { form.RequestStop(); };
    window.show();
    QTimer::singleShot(0, &window, [&] {
        if (form.StartUpgrade(arguments) == RunEnd::EndProgram) QApplication::quit();
    });
    return QApplication::exec();
}

}  // namespace portlex::updater
