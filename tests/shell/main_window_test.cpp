/*
 * Tests TEmWeb_Form, the main window, built over FakeBrowserHost in a temporary program folder. It
 * covers what construction logs and publishes in globals, the start routine run on showing and
 * rerun after failure, the upgrade hand-over, the transfer component, the keys and clicks that
 * reveal hidden controls, and clearing the browser cache. Make hands the browser host to the
 * window and keeps a raw pointer that is valid only while that window lives. Log checks read the
 * daily log after the window is destroyed, so lines written at destruction are included.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "foundation/data_transfer_form.h"
#include "foundation/sys_vars.h"
#include "foundation/version_info.h"
#include "shell/window/main_window.h"
#include "tests/common/fake_browser.h"
#include "tests/common/fake_message_box_ui.h"

namespace portlex {
namespace {

QStringList Args(std::initializer_list<const char*> items) {
    QStringList list;
    for (const char* item : items) list << QString::fromUtf8(item);
    return list;
}

// A main window over fake browsers, in a temporary program folder.
class MainWindowTest : public ::testing::Test {
  protected:
    std::unique_ptr<TEmWeb_Form> Make(const QStringList& arguments, MainWindowSetup setup = {}) {
        auto host = std::make_unique<test::FakeBrowserHost>();
        host_ = host.get();
        setup.programFolder = folder_.path() + u'/';
        setup.browsers = std::move(host);
        return std::make_unique<TEmWeb_Form>(LaunchArgs(arguments), std::move(setup));
    }
    QString LogPath() const {
        return folder_.path() + QStringLiteral("/log/tavrel_im") +
               QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
    }
    // The log's texts without their time stamps.
    QStringList LogTexts() const {
        QFile file(LogPath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList texts;
        // Every line starts with hh:mm:ss:zzz and a tab, 13 characters that mid(13) removes.
        const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\\t"));
        for (const QString& line :
             QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
            texts << line.mid(13);
        }
        return texts;
    }
    // Runs events posted by Present, which the start routine tests need before they count runs.
    static void RunPosted() { QCoreApplication::processEvents(); }

    QTemporaryDir folder_;
    test::FakeBrowserHost* host_ = nullptr;
    test::FakeMessageBoxUi boxes_;
};

// Only debug=1 turns on verbose logging, which adds the load, hidden-mode and exit lines. localbpl
// sets local packages. Action and login links make the start invisible, except that hide with a
// login link does not. Every case sets AppDir and DocCacheDir from the program folder and shows
// the server-check text.
TEST_F(MainWindowTest, CreationLogsSwitchesAndPublishesFolders) {
    struct Case {
        QStringList arguments;
        QStringList logTexts;
        bool verbose, localPackages, invisible;
    } cases[] = {
        {{}, {QStringLiteral("加载portlex")}, false, false, false},
        {Args({"debug=1", "portlex://login/?eA=="}),
         {QStringLiteral("加载portlex"), QStringLiteral("加载portlex应用程序！"),
          QStringLiteral("通过协议启用portlex，应用程序隐藏模式！"),
          QStringLiteral("退出IM应用程序！")},
         true,
         false,
         true},
        {Args({"localbpl", "portlex://action/?eA=="}),
         {QStringLiteral("加载portlex")},
         false,
         true,
         true},
        {Args({"hide", "portlex://login/?eA=="}),
         {QStringLiteral("加载portlex")},
         false,
         false,
         false},
    };
    for (const Case& c : cases) {
        QFile::remove(LogPath());
        // Cleared so each case proves that construction sets it again.
        AppDir.clear();
        auto form = Make(c.arguments);
        EXPECT_EQ(form->state().DailyLogPath, LogPath());
        EXPECT_EQ(form->state().VerboseLog, c.verbose);
        EXPECT_EQ(form->state().UseLocalPackages, c.localPackages);
        EXPECT_EQ(form->isInvisible(), c.invisible);
        EXPECT_EQ(form->pnlMessage()->text(), QStringLiteral("正在检查服务器状态..."));
        EXPECT_EQ(AppDir, folder_.path() + u'/');
        EXPECT_EQ(DocCacheDir, folder_.path() + QStringLiteral("/DocCache/"));
        // Destroying the window writes its last lines before the log is read.
        form.reset();
        EXPECT_EQ(LogTexts(), c.logTexts) << c.arguments.join(u' ').toStdString();
    }
}

TEST_F(MainWindowTest, DailyLogFileName) {
    EXPECT_EQ(DailyLogPathFor(QStringLiteral("/opt/portlex/"), QDate(2026, 12, 11)),
              QStringLiteral("/opt/portlex/log/tavrel_im20261211.log"));
}

TEST_F(MainWindowTest, UnwritableLogFolderRaisesNothing) {
    // "log" is a file here, so the folder can be neither made nor written.
    QFile blocker(folder_.path() + QStringLiteral("/log"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Writing a line through Log while the folder is blocked must leave no file and show no box.
    auto form = Make(Args({"debug"}));
    form->Log(QStringLiteral("x"));
    form.reset();
    EXPECT_FALSE(QFile::exists(LogPath()));
    EXPECT_TRUE(boxes_.shown.empty());
}

// The window creates two browsers by name, and only rnvweb registers a command scheme.
TEST_F(MainWindowTest, BrowsersAndTheirCommandScheme) {
    auto form = Make({});
    test::FakeBrowser* rnvweb = host_->Named(QStringLiteral("rnvweb"));
    test::FakeBrowser* web2 = host_->Named(QStringLiteral("web2"));
    ASSERT_TRUE(rnvweb && web2);
    EXPECT_EQ(&form->rnvweb(), rnvweb);
    EXPECT_EQ(&form->web2(), web2);
    EXPECT_EQ(rnvweb->options.commandSchemes, QStringList{QStringLiteral("quorinapp")});
    EXPECT_TRUE(web2->options.commandSchemes.isEmpty());
}

// The routine runs once, after the posted events of the first show, and marks StartRoutineDone.
// MainWindowHandle is set to the window id then and again on every later show, without a second
// run.
TEST_F(MainWindowTest, StartRoutineRunsOnceAtTheFirstShow) {
    int runs = 0;
    MainWindowSetup setup;
    setup.startRoutine = [&](TEmWeb_Form&) { ++runs; };
    auto form = Make({}, std::move(setup));
    MainWindowHandle = 0;
    form->Present();
    RunPosted();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(form->state().StartRoutineDone);
    EXPECT_EQ(MainWindowHandle, static_cast<platform::WindowId>(form->winId()));
    EXPECT_NE(MainWindowHandle, 0u);

    form->hide();
    MainWindowHandle = 0;
    form->show();
    RunPosted();
    EXPECT_EQ(runs, 1);
    EXPECT_NE(MainWindowHandle, 0u) << "every show publishes the window";
}

// With an action link, Present leaves the window hidden but still runs the routine.
TEST_F(MainWindowTest, InvisibleStartRunsTheStartRoutineOffScreen) {
    int runs = 0;
    MainWindowSetup setup;
    setup.startRoutine = [&](TEmWeb_Form&) { ++runs; };
    auto form = Make(Args({"portlex://action/?eA=="}), std::move(setup));
    form->Present();
    RunPosted();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(runs, 1);
}

// A throwing routine shows its message in an error box and leaves StartRoutineDone false, so the
// next show runs it again and then marks it done.
TEST_F(MainWindowTest, FailedStartRoutineIsShownAndRunsAgainAtTheNextShow) {
    int runs = 0;
    MainWindowSetup setup;
    setup.startRoutine = [&](TEmWeb_Form&) {
        if (++runs == 1) throw std::runtime_error("服务器没有响应");
    };
    auto form = Make({}, std::move(setup));
    form->Present();
    RunPosted();
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, QStringLiteral("服务器没有响应"));
    EXPECT_EQ(boxes_.shown[0].icon, platform::DialogIcon::Error);
    EXPECT_FALSE(form->state().StartRoutineDone);

    form->hide();
    form->show();
    RunPosted();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(form->state().StartRoutineDone);
}

TEST_F(MainWindowTest, StartRoutineIsNotEnteredTwice) {
    int runs = 0;
    TEmWeb_Form* self = nullptr;
    MainWindowSetup setup;
    // A show while the routine runs (it lets the event loop run) must not start it again.
    setup.startRoutine = [&](TEmWeb_Form&) {
        ++runs;
        self->FormShow();
    };
    auto form = Make({}, std::move(setup));
    self = form.get();
    // FormShow runs the routine before it returns, since runs is read without processing posted
    // events; the nested FormShow adds no second run.
    form->FormShow();
    EXPECT_EQ(runs, 1);
}

// With the Upgrade switch, replaceProgram runs once. If it returns true, the window ends at
// creation with no transfer component and no start routine; if it returns false, the start carries
// on normally and each of them runs once.
TEST_F(MainWindowTest, UpgradeStartThatHandsOverEndsAtCreation) {
    for (const bool handedOver : {true, false}) {
        int replacements = 0, transfers = 0, runs = 0;
        MainWindowSetup setup;
        setup.replaceProgram = [&](TEmWeb_Form&) {
            ++replacements;
            return handedOver;
        };
        setup.createTransferComponent = [&](TEmWeb_Form&) { ++transfers; };
        setup.startRoutine = [&](TEmWeb_Form&) { ++runs; };
        auto form = Make(Args({"x", "Upgrade"}), std::move(setup));
        form->Present();
        RunPosted();
        EXPECT_EQ(replacements, 1);
        EXPECT_EQ(form->EndedAtCreation(), handedOver);
        EXPECT_EQ(transfers, handedOver ? 0 : 1);
        EXPECT_EQ(runs, handedOver ? 0 : 1);
    }
}

// Construction sets the global DataTransferForm to a foreground child of the window, and
// destruction resets it to null.
TEST_F(MainWindowTest, CreatesTheOneTransferComponent) {
    auto form = Make({});
    ASSERT_NE(DataTransferForm, nullptr);
    EXPECT_EQ(DataTransferForm->parent(), form.get());
    EXPECT_FALSE(DataTransferForm->IsBackground());
    form.reset();
    EXPECT_EQ(DataTransferForm, nullptr);
}

// Ctrl+Shift+Alt+F10 moves the status panel so it is no longer the last child of its parent,
// uncovering the controls beneath; without Alt nothing changes. F5 refreshes only rnvweb.
TEST_F(MainWindowTest, KeysRevealControlsAndRefreshTheLoginBrowser) {
    auto form = Make({});
    QWidget* client = form->pnlMessage()->parentWidget();
    auto onTop = [&] { return client->children().last() == form->pnlMessage(); };
    auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(form.get(), &event);
    };
    ASSERT_TRUE(onTop());
    press(Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(onTop()) << "without Alt nothing happens";
    press(Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(onTop());

    press(Qt::Key_F5, Qt::NoModifier);
    EXPECT_EQ(host_->Named(QStringLiteral("rnvweb"))->refreshes, 1);
    EXPECT_EQ(host_->Named(QStringLiteral("web2"))->refreshes, 0);
}

TEST_F(MainWindowTest, StatusPanelDoubleClickRevealsControls) {
    auto form = Make({});
    QLabel* panel = form->pnlMessage();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &click);
    // A double-click makes the panel its parent's first child, below all its siblings.
    EXPECT_EQ(panel->parentWidget()->children().first(), panel);
}

TEST_F(MainWindowTest, OptionMenuClearsTheBrowsersCache) {
    auto form = Make({});
    // The first box is answered Yes; the cache is then cleared once, and two boxes are shown in
    // all.
    boxes_.Answer({platform::MessageDialogOutcome::Kind::Button, platform::DialogButton::Yes});
    form->pmiClearIECacheClick();
    EXPECT_EQ(host_->cacheClears, 1);
    EXPECT_EQ(boxes_.shown.size(), 2u);
}

}  // namespace
}  // namespace portlex
