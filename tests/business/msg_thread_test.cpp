#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "business/catalogue/rights_org_classes.h"
#include "business/watch/msg_thread.h"
#include "foundation/file_helpers.h"
#include "foundation/sys_vars.h"
#include "platform/notification_hub.h"
#include "platform/process_list.h"
#include "platform/spawn.h"
#include "platform/trace.h"
#include "platform/x11_display.h"
#include "platform/x11_windows.h"
#include "tests/business/fake_window_system.h"
#include "tests/common/display_windows.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"
#include "tests/common/xcb_client.h"

namespace portlex {
namespace {

using test::CloseWindow;
using test::ForEachWindowManager;
using test::InFrame;
using test::RaiseWindow;
using test::WaitForWindow;
using test::WindowCaptioned;

constexpr WindowId kNotify = 900;
constexpr pid_t kEditor = 31000;
constexpr pid_t kViewer = 31001;

// Records posted notifications from any thread and lets a test wait for one. `deliver`: they
// also go on to this process's windows, from the event loop, as they do in the program.
class PostedNotifications : public platform::NotificationHub {
  public:
    explicit PostedNotifications(bool deliver = false) : deliver_(deliver) {
        platform::InstallNotificationHub(this);
    }
    ~PostedNotifications() override { platform::InstallNotificationHub(nullptr); }
    void Send(const platform::WindowNotification& n) override { Post(n); }
    void Post(const platform::WindowNotification& n) override {
        {
            std::lock_guard lock(mutex_);
            posted_.push_back(n);
        }
        arrived_.notify_all();
        if (deliver_) platform::LocalNotifications().Post(n);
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
    const bool deliver_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<platform::WindowNotification> posted_;
};

// The window each registration's search ended with (0: none), from the trace line that ends
// it, with the window's caption at that moment; and the windows the poll has rechecked.
class RegistrationResults {
  public:
    struct Result {
        WindowId window = 0;
        QString caption;
    };
    explicit RegistrationResults(
        std::function<QString(WindowId)> caption = &platform::WindowCaption)
        : caption_(std::move(caption)) {
        platform::SetTraceSink([this](const QString& line) { Record(line); });
    }
    ~RegistrationResults() { platform::SetTraceSink({}); }

    std::vector<Result> Ended() {
        std::lock_guard lock(mutex_);
        return results_;
    }
    std::vector<WindowId> Windows() {
        std::vector<WindowId> windows;
        for (const Result& result : Ended()) windows.push_back(result.window);
        return windows;
    }
    // The results once `count` searches have ended, or fewer when the limit has passed.
    std::vector<Result> WaitFor(size_t count, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        ended_.wait_for(lock, limit, [&] { return results_.size() >= count; });
        return results_;
    }

    // True once the poll has rechecked that window.
    bool WaitForRecheckOf(WindowId window, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return ended_.wait_for(lock, limit, [&] { return rechecked_.count(window) != 0; });
    }

  private:
    void Record(const QString& line) {
        static const QRegularExpression end(QStringLiteral("^tavrel-AddWatchFile-(\\d+)$"));
        static const QRegularExpression recheck(QStringLiteral("^tavrel-RefindWindow-pp-(\\d+)$"));
        if (const QRegularExpressionMatch rechecked = recheck.match(line); rechecked.hasMatch()) {
            {
                std::lock_guard lock(mutex_);
                rechecked_.insert(rechecked.captured(1).toUInt());
            }
            ended_.notify_all();
            return;
        }
        const QRegularExpressionMatch match = end.match(line);
        if (!match.hasMatch()) return;
        const WindowId window = match.captured(1).toUInt();
        const QString caption = window != 0 ? caption_(window) : QString();
        {
            std::lock_guard lock(mutex_);
            results_.push_back({window, caption});
        }
        ended_.notify_all();
    }

