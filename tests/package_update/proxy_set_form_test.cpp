/*
 * Tests the proxy credentials dialog in three ways. One test runs this same binary as a child on
 * an X server, saves what the server drew and counts dark pixels where each text should be.
 * Another checks in both languages that the hint label wraps inside the form. A fixture drives the
 * modal dialog through ShowProxySetDialog, using zero-delay timers that act once the dialog's
 * event loop is running. The global UseChinese selects the language of ProxySetFormTexts, and each
 * test that changes it leaves it set to true.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "shell/package_update/proxy_set_dialog.h"
#include "shell/package_update/proxy_set_form.h"
#include "tests/common/qt_printers.h"
#include "tests/common/test_environment.h"
#include "tests/package_update/proxy_store.h"
#include "update/lang_strings.h"

namespace portlex {
namespace {

// When this variable holds a path, the test below acts as the child: it saves the screenshot there
// and starts no process of its own.
constexpr char kShotVariable[] = "PORTLEX_PROXY_FORM_SHOT";
// The gtest filter the parent passes, so the child runs this one test only.
constexpr char kShotTest[] = "ProxySetFormTest.RendersItsChineseTextsOnAnXServer";

// Runs in a child program on the X server: shows the dialog and saves what the server drew.
void SaveScreenshot(const QString& path) {
    UseChinese = true;
    TProxySetForm form;
    form.SetTexts(ProxySetFormTexts());
    form.AddUser(QStringLiteral("张三"));
    form.AddUser(QStringLiteral("bob"));
    form.SelectUser(0);
    form.edtProxyPassword()->setText(QStringLiteral("secret"));
    form.show();
    QElapsedTimer waited;
    waited.start();
    // Waits up to 10 seconds, processing events in 50 ms slices, until the window has a handle and
    // the server reports it exposed; a grab taken earlier could capture a window that is not yet
    // mapped.
    while (!(form.windowHandle() && form.windowHandle()->isExposed()) && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // A timed-out wait fails the child here, and the parent then reports the child's nonzero exit
    // code together with its output.
    ASSERT_TRUE(form.windowHandle()->isExposed());
    // repaint paints synchronously, so the grab below sees the finished texts.
    form.repaint();
    QCoreApplication::processEvents();
    // Grabs by window id from the screen, so the picture holds what the X server shows rather than
    // what the widget would render by itself.
    const QPixmap shot = form.screen()->grabWindow(form.winId());
    ASSERT_TRUE(shot.save(path, "PNG"));
}

// Dark pixels in a rectangle of the picture: drawn text.
int DarkPixels(const QImage& image, const QRect& rect) {
    int dark = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        // A pixel counts as dark when its gray value is below 110; bottom and right are inclusive,
        // so QRect(89, 8, 144, 16) scans x 89..232 and y 8..23, which is 2,304 pixels.
        for (int x = rect.left(); x <= rect.right(); ++x) dark += qGray(image.pixel(x, y)) < 110;
    }
    return dark;
}

TEST(ProxySetFormTest, RendersItsChineseTextsOnAnXServer) {
    const QString shotPath = qEnvironmentVariable(kShotVariable);
    // The variable is set only in the child's environment, so only the child takes this branch.
    if (!shotPath.isEmpty()) {
        SaveScreenshot(shotPath);
        return;
    }
    const test::XvfbServer* x = test::SharedXvfb();
    // Without a shared Xvfb server the test is skipped, not failed.
    if (x == nullptr) GTEST_SKIP() << "no Xvfb on this machine";
    const QString path =
        QCoreApplication::applicationDirPath() + QStringLiteral("/proxy_set_form.png");
    // Removing an earlier picture keeps a stale file from passing the checks when the child saves
    // nothing.
    QFile::remove(path);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Forces the xcb platform so the child draws on the X server even when the parent runs on
    // another platform.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QString::fromLatin1(kShotVariable), path);
    child.setProcessEnvironment(environment);
    // Merged channels let one readAll collect both stdout and stderr for the failure messages.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child is this binary, pointed at the Xvfb display and filtered to this test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("-display"), x->display(),
                 QStringLiteral("--gtest_filter=") + QLatin1String(kShotTest)});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();

    const QImage image(path);
    ASSERT_FALSE(image.isNull()) << output.toStdString();
    // The form has a fixed size, and the rectangles below are pixel coordinates within it.
    EXPECT_EQ(image.size(), QSize(315, 149));
    // The hint, the two labels and the buttons carry text.
    EXPECT_GT(DarkPixels(image, {89, 8, 144, 16}), 20);
    EXPECT_GT(DarkPixels(image, {18, 51, 90, 16}), 20);
    EXPECT_GT(DarkPixels(image, {18, 77, 78, 16}), 20);
    // The button rectangle needs only more than 5 dark pixels, while each label rectangle needs
    // more than 20.
    EXPECT_GT(DarkPixels(image, {160, 125, 50, 16}), 5);
}

// The hint fits the dialog in both languages: it wraps inside the room above the user name
// instead of running off the right edge.
TEST(ProxySetFormTest, HintFitsTheDialogInBothLanguages) {
    for (const bool chinese : {true, false}) {
        SCOPED_TRACE(chinese ? "Chinese" : "English");
        UseChinese = chinese;
        TProxySetForm form;
        form.SetTexts(ProxySetFormTexts());
        // Shown first so the layout has given the label its final geometry before it is measured.
        form.show();
        const auto* hint = form.findChild<QLabel*>(QStringLiteral("lblProxyHint"));
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->text(), ProxySetFormTexts().hint);
        EXPECT_TRUE(hint->wordWrap());
        // geometry().right() is inclusive, so the label lies inside the form only when it is at
        // most width - 1.
        EXPECT_LE(hint->geometry().right(), form.width() - 1);
        // If the height needed at the label's width is no more than its actual height, no wrapped
        // line is clipped.
        EXPECT_LE(hint->heightForWidth(hint->width()), hint->height());
        // Every word fits the label's width, so wrapping cuts none.
        const QFontMetrics metrics(hint->font());
        // Splits on spaces only, so a text without spaces is measured as one word and its whole
        // advance must fit.
        for (const QString& word : hint->text().split(u' '))
            EXPECT_LE(metrics.horizontalAdvance(word), hint->width()) << word.toStdString();
        EXPECT_LT(hint->geometry().bottom(), form.cbProxyUserName()->geometry().top());
    }
    // Restores the language that the other tests in this file expect.
    UseChinese = true;
}

// Closes every dialog still open when a test went wrong, so it fails instead of hanging.
void CloseDialogsLater() {
    // After 20 seconds, rejects every top-level dialog, ending any modal loop that a failed step
    // left waiting.
    QTimer::singleShot(20000, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->reject();
        }
    });
}

// The stored list is "alice;~bob". The tests expect the combo box to show alice and bob and expect
// bob as the chosen user, so the entry marked with "~" is shown without the mark and is
// preselected.
class ProxySetFormRunTest : public test::ProxyTestBase {
  protected:
    ProxySetFormRunTest() {
        UseChinese = true;
        test::WriteProxyStore(test::ProxyStore().UserList(QStringLiteral("alice;~bob")));
    }
};

TEST_F(ProxySetFormRunTest, ALongPasswordIsRefusedInsideTheDialog) {
    QString refusal;
    bool stayedOpen = false;
    QStringList listed;
    // A zero-delay timer fires inside the modal loop that ShowProxySetDialog starts, when the form
    // is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* form = dynamic_cast<TProxySetForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        for (int i = 0; i < form->cbProxyUserName()->count(); ++i) {
            listed.append(form->cbProxyUserName()->itemText(i));
        }
        form->edtProxyPassword()->setText(QStringLiteral("密码密码密码密码"));  // 16 bytes
        // Queued before the click below. The click opens a modal message box, whose own loop runs
        // this timer; the timer records the box's text and accepts the box.
        QTimer::singleShot(0, [&, form] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                refusal = box->text();
                box->accept();
            }
            // Queued after the box has closed: it checks that the form stayed open, then submits a
            // short password, which is accepted and ends the dialog.
            QTimer::singleShot(0, [&, form] {
                stayedOpen = form->isVisible();
                form->edtProxyPassword()->setText(QStringLiteral("short"));
                form->btnOK()->click();
            });
        });
        // The refusal box is modal, so this click returns only after the timer above has accepted
        // it.
        form->btnOK()->click();
    });
    CloseDialogsLater();
    QString user, password;
    // Returns true when OK is accepted, and fills user and password with the dialog's values.
    ASSERT_TRUE(ShowProxySetDialog(user, password));
    EXPECT_EQ(listed, (QStringList{"alice", "bob"}));
    EXPECT_EQ(refusal, ProxyPasswordTooLongText());
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(user, "bob");
    EXPECT_EQ(password, "short");
}

TEST_F(ProxySetFormRunTest, CancelButtonStoresNothing) {
    QTimer::singleShot(0, [] {
        auto* form = dynamic_cast<TProxySetForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        // setEditText types a user who is not in the stored list.
        form->cbProxyUserName()->setEditText(QStringLiteral("carol"));
        form->edtProxyPassword()->setText(QStringLiteral("pw"));
        form->btnCancel()->click();
    });
    CloseDialogsLater();
    QString user, password;
    EXPECT_FALSE(ShowProxySetDialog(user, password));
    // After Cancel, the stored user list is still what the fixture wrote, and no password has been
    // stored.
    EXPECT_EQ(test::StoredProxyValue("ProxyUserName"), "alice;~bob");
    EXPECT_TRUE(test::StoredProxyValue("ProxyPassword").isEmpty());
}

}  // namespace
}  // namespace portlex
