#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "business/catalogue/rights_org_classes.h"
#include "business/watch/msg_thread.h"
#include "foundation/file_helpers.h"
#include "foundation/sys_vars.h"
#include "platform/notification_hub.h"
#include "platform/process_list.h"
#include "platform/spawn.h"
#include "platform/x11_windows.h"
#include "tests/business/fake_window_system.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"

namespace portlex {
namespace {

constexpr WindowId kNotify = 900;
constexpr pid_t kEditor = 31000;
constexpr pid_t kViewer = 31001;

// Records posted notifications from any thread and lets a test wait for one.
class PostedNotifications : public platform::NotificationHub {
  public:
    PostedNotifications() { platform::InstallNotificationHub(this); }
    ~PostedNotifications() override { platform::InstallNotificationHub(nullptr); }
    void Send(const platform::WindowNotification& n) override { Post(n); }
    void Post(const platform::WindowNotification& n) override {
        {
            std::lock_guard lock(mutex_);
            posted_.push_back(n);
        }
        arrived_.notify_all();
    }
    std::vector<platform::WindowNotification> Posted() {
        std::lock_guard lock(mutex_);
        return posted_;
    }
    // True once `count` notifications of that message have arrived.
    bool WaitFor(int message, std::chrono::seconds limit, size_t count = 1) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] {
            return size_t(std::count_if(posted_.begin(), posted_.end(), [message](const auto& n) {
                       return n.message == message;
                   })) >= count;
        });
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<platform::WindowNotification> posted_;
};

class WatchThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        thread_.Wait = [this](int ms) {
            EXPECT_EQ(ms, 500);
            ++waits_;
        };
    }

    QString File(const QString& name) {
        const QString path = dir_.filePath(name);
        if (!QFile::exists(path)) test::WriteAll(path, "content");
        return path;
    }
    void Register(const QString& path, pid_t process = 0) {
        ASSERT_TRUE(thread_.AddWatchFile(0, nullptr, QString(), process, kNotify, path));
    }
    std::vector<platform::WindowNotification> Closed() {
        std::vector<platform::WindowNotification> closed;
        for (const auto& n : hub_.Posted())
            if (n.message == kFileClosedMessage) closed.push_back(n);
        return closed;
    }

    QTemporaryDir dir_;
    test::FakeWindowSystem windows_;
    PostedNotifications hub_;
    TMsgThread thread_{true, &windows_};
    int waits_ = 0;
};

TEST_F(WatchThreadTest, ClosedWindowIsReportedOnceAndHandedOverOnlyWhenClosed) {
    windows_.Add(10, QStringLiteral("Other - Notes"), kViewer);
    windows_.Add(11, QStringLiteral("report.txt - Editor"), kEditor);  // topmost
    Register(File(QStringLiteral("report.txt")));
    EXPECT_EQ(waits_, 0);

    thread_.PollWatches();
    EXPECT_TRUE(Closed().empty());
    EXPECT_EQ(thread_.TakeWatchInfo(11), nullptr);  // still watched: stays with the thread
    EXPECT_EQ(thread_.WatchCount(), 1);

    windows_.Remove(11);
    thread_.PollWatches();
    thread_.PollWatches();
    ASSERT_EQ(Closed().size(), 1u);
    EXPECT_EQ(Closed()[0], (platform::WindowNotification{kNotify, kFileClosedMessage, 11, 0}));

    std::unique_ptr<TWatchInfo> entry = thread_.TakeWatchInfo(11);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->Closed);
    EXPECT_FALSE(entry->Changed);
    EXPECT_EQ(entry->Name, QStringLiteral("report"));
    EXPECT_EQ(thread_.TakeWatchInfo(11), nullptr);
    EXPECT_EQ(thread_.WatchCount(), 0);
}