    std::function<QString(WindowId)> caption_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<Result> results_;
    std::set<WindowId> rechecked_;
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
    // Registers the file and runs the first try of its search.
    void Register(const QString& path, pid_t process = 0) {
        ASSERT_TRUE(thread_.AddWatchFile(0, nullptr, QString(), process, kNotify, path));
        thread_.SearchRegistrations();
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
    RegistrationResults results_{[this](WindowId window) { return windows_.Caption(window); }};
    TMsgThread thread_{true, &windows_};
    int waits_ = 0;
};

TEST_F(WatchThreadTest, ClosedWindowIsReportedOnceAndHandedOverOnlyWhenClosed) {
    windows_.Add(10, QStringLiteral("Other - Notes"), kViewer);
    windows_.Add(11, QStringLiteral("report.txt - Editor"), kEditor);  // topmost
    Register(File(QStringLiteral("report.txt")));
    EXPECT_EQ(results_.Windows(), std::vector<WindowId>{11});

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

// When the watched window closes or stops showing the file, the watch follows another window
// showing it of the same process, or of one the opener started (a viewer's splash window gives
// way to its main window), and reports only the close of the last; never a window of another
// program, also when the watched window has no process id.
TEST_F(WatchThreadTest, WatchFollowsAnotherWindowOfItsProcessOrOpenerOnly) {
    constexpr pid_t kOpener = 36000;
    constexpr pid_t kOpenersChild = 36001;
    windows_.SetParent(kOpenersChild, kOpener);
    enum Change { kCloses, kShowsOther };
    struct Case {
        const char* name;
        pid_t opener;      // of the registration
        pid_t firstOwner;  // of the window it takes
        QString firstCaption;
        pid_t secondOwner;  // of the window that then shows the name
        Change change;      // of the first window
        bool followed;
    };
    const Case cases[] = {
        {"splash, then the main window of the same process", kOpener, kOpener,
         QStringLiteral("Loading %1"), kOpener, kCloses, true},
        {"splash, then the main window of a process the opener started", kOpener, kOpener,
         QStringLiteral("Loading %1"), kOpenersChild, kCloses, true},
        {"the window shows another file, the same process shows this one elsewhere", 0, kEditor,
         QStringLiteral("%1 - Editor"), kEditor, kShowsOther, true},
        {"the window closes, another program shows the name", kOpener, kOpener,
         QStringLiteral("%1 - Viewer"), kViewer, kCloses, false},
        {"a window without a process id shows another file, another program shows the name", 0, 0,
         QStringLiteral("%1 - Viewer"), kViewer, kShowsOther, false},
    };
    WindowId window = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("plan%1.txt").arg(window);
        const WindowId first = window++;
        const WindowId second = window++;
        const QString path = File(name);
        windows_.Add(first, c.firstCaption.arg(name), c.firstOwner);
        const size_t closed = Closed().size();
        Register(path, c.opener);
        ASSERT_EQ(results_.Windows().back(), first);
        windows_.Add(second, name + QStringLiteral(" - Main"), c.secondOwner);
        if (c.change == kCloses)
            windows_.Remove(first);
        else
            windows_.SetCaption(first, QStringLiteral("other.txt - Viewer"));

        WindowId reported = first;
        if (c.followed) {
            for (int i = 0; i < 7; ++i) thread_.PollWatches();
            EXPECT_EQ(Closed().size(), closed);
            windows_.Remove(second);
            reported = second;
        }
        // A window that stays open is reported after six failed rechecks.
        for (int i = 0; i < (c.change == kShowsOther && !c.followed ? 6 : 1); ++i)
            thread_.PollWatches();
        ASSERT_EQ(Closed().size(), closed + 1);
        EXPECT_EQ(Closed().back().wParam, qint64(reported));
        const std::unique_ptr<TWatchInfo> entry = thread_.TakeWatchInfo(reported);
        EXPECT_EQ(entry != nullptr ? entry->Path : QString(), path);
        windows_.Remove(first);
        windows_.Remove(second);
    }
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
    EXPECT_EQ(results_.Windows(), (std::vector<WindowId>{90, 90}));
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
// (its program changes), a launcher's child may own the window, the viewer may hand the file
// to its running copy. A window that already showed the name when the registration began, one
// of an unrelated program and one without a process id may be another program's: such a
// window is taken only at the last of the 60 tries, when nothing better has shown; there a new
// window of any process (a viewer that left the opener's tree) comes before one that showed
// the name all along.
TEST_F(WatchThreadTest, RegistrationTakesAWindowOfTheOpenerOrOfWhatItStarted) {
    constexpr pid_t kOpener = 32000;
    constexpr pid_t kChild = 32001;
    constexpr pid_t kGrandchild = 32002;
    constexpr pid_t kRunningViewer = 32003;
    constexpr pid_t kViewerCopy = 32004;
    constexpr pid_t kDetachedViewer = 32005;
    constexpr pid_t kNone = -1;
    const QString shell = QStringLiteral("/usr/bin/dash");
    const QString viewer = QStringLiteral("/opt/viewer/bin/viewer");
    windows_.SetProgram(kViewer, QStringLiteral("/opt/other/bin/other"));
    windows_.SetProgram(kRunningViewer, viewer);
    windows_.SetProgram(kViewerCopy, viewer);
    windows_.SetProgram(kDetachedViewer, QStringLiteral("/opt/detached/bin/viewer"));
    windows_.SetParent(kChild, kOpener);
    windows_.SetParent(kGrandchild, kChild);
    windows_.SetParent(kOpener, ::getpid());

    enum Taken { kOwn, kShownBefore, kNothing };
    struct Case {
        const char* name;
        pid_t shownBefore;  // owner of the window that shows the name before the registration
        pid_t owner;        // of the document window that shows after the first try
        QString openerProgramAtStart;
        QString openerProgramThen;
        Taken taken;
        int tries;
    };
    const Case cases[] = {
        {"opener execs the viewer", kViewer, kOpener, shell, viewer, kOwn, 2},
        {"the viewer hands the file to its running copy", kViewer, kRunningViewer, shell, viewer,
         kOwn, 2},
        {"launcher's child", kViewer, kChild, shell, shell, kOwn, 2},
        {"launcher's grandchild", kViewer, kGrandchild, shell, shell, kOwn, 2},
        {"a message window without a process id was open", 0, kOpener, shell, viewer, kOwn, 2},
        {"another copy of the viewer was open", kViewerCopy, kOpener, shell, viewer, kOwn, 2},
        {"another copy of the viewer was open, the opener execs it", kViewerCopy, kNone, viewer,
         viewer, kShownBefore, 60},
        {"a window without a process id was open", 0, kNone, shell, shell, kShownBefore, 60},
        {"a new window without a process id", kViewer, 0, shell, shell, kOwn, 60},
        {"only an unrelated program shows the name", kViewer, kNone, shell, shell, kNothing, 60},
        {"opener has ended, a new window", kViewer, kViewer, QString(), QString(), kOwn, 2},
        {"opener has ended, nothing new", kViewer, kNone, QString(), QString(), kShownBefore, 60},
        {"a new window outside the opener's tree", kViewer, kDetachedViewer, shell, shell, kOwn,
         60},
        {"a new window outside the opener's tree, one without a process id was open", 0,
         kDetachedViewer, shell, shell, kOwn, 60},
    };
    WindowId window = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("doc%1").arg(window);
        const WindowId own = window++;
        const WindowId before = window++;
        const QString shownCaption = name + QStringLiteral(".txt - Other");
        windows_.Add(before, shownCaption, c.shownBefore);
        windows_.SetProgram(kOpener, c.openerProgramAtStart);
        const size_t ended = results_.Ended().size();
        Register(File(name + QStringLiteral(".txt")), kOpener);
        windows_.SetProgram(kOpener, c.openerProgramThen);
        if (c.owner != kNone) {
            windows_.Add(own, name + QStringLiteral(".txt - Viewer"), c.owner);
            windows_.Remove(before);  // back on top
            windows_.Add(before, shownCaption, c.shownBefore);
        }
        int tries = 1;
        for (; results_.Ended().size() == ended && tries < 100; ++tries)
            thread_.SearchRegistrations();
        EXPECT_EQ(tries, c.tries);
        ASSERT_EQ(results_.Ended().size(), ended + 1);
        const WindowId expected = c.taken == kOwn ? own : c.taken == kShownBefore ? before : 0;
        EXPECT_EQ(results_.Ended().back().window, expected);
        windows_.Remove(before);
        windows_.Remove(own);
    }
}

// Two viewers of one program show the same file name: the one the registration's opener
// started is its window, also when the other shows first or above it in the same try. The
// other may be the document of a second registration (same name in another folder) or a
// copy of the viewer started by someone else after the registration. Each close reports its
// own document.
TEST_F(WatchThreadTest, RegistrationTakesItsOpenersWindowBeforeAnotherViewersOfTheName) {
    constexpr pid_t kFirstOpener = 33000;
    constexpr pid_t kSecondOpener = 33001;
    constexpr pid_t kOtherCopy = 33002;
    const QString viewer = QStringLiteral("/opt/viewer/bin/viewer");
    for (pid_t process : {kFirstOpener, kSecondOpener, kOtherCopy}) {
        windows_.SetProgram(process, viewer);
        windows_.SetParent(process, ::getpid());
    }
    struct Case {
        const char* name;
        bool secondRegistered;  // else the other viewer is not watched
        bool sameTry;           // the other viewer shows above the opener's in the same try
    };
    const Case cases[] = {
        {"second registration of the name, its window shows first", true, false},
        {"second registration of the name, both show in one try", true, true},
        {"a copy started by someone else shows above, in the same try", false, true},
    };
    WindowId window = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("plan%1.txt").arg(window);
        const WindowId own = window++;
        const WindowId other = window++;
        QDir(dir_.path()).mkpath(QString::number(own));
        const QString path = File(name);
        const QString otherPath = File(QString::number(own) + QStringLiteral("/") + name);
        const pid_t otherProcess = c.secondRegistered ? kSecondOpener : kOtherCopy;
        const size_t closedBefore = Closed().size();
        Register(path, kFirstOpener);
        if (c.secondRegistered) Register(otherPath, kSecondOpener);
        const QString caption = name + QStringLiteral(" - Viewer");
        if (c.sameTry) windows_.Add(own, caption, kFirstOpener);
        windows_.Add(other, caption, otherProcess);
        thread_.SearchRegistrations();
        if (!c.sameTry) {
            windows_.Add(own, caption, kFirstOpener);
            thread_.SearchRegistrations();
        }
        EXPECT_FALSE(thread_.SearchRegistrations());

        windows_.Remove(other);
        thread_.PollWatches();
        if (c.secondRegistered) {
            ASSERT_EQ(Closed().size(), closedBefore + 1);
            const std::unique_ptr<TWatchInfo> entry = thread_.TakeWatchInfo(other);
            EXPECT_EQ(entry != nullptr ? entry->Path : QString(), otherPath);
        } else {
            EXPECT_EQ(Closed().size(), closedBefore);
        }
        windows_.Remove(own);
        thread_.PollWatches();
        const std::unique_ptr<TWatchInfo> entry = thread_.TakeWatchInfo(own);
        EXPECT_EQ(entry != nullptr ? entry->Path : QString(), path);
        EXPECT_EQ(thread_.WatchCount(), 0);
    }
}

// Two documents of one file name from different folders, where no window tells its process
// (no process id on the windows, the X server's numbers not believed): which window is whose
// goes by the order in which they appeared after the registrations, never by which is on top
// (the second viewer's window shows above the first's). Where both showed at the same look,
// or the first closed before it was taken, neither is taken, also once one of them has gone.
// Steps: A and B register (and look once), a and b show (above all), "-a" a closes, "." is
// one try of the searches, "*" the searches to their end, "p" a poll. Openers known and
// unknown.
TEST_F(WatchThreadTest, DocumentsOfOneNameWithoutProcessesPairInTheOrderTheirWindowsAppeared) {
    constexpr pid_t kOpeners[] = {36000, 36001};
    for (pid_t opener : kOpeners) {
        windows_.SetProgram(opener, QStringLiteral("/usr/bin/dash"));
        windows_.SetParent(opener, ::getpid());
    }
    struct Case {
        const char* name;
        const char* steps;
        bool paired;  // else neither takes a window
        bool pairedWithOpenersUnknown;
    };
    const Case cases[] = {
        {"b registered after a showed", "A a . B b . *", true, true},
        {"both registered, a shows first", "A B a . b . *", true, true},
        {"both registered, a shows first, the searches end later", "A B a . b * p", true, true},
        {"both show after the searches", "A B * a p b p", true, true},
        {"both show at one look", "A B a b . *", false, false},
        {"both show at one look after the searches", "A B * a b p", false, false},
        // With the opener unknown a takes the window at once.
        {"a closes before the searches end", "A B a . b . -a *", false, true},
    };
    WindowId window = 400;
    for (const bool openersKnown : {true, false}) {
        for (const Case& c : cases) {
            const bool paired = openersKnown ? c.paired : c.pairedWithOpenersUnknown;
            SCOPED_TRACE(testing::Message() << c.name << (openersKnown ? "" : ", openers unknown"));
            const QString name = QStringLiteral("report%1.txt").arg(window);
            const QString caption = name + QStringLiteral(" - Viewer");
            const WindowId windows[2] = {window, window + 1};
            window += 2;
            QString paths[2];
            for (int i = 0; i < 2; ++i) {
                const QString folder = QStringLiteral("%1-%2").arg(windows[0]).arg(i);
                QDir(dir_.path()).mkpath(folder);
                paths[i] = File(folder + QStringLiteral("/") + name);
            }
            const size_t closedBefore = Closed().size();
            for (const QString& step : QString::fromLatin1(c.steps).split(u' ')) {
                if (step == QStringLiteral("A") || step == QStringLiteral("B")) {
                    const int i = step == QStringLiteral("A") ? 0 : 1;
                    Register(paths[i], openersKnown ? kOpeners[i] : 0);
                } else if (step == QStringLiteral("a") || step == QStringLiteral("b")) {
                    windows_.Add(windows[step == QStringLiteral("a") ? 0 : 1], caption, 0);
                } else if (step == QStringLiteral(".")) {
                    thread_.SearchRegistrations();
                } else if (step == QStringLiteral("*")) {
                    while (thread_.SearchRegistrations()) {
                    }
                } else if (step == QStringLiteral("-a")) {
                    windows_.Remove(windows[0]);
                } else {
                    thread_.PollWatches();
                }
            }
            thread_.PollWatches();
            for (int i = 0; i < 2; ++i) {
                SCOPED_TRACE(testing::Message() << "closing window " << i);
                windows_.Remove(windows[i]);
                thread_.PollWatches();
                const std::unique_ptr<TWatchInfo> entry = thread_.TakeWatchInfo(windows[i]);
                EXPECT_EQ(entry != nullptr ? entry->Path : QString(),
                          paired ? paths[i] : QString());
            }
            EXPECT_EQ(Closed().size(), closedBefore + (paired ? 2 : 0));
            for (int i = 0; i < 6; ++i) thread_.PollWatches();
            EXPECT_EQ(thread_.WatchCount(), 0);
        }
    }
}

// Under a window manager whose frames hold the program's window deeper than the frame lookup
// goes, the top-level windows are the frames, without process ids. The process is read from
// the window whose caption matched: the opener's document window is taken at once, and a
// framed window of another program or of this one, above it, never.
TEST_F(WatchThreadTest, RegistrationReadsTheProcessOfTheWindowInsideAFrame) {
    constexpr pid_t kOpener = 34000;
    const QString viewer = QStringLiteral("/opt/viewer/bin/viewer");
    windows_.SetProgram(kOpener, viewer);
    windows_.SetParent(kOpener, ::getpid());
    windows_.SetProgram(kEditor, QStringLiteral("/opt/editor/bin/editor"));
    struct Case {
        const char* name;
        pid_t aboveOwner;
    };
    const Case cases[] = {
        {"another program's window", kEditor},
        {"this program's own window", ::getpid()},
    };
    WindowId window = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("sheet%1").arg(window);
        const WindowId ownFrame = window++;
        const WindowId own = window++;
        const WindowId aboveFrame = window++;
        const WindowId above = window++;
        windows_.Add(aboveFrame, QString(), 0);
        windows_.Add(above, name + QStringLiteral(".txt - Editor"), c.aboveOwner, aboveFrame);
        const size_t ended = results_.Ended().size();
        const size_t closed = Closed().size();
        const QString path = File(name + QStringLiteral(".txt"));
        Register(path, kOpener);
        windows_.Add(ownFrame, QString(), 0);
        windows_.Add(own, name + QStringLiteral(".txt - Viewer"), kOpener, ownFrame);
        windows_.Remove(aboveFrame);  // back on top
        windows_.Add(aboveFrame, QString(), 0);
        thread_.SearchRegistrations();
        ASSERT_EQ(results_.Ended().size(), ended + 1);
        EXPECT_EQ(results_.Ended().back().window, own);

        windows_.Remove(aboveFrame);
        windows_.Remove(above);
        thread_.PollWatches();
        EXPECT_EQ(Closed().size(), closed);
        windows_.Remove(ownFrame);
        windows_.Remove(own);
        thread_.PollWatches();
        ASSERT_EQ(Closed().size(), closed + 1);
        EXPECT_EQ(Closed().back().wParam, qint64(own));
        const std::unique_ptr<TWatchInfo> entry = thread_.TakeWatchInfo(own);
        EXPECT_EQ(entry != nullptr ? entry->Path : QString(), path);
    }
}

TEST_F(WatchThreadTest, WindowNeverFoundIsDroppedWithoutMessage) {
    windows_.Add(60, QStringLiteral("Untitled - Editor"), kEditor);
    Register(File(QStringLiteral("lost.txt")));
    for (int i = 0; i < 58; ++i) EXPECT_TRUE(thread_.SearchRegistrations());
    // A registration still searching is not polled.
    for (int i = 0; i < 6; ++i) thread_.PollWatches();
    EXPECT_TRUE(results_.Ended().empty());
    EXPECT_FALSE(thread_.SearchRegistrations());  // the 60th try ends it
    EXPECT_EQ(results_.Windows(), std::vector<WindowId>{0});
    for (int i = 0; i < 5; ++i) thread_.PollWatches();
    EXPECT_EQ(thread_.WatchCount(), 1);
    thread_.PollWatches();
    EXPECT_EQ(thread_.WatchCount(), 0);
    EXPECT_TRUE(Closed().empty());
}

// The document's window shows only after the registration's search has ended (a slow
// program): the poll's searches take it, whether the opener's or a new window of a viewer that
// left the opener's tree, not another program's window that showed the name all along.
TEST_F(WatchThreadTest, WindowShowingAfterTheSearchIsTakenByThePollNotAnotherPrograms) {
    constexpr pid_t kOpener = 35000;
    constexpr pid_t kDetachedViewer = 35001;
    windows_.SetProgram(kOpener, QStringLiteral("/opt/viewer/bin/viewer"));
    windows_.SetParent(kOpener, ::getpid());
    windows_.SetProgram(kDetachedViewer, QStringLiteral("/opt/detached/bin/viewer"));
    windows_.SetProgram(kEditor, QStringLiteral("/opt/editor/bin/editor"));
    struct Case {
        const char* name;
        pid_t owner;  // of the document's window
    };
    WindowId window = 600;
    for (const Case& c : {Case{"the opener's window", kOpener},
                          Case{"a window outside the opener's tree", kDetachedViewer}}) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("late%1.txt").arg(window);
        const WindowId other = window++;
        const WindowId own = window++;
        windows_.Add(other, name + QStringLiteral(" - Editor"), kEditor);
        const QString path = File(name);
        const size_t ended = results_.Ended().size();
        const size_t closed = Closed().size();
        Register(path, kOpener);
        while (thread_.SearchRegistrations()) {
        }
        ASSERT_EQ(results_.Ended().size(), ended + 1);
        EXPECT_EQ(results_.Ended().back().window, 0u);
        thread_.PollWatches();
        windows_.Add(own, name + QStringLiteral(" - Viewer"), c.owner);
        windows_.Remove(other);  // back on top
        windows_.Add(other, name + QStringLiteral(" - Editor"), kEditor);
        thread_.PollWatches();

        windows_.Remove(other);
        thread_.PollWatches();
        EXPECT_EQ(Closed().size(), closed);
        windows_.Remove(own);
        thread_.PollWatches();
        ASSERT_EQ(Closed().size(), closed + 1);
        EXPECT_EQ(Closed().back().wParam, qint64(own));
        const std::unique_ptr<TWatchInfo> entry = thread_.TakeWatchInfo(own);
        EXPECT_EQ(entry != nullptr ? entry->Path : QString(), path);
    }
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

// Windows whose looks at the display, once armed, wait in the watch thread until the test lets
// them go on; counts the looks.
class HeldDisplay : public test::FakeWindowSystem {
  public:
    std::vector<ScannedWindow> Scan() override {
        Hold();
        return FakeWindowSystem::Scan();
    }
    std::vector<std::optional<QString>> Captions(const std::vector<WindowId>& windows) override {
        Hold();
        return FakeWindowSystem::Captions(windows);
    }
    void Arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
        looks_ = 0;
    }
    // Waits until a look waits.
    bool WaitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return held_; });
    }
    void LetGo() {
        {
            std::lock_guard lock(mutex_);
            armed_ = false;
        }
        changed_.notify_all();
    }
    int Looks() {
        std::lock_guard lock(mutex_);
        return looks_;
    }

  private:
    void Hold() {
        std::unique_lock lock(mutex_);
        ++looks_;
        held_ = armed_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !armed_; });
        held_ = false;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
    int looks_ = 0;
};

