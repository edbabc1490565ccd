#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <functional>

#include "business/biz_texts.h"
#include "business/documents/rnv_doc.h"
#include "business/forms/ver_set_form.h"
#include "cloud/local_cloud.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "platform/spawn.h"
#include "tests/business/sample_classes.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/fake_transfer_wait_ui.h"
#include "tests/common/test_environment.h"
#include "tests/common/test_files.h"

namespace portlex {
namespace {

// Types the text key by key, as the keyboard would.
void Type(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

// Runs `act` on the dialog once it is shown modally.
void WhenShown(std::function<void(TVerSetForm&)> act) {
    QTimer::singleShot(0, [act] {
        auto* form = qobject_cast<TVerSetForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        act(*form);
    });
}

TEST(VerSetFormTest, VersionEditTakesOnlyVersionCharactersTypedOrPasted) {
    TVerSetForm form(nullptr);
    EXPECT_TRUE(form.edtCustom->isReadOnly());
    form.rbSelfDefineVersion->setChecked(true);
    EXPECT_FALSE(form.edtCustom->isReadOnly());
    Type(form.edtCustom, QStringLiteral("V1.2-b*/ 版x"));
    EXPECT_EQ(form.edtCustom->text(), QStringLiteral("V1.2-b*x"));

    form.edtCustom->clear();
    QApplication::clipboard()->setText(QStringLiteral("2.0 beta/版"));
    form.edtCustom->paste();
    EXPECT_EQ(form.edtCustom->text(), QString());
    QApplication::clipboard()->setText(QStringLiteral("2.0-rc*"));
    form.edtCustom->paste();
    EXPECT_EQ(form.edtCustom->text(), QStringLiteral("2.0-rc*"));
}

TEST(VerSetFormTest, ReasonIsCutAt512AndTheAttachButtonTogglesTheHeight) {
    TVerSetForm form(nullptr);
    form.mmUpdateReason->setPlainText(QString(600, u'r'));
    EXPECT_EQ(form.mmUpdateReason->toPlainText().size(), 512);

    std::vector<int> heights;
    for (int i = 0; i < 3; ++i) {
        form.SbtnAttach->click();
        heights.push_back(form.height());
    }
    EXPECT_EQ(heights, (std::vector<int>{352, 250, 352}));
}

TEST(VerSetFormTest, ReplacingTheCurrentVersionForcesTheAutomaticOne) {
    TVerSetForm form(nullptr);
    form.rbSelfDefineVersion->setChecked(true);
    form.edtCustom->setText(QStringLiteral("7"));
    form.cbRelaceCurrentVersion->setChecked(true);
    EXPECT_TRUE(form.rbAutoVersion->isChecked());
    EXPECT_TRUE(form.edtCustom->text().isEmpty());
    EXPECT_FALSE(form.gbVersion->isEnabled());
    form.cbRelaceCurrentVersion->setChecked(false);
    EXPECT_TRUE(form.gbVersion->isEnabled());
}

TEST(VerSetFormTest, DialogAnswers) {
    test::FakeMessageBoxUi boxes;
    QString version = QStringLiteral("unchanged");
    QString reason = QStringLiteral("unchanged");
    bool replace = false;
    bool keep = true;

    // An empty own version is refused and the dialog stays; then OK with a version.
    WhenShown([](TVerSetForm& form) {
        EXPECT_EQ(form.windowTitle(), BizText(119) + QStringLiteral(" - drawing.dwg"));
        EXPECT_FALSE(form.cbKeepCheckout->isHidden());
        EXPECT_TRUE(form.cbKeepCheckout->isChecked());
        EXPECT_FALSE(form.cbRelaceCurrentVersion->isHidden());
        form.rbSelfDefineVersion->setChecked(true);
        form.edtCustom->setText(QStringLiteral("   "));
        form.btnOK->click();
        ASSERT_TRUE(form.isVisible());
        form.edtCustom->setText(QStringLiteral("B.2"));
        form.mmUpdateReason->setPlainText(QStringLiteral("new hole"));
        form.cbKeepCheckout->setChecked(false);
        form.btnOK->click();
    });
    ASSERT_TRUE(ShowVerSetDialog(QStringLiteral("drawing.dwg"), version, reason, replace, keep,
                                 nullptr, true));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, BizText(4107));
    EXPECT_EQ(version, QStringLiteral("B.2"));
    EXPECT_EQ(reason, QStringLiteral("new hole"));
    EXPECT_FALSE(replace);
    EXPECT_FALSE(keep);

    // The automatic version gives an empty version text; the keep box stays hidden.
    WhenShown([](TVerSetForm& form) {
        EXPECT_TRUE(form.cbKeepCheckout->isHidden());
        form.cbRelaceCurrentVersion->setChecked(true);
        form.btnOK->click();
    });
    ASSERT_TRUE(
        ShowVerSetDialog(QStringLiteral("a"), version, reason, replace, keep, nullptr, false));
    EXPECT_TRUE(version.isEmpty());
    EXPECT_TRUE(replace);

    // Cancel writes nothing.
    version = QStringLiteral("kept");
    WhenShown([](TVerSetForm& form) {
        form.cbRelaceCurrentVersion->setChecked(false);
        form.btnCancel->click();
    });
    EXPECT_FALSE(
        ShowVerSetDialog(QStringLiteral("a"), version, reason, replace, keep, nullptr, true));
    EXPECT_EQ(version, QStringLiteral("kept"));
    EXPECT_TRUE(replace);
}

// Set to the private display's name in the child that clicks the dialog there.
constexpr char kOnDisplayMark[] = "PORTLEX_TEST_VERSET_ON_DISPLAY";

// The test program runs offscreen; the click test runs again in a child on a private X
// server, where xdotool moves the pointer and clicks as a user does.
TEST(VerSetFormTest, ClicksReachEachControlOnAPrivateDisplay) {
    const test::XvfbServer* xvfb = test::SharedXvfb();
    if (xvfb == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(kOnDisplayMark), xvfb->display());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=VerSetFormOnDisplay.*"), QStringLiteral("-display"),
                 xvfb->display()});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << output.toStdString();
}

