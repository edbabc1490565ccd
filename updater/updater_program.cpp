/*
 * Builds the updater's window and run form, joins them through the window's callbacks and runs the
 * Qt event loop; the shared memory, window and form all live on this function's stack until the
 * loop ends.
 */
#include "updater/updater_program.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include "update/upgrade_log.h"
#include "updater/shell_main_form.h"
#include "updater/updater_map.h"
#include "updater/upgrade_window.h"

namespace portlex::updater {

int RunUpdater(const QStringList& arguments, std::function<void(int index)> beforeInstallEntry) {
    const UpdaterMap map;
    UpgradeWindow window;
    UpdaterSetup setup;
    setup.programFolder = QApplication::applicationDirPath() + u'/';
    setup.beforeInstallEntry = std::move(beforeInstallEntry);
    TShellMainForm form(window, std::move(setup));
    window.onStop = [&form] { form.btnStopClick(); };
    window.onClose = [&form] { form.RequestStop(); };
    window.show();
    // The run starts from the event loop only after the window is shown; a run that leaves the
    // window open keeps exec going until the user closes it.
    QTimer::singleShot(0, &window, [&] {
        if (form.StartUpgrade(arguments) == RunEnd::EndProgram) QApplication::quit();
    });
    return QApplication::exec();
}

}  // namespace portlex::updater