TEST_F(WatchThreadTest, WindowThatStopsShowingTheFile) {
    struct Case {
        const char* name;
        bool touchFile;
        int pollsWithoutMessage;
    };
    for (const Case& c :
         {Case{"file time changed", true, 0}, Case{"six failed rechecks", false, 5}}) {
        SCOPED_TRACE(c.name);
        const WindowId window = c.touchFile ? 20 : 21;
        const QString path = File(QStringLiteral("plan%1.dwg").arg(window));
        windows_.Add(window, QStringLiteral("plan%1.dwg - Drafter").arg(window), kEditor);
        Register(path);
        windows_.SetCaption(window, QStringLiteral("Drafter"));
        if (c.touchFile) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                         QFileDevice::FileModificationTime));
        }
        const size_t before = Closed().size();
        for (int i = 0; i < c.pollsWithoutMessage; ++i) thread_.PollWatches();
        EXPECT_EQ(Closed().size(), before);
        thread_.PollWatches();
        ASSERT_EQ(Closed().size(), before + 1);
        std::unique_ptr<TWatchInfo> entry = thread_.TakeWatchInfo(window);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->Changed, c.touchFile);
        EXPECT_EQ(entry->RecheckFailures, c.touchFile ? 1 : 6);
    }
}

TEST_F(WatchThreadTest, RecheckFollowsTheFileToAnotherWindowOfTheSameProgram) {
    windows_.Add(30, QStringLiteral("brief.doc - Writer"), kEditor);
    Register(File(QStringLiteral("brief.doc")));
    windows_.Add(31, QStringLiteral("brief.doc - Viewer"), kViewer);  // another program
    windows_.Add(32, QStringLiteral("brief.doc [read-only] - Writer"), kEditor);
    windows_.SetCaption(30, QStringLiteral("Writer"));
    thread_.PollWatches();
    EXPECT_TRUE(Closed().empty());
    windows_.Remove(32);
    thread_.PollWatches();
    ASSERT_EQ(Closed().size(), 1u);
    EXPECT_EQ(Closed()[0].wParam, 32);
}

TEST_F(WatchThreadTest, NamesInsideEachOtherTakeDifferentWindows) {
    windows_.Add(40, QStringLiteral("a.txt - Editor"), kEditor);
    windows_.Add(41, QStringLiteral("ab.txt - Editor"), kEditor);
    Register(File(QStringLiteral("ab.txt")));
    Register(File(QStringLiteral("a.txt")));
    windows_.Remove(40);
    windows_.Remove(41);
    thread_.PollWatches();
    std::vector<qint64> closed;
    for (const auto& n : Closed()) closed.push_back(n.wParam);
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, (std::vector<qint64>{40, 41}));
    EXPECT_EQ(thread_.TakeWatchInfo(41)->Name, QStringLiteral("ab"));
    EXPECT_EQ(thread_.TakeWatchInfo(40)->Name, QStringLiteral("a"));
}

// X gives the id of a destroyed window to a later window, here the next document's, before the
// poll has seen the first one go. The next document still takes its window, and each watch is
// handed over when it closes, whichever closes first.
TEST_F(WatchThreadTest, WindowIdTakenOverByTheNextDocument) {
    windows_.Add(90, QStringLiteral("first.txt - Viewer"), kViewer);
    Register(File(QStringLiteral("first.txt")));
    windows_.Remove(90);
    windows_.Add(90, QStringLiteral("second.txt - Viewer"), kEditor);
    const QString second = File(QStringLiteral("second.txt"));
    Register(second);
    EXPECT_EQ(waits_, 0);
    ASSERT_TRUE(thread_.ActivateWatchedFile(second));
    EXPECT_EQ(windows_.Raised(), std::vector<WindowId>{90});
    thread_.PollWatches();
    EXPECT_TRUE(Closed().empty());

    // The second document is saved and its window shows something else.
    {
        QFile file(second);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
    }
    windows_.SetCaption(90, QStringLiteral("Viewer"));
    thread_.PollWatches();
    ASSERT_EQ(Closed().size(), 1u);
    std::unique_ptr<TWatchInfo> entry = thread_.TakeWatchInfo(90);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Name, QStringLiteral("second"));
    EXPECT_TRUE(entry->Changed);

    // The first one's window has not shown its file since: closed after six failed rechecks.
    for (int i = 0; i < 3; ++i) thread_.PollWatches();
    EXPECT_EQ(thread_.TakeWatchInfo(90), nullptr);
    thread_.PollWatches();
    ASSERT_EQ(Closed().size(), 2u);
    entry = thread_.TakeWatchInfo(90);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Name, QStringLiteral("first"));
    EXPECT_FALSE(entry->Changed);
    EXPECT_EQ(thread_.WatchCount(), 0);
}