// Runs the event loop until `done` holds; false after five seconds.
bool ProcessEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// A left click at the widget's centre by the X server's own pointer: the dialog gets it only
// by position, as from a mouse.
void ClickAtCentre(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    const pid_t xdotool = platform::SpawnProgram(
        QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
         QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_NE(xdotool, 0);
    ASSERT_TRUE(ProcessEventsUntil([xdotool] { return platform::WaitForProcessEnd(xdotool, 0); }));
    // The pointer may have moved onto the next control before: wait a double-click time
    // so that no two clicks pair up.
    QThread::msleep(QApplication::doubleClickInterval() / 2);
}

// The smallest widget at the centre of `control` is `control` or one of its parts.
bool TopmostAtItsCentre(TVerSetForm& form, QWidget* control) {
    QWidget* hit = form.childAt(control->mapTo(&form, control->rect().center()));
    return hit != nullptr && (hit == control || control->isAncestorOf(hit));
}

class VerSetFormOnDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(kOnDisplayMark))
            GTEST_SKIP() << "runs in a child of VerSetFormTest";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // For xdotool; the test main took DISPLAY away.
        qputenv("DISPLAY", qgetenv(kOnDisplayMark));
    }
    void TearDown() override {
        LanguageId = 1;
        QLocale::setDefault(QLocale::system());
    }
};

// In both languages of the program and at each height the form takes (as first shown, then
// after each click on the attachment button), every control takes its own click: no control
// lies over another, and the click's effect is the one of the control under the pointer.
TEST_F(VerSetFormOnDisplay, EachControlTakesItsOwnClickAtEveryHeight) {
    struct Language {
        int id;
        QLocale locale;
    };
    const Language languages[] = {{1, QLocale(QLocale::Chinese, QLocale::China)},
                                  {2, QLocale(QLocale::English, QLocale::UnitedStates)}};
    int run = 0;
    for (const Language& language : languages) {
        LanguageId = language.id;
        QLocale::setDefault(language.locale);
        for (int attachClicks = 0; attachClicks <= 2; ++attachClicks, ++run) {
            SCOPED_TRACE(testing::Message() << "language " << language.id << ", " << attachClicks
                                            << " attachment clicks");
            TVerSetForm form(nullptr);
            form.cbRelaceCurrentVersion->show();
            form.cbKeepCheckout->show();
            form.show();
            ASSERT_TRUE(ProcessEventsUntil([&form] {
                return form.windowHandle() != nullptr && form.windowHandle()->isExposed();
            }));
            const int heights[] = {form.height(), 352, 250};
            for (int i = 0; i < attachClicks; ++i) {
                ClickAtCentre(form.SbtnAttach);
                ASSERT_TRUE(ProcessEventsUntil([&] { return form.height() == heights[i + 1]; }))
                    << form.height();
            }
            EXPECT_EQ(form.height(), heights[attachClicks]);

            const std::vector<QWidget*> controls = {
                form.rbAutoVersion,  form.rbSelfDefineVersion,
                form.edtCustom,      form.cbRelaceCurrentVersion,
                form.cbKeepCheckout, form.lblUpdateReason,
                form.mmUpdateReason, form.SbtnAttach,
                form.btnOK,          form.btnCancel};
            for (QWidget* control : controls) {
                const QRect place(control->mapTo(&form, QPoint(0, 0)), control->size());
                EXPECT_TRUE(form.rect().contains(place)) << control->metaObject()->className();
                EXPECT_TRUE(TopmostAtItsCentre(form, control))
                    << control->metaObject()->className();
                for (QWidget* other : controls) {
                    const QRect otherPlace(other->mapTo(&form, QPoint(0, 0)), other->size());
                    if (other != control && place.intersects(otherPlace))
                        ADD_FAILURE() << control->metaObject()->className() << " overlaps "
                                      << other->metaObject()->className();
                }
            }

            ClickAtCentre(form.rbSelfDefineVersion);
            ASSERT_TRUE(ProcessEventsUntil([&] { return form.rbSelfDefineVersion->isChecked(); }));
            EXPECT_FALSE(form.edtCustom->isReadOnly());
            ClickAtCentre(form.edtCustom);
            ASSERT_TRUE(ProcessEventsUntil([&] { return form.edtCustom->hasFocus(); }));
            ClickAtCentre(form.rbAutoVersion);
            ASSERT_TRUE(ProcessEventsUntil([&] { return form.rbAutoVersion->isChecked(); }));
            EXPECT_TRUE(form.edtCustom->isReadOnly());
            ClickAtCentre(form.mmUpdateReason);
            ASSERT_TRUE(ProcessEventsUntil([&] { return form.mmUpdateReason->hasFocus(); }));
            ClickAtCentre(form.cbKeepCheckout);
            ASSERT_TRUE(ProcessEventsUntil([&] { return form.cbKeepCheckout->isChecked(); }));
            // None of these clicks reached the replace box.
            EXPECT_FALSE(form.cbRelaceCurrentVersion->isChecked());
            ClickAtCentre(form.cbRelaceCurrentVersion);
            ASSERT_TRUE(
                ProcessEventsUntil([&] { return form.cbRelaceCurrentVersion->isChecked(); }));
            EXPECT_FALSE(form.gbVersion->isEnabled());
            EXPECT_EQ(form.height(), heights[attachClicks]);

            QPushButton* closing = run % 2 == 0 ? form.btnOK : form.btnCancel;
            ClickAtCentre(closing);
            ASSERT_TRUE(ProcessEventsUntil([&] { return !form.isVisible(); }));
            EXPECT_EQ(form.result(), closing == form.btnOK ? QDialog::Accepted : QDialog::Rejected);
        }
    }
}