// A try looks at the display once for all registrations and a poll reads the captions of all
// watched windows together; neither holds the watch list's lock meanwhile, so the GUI
// thread's calls go on while the X server answers.
TEST(WatchThreadLockTest, GuiCallsGoOnWhileTheWatchThreadLooksAtTheDisplay) {
    QTemporaryDir dir;
    HeldDisplay display;
    PostedNotifications hub;
    TMsgThread thread(true, &display);
    auto file = [&dir](const QString& name) {
        const QString path = dir.filePath(name);
        test::WriteAll(path, "text");
        return path;
    };
    display.Add(10, QStringLiteral("shown.txt - Editor"), kEditor);
    display.Add(11, QStringLiteral("other.txt - Editor"), kEditor);
    const QString shown = file(QStringLiteral("shown.txt"));
    ASSERT_TRUE(thread.AddWatchFile(0, nullptr, QString(), 0, kNotify, shown));
    ASSERT_TRUE(
        thread.AddWatchFile(0, nullptr, QString(), 0, kNotify, file(QStringLiteral("other.txt"))));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(thread.AddWatchFile(0, nullptr, QString(), 0, kNotify,
                                        file(QStringLiteral("absent%1.txt").arg(i))));

    for (const bool poll : {false, true}) {
        SCOPED_TRACE(poll ? "poll" : "registration try");
        display.Arm();
        std::thread pass([&] {
            if (poll)
                thread.PollWatches();
            else
                thread.SearchRegistrations();
        });
        ASSERT_TRUE(display.WaitUntilHeld());
        auto calls = std::async(std::launch::async, [&] {
            EXPECT_TRUE(thread.AddWatchFile(0, nullptr, QString(), 0, kNotify,
                                            file(QStringLiteral("late%1.txt").arg(poll))));
            EXPECT_EQ(thread.TakeWatchInfo(12345), nullptr);
            EXPECT_TRUE(thread.ActivateWatchedFile(shown));
            EXPECT_GE(thread.WatchCount(), 5);
        });
        const bool done = calls.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        display.LetGo();
        pass.join();
        calls.wait();
        EXPECT_TRUE(done) << "a call of the GUI thread waited for the look at the display";
        EXPECT_EQ(display.Looks(), 1);
    }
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

// Writes a line into a named pipe that a viewer or launcher reads (waits for the reader).
void Release(const QString& pipe) {
    QFile release(pipe);
    ASSERT_TRUE(release.open(QIODevice::WriteOnly)) << pipe.toStdString();
    release.write("go\n");
}

QString MakePipe(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
}

QString ViewerCaption(const QString& path) {
    return QFileInfo(path).fileName() + QStringLiteral(" - Document Viewer");
}

// A viewer of a new file at `path` that shows its window only once its gate is released.
struct GatedViewer {
    QString path;
    QString gate;
    pid_t pid = 0;
};

// `options`: more options of the viewer.
GatedViewer StartGatedViewer(const QTemporaryDir& dir, const QString& path, const QString& gateName,
                             const QStringList& options = {}) {
    GatedViewer viewer{path, MakePipe(dir, gateName)};
    test::WriteAll(path, "text");
    viewer.pid = Spawn(QStringLiteral(DOCUMENT_VIEWER),
                       QStringList{path, QStringLiteral("--open-on"), viewer.gate} + options);
    EXPECT_NE(viewer.pid, 0);
    return viewer;
}

// A real window of another program on a private X server.
TEST(WatchThreadOnDisplayTest, FindsAndFollowsAnotherProgramsWindow) {
    const test::XvfbServer* xvfb = test::SharedXvfb();
    if (xvfb == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quarterly.txt"));
    test::WriteAll(path, "figures");
    const QString caption = QStringLiteral("quarterly.txt - Viewer");
    const pid_t viewer = Spawn(QStringLiteral("xmessage"),
                               {QStringLiteral("-title"), caption, QStringLiteral("figures")});
    ASSERT_NE(viewer, 0);
    ASSERT_NE(WaitForWindow(caption), 0u);

    PostedNotifications hub;
    TMsgThread thread(true);
    ASSERT_TRUE(thread.AddWatchFile(0, nullptr, QString(), 0, kNotify, path));
    EXPECT_FALSE(thread.SearchRegistrations());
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

// Looks at the display as the X11 windows do, and tells when the watch thread has looked.
class WatchedDisplay : public X11WindowSystem {
  public:
    std::vector<ScannedWindow> Scan() override {
        {
            std::lock_guard lock(mutex_);
            if (std::this_thread::get_id() != tester_) ++threadLooks_;
        }
        looked_.notify_all();
        return X11WindowSystem::Scan();
    }
    int Looks() {
        std::lock_guard lock(mutex_);
        return threadLooks_;
    }
    // Waits until the watch thread has looked at the windows once more.
    void WaitForNextLook() {
        std::unique_lock lock(mutex_);
        const int seen = threadLooks_;
        looked_.wait_for(lock, std::chrono::seconds(20), [&] { return threadLooks_ > seen; });
    }

  private:
    const std::thread::id tester_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable looked_;
    int threadLooks_ = 0;
};

// Documents opened the usual Linux ways, each followed by the running thread until its window
// closes: through a launcher script that execs the viewer, one that runs it as a child, one
// that starts it in the background and ends, and a viewer whose window carries no process id.
// Some windows are closed by the user once all are open; others close on their own right
// after their registration found them, while the next documents open (the next viewer's window
// often gets the closed one's id). Some viewers save the file first.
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
    // The X server names the process of a window without a process id.
    const Case cases[] = {
        {"exec", true, true, false},      {"exec", true, false, true},
        {"child", true, true, true},      {"child", true, false, false},
        {"background", true, true, true}, {nullptr, false, true, false},
        {nullptr, false, false, true},
    };
    const size_t count = std::size(cases);
    auto document = [&dir](size_t i) { return dir.filePath(QStringLiteral("case%1.txt").arg(i)); };
    auto closePipe = [&dir](size_t i) { return dir.filePath(QStringLiteral("close%1").arg(i)); };

    PostedNotifications hub;
    RegistrationResults results;
    WatchedDisplay display;
    TMsgThread thread(false, &display);
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        const QString path = document(i);
        test::WriteAll(path, "text");
        QStringList viewer = {QStringLiteral(DOCUMENT_VIEWER), path};
        if (!c.withPid) viewer << QStringLiteral("--no-pid");
        if (!c.closedByUser)
            viewer << QStringLiteral("--close-on") << MakePipe(dir, closePipe(i).section(u'/', -1));
        if (c.saved) viewer << QStringLiteral("--save");
        QString gate;
        pid_t opener = 0;
        if (c.launcher != nullptr) {
            gate = MakePipe(dir, QStringLiteral("gate%1").arg(i));
            opener =
                Spawn(dir.filePath(QString::fromLatin1(c.launcher)), QStringList{gate} + viewer);
        } else {
            opener = Spawn(viewer.takeFirst(), viewer);
        }
        ASSERT_NE(opener, 0);
        ASSERT_TRUE(thread.AddWatchFile(0, nullptr, QString(), opener, kNotify, path));
        if (!gate.isEmpty()) {
            display.WaitForNextLook();
            Release(gate);
        }
        const std::vector<RegistrationResults::Result> ended =
            results.WaitFor(i + 1, std::chrono::seconds(40));
        ASSERT_EQ(ended.size(), i + 1);
        EXPECT_EQ(ended.back().caption, ViewerCaption(path)) << i;
        if (!c.closedByUser) RequestClose(closePipe(i));
    }
    for (size_t i = 0; i < count; ++i) {
        if (!cases[i].closedByUser) continue;
        const WindowId window = WindowCaptioned(ViewerCaption(document(i)));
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

// A program that already shows the document's name when the document is opened: a message
// window without a process id, or another copy of the viewer. The registration waits for the
// document's own window, which shows a moment later, and takes it at once also when it carries
// no process id, though the other window is raised above it; only its close is reported. With
// and without a reparenting window manager, whose frames carry no process id.
TEST(WatchThreadOnDisplayTest, WindowThatShowedTheNameBeforeIsNeverTaken) {
    const test::XvfbServer* xvfb = test::SharedXvfb();
    if (xvfb == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("elsewhere")));
    int caseNumber = 0;
    ForEachWindowManager(dir, [&](bool withWindowManager) {
        for (const auto& [messageWindow, viewerWithPid] :
             {std::pair{true, true}, {true, false}, {false, true}, {false, false}}) {
            SCOPED_TRACE(messageWindow ? "message window without a process id"
                                       : "another copy of the viewer");
            SCOPED_TRACE(viewerWithPid ? "viewer with a process id" : "viewer without");
            const QString fileName = QStringLiteral("budget%1.txt").arg(++caseNumber);

            pid_t unrelated = 0;
            QString unrelatedCaption;
            if (messageWindow) {
                unrelatedCaption = fileName + QStringLiteral(" - Message");
                unrelated =
                    Spawn(QStringLiteral("xmessage"), {QStringLiteral("-title"), unrelatedCaption,
                                                       QStringLiteral("saved elsewhere")});
            } else {
                const QString copy = dir.filePath(QStringLiteral("elsewhere/") + fileName);
                test::WriteAll(copy, "older plan");
                unrelatedCaption = ViewerCaption(copy);
                unrelated = Spawn(QStringLiteral(DOCUMENT_VIEWER), {copy});
            }
            ASSERT_NE(unrelated, 0);
            const WindowId unrelatedWindow = WaitForWindow(unrelatedCaption, unrelated);
            ASSERT_NE(unrelatedWindow, 0u);

            const GatedViewer viewer = StartGatedViewer(
                dir, dir.filePath(fileName), QStringLiteral("gate%1").arg(caseNumber),
                viewerWithPid ? QStringList() : QStringList{QStringLiteral("--no-pid")});
            const QString& path = viewer.path;
            const pid_t opener = viewer.pid;
            ASSERT_NE(opener, 0);
            PostedNotifications hub;
            RegistrationResults results;
            WatchedDisplay display;
            TMsgThread thread(false, &display);
            ASSERT_TRUE(thread.AddWatchFile(0, nullptr, QString(), opener, kNotify, path));
            Release(viewer.gate);
            const WindowId own = WaitForWindow(ViewerCaption(path), opener);
            ASSERT_NE(own, 0u);
            RaiseWindow(unrelatedWindow);
            EXPECT_EQ(InFrame(own), withWindowManager);
            EXPECT_EQ(InFrame(unrelatedWindow), withWindowManager);
            const auto ended = results.WaitFor(1, std::chrono::seconds(40));
            EXPECT_EQ(ended.empty() ? 0 : ended[0].window, own);
            EXPECT_LT(display.Looks(), 60) << "taken only at the end of the search";

            // The unrelated window closes first; then the document's own.
            platform::EndProcess(unrelated);
            ASSERT_TRUE(platform::WaitForProcessEnd(unrelated, 10000));
            CloseWindow(own);
            EXPECT_TRUE(hub.WaitFor(kFileClosedMessage, std::chrono::seconds(20)));
            EXPECT_EQ(hub.Posted(), (std::vector<platform::WindowNotification>{
                                        {kNotify, kFileClosedMessage, qint64(own), 0}}));
            const std::unique_ptr<TWatchInfo> entry = thread.TakeWatchInfo(own);
            EXPECT_EQ(entry != nullptr ? entry->Path : QString(), path);
            EXPECT_TRUE(platform::WaitForProcessEnd(opener, 10000));
        }
    });
}

// Two documents of the same file name from different folders, each opened in its own viewer
// and registered one after the other; the second's window shows first. Each registration takes
// the window of its own viewer, also when the viewers' windows carry no process id, and each
// close reports its own document, with and without a window manager.
TEST(WatchThreadOnDisplayTest, TwoRegistrationsOfOneNameEachTakeTheirViewersWindow) {
    const test::XvfbServer* xvfb = test::SharedXvfb();
    if (xvfb == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    int caseNumber = 0;
    ForEachWindowManager(dir, [&](bool withWindowManager) {
        for (const bool withPid : {true, false}) {
            SCOPED_TRACE(withPid ? "viewers with process ids" : "viewers without");
            const QString fileName = QStringLiteral("layout%1.txt").arg(++caseNumber);
            QString paths[2];
            QString gates[2];
            pid_t viewers[2] = {};
            for (int i = 0; i < 2; ++i) {
                const QString folder = QStringLiteral("folder%1-%2").arg(caseNumber).arg(i);
                ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
                const GatedViewer viewer = StartGatedViewer(
                    dir, dir.filePath(folder + QStringLiteral("/") + fileName),
                    QStringLiteral("gate%1-%2").arg(caseNumber).arg(i),
                    withPid ? QStringList() : QStringList{QStringLiteral("--no-pid")});
                ASSERT_NE(viewer.pid, 0);
                paths[i] = viewer.path;
                gates[i] = viewer.gate;
                viewers[i] = viewer.pid;
            }
            PostedNotifications hub;
            RegistrationResults results;
            TMsgThread thread(false);
            for (int i = 0; i < 2; ++i)
                ASSERT_TRUE(
                    thread.AddWatchFile(0, nullptr, QString(), viewers[i], kNotify, paths[i]));

            WindowId windows[2] = {};
            Release(gates[1]);
            windows[1] = WaitForWindow(ViewerCaption(paths[1]), viewers[1]);
            ASSERT_NE(windows[1], 0u);
            ASSERT_EQ(results.WaitFor(1, std::chrono::seconds(40)).size(), 1u);
            Release(gates[0]);
            windows[0] = WaitForWindow(ViewerCaption(paths[0]), viewers[0]);
            ASSERT_NE(windows[0], 0u);
            EXPECT_EQ(InFrame(windows[0]), withWindowManager);
            ASSERT_EQ(results.WaitFor(2, std::chrono::seconds(40)).size(), 2u);

            for (int i : {1, 0}) {
                SCOPED_TRACE(testing::Message() << "closing the window of " << i);
                const size_t reported = hub.Posted().size();
                CloseWindow(windows[i]);
                ASSERT_TRUE(
                    hub.WaitFor(kFileClosedMessage, std::chrono::seconds(20), reported + 1));
                EXPECT_EQ(hub.Posted().back().wParam, qint64(windows[i]));
                const std::unique_ptr<TWatchInfo> entry = thread.TakeWatchInfo(windows[i]);
                EXPECT_EQ(entry != nullptr ? entry->Path : QString(), paths[i]);
            }
            for (pid_t viewer : viewers) EXPECT_TRUE(platform::WaitForProcessEnd(viewer, 10000));
        }
    });
}

// A viewer whose window carries no process id, closed right after the watch thread has looked
// at the display with it there (long before the search's 30 s are over): the X server names
// the window's process, so the registration has taken it and its close is reported, with and
// without a window manager.
TEST(WatchThreadOnDisplayTest, WindowWithoutProcessIdClosedSoonIsReported) {
    const test::XvfbServer* xvfb = test::SharedXvfb();
    if (xvfb == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    int caseNumber = 0;
    ForEachWindowManager(dir, [&](bool) {
        ++caseNumber;
        const GatedViewer viewer = StartGatedViewer(
            dir, dir.filePath(QStringLiteral("memo%1.txt").arg(caseNumber)),
            QStringLiteral("gate%1").arg(caseNumber), {QStringLiteral("--no-pid")});
        ASSERT_NE(viewer.pid, 0);
        PostedNotifications hub;
        TMsgThread thread(true);
        ASSERT_TRUE(thread.AddWatchFile(0, nullptr, QString(), viewer.pid, kNotify, viewer.path));
        Release(viewer.gate);
        const WindowId window = WaitForWindow(ViewerCaption(viewer.path), viewer.pid);
        ASSERT_NE(window, 0u);
        thread.SearchRegistrations();
        CloseWindow(window);
        thread.Start();
        ASSERT_TRUE(hub.WaitFor(kFileClosedMessage, std::chrono::seconds(20)));
        EXPECT_EQ(hub.Posted(), (std::vector<platform::WindowNotification>{
                                    {kNotify, kFileClosedMessage, qint64(window), 0}}));
        const std::unique_ptr<TWatchInfo> entry = thread.TakeWatchInfo(window);
        EXPECT_EQ(entry != nullptr ? entry->Path : QString(), viewer.path);
        EXPECT_TRUE(platform::WaitForProcessEnd(viewer.pid, 10000));
    });
}

// A launcher that starts the viewer detached (it forks twice) and lives on: the viewer's
// window belongs to a process outside the opener's tree that runs another program. Nothing
// better shows, so the search takes it at its end (30 s), and its close is reported, with and
// without a window manager.
TEST(WatchThreadOnDisplayTest, WindowOfAViewerOutsideTheOpenersTreeIsTakenAtTheEnd) {
    const test::XvfbServer* xvfb = test::SharedXvfb();
    if (xvfb == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    const QString launcher = dir.filePath(QStringLiteral("detach"));
    test::WriteAll(launcher, "#!/bin/sh\nhold=\"$1\"\nshift\n( \"$@\" & )\nread go < \"$hold\"\n");
    ASSERT_TRUE(QFile::setPermissions(launcher, QFile::ReadOwner | QFile::ExeOwner));
    int caseNumber = 0;
    ForEachWindowManager(dir, [&](bool) {
        ++caseNumber;
        const QString path = dir.filePath(QStringLiteral("detached%1.txt").arg(caseNumber));
        test::WriteAll(path, "text");
        const QString hold = MakePipe(dir, QStringLiteral("hold%1").arg(caseNumber));
        const QString gate = MakePipe(dir, QStringLiteral("gate%1").arg(caseNumber));
        const pid_t opener = Spawn(launcher, {hold, QStringLiteral(DOCUMENT_VIEWER), path,
                                              QStringLiteral("--open-on"), gate});
        ASSERT_NE(opener, 0);
        // Also when the test stops early: the launcher would wait for its pipe.
        const auto endLauncher = qScopeGuard([opener] {
            if (!platform::WaitForProcessEnd(opener, 0)) platform::EndProcess(opener);
        });
        PostedNotifications hub;
        RegistrationResults results;
        TMsgThread thread(true);
        ASSERT_TRUE(thread.AddWatchFile(0, nullptr, QString(), opener, kNotify, path));
        thread.SearchRegistrations();  // the first look: nothing shows the name yet
        Release(gate);
        const WindowId window = WaitForWindow(ViewerCaption(path));
        ASSERT_NE(window, 0u);
        const pid_t viewer = platform::WindowProcessId(window);
        EXPECT_NE(platform::ParentProcessId(viewer), opener);
        thread.Start();
        const auto ended = results.WaitFor(1, std::chrono::seconds(45));
        EXPECT_EQ(ended.empty() ? 0 : ended[0].window, window);

        CloseWindow(window);
        ASSERT_TRUE(hub.WaitFor(kFileClosedMessage, std::chrono::seconds(20)));
        EXPECT_EQ(hub.Posted().back().wParam, qint64(window));
        const std::unique_ptr<TWatchInfo> entry = thread.TakeWatchInfo(window);
        EXPECT_EQ(entry != nullptr ? entry->Path : QString(), path);
        Release(hold);
        EXPECT_TRUE(platform::WaitForProcessEnd(opener, 10000));
        EXPECT_TRUE(platform::WaitForProcessEnd(viewer, 10000));
    });
}

// A viewer shows a splash window with the name first, which the registration takes; then its
// main window shows and the splash window closes. The watch follows the main window, and only
// the main window's close is reported, once, with and without a window manager.
TEST(WatchThreadOnDisplayTest, SplashWindowGivesWayToTheMainWindow) {
    const test::XvfbServer* xvfb = test::SharedXvfb();
    if (xvfb == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    int caseNumber = 0;
    ForEachWindowManager(dir, [&](bool) {
        ++caseNumber;
        const QString fileName = QStringLiteral("report%1.txt").arg(caseNumber);
        const GatedViewer viewer =
            StartGatedViewer(dir, dir.filePath(fileName), QStringLiteral("gate%1").arg(caseNumber),
                             {QStringLiteral("--splash")});
        ASSERT_NE(viewer.pid, 0);
        PostedNotifications hub;
        RegistrationResults results;
        TMsgThread thread(false);
        ASSERT_TRUE(thread.AddWatchFile(0, nullptr, QString(), viewer.pid, kNotify, viewer.path));
        Release(viewer.gate);
        const WindowId splash = WaitForWindow(QStringLiteral("Loading ") + fileName, viewer.pid);
        ASSERT_NE(splash, 0u);
        const auto ended = results.WaitFor(1, std::chrono::seconds(40));
        ASSERT_EQ(ended.empty() ? 0 : ended[0].window, splash);

        Release(viewer.gate);
        const WindowId main = WaitForWindow(ViewerCaption(viewer.path), viewer.pid);
        ASSERT_NE(main, 0u);
        ASSERT_TRUE(results.WaitForRecheckOf(main, std::chrono::seconds(20)));
        EXPECT_TRUE(hub.Posted().empty());
        CloseWindow(main);
        ASSERT_TRUE(hub.WaitFor(kFileClosedMessage, std::chrono::seconds(20)));
        EXPECT_EQ(hub.Posted(), (std::vector<platform::WindowNotification>{
                                    {kNotify, kFileClosedMessage, qint64(main), 0}}));
        const std::unique_ptr<TWatchInfo> entry = thread.TakeWatchInfo(main);
        EXPECT_EQ(entry != nullptr ? entry->Path : QString(), viewer.path);
        EXPECT_TRUE(platform::WaitForProcessEnd(viewer.pid, 10000));
    });
}

// Documents with a Chinese name in programs that title their window only through WM_NAME:
// xterm and xmessage in a UTF-8 locale (COMPOUND_TEXT) and a viewer that writes UTF8_STRING
// there. Each registration takes its program's window as it shows, and its close is reported,
// with and without a window manager.
TEST(WatchThreadOnDisplayTest, DocumentNamedOnlyInWmNameOfAnyTextType) {
    const test::XvfbServer* xvfb = test::SharedXvfb();
    if (xvfb == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    int caseNumber = 0;
    ForEachWindowManager(dir, [&](bool) {
        for (const QString& program :
             {QStringLiteral("xterm"), QStringLiteral("xmessage"), QStringLiteral("viewer")}) {
            SCOPED_TRACE(program.toStdString());
            const QString path = dir.filePath(QStringLiteral("季度报告%1.txt").arg(++caseNumber));
            test::WriteAll(path, "figures");
            const QString fileName = QFileInfo(path).fileName();
            // xterm and xmessage take the title's characters from the locale.
            QStringList command = {QStringLiteral("LC_ALL=C.UTF-8")};
            QString caption = fileName + QStringLiteral(" - ") + program;
            if (program == QStringLiteral("xterm")) {
                command << program << QStringLiteral("-T") << caption << QStringLiteral("-e")
                        << QStringLiteral("sleep") << QStringLiteral("600");
            } else if (program == QStringLiteral("xmessage")) {
                command << program << QStringLiteral("-title") << caption
                        << QStringLiteral("figures");
            } else {
                caption = ViewerCaption(path);
                command << QStringLiteral(DOCUMENT_VIEWER) << path
                        << QStringLiteral("--utf8-wm-name");
            }
            const pid_t opener = Spawn(QStringLiteral("env"), command);
            ASSERT_NE(opener, 0);
            PostedNotifications hub;
            RegistrationResults results;
            TMsgThread thread(false);
            ASSERT_TRUE(thread.AddWatchFile(0, nullptr, QString(), opener, kNotify, path));
            const auto ended = results.WaitFor(1, std::chrono::seconds(40));
            const WindowId window = ended.empty() ? 0 : ended[0].window;
            if (window == 0) platform::EndProcess(opener);
            ASSERT_NE(window, 0u) << "the program's window was not found";
            EXPECT_EQ(ended[0].caption, caption);

            platform::EndProcess(opener);
            ASSERT_TRUE(hub.WaitFor(kFileClosedMessage, std::chrono::seconds(20)));
            EXPECT_EQ(hub.Posted(), (std::vector<platform::WindowNotification>{
                                        {kNotify, kFileClosedMessage, qint64(window), 0}}));
            const std::unique_ptr<TWatchInfo> entry = thread.TakeWatchInfo(window);
            EXPECT_EQ(entry != nullptr ? entry->Path : QString(), path);
            EXPECT_TRUE(platform::WaitForProcessEnd(opener, 10000));
        }
    });
}

// Windows of another program on the private display while the object lives: `count` top-level
// windows without process ids, each with a child.
class WindowCrowd {
  public:
    explicit WindowCrowd(int count)
        : pid_(Spawn(
              QStringLiteral(WINDOW_CROWD),
              {QString::number(count), QStringLiteral("/dev/null"), QStringLiteral("--no-pid")})) {
        shown_ = pid_ != 0 &&
                 WaitForWindow(QStringLiteral("Crowd window %1 - Crowd").arg(count - 1)) != 0;
    }
    ~WindowCrowd() {
        platform::EndProcess(pid_);
        platform::WaitForProcessEnd(pid_, 10000);
    }
    bool shown() const { return shown_; }

  private:
    pid_t pid_;
    bool shown_ = false;
};

// Runs a program to its end and gives its wait status; nothing when it has not ended within
// the limit (it is then killed).
std::optional<int> RunToEnd(const QString& program, const QStringList& arguments,
                            int limitMs = 20000) {
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString& argument : arguments) storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage) argv.push_back(item.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
    const bool ended = platform::WaitForProcessEnd(pid, limitMs);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ended) return std::nullopt;
    return status;
}

// A program that ends while its watches search their windows on a crowded display, one watch
// never deleted and one held by a static: it ends at once and cleanly, since the X connection
// stays open for the watch threads that still run while the program exits.
TEST(WatchThreadOnDisplayTest, ProgramEndsCleanlyWhileWatchesSearch) {
    const test::XvfbServer* xvfb = test::SharedXvfb();
    if (xvfb == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    const WindowCrowd crowd(300);
    ASSERT_TRUE(crowd.shown());
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        const QString output = dir.filePath(QStringLiteral("output%1").arg(run));
        const std::optional<int> status =
            RunToEnd(QStringLiteral(WATCH_EXIT_CHILD), {output, dir.path()});
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
        QFile report(output);
        ASSERT_TRUE(report.open(QIODevice::ReadOnly));
        const QByteArray text = report.readAll();
        EXPECT_FALSE(text.contains("Sanitizer")) << text.toStdString();
    }
}

// A host window that registers documents and owns the watch.
struct WatchingHost {
    TMsgThread watch{false};
};

// The registration returns at once and runs no events: a timer that deletes the host right
// after the registration runs only later, from the host's own event loop.
TEST(WatchThreadOnDisplayTest, HostDeletedByATimerRightAfterRegistering) {
    const test::XvfbServer* xvfb = test::SharedXvfb();
    if (xvfb == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    const GatedViewer gated =
        StartGatedViewer(dir, dir.filePath(QStringLiteral("minutes.txt")), QStringLiteral("gate"));
    const QString& path = gated.path;
    const pid_t viewer = gated.pid;
    ASSERT_NE(viewer, 0);

    auto* host = new WatchingHost;
    bool registering = false;
    bool deletedWhileRegistering = false;
    QEventLoop hostLoop;
    QTimer::singleShot(0, [&] {
        deletedWhileRegistering = registering;
        delete host;
        host = nullptr;
        hostLoop.quit();
    });
    registering = true;
    EXPECT_TRUE(host->watch.AddWatchFile(0, nullptr, QString(), viewer, kNotify, path));
    registering = false;
    EXPECT_FALSE(deletedWhileRegistering);
    if (host != nullptr) hostLoop.exec();
    EXPECT_EQ(host, nullptr);

    Release(gated.gate);
    ASSERT_NE(WaitForWindow(ViewerCaption(path), viewer), 0u);
    platform::EndProcess(viewer);
    EXPECT_TRUE(platform::WaitForProcessEnd(viewer, 10000));
}

// A timer starts the registration of a second document right after the first one's: each runs
// on its own, and both documents' windows are found and reported when they close, with and
// without a window manager.
TEST(WatchThreadOnDisplayTest, RegistrationStartedByATimerRightAfterAnother) {
    const test::XvfbServer* xvfb = test::SharedXvfb();
    if (xvfb == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    int caseNumber = 0;
    ForEachWindowManager(dir, [&](bool) {
        QString paths[2];
        QString gates[2];
        pid_t viewers[2] = {};
        for (int i = 0; i < 2; ++i) {
            ++caseNumber;
            const GatedViewer viewer =
                StartGatedViewer(dir, dir.filePath(QStringLiteral("offer%1.txt").arg(caseNumber)),
                                 QStringLiteral("gate%1").arg(caseNumber));
            ASSERT_NE(viewer.pid, 0);
            paths[i] = viewer.path;
            gates[i] = viewer.gate;
            viewers[i] = viewer.pid;
        }
        PostedNotifications hub;
        RegistrationResults results;
        TMsgThread thread(false);
        bool firstRegistering = false;
        bool nested = false;
        bool secondRegistered = false;
        QEventLoop hostLoop;
        QTimer::singleShot(0, [&] {
            nested = firstRegistering;
            EXPECT_TRUE(thread.AddWatchFile(0, nullptr, QString(), viewers[1], kNotify, paths[1]));
            secondRegistered = true;
            hostLoop.quit();
        });
        firstRegistering = true;
        ASSERT_TRUE(thread.AddWatchFile(0, nullptr, QString(), viewers[0], kNotify, paths[0]));
        firstRegistering = false;
        EXPECT_FALSE(nested);
        if (!secondRegistered) hostLoop.exec();

        std::set<WindowId> windows;
        for (int i = 0; i < 2; ++i) {
            Release(gates[i]);
            windows.insert(WaitForWindow(ViewerCaption(paths[i]), viewers[i]));
        }
        EXPECT_FALSE(windows.count(0));
        const auto ended = results.WaitFor(2, std::chrono::seconds(40));
        std::set<WindowId> found;
        for (const auto& result : ended) found.insert(result.window);
        EXPECT_EQ(found, windows);

        for (WindowId window : windows) CloseWindow(window);
        EXPECT_TRUE(hub.WaitFor(kFileClosedMessage, std::chrono::seconds(20), 2));
        std::set<WindowId> reported;
        for (const auto& n : hub.Posted()) reported.insert(WindowId(n.wParam));
        EXPECT_EQ(reported, windows);
        for (pid_t viewer : viewers) {
            platform::EndProcess(viewer);
            EXPECT_TRUE(platform::WaitForProcessEnd(viewer, 10000));
        }
    });
}

// The close of an earlier document is queued for the host when the next document is
// registered: the registration leaves it to the host's event loop.
TEST(WatchThreadOnDisplayTest, EarlierDocumentsQueuedCloseWaitsForTheEventLoop) {
    const test::XvfbServer* xvfb = test::SharedXvfb();
    if (xvfb == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("contract.txt"));
    const QString second = dir.filePath(QStringLiteral("annex.txt"));
    test::WriteAll(first, "text");
    test::WriteAll(second, "text");

    PostedNotifications hub(/*deliver=*/true);
    RegistrationResults results;
    TMsgThread thread(false);
    bool registering = false;
    std::optional<bool> handledWhileRegistering;
    std::unique_ptr<TWatchInfo> taken;
    QEventLoop hostLoop;
    const int token = platform::LocalNotifications().Subscribe(
        kNotify, [&](const platform::WindowNotification& n) {
            if (n.message != kFileClosedMessage) return;
            handledWhileRegistering = registering;
            taken = thread.TakeWatchInfo(WindowId(n.wParam));
            hostLoop.quit();
        });

    const pid_t firstViewer = Spawn(QStringLiteral(DOCUMENT_VIEWER), {first});
    ASSERT_NE(firstViewer, 0);
    const WindowId firstWindow = WaitForWindow(ViewerCaption(first), firstViewer);
    ASSERT_NE(firstWindow, 0u);
    ASSERT_TRUE(thread.AddWatchFile(0, nullptr, QString(), firstViewer, kNotify, first));
    ASSERT_EQ(results.WaitFor(1, std::chrono::seconds(40)).size(), 1u);
    CloseWindow(firstWindow);
    ASSERT_TRUE(hub.WaitFor(kFileClosedMessage, std::chrono::seconds(20)));

    const GatedViewer gated = StartGatedViewer(dir, second, QStringLiteral("gate"));
    const pid_t secondViewer = gated.pid;
    ASSERT_NE(secondViewer, 0);
    registering = true;
    ASSERT_TRUE(thread.AddWatchFile(0, nullptr, QString(), secondViewer, kNotify, second));
    registering = false;
    EXPECT_FALSE(handledWhileRegistering.has_value());
    if (!handledWhileRegistering) hostLoop.exec();
    EXPECT_EQ(handledWhileRegistering, false);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->Path, first);
    platform::LocalNotifications().Unsubscribe(token);

    Release(gated.gate);
    platform::EndProcess(secondViewer);
    EXPECT_TRUE(platform::WaitForProcessEnd(secondViewer, 10000));
}

// The display without X-Resource that WatchThreadWithoutXResourceTest runs on, and the file
// it writes once it has passed.
constexpr char kDisplayWithoutXResource[] = "PORTLEX_TEST_DISPLAY_WITHOUT_X_RESOURCE";
constexpr char kWithoutXResourceReport[] = "PORTLEX_TEST_WITHOUT_X_RESOURCE_REPORT";

// The viewable windows with that caption, once there are `count` of them (within 20 s).
std::vector<WindowId> WaitForWindowsCaptioned(const QString& caption, size_t count) {
    std::vector<WindowId> found;
    test::WaitForDisplay([&] {
        found.clear();
        for (const platform::ScannedWindow& window : platform::ScanWindows())
            if (window.caption == caption && platform::IsWindowViewable(window.id))
                found.push_back(window.id);
        return found.size() >= count;
    });
    return found;
}

// Run by ProgramOnAServerWithoutXResource on an X server that does not name the processes of
// its clients. Two documents of one file name in two viewers whose windows carry no process
// id, opened one after the other within the first one's search: the second viewer's window
// is on top. Each close reports its own document; where both windows showed between the same
// two looks at the display, neither is taken and no close is reported. Steps: A and B
// register (the registration looks once), a and b show, "ab" both at once, "." is one try of
// the searches, "*" the searches to their end. Without a window manager and under each of the
// usual ones.
TEST(WatchThreadWithoutXResourceTest, EachCloseReportsItsOwnDocumentOrNone) {
    const QByteArray display = qgetenv(kDisplayWithoutXResource);
    if (display.isEmpty())
        GTEST_SKIP() << "runs on a server without X-Resource, started by "
                        "WatchThreadOnDisplayTest.ProgramOnAServerWithoutXResource";
    qputenv("DISPLAY", display);
    ASSERT_TRUE(platform::HasDisplay());
    ASSERT_FALSE(platform::X11Display::Get().namesClientProcesses());
    struct Case {
        const char* name;
        const char* steps;
        bool paired;  // else neither takes a window
    };
    const Case cases[] = {
        {"b registered after a showed", "A a . B b *", true},
        {"both registered, a shows first", "A B . a . b *", true},
        {"both show at one look", "A B . ab *", false},
    };
    QTemporaryDir dir;
    int caseNumber = 0;
    ForEachWindowManager(dir, [&](bool) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const QString fileName = QStringLiteral("ledger%1.txt").arg(++caseNumber);
            GatedViewer viewers[2];
            for (int i = 0; i < 2; ++i) {
                const QString folder = QStringLiteral("folder%1-%2").arg(caseNumber).arg(i);
                ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
                viewers[i] =
                    StartGatedViewer(dir, dir.filePath(folder + QStringLiteral("/") + fileName),
                                     QStringLiteral("gate%1-%2").arg(caseNumber).arg(i),
                                     {QStringLiteral("--no-pid")});
                ASSERT_NE(viewers[i].pid, 0);
            }
            const QString caption = ViewerCaption(viewers[0].path);
            PostedNotifications hub;
            TMsgThread thread(true);
            WindowId windows[2] = {};
            std::vector<WindowId> shown;
            auto show = [&](const QString& which) {
                for (const QChar viewer : which) Release(viewers[viewer == u'a' ? 0 : 1].gate);
                const std::vector<WindowId> now =
                    WaitForWindowsCaptioned(caption, shown.size() + which.size());
                ASSERT_EQ(now.size(), shown.size() + which.size());
                if (which.size() == 1) {
                    for (WindowId window : now)
                        if (std::find(shown.begin(), shown.end(), window) == shown.end())
                            windows[which == QStringLiteral("a") ? 0 : 1] = window;
                }
                shown = now;
            };
            for (const QString& step : QString::fromLatin1(c.steps).split(u' ')) {
                if (step == QStringLiteral("A") || step == QStringLiteral("B")) {
                    const GatedViewer& viewer = viewers[step == QStringLiteral("A") ? 0 : 1];
                    ASSERT_TRUE(thread.AddWatchFile(0, nullptr, QString(), viewer.pid, kNotify,
                                                    viewer.path));
                    thread.SearchRegistrations();
                } else if (step == QStringLiteral(".")) {
                    thread.SearchRegistrations();
                } else if (step == QStringLiteral("*")) {
                    while (thread.SearchRegistrations()) {
                    }
                } else {
                    show(step);
                }
            }
            if (!c.paired) std::copy(shown.begin(), shown.end(), windows);
            for (int i = 0; i < 2; ++i) {
                SCOPED_TRACE(testing::Message() << "closing the window of " << i);
                const size_t reported = hub.Posted().size();
                CloseWindow(windows[i]);
                ASSERT_TRUE(test::WaitForDisplay(
                    [&] { return !platform::WindowCaptions({windows[i]}).front().has_value(); }));
                thread.PollWatches();
                if (!c.paired) {
                    EXPECT_EQ(hub.Posted().size(), reported);
                    continue;
                }
                ASSERT_EQ(hub.Posted().size(), reported + 1);
                EXPECT_EQ(hub.Posted().back().wParam, qint64(windows[i]));
                const std::unique_ptr<TWatchInfo> entry = thread.TakeWatchInfo(windows[i]);
                EXPECT_EQ(entry != nullptr ? entry->Path : QString(), viewers[i].path);
            }
            for (const GatedViewer& viewer : viewers)
                EXPECT_TRUE(platform::WaitForProcessEnd(viewer.pid, 10000));
        }
    });
    if (!HasFailure()) {
        QFile report(qEnvironmentVariable(kWithoutXResourceReport));
        ASSERT_TRUE(report.open(QIODevice::WriteOnly));
        report.write("passed");
    }
}

// An X server without the X-Resource extension (the process of a window is then known only
// from its _NET_WM_PID): the test above, run by this program again on such a server.
TEST(WatchThreadOnDisplayTest, ProgramOnAServerWithoutXResource) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    const test::XvfbServer xvfb({QStringLiteral("-extension"), QStringLiteral("X-Resource")});
    ASSERT_TRUE(xvfb.ok());
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("report"));
    qputenv(kDisplayWithoutXResource, xvfb.display().toUtf8());
    qputenv(kWithoutXResourceReport, QFile::encodeName(report));
    const auto unset = qScopeGuard([] {
        qunsetenv(kDisplayWithoutXResource);
        qunsetenv(kWithoutXResourceReport);
    });
    const std::optional<int> status =
        RunToEnd(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=WatchThreadWithoutXResourceTest.*")}, 240000);
    ASSERT_TRUE(status.has_value()) << "the test on that server did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    QFile passed(report);
    ASSERT_TRUE(passed.open(QIODevice::ReadOnly)) << "the test on that server did not pass";
    EXPECT_EQ(passed.readAll(), "passed");
}

// The environment of the test that WatchThreadOnDisplayTest.ProgramInAPidNamespaceOfItsOwn
// runs in a pid namespace of its own: the display outside it, and the file its process id goes
// into once it has passed.
constexpr char kOuterDisplay[] = "PORTLEX_TEST_OUTER_DISPLAY";
constexpr char kNamespaceReport[] = "PORTLEX_TEST_NAMESPACE_REPORT";

// A top-level window of this process, as its own windows carry _NET_WM_PID.
class OwnWindow {
  public:
    explicit OwnWindow(const QByteArray& caption) : connection_(test::ConnectToDisplay()) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 100, 50,
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, caption.size(), caption.constData());
        const uint32_t pid = static_cast<uint32_t>(::getpid());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_,
                            test::InternAtom(connection_, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                            &pid);
        xcb_map_window(connection_, window_);
        test::WaitForServer(connection_);
    }
    ~OwnWindow() { xcb_disconnect(connection_); }
    WindowId id() const { return window_; }

  private:
    xcb_connection_t* connection_;
    xcb_window_t window_;
};

// The viewable window with that caption whose _NET_WM_PID names the process; 0 when none
// shows within 20 s.
WindowId WaitForWindowNaming(const QString& caption, pid_t process) {
    WindowId found = 0;
    test::WaitForDisplay([&] {
        for (const platform::ScannedWindow& window : platform::ScanWindows()) {
            if (window.caption == caption && platform::WindowProcessId(window.id) == process &&
                platform::IsWindowViewable(window.id))
                found = window.id;
        }
        return found != 0;
    });
    return found;
}

// Run by ProgramInAPidNamespaceOfItsOwn inside the namespace; the X server, outside it, names
// every client by the numbers of its own namespace. Two documents of one name, each in its own
// viewer: each registration takes its own viewer's window as soon as it shows. A third whose
// viewer shows only after the search: the window this program shows with its name, new since
// the first try, is not taken at the last try, and the poll then takes the viewer's. Each close
// hands back its own document. Without a window manager and under each of the usual ones.
TEST(WatchThreadInOwnPidNamespaceTest, EachCloseHandsBackItsOwnDocument) {
    const QByteArray display = qgetenv(kOuterDisplay);
    if (display.isEmpty())
        GTEST_SKIP() << "runs in a pid namespace of its own, started by "
                        "WatchThreadOnDisplayTest.ProgramInAPidNamespaceOfItsOwn";
    qputenv("DISPLAY", display);
    ASSERT_TRUE(platform::HasDisplay());
    QTemporaryDir dir;
    int caseNumber = 0;
    ForEachWindowManager(dir, [&](bool) {
        ++caseNumber;
        const QString planName = QStringLiteral("plan%1.txt").arg(caseNumber);
        const QString memoName = QStringLiteral("memo%1.txt").arg(caseNumber);
        GatedViewer viewers[3];
        for (int i = 0; i < 3; ++i) {
            const QString folder = QStringLiteral("folder%1-%2").arg(caseNumber).arg(i);
            ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
            viewers[i] = StartGatedViewer(
                dir, dir.filePath(folder + QStringLiteral("/") + (i < 2 ? planName : memoName)),
                QStringLiteral("gate%1-%2").arg(caseNumber).arg(i));
            ASSERT_NE(viewers[i].pid, 0);
        }
        PostedNotifications hub;
        RegistrationResults results;
        TMsgThread thread(true);
        for (const GatedViewer& viewer : viewers)
            ASSERT_TRUE(
                thread.AddWatchFile(0, nullptr, QString(), viewer.pid, kNotify, viewer.path));
        ASSERT_TRUE(thread.SearchRegistrations());  // nothing shows the names yet
        const OwnWindow own((memoName + QStringLiteral(" - portlex")).toUtf8());

        WindowId windows[3] = {};
        std::vector<WindowId> taken;
        for (int i : {1, 0}) {
            Release(viewers[i].gate);
            windows[i] = WaitForWindowNaming(ViewerCaption(viewers[i].path), viewers[i].pid);
            ASSERT_NE(windows[i], 0u);
            ASSERT_TRUE(thread.SearchRegistrations());
            taken.push_back(windows[i]);
            EXPECT_EQ(results.Windows(), taken) << "not taken at the first try after it showed";
        }
        while (thread.SearchRegistrations()) {
        }
        taken.push_back(0);
        EXPECT_EQ(results.Windows(), taken) << "this program's window " << own.id();

        Release(viewers[2].gate);
        windows[2] = WaitForWindowNaming(ViewerCaption(viewers[2].path), viewers[2].pid);
        ASSERT_NE(windows[2], 0u);
        thread.PollWatches();
        thread.Start();
        for (int i : {1, 0, 2}) {
            SCOPED_TRACE(testing::Message() << "closing the window of " << i);
            const size_t reported = hub.Posted().size();
            CloseWindow(windows[i]);
            ASSERT_TRUE(hub.WaitFor(kFileClosedMessage, std::chrono::seconds(20), reported + 1));
            EXPECT_EQ(hub.Posted().back().wParam, qint64(windows[i]));
            const std::unique_ptr<TWatchInfo> entry = thread.TakeWatchInfo(windows[i]);
            EXPECT_EQ(entry != nullptr ? entry->Path : QString(), viewers[i].path);
        }
        EXPECT_EQ(hub.Posted().size(), 3u);
        for (const GatedViewer& viewer : viewers)
            EXPECT_TRUE(platform::WaitForProcessEnd(viewer.pid, 10000));
    });
    if (!HasFailure()) {
        QFile report(qEnvironmentVariable(kNamespaceReport));
        ASSERT_TRUE(report.open(QIODevice::WriteOnly));
        report.write(QByteArray::number(::getpid()));
    }
}

// The program in a pid namespace of its own (a container or sandbox that shares the desktop's
// X socket), the X server outside it: the test above, run there. Skipped where this user may
// not make a pid namespace, also not in a user namespace of its own.
TEST(WatchThreadOnDisplayTest, ProgramInAPidNamespaceOfItsOwn) {
    const test::XvfbServer* xvfb = test::SharedXvfb();
    if (xvfb == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) GTEST_SKIP() << "unshare is not installed";
    // Killed with unshare, the program inside ends all that runs there.
    const QStringList inNamespace = {QStringLiteral("--pid"), QStringLiteral("--fork"),
                                     QStringLiteral("--mount-proc"),
                                     QStringLiteral("--kill-child")};
    std::optional<QStringList> options;
    for (const QStringList& user :
         {QStringList(),
          QStringList{QStringLiteral("--user"), QStringLiteral("--map-root-user")}}) {
        const std::optional<int> status =
            RunToEnd(unshare, user + inNamespace + QStringList{QStringLiteral("true")});
        if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
            options = user + inNamespace;
            break;
        }
    }
    if (!options) GTEST_SKIP() << "this user may not make a pid namespace (unshare --pid)";

    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("report"));
    qputenv(kOuterDisplay, xvfb->display().toUtf8());
    qputenv(kNamespaceReport, QFile::encodeName(report));
    const auto unset = qScopeGuard([] {
        qunsetenv(kOuterDisplay);
        qunsetenv(kNamespaceReport);
    });
    const std::optional<int> status = RunToEnd(
        unshare,
        *options + QStringList{QCoreApplication::applicationFilePath(),
                               QStringLiteral("--gtest_filter=WatchThreadInOwnPidNamespaceTest.*")},
        240000);
    ASSERT_TRUE(status.has_value()) << "the test in the namespace did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    QFile passed(report);
    ASSERT_TRUE(passed.open(QIODevice::ReadOnly)) << "the test in the namespace did not pass";
    EXPECT_EQ(passed.readAll(), "1") << "not in a pid namespace of its own";
}

}  // namespace
}  // namespace portlex
