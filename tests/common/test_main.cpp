#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>

#include "tests/common/test_environment.h"

// Every test program runs with a temporary home and, unless told otherwise, Qt's offscreen
// platform, so tests never touch the real home or need a display.
int main(int argc, char** argv) {
    const QByteArray home = portlex::test::TestHome().toUtf8();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CACHE_HOME", home + "/cache");
    qputenv("XDG_RUNTIME_DIR", home + "/runtime");
    QDir().mkpath(QString::fromUtf8(home + "/runtime"));
    QFile::setPermissions(QString::fromUtf8(home + "/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
    // Qt WebEngine, for the tests that load pages: no sandbox (tests may run as root), no
    // graphics card, no traffic of its own.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                "--no-sandbox --disable-gpu --disable-background-networking "
                "--disable-component-update");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("portlex"));
    ::testing::InitGoogleMock(&argc, argv);
    // Shared-memory names are machine-wide: keep this run's blocks apart from any other.
    portlex::test::WriteSettings({QStringLiteral("diagnostics/ipc_name_prefix=test%1_")
                                      .arg(QCoreApplication::applicationPid())});
    return RUN_ALL_TESTS();
}