// The dialog for a document against the local cloud, which counts the posts.
class VerSetDocumentTest : public ::testing::Test {
  protected:
    VerSetDocumentTest() : cloud(dir.path()) {}
    void SetUp() override {
        test::RegisterSampleClasses();
        Answer("<Data><docid>5</docid><docname>plate.dwg</docname></Data>");
        cloud.Start();
        ServerUrl = cloud.BaseUrl();
        DataTransferForm =
            new TDataTransferForm(&owner, std::make_unique<test::FakeTransferWaitUi>());
    }
    void TearDown() override {
        DataTransferForm = nullptr;
        ServerUrl.clear();
        SessionCookie.clear();
    }

    void Answer(const QByteArray& inner) {
        test::WriteAll(
            dir.filePath(QStringLiteral("services/docman/rnvdoc.select.xml")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response>" + inner + "</Response>");
    }
    // Runs the dialog for the document and cancels it; the number of service posts made
    // by the time it showed (-1 when it never showed). The select may run the event loop,
    // so the dialog is caught by its show event.
    int PostsWhenShown(TBizObject* document) {
        struct Watch : QObject {
            std::function<void(TVerSetForm&)> shown;
            bool eventFilter(QObject* object, QEvent* event) override {
                auto* form = qobject_cast<TVerSetForm*>(object);
                if (form != nullptr && event->type() == QEvent::Show) shown(*form);
                return false;
            }
        } watch;
        int posts = -1;
        watch.shown = [&](TVerSetForm& form) {
            posts = int(cloud.ServicePosts().size());
            EXPECT_EQ(form.Document(), document);
            QTimer::singleShot(0, &form, [&form] { form.btnCancel->click(); });
        };
        qApp->installEventFilter(&watch);
        QString version;
        QString reason;
        bool replace = false;
        bool keep = false;
        EXPECT_FALSE(
            ShowVerSetDialog(QStringLiteral("t"), version, reason, replace, keep, document, true));
        return posts;
    }

    QTemporaryDir dir;
    cloud::LocalCloud cloud;
    QWidget owner;
};

TEST_F(VerSetDocumentTest, OnlyADocumentNotLoadedYetIsSelectedBeforeTheDialogShows) {
    TRNVDoc document;
    document.DocId = 5;
    EXPECT_EQ(PostsWhenShown(&document), 1);
    ASSERT_EQ(cloud.ServicePosts().size(), 1);
    EXPECT_EQ(cloud.ServicePosts()[0].action, QStringLiteral("select"));
    EXPECT_EQ(document.DocName, QStringLiteral("plate.dwg"));

    // Loaded now: shown again without a post.
    EXPECT_EQ(PostsWhenShown(&document), 1);
    // Another class is never selected, nor is no document.
    test::TRNVFdr folder;
    EXPECT_EQ(PostsWhenShown(&folder), 1);
    EXPECT_EQ(PostsWhenShown(nullptr), 1);
}

TEST_F(VerSetDocumentTest, SelectFailureIsRaisedAndNoDialogShows) {
    Answer("<error><message>document 5 was deleted</message><id>70031</id><type>2</type></error>");
    TRNVDoc document;
    document.DocId = 5;
    try {
        PostsWhenShown(&document);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("document 5 was deleted")))
            << error.text().toStdString();
    }
    EXPECT_EQ(cloud.ServicePosts().size(), 1);
}

}  // namespace
}  // namespace portlex