TEST_F(WatchThreadTest, SearchSkipsOwnOtherProgramsAndFindsChildCaptions) {
    windows_.SetProgram(kEditor, QStringLiteral("/opt/editor/bin/editor"));
    windows_.SetProgram(kViewer, QStringLiteral("/opt/viewer/bin/viewer"));
    windows_.Add(50, QStringLiteral("Workbench"), kEditor);
    windows_.Add(51, QStringLiteral("Panel"), kEditor, 50);
    windows_.Add(52, QStringLiteral("deep.txt"), kEditor, 51);
    windows_.Add(53, QStringLiteral("deep.txt - Viewer"), kViewer);
    windows_.Add(54, QStringLiteral("deep.txt - ours"), ::getpid());

    EXPECT_EQ(thread_.FindDocumentWindow(QStringLiteral("DEEP"), 0, QString()), 53u);
    EXPECT_EQ(thread_.FindDocumentWindow(QStringLiteral("deep"), kEditor, QString()), 52u);
    EXPECT_EQ(thread_.FindDocumentWindow(QStringLiteral("deep"), 0,
                                         QStringLiteral("/opt/editor/bin/editor")),
              52u);
    Register(File(QStringLiteral("deep.txt")), kEditor);
    EXPECT_EQ(thread_.FindDocumentWindow(QStringLiteral("deep"), kEditor, QString()), 0u);
}

// The registration follows the ways programs start on Linux: the opener may exec the viewer
// (its program changes), a launcher's child may own the window, and some windows carry no
// process id. A window of an unrelated program, on top of the others, is passed over while
// the opener's program can be read; once it cannot (the opener has ended), any program counts.
TEST_F(WatchThreadTest, RegistrationTakesAWindowOfTheOpenerOrOfWhatItStarted) {
    constexpr pid_t kOpener = 32000;
    constexpr pid_t kChild = 32001;
    constexpr pid_t kGrandchild = 32002;
    constexpr pid_t kRunningViewer = 32003;
    const QString shell = QStringLiteral("/usr/bin/dash");
    const QString viewer = QStringLiteral("/opt/viewer/bin/viewer");
    windows_.SetProgram(kViewer, QStringLiteral("/opt/other/bin/other"));
    windows_.SetProgram(kRunningViewer, viewer);
    windows_.SetParent(kChild, kOpener);
    windows_.SetParent(kGrandchild, kChild);
    windows_.SetParent(kOpener, ::getpid());

    struct Case {
        const char* name;
        pid_t owner;  // of the document window that shows after the first try; -1: none
        QString openerProgramAtStart;
        QString openerProgramThen;
        int takenWindow;  // 1: the document window, 2: the unrelated one, 0: none
        int waits;
    };
    const Case cases[] = {
        {"opener execs the viewer", kOpener, shell, viewer, 1, 1},
        {"the viewer hands the file to its running copy", kRunningViewer, shell, viewer, 1, 1},
        {"launcher's child", kChild, shell, shell, 1, 1},
        {"launcher's grandchild", kGrandchild, shell, shell, 1, 1},
        {"window without a process id", 0, shell, shell, 1, 1},
        {"only an unrelated program shows the name", -1, shell, shell, 0, 59},
        {"opener has ended", -1, QString(), QString(), 2, 0},
    };
    WindowId window = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("doc%1").arg(window);
        const WindowId own = window++;
        const WindowId unrelated = window++;
        windows_.Add(unrelated, name + QStringLiteral(".txt - Other"), kViewer);
        windows_.SetProgram(kOpener, c.openerProgramAtStart);
        waits_ = 0;
        thread_.Wait = [&](int) {
            if (++waits_ != 1) return;
            windows_.SetProgram(kOpener, c.openerProgramThen);
            if (c.owner < 0) return;
            windows_.Add(own, name + QStringLiteral(".txt - Viewer"), c.owner);
            windows_.Remove(unrelated);  // back on top
            windows_.Add(unrelated, name + QStringLiteral(".txt - Other"), kViewer);
        };
        const QString path = File(name + QStringLiteral(".txt"));
        Register(path, kOpener);
        EXPECT_EQ(waits_, c.waits);
        ASSERT_TRUE(thread_.ActivateWatchedFile(path));
        const WindowId expected = c.takenWindow == 1 ? own : c.takenWindow == 2 ? unrelated : 0;
        EXPECT_EQ(windows_.Raised().back(), expected);
    }
}

