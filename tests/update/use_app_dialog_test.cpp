/*
 * Tests the file-in-use dialog that unpacking shows when another process holds a target file, with
 * the real dialog on a private X display. The plain test starts this same test program again as a
 * child, on the xcb platform, with a marker variable set and a display argument, and runs only the
 * fixture's tests there. The fixture writes an old target file and a zip with its new content,
 * starts a FileHolder on the target, and writes a desktop entry whose icon is a red square. Each
 * fixture test polls for the modal dialog, acts on it from inside its event loop, and then checks
 * the unpack result, the log, the file content and the holder.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

#include "tests/common/fake_message_box_ui.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"
#include "tests/update/update_fixtures.h"
#include "update/lang_strings.h"
#include "update/package_unzip.h"

namespace portlex {
namespace {

// Set in the child that runs the dialog tests on the private display.
constexpr char kOnDisplayMark[] = "PORTLEX_TEST_DIALOG_ON_DISPLAY";

// The test program runs offscreen; the dialog tests run again in a child that shows the real
// dialog on a private X server.
TEST(UseAppDialogTest, RunsOnAPrivateDisplay) {
    // SharedXvfb gives null when no X server can be started, and then the whole child run is
    // skipped.
    const test::XvfbServer* xvfb = test::SharedXvfb();
    if (xvfb == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child needs xcb rather than the offscreen platform, and the marker lets the fixture's
    // SetUp run there instead of skipping.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(kOnDisplayMark), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Reruns this very binary: the filter keeps only the fixture's tests, and "-display" is Qt's
    // X11 option naming the private server.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=UseAppDialogOnDisplay.*"),
                 QStringLiteral("-display"), xvfb->display()});
    // Allows up to 100 seconds, since both dialog tests wait for real windows.
    ASSERT_TRUE(child.waitForFinished(100000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A zero exit also follows when tests are skipped, so the summary line is what proves that
    // both fixture tests ran and passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 2 tests."))) << output.toStdString();
}

// Runs only in the child; shares one target, package and holder setup between the two dialog
// tests.
class UseAppDialogOnDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        // In the parent program the marker is unset, so each fixture test skips there and runs
        // only in the child.
        if (!qEnvironmentVariableIsSet(kOnDisplayMark))
            GTEST_SKIP() << "runs in a child of UseAppDialogTest";
        // Stops the run if the child fell back to a platform where the dialog would not really be
        // shown.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Selects the Chinese texts that the captions, headers and message checks below expect.
        UseChinese = true;
        // The install writes its error text here; the first test expects it to stay empty.
        target_.errorText = &errors_;
        folder_.Write(QStringLiteral("app/a.txt"), "old alpha\n");
        package_ = folder_.Path(QStringLiteral("pkg.zip"));
        // The zip holds a.txt with the new content "alpha", which unpacks over app/a.txt.
        ASSERT_TRUE(test::WriteZip(package_, {{QStringLiteral("a.txt"), "alpha"}}));
        // The holder keeps the target busy so that unpacking shows the dialog; ok() false fails
        // the setup.
        holder_ = std::make_unique<test::FileHolder>(Target());
        ASSERT_TRUE(holder_->ok());
        // The desktop's entry for the holder's program gives its icon.
        const QString icon = folder_.Path(QStringLiteral("tail.png"));
        // A solid red 16x16 image; ExpectListsTheHolder samples the centre pixel of the row icon
        // to prove that the icon came from this entry.
        QImage red(16, 16, QImage::Format_RGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(icon));
        const QString entries =
            QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        // The entry's Exec names tail, the program the holder row shows, so the icon lookup for
        // that program finds this file.
        test::WriteAll(QDir(entries).filePath(QStringLiteral("tail-test.desktop")),
                       "[Desktop Entry]\nExec=tail -f %f\nIcon=" + icon.toUtf8() + "\n");
    }

    QString Target() const { return folder_.Path(QStringLiteral("app/a.txt")); }

    // Runs `act` on the file-in-use dialog once it is on screen, then unpacks.
    bool UnzipWithDialog(const std::function<void(QDialog&)>& act) {
        // MyUnZipFile blocks in the dialog's modal loop, so the action has to come from a timer
        // that fires inside that loop; it checks every 20 ms.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Any other modal widget, and this dialog before it is visible, is ignored.
            if (dialog == nullptr || dialog->objectName() != QLatin1String("UseAppForm") ||
                !dialog->isVisible()) {
                return;
            }
            // Stops before acting, because act opens nested loops (message boxes, the property
            // sheet) in which the timer would otherwise fire again.
            poll.stop();
            act(*dialog);
        });
        poll.start();
        // The timer is started before this blocking call; the unpack's result is returned once the
        // dialog closes.
        return MyUnZipFile(target_, package_, folder_.Path(QStringLiteral("app")));
    }

    // Expects three visible columns and a hidden fourth holding the program folder; the priority
    // text is the one PriorityClassText gives for idle scheduling or nice 19.
    static void ExpectListsTheHolder(QDialog& dialog, pid_t pid) {
        auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("lvProcs"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("进程名称"));
        EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("PID"));
        EXPECT_EQ(list->headerItem()->text(2), QStringLiteral("优先级"));
        EXPECT_TRUE(list->isColumnHidden(3));
        // Exactly one process, the holder, may hold the target.
        ASSERT_EQ(list->topLevelItemCount(), 1);
        const QTreeWidgetItem* row = list->topLevelItem(0);
        EXPECT_EQ(row->text(0), QStringLiteral("tail"));
        EXPECT_EQ(row->text(1), QString::number(pid));
        EXPECT_EQ(row->text(2), QStringLiteral("低"));
        EXPECT_TRUE(row->text(3).endsWith(u'/'));
        // A red centre pixel means the icon was taken from the desktop entry written in SetUp.
        EXPECT_EQ(row->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    }

    // An ASSERT failure here returns only from this helper, so the calling lambda carries on.
    static void Click(QDialog& dialog, const char* name) {
        auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }

    // A temporary update folder with the app files, the package and the update log.
    test::UpdateFolder folder_;
    QString errors_;
    InstallTarget target_;
    QString package_;
    // Owned by the fixture so that the holder lives until the test ends.
    std::unique_ptr<test::FileHolder> holder_;
};

// Ending the holder from the dialog, confirmed with Yes, then pressing OK lets the unpack finish
// and install the new content.
TEST_F(UseAppDialogOnDisplay, EndingTheHolderFromTheDialogThenOkInstalls) {
    test::FakeMessageBoxUi boxes;
    // The fake answers the confirmation asked before the process is ended.
    boxes.Answer({platform::MessageDialogOutcome::Kind::Button, platform::DialogButton::Yes});
    const bool unpacked = UnzipWithDialog([&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(),
                  QStringLiteral("'%1'文件正被以下应用程序使用").arg(Target()));
        ExpectListsTheHolder(dialog, holder_->pid());
        // Saves a screenshot of the real dialog into the test output folder.
        const QString shot = QStringLiteral(TEST_OUTPUT_DIR "/use_app_dialog.png");
        EXPECT_TRUE(dialog.grab().save(shot)) << shot.toStdString();
        auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("lvProcs"));
        // Terminate acts on the current row, so the row is selected first.
        list->setCurrentItem(list->topLevelItem(0));
        Click(dialog, "btnTerminate");
        // The ended process's row leaves the list at once.
        EXPECT_EQ(list->topLevelItemCount(), 0);
        // With the holder gone, OK lets the unpack go on.
        Click(dialog, "btnOk");
    });
    EXPECT_TRUE(unpacked);
    EXPECT_TRUE(holder_->Ended());
    // Only the confirmation was shown; no error box followed.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("结束进程'tail'，是否确定？"));
    EXPECT_EQ(test::ReadFile(Target()), QByteArray("alpha"));
    EXPECT_EQ(errors_, QString());
}

// The popup menu's items follow the selection, Properties opens the program's property sheet, and
// Cancel stops the unpack.
TEST_F(UseAppDialogOnDisplay, PopupRefreshPropertiesThenCancelLogsAndStops) {
    const bool unpacked = UnzipWithDialog([&](QDialog& dialog) {
        auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("lvProcs"));
        auto* popup = dialog.findChild<QMenu*>(QStringLiteral("pmProcess"));
        auto* refresh = dialog.findChild<QAction*>(QStringLiteral("pmiRefresh"));
        auto* terminate = dialog.findChild<QAction*>(QStringLiteral("pmiTerminateProcess"));
        auto* properties = dialog.findChild<QAction*>(QStringLiteral("pmiFIleProp"));
        ASSERT_TRUE(list && popup && refresh && terminate && properties);
        EXPECT_EQ(refresh->shortcut(), QKeySequence(Qt::Key_F5));
        // Invoking aboutToShow directly runs the menu's update without opening the popup, which
        // would need its own event loop.
        list->clearSelection();
        QMetaObject::invokeMethod(popup, "aboutToShow");
        // With no row selected only Refresh is offered.
        EXPECT_TRUE(refresh->isVisible());
        EXPECT_FALSE(terminate->isVisible());
        EXPECT_FALSE(properties->isVisible());
        // Refresh rebuilds the list, and the live holder still gives one row.
        refresh->trigger();
        ASSERT_EQ(list->topLevelItemCount(), 1);
        list->setCurrentItem(list->topLevelItem(0));
        QMetaObject::invokeMethod(popup, "aboutToShow");
        EXPECT_TRUE(terminate->isVisible());
        EXPECT_TRUE(properties->isVisible());
        // The property sheet of the program file; closed once it shows.
        QString sheetTitle;
        // The sheet is modal and blocks inside trigger(), so a second timer records its title and
        // closes it from within its own loop.
        QTimer closeSheet;
        closeSheet.setInterval(20);
        QObject::connect(&closeSheet, &QTimer::timeout, [&] {
            QWidget* sheet = QApplication::activeModalWidget();
            if (sheet == nullptr || sheet->objectName() != QLatin1String("FileProperties")) return;
            closeSheet.stop();
            sheetTitle = sheet->windowTitle();
            sheet->close();
        });
        closeSheet.start();
        properties->trigger();
        EXPECT_EQ(sheetTitle, QStringLiteral("tail"));
        // Cancel closes the dialog, and the unpack returns false.
        Click(dialog, "btnCanel");
    });
    EXPECT_FALSE(unpacked);
    // Cancelling writes exactly one log line naming the target.
    EXPECT_EQ(folder_.LogLines(),
              QStringList{Target() + QStringLiteral(" is use，user cancel setup")});
    // The target still has its old content.
    EXPECT_EQ(test::ReadFile(Target()), QByteArray("old alpha\n"));
    // Cancel ends no process: the holder is still running.
    EXPECT_FALSE(holder_->Ended(0));
}

}  // namespace
}  // namespace portlex
