#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/process_list.h"
#include "platform/spawn.h"
#include "platform/x11_window_scan.h"
#include "platform/x11_windows.h"
#include "tests/common/display_windows.h"
#include "tests/common/generated_locale.h"
#include "tests/common/test_environment.h"
#include "tests/common/xcb_client.h"

namespace portlex {
namespace {

using platform::WindowId;

// Another client on the display, with windows and root properties of its own.
class DisplayClient {
  public:
    DisplayClient() : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~DisplayClient() { xcb_disconnect(connection_); }

    bool ok() const { return xcb_connection_has_error(connection_) == 0; }
    WindowId root() const { return root_; }

    // `type`: of the caption in WM_NAME.
    WindowId MappedWindow(const QByteArray& caption, const char* type = "STRING") {
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                            platform::AddGlobalAtom(type), 8, caption.size(), caption.constData());
        xcb_map_window(connection_, window);
        Sync();
        return window;
    }
    void Destroy(WindowId window) {
        xcb_destroy_window(connection_, window);
        Sync();
    }
    void SetWindows(WindowId window, const char* property, const std::vector<WindowId>& value) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window,
                            platform::AddGlobalAtom(property), XCB_ATOM_WINDOW, 32,
                            static_cast<uint32_t>(value.size()), value.data());
        Sync();
    }
    // The type of the window's property; empty when it has none.
    QByteArray PropertyType(WindowId window, const char* property) {
        auto* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, platform::AddGlobalAtom(property),
                             XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
            nullptr);
        const xcb_atom_t type = reply != nullptr ? reply->type : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return platform::GlobalAtomName(type);
    }

  private:
    void Sync() { test::WaitForServer(connection_); }

    xcb_connection_t* connection_;
    xcb_window_t root_;
};

// One look at the display lists a program's window (under a window manager: the window inside
// its frame) with its children, and names the process of a window that carries no _NET_WM_PID
// from the X server's answer. The captions of windows read together tell a destroyed window.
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
        const auto probe = std::find_if(scanned.begin(), scanned.end(),
                                        [window](const auto& top) { return top.id == window; });
        ASSERT_NE(probe, scanned.end());
        EXPECT_EQ(probe->caption, caption);
        EXPECT_EQ(probe->clientProcess, message);
        EXPECT_EQ(probe->namedProcess, 0);
        ASSERT_FALSE(probe->children.empty());  // the toolkit's widgets
        EXPECT_EQ(probe->children.front().clientProcess, message);
        EXPECT_EQ(platform::WindowCaptions({window}), std::vector<std::optional<QString>>{caption});

        DisplayClient client;
        ASSERT_TRUE(client.ok());
        client.Destroy(window);
        EXPECT_EQ(platform::WindowCaptions({window}),
                  std::vector<std::optional<QString>>{std::nullopt});
        platform::EndProcess(message);
        EXPECT_TRUE(platform::WaitForProcessEnd(message, 10000));
    });
}

