#include <QApplication>

#include "shell/startup/program_start.h"
#include "shell/window/event_guard.h"

// Exported by name from the program file.
extern "C" __attribute__((visibility("default"))) void CallQuorin() {
    portlex::ShowCallQuorinMessage();
}

int main(int argc, char* argv[]) {
    // The hidden browsers share their graphics contexts with the application's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    portlex::PortlexApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("portlex"));
    QApplication::setApplicationDisplayName(QStringLiteral("portlex"));
    return portlex::RunPortlex(QApplication::arguments().mid(1));
}
