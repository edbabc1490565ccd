#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include "business/biz_texts.h"
#include "business/documents/rnv_doc.h"
#include "business/forms/ver_set_form.h"
#include "cloud/local_cloud.h"
#include "foundation/data_transfer_form.h"
#include "foundation/error.h"
#include "foundation/sys_vars.h"
#include "tests/business/sample_classes.h"
#include "tests/common/fake_message_box_ui.h"
#include "tests/common/fake_transfer_wait_ui.h"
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