TEST_F(WatchThreadTest, WindowNeverFoundIsDroppedWithoutMessage) {
    windows_.Add(60, QStringLiteral("Untitled - Editor"), kEditor);
    Register(File(QStringLiteral("lost.txt")));
    EXPECT_EQ(waits_, 59);  // 60 searches, 500 ms apart
    for (int i = 0; i < 5; ++i) thread_.PollWatches();
    EXPECT_EQ(thread_.WatchCount(), 1);
    thread_.PollWatches();
    EXPECT_EQ(thread_.WatchCount(), 0);
    EXPECT_TRUE(Closed().empty());
}

TEST_F(WatchThreadTest, ActivateMatchesPathIgnoringCaseAndSkipsClosedEntries) {
    windows_.Add(70, QStringLiteral("memo.txt - Editor"), kEditor);
    const QString path = File(QStringLiteral("memo.txt"));
    Register(path);
    EXPECT_TRUE(thread_.ActivateWatchedFile(path.toUpper()));
    EXPECT_EQ(windows_.Raised(), std::vector<WindowId>{70});
    EXPECT_FALSE(thread_.ActivateWatchedFile(path + QStringLiteral(".bak")));
    windows_.Remove(70);
    thread_.PollWatches();
    EXPECT_FALSE(thread_.ActivateWatchedFile(path));
}

TEST(MsgThreadQueueTest, RemindersFollowTheServerClockAndQueueIdsRestart) {
    auto now = std::chrono::steady_clock::time_point{};
    test::FakeWindowSystem windows;
    PostedNotifications hub;
    TMsgThread thread(true, &windows);
    // Not the thread's clock: a copy with a steady time the test moves.
    ServerClock clock([&now] { return now; });
    ServerTime = 46000.5;  // 2025-12-09 12:00:00
    EXPECT_EQ(DateTimeValueText(clock.Now()), QStringLiteral("2025-12-09 12:00:00"));
    now += std::chrono::hours(2);
    EXPECT_EQ(DateTimeValueText(clock.Now()), QStringLiteral("2025-12-09 14:00:00"));
    ServerTime = 46001.25;  // a new login starts the count again
    EXPECT_EQ(DateTimeValueText(clock.Now()), QStringLiteral("2025-12-10 06:00:00"));

    MainWindowHandle = 77;
    ServerTime = 46000.5;
    auto memo = [](const char* name, const char* start) {
        auto reminder = std::make_unique<TRNVMemo>();
        reminder->MemoName = QString::fromUtf8(name);
        reminder->StaTime = QString::fromUtf8(start);
        reminder->Note = QStringLiteral("note of ") + QString::fromUtf8(name);
        return reminder;
    };
    thread.AddReminder(memo("later", "2099-01-01 00:00:00"));
    thread.AddReminder(memo("due", "2025-12-09 11:59:59"));
    thread.AddReminder(memo("due too", "2025-12-01 08:00:00"));
    thread.CheckReminders();  // one per check
    thread.CheckReminders();
    thread.CheckReminders();
    const auto posted = hub.Posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0], (platform::WindowNotification{77, kReminderMessage, 1, 0}));
    EXPECT_EQ(posted[1].wParam, 2);
    const std::optional<TMsgInfo> first = thread.TakeQueuedMessage(1);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->Text.endsWith(QStringLiteral("\r\ndue\r\nnote of due")))
        << first->Text.toStdString();

    EXPECT_EQ(thread.QueueMessage(QStringLiteral("x"), 0), 3);
    thread.TakeQueuedMessage(2);
    thread.TakeQueuedMessage(3);
    EXPECT_EQ(thread.QueueMessage(QStringLiteral("y"), 0), 1);
    ServerTime = 0;
}