// A title written only into WM_NAME, in each type programs write there: COMPOUND_TEXT (what X
// toolkit programs write for a name outside Latin-1: xterm and xmessage in a UTF-8 locale),
// UTF8_STRING and STRING (Latin-1). One look, the captions read together and one caption read
// alone all give it, with and without a window manager, and also when this program runs in a
// locale libX11 does not list.
TEST(X11WindowScanTest, ReadsWmNameOfEveryTextType) {
    if (test::SharedXvfb() == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    int caseNumber = 0;
    const bool made = test::InThisAndGeneratedLocales({QStringLiteral("szl_PL.UTF-8")}, [&] {
        test::ForEachWindowManager(dir, [&](bool) {
            DisplayClient client;
            ASSERT_TRUE(client.ok());
            const struct {
                const char* program;  // nullptr: a window of this test's client
                const char* type;
                QString caption;
            } cases[] = {
                {"xterm", "COMPOUND_TEXT",
                 QStringLiteral("季度报告%1.txt - xterm").arg(++caseNumber)},
                {"xmessage", "COMPOUND_TEXT",
                 QStringLiteral("季度报告%1.txt - xmessage").arg(caseNumber)},
                {nullptr, "UTF8_STRING", QStringLiteral("季度报告%1.txt - utf8").arg(caseNumber)},
                {nullptr, "STRING", QStringLiteral("Café %1.txt - latin").arg(caseNumber)},
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.caption.toStdString());
                pid_t program = 0;
                WindowId window = 0;
                if (c.program != nullptr) {
                    const QString name = QString::fromLatin1(c.program);
                    const QStringList options =
                        name == QStringLiteral("xterm")
                            ? QStringList{QStringLiteral("-T"), c.caption, QStringLiteral("-e"),
                                          QStringLiteral("sleep"), QStringLiteral("600")}
                            : QStringList{QStringLiteral("-title"), c.caption, QStringLiteral("x")};
                    // They take the title's characters from the locale.
                    program = platform::SpawnProgram(
                        QStringLiteral("env"),
                        QStringList{QStringLiteral("-u"), QStringLiteral("LOCPATH"),
                                    QStringLiteral("LC_ALL=C.UTF-8"), name} +
                            options);
                    ASSERT_NE(program, 0);
                    window = test::WaitForWindow(c.caption);
                } else {
                    const WindowId made = client.MappedWindow(std::strcmp(c.type, "STRING") == 0
                                                                  ? c.caption.toLatin1()
                                                                  : c.caption.toUtf8(),
                                                              c.type);
                    window = test::WaitForWindow(c.caption);
                    EXPECT_EQ(window, made);
                }
                ASSERT_NE(window, 0u);
                EXPECT_EQ(client.PropertyType(window, "WM_NAME"), c.type);
                EXPECT_EQ(client.PropertyType(window, "_NET_WM_NAME"), QByteArray());

                const std::vector<platform::ScannedWindow> scanned = platform::ScanWindows();
                EXPECT_NE(std::find_if(scanned.begin(), scanned.end(),
                                       [&](const auto& top) {
                                           return top.id == window && top.caption == c.caption;
                                       }),
                          scanned.end());
                EXPECT_EQ(platform::WindowCaptions({window}),
                          std::vector<std::optional<QString>>{c.caption});
                EXPECT_EQ(platform::WindowCaption(window), c.caption);
                if (program != 0) {
                    platform::EndProcess(program);
                    EXPECT_TRUE(platform::WaitForProcessEnd(program, 10000));
                } else {
                    client.Destroy(window);
                }
            }
        });
    });
    if (!made) GTEST_SKIP() << "localedef cannot make the locale";
}

std::vector<WindowId> ScannedIds() {
    std::vector<WindowId> ids;
    for (const platform::ScannedWindow& window : platform::ScanWindows()) ids.push_back(window.id);
    return ids;
}

// True when the server stacks the window that holds `upper` above the one that holds `lower`.
bool StackedAbove(WindowId upper, WindowId lower) {
    const std::vector<WindowId> order = test::RootChildrenTopmostFirst();
    const auto at = [&order](WindowId window) {
        return std::find(order.begin(), order.end(), test::HolderOnRoot(window));
    };
    const auto upperAt = at(upper);
    return upperAt != order.end() && upperAt < at(lower);
}

