#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

#include "platform/process_list.h"
#include "platform/spawn.h"
#include "platform/x11_window_scan.h"
#include "platform/x11_windows.h"
#include "tests/common/display_windows.h"
#include "tests/common/test_environment.h"

namespace portlex {
namespace {

using platform::WindowId;

// Destroys the window, as any client may; returns once the server has done it.
void DestroyWindow(WindowId window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    xcb_destroy_window(connection, window);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// One look at the display lists the top-level windows as StackedTopLevelWindows does (under
// twm: the program's window inside its frame) with their children, and names the process of
// a window that carries no _NET_WM_PID from the X server's answer. The captions of windows
// read together tell a destroyed window.
TEST(X11WindowScanTest, LooksAtEveryWindowAndNamesItsProcess) {
    if (test::SharedXvfb() == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    test::ForEachWindowManager(dir, [&](bool withWindowManager) {
        const QString caption = QStringLiteral("scan probe %1").arg(withWindowManager);
        const pid_t message = platform::SpawnProgram(
            QStringLiteral("xmessage"), {QStringLiteral("-title"), caption, QStringLiteral("x")});
        ASSERT_NE(message, 0);
        const WindowId window = test::WaitForWindow(caption);
        ASSERT_NE(window, 0u);
        EXPECT_EQ(test::InFrame(window), withWindowManager);
        EXPECT_EQ(platform::WindowProcessId(window), 0);

        const std::vector<platform::ScannedWindow> scanned = platform::ScanWindows();
        std::vector<WindowId> ids;
        for (const platform::ScannedWindow& top : scanned) ids.push_back(top.id);
        EXPECT_EQ(ids, platform::StackedTopLevelWindows());
        const auto probe = std::find_if(scanned.begin(), scanned.end(),
                                        [window](const auto& top) { return top.id == window; });
        ASSERT_NE(probe, scanned.end());
        EXPECT_EQ(probe->caption, caption);
        EXPECT_EQ(probe->clientProcess, message);
        EXPECT_EQ(probe->namedProcess, 0);
        ASSERT_FALSE(probe->children.empty());  // the toolkit's widgets
        EXPECT_EQ(probe->children.front().clientProcess, message);
        EXPECT_EQ(platform::WindowCaptions({window}), std::vector<std::optional<QString>>{caption});

        DestroyWindow(window);
        EXPECT_EQ(platform::WindowCaptions({window}),
                  std::vector<std::optional<QString>>{std::nullopt});
        platform::EndProcess(message);
        EXPECT_TRUE(platform::WaitForProcessEnd(message, 10000));
    });
}

}  // namespace
}  // namespace portlex
