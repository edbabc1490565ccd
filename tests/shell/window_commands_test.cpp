/*
 * Tests for window commands: the option menu's cache clearing, the quit question, GuardEvent's
 * reporting of thrown errors, and the About box. FakeMessageBoxUi answers each box with a preset
 * outcome and records the caption, text, icon and buttons.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "foundation/version_info.h"
#include "shell/window/about_box.h"
#include "shell/window/event_guard.h"
#include "shell/window/option_menu.h"
#include "tests/common/fake_browser.h"
#include "tests/common/fake_message_box_ui.h"

namespace portlex {
namespace {

using platform::DialogButton;
using platform::DialogIcon;
using Outcome = platform::MessageDialogOutcome;

// kCloseBox closes the box without a button; its Ok button only fills the field, and the checks
// below look at the kind first.
const Outcome kYes{Outcome::Kind::Button, DialogButton::Yes};
const Outcome kNo{Outcome::Kind::Button, DialogButton::No};
const Outcome kCloseBox{Outcome::Kind::CloseBox, DialogButton::Ok};

// Cache clearing runs only on a Yes answer, which then shows a second, informational box; No and
// closing the box show just the question.
TEST(OptionMenuTest, ClearCacheAsksFirst) {
    EXPECT_EQ(OptionMenuItemTexts().last(), QStringLiteral("清理缓存"));
    for (const Outcome& answer : {kYes, kNo, kCloseBox}) {
        test::FakeMessageBoxUi boxes;
        test::FakeBrowserHost browsers;
        boxes.Answer(answer);
        ClearCacheCommand(browsers);
        ASSERT_FALSE(boxes.shown.empty());
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("确定要清理缓存吗"));
        EXPECT_EQ(boxes.shown[0].icon, DialogIcon::Question);
        EXPECT_EQ(boxes.shown[0].buttons, (std::vector{DialogButton::Yes, DialogButton::No}));
        // Only a Yes button counts as agreement; closing the box does not.
        const bool yes = answer.kind == Outcome::Kind::Button && answer.button == DialogButton::Yes;
        EXPECT_EQ(browsers.cacheClears, yes ? 1 : 0);
        ASSERT_EQ(boxes.shown.size(), yes ? 2u : 1u);
        if (yes) {
            EXPECT_EQ(boxes.shown[1].text, QStringLiteral("已通知操作系统清理缓存！"));
            EXPECT_EQ(boxes.shown[1].icon, DialogIcon::Information);
        }
    }
}

// ConfirmQuit returns true only for the Yes button and shows exactly one question box.
TEST(OptionMenuTest, QuitQuestion) {
    for (const Outcome& answer : {kYes, kNo, kCloseBox}) {
        test::FakeMessageBoxUi boxes;
        boxes.Answer(answer);
        EXPECT_EQ(ConfirmQuit(),
                  answer.kind == Outcome::Kind::Button && answer.button == DialogButton::Yes);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].caption, QStringLiteral("提示"));
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("确定要退出程序吗?"));
        EXPECT_EQ(boxes.shown[0].icon, DialogIcon::Question);
    }
}

TEST(EventGuardTest, ErrorsReachTheMessageBox) {
    test::FakeMessageBoxUi boxes;
    // GuardEvent returns true when the callable finishes and false when it throws; the call that
    // does not throw shows no box, hence three boxes from four calls.
    EXPECT_TRUE(GuardEvent([] {}));
    EXPECT_FALSE(GuardEvent([] { throw Error(QStringLiteral("下载文件失败：a.zip")); }));
    EXPECT_FALSE(GuardEvent([] { throw std::runtime_error("连接服务器失败"); }));
    // A thrown value that is not an exception still shows a box, with text that is not empty.
    EXPECT_FALSE(GuardEvent([] { throw 42; }));
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("下载文件失败：a.zip"));
    EXPECT_EQ(boxes.shown[0].icon, DialogIcon::Error);
    EXPECT_EQ(boxes.shown[0].buttons, std::vector{DialogButton::Ok});
    EXPECT_EQ(boxes.shown[1].text, QStringLiteral("连接服务器失败"));
    EXPECT_FALSE(boxes.shown[2].text.isEmpty());
}

TEST(AboutBoxTest, VersionText) {
    // With no record the text is empty; an empty version shows V1, and any other version is shown
    // as given.
    EXPECT_EQ(AboutVersionText(std::nullopt), QString()) << "no record keeps the default caption";
    EXPECT_EQ(AboutVersionText(QString()),
              QStringLiteral(
                  "软件名称：Lumara(Quorin)\r\n软件版本：V1\r\n操作系统：Windows  XP/Win7/Win8"));
    EXPECT_EQ(
        AboutVersionText(QStringLiteral("2.3.0.7")),
        QStringLiteral(
            "软件名称：Lumara(Quorin)\r\n软件版本：2.3.0.7\r\n操作系统：Windows  XP/Win7/Win8"));
}

// ShowAboutBox is modal and answers true only when the close button ends it, not when the window
// is closed another way.
TEST(AboutBoxTest, ClosingWithTheButtonAnswersTrue) {
    struct Case {
        bool withButton;
    } cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        QString shownText;
        // Queued before ShowAboutBox, the timer fires inside the box's own event loop, where it
        // can read and close the active modal box.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<TAboutForm*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shownText = box->lblVerInfo->text();
            EXPECT_EQ(box->windowTitle(), QStringLiteral("关于"));
            EXPECT_EQ(box->closeButton->text(), QStringLiteral("关闭"));
            if (c.withButton)
                box->closeButton->click();
            else
                box->close();
        });
        EXPECT_EQ(ShowAboutBox(), c.withButton);
        // The test program carries the build's version record, product version included.
        EXPECT_EQ(shownText, QStringLiteral("软件名称：Lumara(Quorin)\r\n软件版本：") +
                                 QStringLiteral(PORTLEX_VERSION) +
                                 QStringLiteral("\r\n操作系统：Windows  XP/Win7/Win8"));
    }
}

}  // namespace
}  // namespace portlex