// The top-level windows come topmost first as the server stacks them, whichever window was
// mapped last and whatever order a window manager keeps in its own lists (some keep their
// "stacking" list in the order the windows were mapped): after a window is activated, and
// after another client (a pager) raises its frame, which some window managers let be and others
// undo.
TEST(X11WindowScanTest, TopmostFirstAsTheServerStacksThem) {
    if (test::SharedXvfb() == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    test::ForEachWindowManager(dir, [&](bool) {
        pid_t programs[2] = {};
        WindowId windows[2] = {};
        for (int i = 0; i < 2; ++i) {
            const QString caption = QStringLiteral("stacked %1").arg(i);
            programs[i] = platform::SpawnProgram(QStringLiteral("xmessage"),
                                                 {QStringLiteral("-title"), caption, caption});
            ASSERT_NE(programs[i], 0);
            windows[i] = test::WaitForWindow(caption, programs[i]);
            ASSERT_NE(windows[i], 0u);
        }
        for (const bool activate : {true, false}) {
            for (const int raised : {0, 1, 0}) {
                SCOPED_TRACE(testing::Message()
                             << (activate ? "activated " : "frame raised ") << raised);
                const WindowId upper = windows[raised];
                const WindowId lower = windows[1 - raised];
                if (activate) {
                    platform::SetForegroundWindow(upper);
                    ASSERT_TRUE(test::WaitForDisplay([&] { return StackedAbove(upper, lower); }));
                } else {
                    test::RaiseWindow(upper);
                }
                // Compared with the server's stacking before and after the look, unless a
                // window manager restacked meanwhile.
                const bool before = StackedAbove(upper, lower);
                const std::vector<WindowId> scanned = ScannedIds();
                if (StackedAbove(upper, lower) != before) continue;
                const auto upperAt = std::find(scanned.begin(), scanned.end(), upper);
                const auto lowerAt = std::find(scanned.begin(), scanned.end(), lower);
                ASSERT_NE(upperAt, scanned.end());
                ASSERT_NE(lowerAt, scanned.end());
                EXPECT_EQ(upperAt < lowerAt, before);
            }
        }
        for (const pid_t program : programs) {
            platform::EndProcess(program);
            EXPECT_TRUE(platform::WaitForProcessEnd(program, 10000));
        }
    });
}

// A window manager's lists stay on the root after it ends, or may be put there by any client:
// they are believed only while the window _NET_SUPPORTING_WM_CHECK names exists and names
// itself. Otherwise every window the server holds is looked at, also one the list never named.
TEST(X11WindowScanTest, ClientListsAreBelievedOnlyWhileTheirWindowManagerRuns) {
    if (test::SharedXvfb() == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    enum class Check { Gone, NamesNothing, NamesAnother, NamesItself };
    const struct {
        const char* name;
        Check check;
    } cases[] = {
        {"check window destroyed", Check::Gone},
        {"check window without a check of its own", Check::NamesNothing},
        {"check window that names another", Check::NamesAnother},
        {"check window of a running window manager", Check::NamesItself},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayClient client;
        ASSERT_TRUE(client.ok());
        const WindowId listed = client.MappedWindow("listed");
        const WindowId check = client.MappedWindow("check");
        switch (c.check) {
            case Check::Gone:
                client.SetWindows(check, "_NET_SUPPORTING_WM_CHECK", {check});
                client.Destroy(check);
                break;
            case Check::NamesNothing:
                break;
            case Check::NamesAnother:
                client.SetWindows(check, "_NET_SUPPORTING_WM_CHECK", {listed});
                break;
            case Check::NamesItself:
                client.SetWindows(check, "_NET_SUPPORTING_WM_CHECK", {check});
                break;
        }
        client.SetWindows(client.root(), "_NET_SUPPORTING_WM_CHECK", {check});
        client.SetWindows(client.root(), "_NET_CLIENT_LIST_STACKING", {listed});
        const WindowId unlisted = client.MappedWindow("unlisted");

        const std::vector<WindowId> scanned = ScannedIds();
        const bool believed = c.check == Check::NamesItself;
        EXPECT_NE(std::find(scanned.begin(), scanned.end(), listed), scanned.end());
        EXPECT_EQ(std::find(scanned.begin(), scanned.end(), unlisted) != scanned.end(), !believed);
        if (believed) {
            EXPECT_EQ(scanned, std::vector<WindowId>{listed});
        }
        for (const WindowId window : {listed, check, unlisted}) {
            if (c.check != Check::Gone || window != check) client.Destroy(window);
        }
    }
}

}  // namespace
}  // namespace portlex
