/*
 * Starts the Qt application and runs the updater with the arguments that follow the program name.
 */
#include <QApplication>

#include "updater/updater_program.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    return portlex::updater::RunUpdater(QApplication::arguments().mid(1));
}