// The thread itself: a window that closes is reported within a pass or two, and the thread
// ends cleanly while entries are still watched.
TEST_F(WatchThreadTest, RunningThreadReportsAClosedWindow) {
    windows_.Add(80, QStringLiteral("live.txt - Editor"), kEditor);
    windows_.Add(81, QStringLiteral("kept.txt - Editor"), kEditor);
    Register(File(QStringLiteral("live.txt")));
    Register(File(QStringLiteral("kept.txt")));
    thread_.Start();
    windows_.Remove(80);
    ASSERT_TRUE(hub_.WaitFor(kFileClosedMessage, std::chrono::seconds(20)));
    EXPECT_NE(thread_.TakeWatchInfo(80), nullptr);
    EXPECT_TRUE(thread_.ActivateWatchedFile(dir_.filePath(QStringLiteral("kept.txt"))));
}

// Runs a program with this process's environment (DISPLAY names the private X server). Not
// QProcess: its child shares this process's memory until it execs, which upsets the thread
// checker's record of the locks this thread holds.
pid_t Spawn(const QString& program, const QStringList& arguments) {
    return platform::SpawnProgram(program, arguments);
}

// Asks a window to close, as its close button does.
void CloseWindow(WindowId window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = platform::AddGlobalAtom("WM_PROTOCOLS");
    event.data.data32[0] = platform::AddGlobalAtom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

WindowId WindowCaptioned(const QString& caption) {
    for (WindowId window : platform::StackedTopLevelWindows()) {
        if (platform::WindowCaption(window) == caption) return window;
    }
    return 0;
}

// A real window of another program on a private X server.
TEST(WatchThreadOnDisplayTest, FindsAndFollowsAnotherProgramsWindow) {
    const test::XvfbServer* xvfb = test::SharedXvfb();
    if (xvfb == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quarterly.txt"));
    test::WriteAll(path, "figures");
    const pid_t viewer = Spawn(QStringLiteral("xmessage"),
                               {QStringLiteral("-title"), QStringLiteral("quarterly.txt - Viewer"),
                                QStringLiteral("figures")});
    ASSERT_NE(viewer, 0);

    PostedNotifications hub;
    TMsgThread thread(true);
    thread.Wait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms / 5)); };
    ASSERT_TRUE(thread.AddWatchFile(0, nullptr, QString(), 0, kNotify, path));
    ASSERT_TRUE(thread.ActivateWatchedFile(path));
    thread.PollWatches();
    EXPECT_TRUE(hub.Posted().empty());

    platform::EndProcess(viewer);
    ASSERT_TRUE(platform::WaitForProcessEnd(viewer, 10000));
    std::unique_ptr<TWatchInfo> entry;
    for (int i = 0; i < 100 && entry == nullptr; ++i) {
        thread.PollWatches();
        entry = thread.TakeWatchInfo(hub.Posted().empty() ? 0 : WindowId(hub.Posted()[0].wParam));
        if (entry == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->DocumentWindow, 0u);
    EXPECT_FALSE(entry->Changed);
}

// Asks a viewer started with --close-on to close its window on its own.
void RequestClose(const QString& pipe) {
    const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << "the viewer has not opened " << pipe.toStdString();
    EXPECT_EQ(::write(fd, "close\n", 6), 6);
    ::close(fd);
}

