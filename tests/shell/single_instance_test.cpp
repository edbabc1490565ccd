/*
 * Checks single-instance starts: a later start hands its command line to the running one through a
 * named shared block and exits, and the running one logs the hand-over as a window message in its
 * trace. Tests launch real processes on a shared Xvfb display with tracing on and read their
 * standard error line by line through Portlex. HeldProductBlock keeps the block open on the test's
 * side so its contents can be read after each hand-over. Other tests cover a replaced program
 * file, a lock file that cannot be opened, a lock held by the test, an upgrade start, a killed
 * owner and an invisible login start.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include "cloud/local_cloud.h"

#include "foundation/shared_maps.h"
#include "platform/named_lock.h"
#include "platform/settings.h"
#include "platform/shared_memory.h"
#include "platform/user_folders.h"
#include "platform/x11_windows.h"
#include "shell/startup/single_instance.h"
#include "tests/common/shared_block_probe.h"
#include "tests/common/test_environment.h"

namespace portlex {
namespace {

TEST(HandOverTest, TextAndKind) {
    // Arguments are joined with '&' in order, and a single argument stays as it is.
    EXPECT_EQ(HandOverText({QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("a&b"));
    EXPECT_EQ(HandOverText({QStringLiteral("x")}), QStringLiteral("x"));
    // In these cases a login text counts as login only at the very start and becomes Other after
    // "hide&", while a message text is still recognized after "hide&".
    struct Case {
        const char* text;
        int kind;
    } cases[] = {{"portlex://login/?abc", kHandOverLogin},
                 {"hide&portlex://message/?x", kHandOverMessageText},
                 {"callfromsys=2", kHandOverOther},
                 {"hide&portlex://login/?abc", kHandOverOther}};
    for (const Case& c : cases)
        EXPECT_EQ(HandOverKindOf(QString::fromUtf8(c.text)), c.kind) << c.text;
}

// A portlex process on the private display whose trace lines (standard error) can be awaited.
class Portlex {
  public:
    Portlex(const QString& display, const QStringList& arguments,
            const QString& program = QStringLiteral(PORTLEX_PROGRAM)) {
        // Each process runs against the given X display through the xcb platform and inherits the
        // rest of the environment.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        // Lines are read from standard error, where trace lines go; standard output stays separate
        // and is printed only on failure.
        process_.setReadChannel(QProcess::StandardError);
        process_.start(program, arguments);
    }
    ~Portlex() {
        // Kills a process still running when the object goes out of scope, so no instance outlives
        // its test.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    bool WaitForLine(const QString& line) {
        for (;;) {
            // Lines read before a match are consumed and a later WaitForLine cannot find them, so
            // lines must be awaited in the order the process writes them.
            while (process_.canReadLine()) {
                const QString read = QString::fromUtf8(process_.readLine()).trimmed();
                if (read == line) return true;
                seen_ << read;
            }
            // Each wait for more output allows twenty seconds; a process that exits or stays
            // silent ends the wait with a failure listing the lines seen.
            if (!process_.waitForReadyRead(20000)) {
                ADD_FAILURE() << "no line \"" << line.toStdString() << "\" after:\n"
                              << seen_.join(u'\n').toStdString() << "state " << process_.state()
                              << " exit " << process_.exitCode() << " error "
                              << process_.errorString().toStdString() << "\n"
                              << QString::fromUtf8(process_.readAllStandardOutput()).toStdString();
                return false;
            }
        }
    }
    // Success needs both an exit within twenty seconds and exit code 0.
    bool WaitForExit() { return process_.waitForFinished(20000) && process_.exitCode() == 0; }
    bool Running() const { return process_.state() != QProcess::NotRunning; }
    // SIGKILL cannot be caught, so the process ends without any clean-up of its own;
    // waitForFinished then reaps it.
    void KillHard() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(10000);
    }

  private:
    QProcess process_;
    QStringList seen_;
};

// The product block as the running side holds it: made before any hand-over and filled
// with a long text, so a hand-over that leaves an earlier text's tail shows it.
class HeldProductBlock {
  public:
    HeldProductBlock() {
        EXPECT_EQ(block_.Open(QString::fromLatin1(kProductMapName), kProductMapSize),
                  platform::SharedMemoryBlock::OpenResult::Ok);
        // Bytes from offset 4 to the end are filled with 'Z' and hold no zero, so a hand-over that
        // writes no terminator would be read on into them; the first four bytes are left alone.
        std::memset(block_.data() + 4, 'Z', kProductMapSize - 4);
    }
    // The text up to its first zero byte, as a reader takes it.
    QString Text() const {
        // The text starts at offset 4, and strnlen bounds the read at the block's end even when no
        // zero is found.
        const char* text = reinterpret_cast<const char*>(block_.data()) + 4;
        return QString::fromLatin1(text, qsizetype(::strnlen(text, kProductMapSize - 4)));
    }

  private:
    platform::SharedMemoryBlock block_;
};

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        xvfb_ = test::SharedXvfb();
        // Every test here needs an X server, so without Xvfb the fixture's tests are skipped.
        if (xvfb_ == nullptr) GTEST_SKIP() << "Xvfb is not installed";
        // The current IPC name prefix is written back with tracing on, so child processes use the
        // same names and emit the awaited trace lines.
        prefix_ = platform::SettingText(platform::kIpcNamePrefix);
        test::WriteSettings({QStringLiteral("diagnostics/trace=true"),
                             QStringLiteral("diagnostics/ipc_name_prefix=") + prefix_});
    }
    void TearDown() override {
        // Removes the product block so one left by this test cannot reach the next; settings are
        // then rewritten without tracing.
        platform::SharedMemoryBlock::Remove(QString::fromLatin1(kProductMapName));
        test::WriteSettings({QStringLiteral("diagnostics/ipc_name_prefix=") + prefix_});
    }

    platform::WindowId MainWindow() {
        // Returns the first top-level window with the main window class, or 0 when none exists.
        for (platform::WindowId w : platform::TopLevelWindows())
            if (platform::WindowClassName(w) == QLatin1String(kMainWindowClass)) return w;
        return 0;
    }

    const test::XvfbServer* xvfb_ = nullptr;
    QString prefix_;
    const QString ready_ = QStringLiteral("portlex-main window ready");
};

TEST_F(SingleInstanceTest, LaterStartsHandOverAndExit) {
    Portlex first(xvfb_->display(), {});
    // The first instance must be ready before later starts, or a later start could become the
    // running instance itself.
    ASSERT_TRUE(first.WaitForLine(ready_));

    struct Case {
        QStringList arguments;
        QString blockText;
        int kind;
    } cases[] = {
        {{QStringLiteral("hide"), QStringLiteral("portlex://message/?x")},
         QStringLiteral("hide&portlex://message/?x"),
         kHandOverMessageText},
        {{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("a&b"), kHandOverOther},
        {{QStringLiteral("portlex://login/?y")},
         QStringLiteral("portlex://login/?y"),
         kHandOverLogin},
    };
    {
        // The block is held while the cases run and released at the end of this scope.
        HeldProductBlock held;
        for (const Case& c : cases) {
            Portlex second(xvfb_->display(), c.arguments);
            ASSERT_TRUE(second.WaitForExit()) << c.blockText.toStdString();
            EXPECT_EQ(held.Text(), c.blockText) << "exactly the text handed over, no older tail";
            // The first instance logs each hand-over as message 1128 with the kind as wParam.
            EXPECT_TRUE(first.WaitForLine(
                QStringLiteral("portlex-window message 1128 wParam %1 lParam 0").arg(c.kind)));
        }
    }
    // Nobody else holds the block: the last command line does not stay behind.
    platform::SharedMemoryBlock::Remove(QString::fromLatin1(kProductMapName));
    // With no one holding the block, the login text still goes over, and afterwards the block is
    // gone, so "secret" does not stay readable.
    Portlex last(xvfb_->display(), {QStringLiteral("portlex://login/?secret")});
    ASSERT_TRUE(last.WaitForExit());
    EXPECT_TRUE(first.WaitForLine(QStringLiteral("portlex-window message 1128 wParam 1 lParam 0")));
    EXPECT_FALSE(test::ProductBlockExists());

    // The login hand-over hid the window; a start without arguments shows it again.
    const platform::WindowId window = MainWindow();
    ASSERT_NE(window, 0u);
    EXPECT_FALSE(platform::IsWindowViewable(window));
    // A start without arguments hands over and exits, and the hidden window becomes viewable
    // again.
    Portlex raise(xvfb_->display(), {});
    ASSERT_TRUE(raise.WaitForExit());
    EXPECT_TRUE(platform::IsWindowViewable(window));
}

TEST_F(SingleInstanceTest, TheRunningProgramIsFoundAfterItsFileWasReplaced) {
    QTemporaryDir install;
    const QString program = install.filePath(QStringLiteral("portlex"));
    // Runs a copy from a temporary folder, so the file can be replaced without touching the built
    // program.
    ASSERT_TRUE(QFile::copy(QStringLiteral(PORTLEX_PROGRAM), program));
    Portlex first(xvfb_->display(), {}, program);
    ASSERT_TRUE(first.WaitForLine(ready_));

    // An update writes the new file beside the old one and renames it over it.
    const QString next = program + QStringLiteral(".new");
    ASSERT_TRUE(QFile::copy(QStringLiteral(PORTLEX_PROGRAM), next));
    // rename replaces the directory entry, so the first process keeps running from the old file
    // while the path now names a new one.
    ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(program).constData()),
              0);

    // The second start runs the new file at the same path and must still find the first and hand
    // over "a".
    Portlex second(xvfb_->display(), {QStringLiteral("a")}, program);
    ASSERT_TRUE(second.WaitForExit());
    EXPECT_TRUE(first.WaitForLine(QStringLiteral("portlex-window message 1128 wParam 3 lParam 0")));
}

TEST_F(SingleInstanceTest, OnlyALockHeldElsewhereMakesALaterStart) {
    // A lock file that cannot be opened: this start is the running instance.
    const QString lockPath = platform::RuntimeFolder() + QStringLiteral("/hkOneCopy.lock");
    QFile::remove(lockPath);  // left by earlier starts, held by none now
    // A directory at the lock's path makes the lock file impossible to open; the start must then
    // run as the instance rather than hand over.
    ASSERT_TRUE(QDir().mkpath(lockPath));
    {
        Portlex start(xvfb_->display(), {});
        EXPECT_TRUE(start.WaitForLine(ready_));
    }
    // rmdir succeeds only on an empty folder, so this also checks that nothing was created inside
    // it.
    ASSERT_TRUE(QDir().rmdir(lockPath));

    // The lock is held but no window can be found: the start says so instead of vanishing.
    platform::NamedLock held{QString::fromLatin1(kSingleInstanceLock)};
    ASSERT_TRUE(held.TryAcquire());
    Portlex dropped(xvfb_->display(), {QStringLiteral("portlex://message/?x")});
    EXPECT_TRUE(
        dropped.WaitForLine(QStringLiteral("portlex-start not handed over: no running window")));
    // The process is still running after that line and is killed when dropped goes out of scope.
    EXPECT_TRUE(dropped.Running()) << "its message waits to be read";
}

TEST_F(SingleInstanceTest, UpgradeSkipsTheLockAndAKilledOwnerIsReplaced) {
    auto first = std::make_unique<Portlex>(xvfb_->display(), QStringList{});
    ASSERT_TRUE(first->WaitForLine(ready_));

    // The UPGRADE start reaches ready while the first still runs, so it does not stop at the lock.
    Portlex upgrade(xvfb_->display(), {QStringLiteral("UPGRADE")});
    EXPECT_TRUE(upgrade.WaitForLine(ready_)) << "an upgrade start runs beside the running one";

    // SIGKILL gives the first no chance to release the lock itself, yet the next start must still
    // become the running instance.
    first->KillHard();
    first.reset();
    Portlex next(xvfb_->display(), {QStringLiteral("x")});
    EXPECT_TRUE(next.WaitForLine(ready_)) << "the killed owner's lock is free again";
}

TEST_F(SingleInstanceTest, InvisibleStartStaysOffScreenWhenRaised) {
    // A login start whose application information never comes keeps the process waiting.
    QTemporaryDir data;
    cloud::LocalCloud cloud(data.path());
    ASSERT_GT(cloud.Start(), 0);
    // Requests for getAppInfo.jsp are held without an answer, so the login start never receives
    // its application information.
    cloud.AddFault({cloud::CloudFault::Kind::Stall, QStringLiteral("getAppInfo.jsp")});
    test::WriteSettings({QStringLiteral("diagnostics/trace=true"),
                         QStringLiteral("diagnostics/ipc_name_prefix=") + prefix_,
                         QStringLiteral("cloud/host=") + QUrl(cloud.BaseUrl()).authority()});
    Portlex first(xvfb_->display(), {QStringLiteral("portlex://login/?initparam=serverurl=") +
                                     cloud.BaseUrl() + QStringLiteral("|entcode=e")});
    // An invisible start marks its ready line with " (invisible)".
    ASSERT_TRUE(first.WaitForLine(ready_ + QStringLiteral(" (invisible)")));
    const platform::WindowId window = MainWindow();
    ASSERT_NE(window, 0u) << "the invisible window can still be found";
    EXPECT_FALSE(platform::IsWindowViewable(window));

    Portlex raise(xvfb_->display(), {});
    ASSERT_TRUE(raise.WaitForExit());
    // A start without arguments still reaches the running instance, which logs that it keeps the
    // window off screen instead of showing it.
    EXPECT_TRUE(first.WaitForLine(QStringLiteral("portlex-main window kept off screen")));
    EXPECT_FALSE(platform::IsWindowViewable(window));
    // Releases the held request before the cloud object is destroyed at the end of the test.
    cloud.ReleaseStalls();
}

}  // namespace
}  // namespace portlex
