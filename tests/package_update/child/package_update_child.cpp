// Runs one package update in a process of its own, as the user it was started as, so that a
// test can run the whole road as another user. Argument: the parameter text. Prints the result
// text; exits 0 when it is empty, 1 otherwise.
#include <QApplication>
#include <QStringList>

#include <cstdio>

#include "shell/package_update/quorin_shell.h"
#include "tests/common/fake_message_box_ui.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fputs("usage: package_update_child PARAMETERS\n", stderr);
        return 2;
    }
    portlex::test::FakeMessageBoxUi ui;
    QString result = QStringLiteral("x");
    portlex::TQuorinShell().RunUpgrade(args[1], result);
    std::fputs(result.toUtf8().constData(), stdout);
    return result.isEmpty() ? 0 : 1;
}