// Documents opened the usual Linux ways, each followed by the running thread until its window
// closes: through a launcher script that execs the viewer, one that runs it as a child, one
// that starts it in the background and ends, and a viewer whose window carries no process id.
// Some windows are closed by the user once all are open; others close on their own right
// after their registration, while the next documents open (the next viewer's window often
// gets the closed one's id). Some viewers save the file first.
TEST(WatchThreadOnDisplayTest, ReportsDocumentsOpenedThroughLaunchersAndWithoutProcessIds) {
    const test::XvfbServer* xvfb = test::SharedXvfb();
    if (xvfb == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    // Each launcher waits until the registration has looked once, so the first look meets
    // the launcher itself.
    const std::map<QString, QByteArray> launchers = {
        {QStringLiteral("exec"), "#!/bin/sh\nread go < \"$1\"\nshift\nexec \"$@\"\n"},
        {QStringLiteral("child"), "#!/bin/sh\nread go < \"$1\"\nshift\n\"$@\"\nexit $?\n"},
        {QStringLiteral("background"), "#!/bin/sh\nread go < \"$1\"\nshift\n\"$@\" &\n"},
    };
    for (const auto& [name, script] : launchers) {
        const QString path = dir.filePath(name);
        test::WriteAll(path, script);
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
    }
    struct Case {
        const char* launcher;  // nullptr: the viewer is started directly
        bool withPid;
        bool closedByUser;  // else the window closes on its own right after the registration
        bool saved;
    };
    const Case cases[] = {
        {"exec", true, true, false},      {"exec", true, false, true},
        {"child", true, true, true},      {"child", true, false, false},
        {"background", true, true, true}, {nullptr, false, true, false},
        {nullptr, false, false, true},
    };
    const size_t count = std::size(cases);
    auto document = [&dir](size_t i) { return dir.filePath(QStringLiteral("case%1.txt").arg(i)); };

    PostedNotifications hub;
    TMsgThread thread(true);
    // The launcher's gate while one is being registered. Only this thread opens it: the watch
    // thread waits too, when it reads a saved file's time again.
    const std::thread::id testThread = std::this_thread::get_id();
    QString gate;
    const auto keepPainting = thread.Wait;
    thread.Wait = [&](int ms) {
        if (std::this_thread::get_id() == testThread && !gate.isEmpty()) {
            QFile release(gate);
            EXPECT_TRUE(release.open(QIODevice::WriteOnly));
            release.write("go\n");
            gate.clear();
        }
        keepPainting(ms);
    };
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start();
    thread.Start();

    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        const QString path = document(i);
        test::WriteAll(path, "text");
        QStringList viewer = {QStringLiteral(DOCUMENT_VIEWER), path};
        if (!c.withPid) viewer << QStringLiteral("--no-pid");
        const QString closePipe = dir.filePath(QStringLiteral("close%1").arg(i));
        if (!c.closedByUser) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(closePipe).constData(), 0600), 0);
            viewer << QStringLiteral("--close-on") << closePipe;
        }
        if (c.saved) viewer << QStringLiteral("--save");
        pid_t opener = 0;
        if (c.launcher != nullptr) {
            gate = dir.filePath(QStringLiteral("gate%1").arg(i));
            ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
            opener =
                Spawn(dir.filePath(QString::fromLatin1(c.launcher)), QStringList{gate} + viewer);
        } else {
            opener = Spawn(viewer.takeFirst(), viewer);
        }
        ASSERT_NE(opener, 0);
        const int ticksBefore = ticks;
        ASSERT_TRUE(thread.AddWatchFile(0, nullptr, QString(), opener, kNotify, path));
        EXPECT_TRUE(gate.isEmpty());
        // The registration waited at least once for a launcher, with the event loop running.
        if (c.launcher != nullptr) {
            EXPECT_GT(ticks, ticksBefore) << i;
        }
        if (!c.closedByUser) RequestClose(closePipe);
    }
    for (size_t i = 0; i < count; ++i) {
        if (!cases[i].closedByUser) continue;
        const WindowId window = WindowCaptioned(QFileInfo(document(i)).fileName() +
                                                QStringLiteral(" - Document Viewer"));
        ASSERT_NE(window, 0u) << i;
        CloseWindow(window);
    }

    // Generous: a window whose id a later window took is reported after six passes.
    EXPECT_TRUE(hub.WaitFor(kFileClosedMessage, std::chrono::seconds(60), count));
    std::map<QString, bool> changed;  // of each reported file
    for (const auto& n : hub.Posted()) {
        std::unique_ptr<TWatchInfo> entry = thread.TakeWatchInfo(WindowId(n.wParam));
        ASSERT_NE(entry, nullptr);
        EXPECT_NE(entry->DocumentWindow, 0u);
        EXPECT_TRUE(changed.emplace(entry->Path, entry->Changed).second) << "reported twice";
    }
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << (c.launcher ? c.launcher : "")
                                        << (c.withPid ? "" : "no pid")
                                        << (c.closedByUser ? ", closed by the user" : ", closes")
                                        << (c.saved ? ", saved" : ""));
        const auto reported = changed.find(document(i));
        if (reported == changed.end()) {
            ADD_FAILURE() << "not reported";
            continue;
        }
        EXPECT_EQ(reported->second, c.saved);
    }
}

}  // namespace
}  // namespace portlex
