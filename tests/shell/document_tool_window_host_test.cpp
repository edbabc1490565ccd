/*
 * Checks WindowDocumentToolHost over a main window. The program folder, arguments and window
 * handle come from the window and its setup, and the self-upgrade check goes to the given
 * callback. Showing progress puts the window and its progress label on screen, and hiding progress
 * takes both away again.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>

#include "shell/document_tool/document_tool_window_host.h"
#include "shell/window/main_window.h"
#include "tests/common/fake_browser.h"

namespace portlex {
namespace {

TEST(DocumentToolWindowHostTest, ProgressPutsTheInvisibleWindowOnScreenAndTakesItAway) {
    QTemporaryDir folder;
    MainWindowSetup setup;
    setup.programFolder = folder.path() + u'/';
    setup.browsers = std::make_unique<test::FakeBrowserHost>();
    const QStringList arguments{QStringLiteral("portlex://action/?eA==")};
    TEmWeb_Form window{LaunchArgs(arguments), std::move(setup)};
    QStringList checks;
    WindowDocumentToolHost host(window, [&](const QString& parameter) {
        checks << parameter;
        return true;
    });

    EXPECT_EQ(host.ProgramFolder(), folder.path() + u'/');
    EXPECT_EQ(host.ProcessArguments(), arguments);
    EXPECT_TRUE(host.CheckSelfUpgrade(QStringLiteral("p")));
    EXPECT_EQ(checks, QStringList{QStringLiteral("p")});
    EXPECT_EQ(host.WindowHandle(), quint64(window.winId()));

    // The action argument makes the window start invisible; showing progress puts it on screen,
    // and each new caption replaces the label text.
    host.ShowProgress(QStringLiteral("正在下载，请稍后..."));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.pnlgress()->isVisible());
    EXPECT_EQ(window.pnlgress()->text(), QStringLiteral("正在下载，请稍后..."));
    host.ShowProgress(QStringLiteral("解压完毕。。。"));
    EXPECT_EQ(window.pnlgress()->text(), QStringLiteral("解压完毕。。。"));
    host.HideProgress();
    EXPECT_FALSE(window.pnlgress()->isVisible());
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace portlex
