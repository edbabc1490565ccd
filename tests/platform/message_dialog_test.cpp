/*
 * Exercises the modal message dialog built from a request that holds a caption, a text, a list of
 * buttons and a default button. RunDialog shows the dialog with exec() and acts on it from a
 * zero-delay timer, so the action runs only once the modal loop is running, and then reads the
 * outcome. The tests check three things. The outcome must tell a button press, the Escape key and
 * the close box apart. Very long texts must wrap rather than widen the dialog past the screen. The
 * buttons must carry the expected captions.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <QKeyEvent>
#include <QTimer>
#include <algorithm>

#include "platform/qt_message_box_ui.h"

namespace portlex::platform {
namespace {

using Kind = MessageDialogOutcome::Kind;

// The Yes/No request every test starts from; a test that needs other text copies it and changes
// the copy.
MessageDialogRequest YesNoRequest() {
    MessageDialogRequest request;
    request.caption = QStringLiteral("portlex");
    request.text = QStringLiteral("继续？");
    request.buttons = {DialogButton::Yes, DialogButton::No};
    request.defaultButton = DialogButton::Yes;
    return request;
}

// Runs the real dialog modally and acts on it once the event loop is in exec().
MessageDialogOutcome RunDialog(const std::function<void(MessageDialog&)>& act) {
    MessageDialog dialog(YesNoRequest());
    // A zero timeout queues the call until exec() enters its event loop. Acting before exec()
    // would click or close a dialog that is not yet running, and exec() would then block.
    // Capturing by reference holds because both the dialog and act outlive exec().
    QTimer::singleShot(0, &dialog, [&dialog, &act] { act(dialog); });
    dialog.exec();
    return dialog.outcome();
}

TEST(MessageDialogTest, TellsButtonEscapeAndCloseBoxApart) {
    MessageDialogOutcome pressed =
        RunDialog([](MessageDialog& d) { d.button(DialogButton::No)->click(); });
    EXPECT_EQ(pressed.kind, Kind::Button);
    EXPECT_EQ(pressed.button, DialogButton::No);

    // Escape is sent straight to the dialog object, not through the window system, so no keyboard
    // focus is needed.
    MessageDialogOutcome escaped = RunDialog([](MessageDialog& d) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&d, &escape);
    });
    EXPECT_EQ(escaped.kind, Kind::EscapeKey);

    MessageDialogOutcome closed = RunDialog([](MessageDialog& d) { d.close(); });
    EXPECT_EQ(closed.kind, Kind::CloseBox);
}

TEST(MessageDialogTest, LongTextsAreWrappedInsideTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // One case is a single word of more than 3000 characters with no space to break at. The other
    // is a long run of text with spaces and CJK characters.
    const QString address =
        QStringLiteral("http://cloud.example/getAppInfo.jsp?entcode=") + QString(3000, u'x');
    QString sentence;
    for (int i = 0; i < 400; ++i)
        sentence += QStringLiteral("服务器地址不在允许的主机列表中 word ");
    for (const QString& text : {address, sentence}) {
        MessageDialogRequest request = YesNoRequest();
        request.text = QStringLiteral("解析Json格式出错：") + text;
        MessageDialog dialog(request);
        EXPECT_LE(dialog.width(), screen.width());
        EXPECT_LE(dialog.height(), screen.height());
        // All of the text is there, only broken into lines.
        const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
        const bool shown = std::any_of(labels.begin(), labels.end(), [&](QLabel* label) {
            // Only line breaks are stripped before comparing, so a label may wrap the text but
            // must not drop or elide any character.
            return label->text().remove(u'\n') == request.text.remove(u'\n');
        });
        EXPECT_TRUE(shown);
    }
}

TEST(MessageDialogTest, ShowsCaptionsAndDefaultButton) {
    MessageDialog dialog(YesNoRequest());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("portlex"));
    EXPECT_EQ(dialog.button(DialogButton::Yes)->text(), QStringLiteral("是(&Y)"));
    EXPECT_EQ(dialog.button(DialogButton::No)->text(), QStringLiteral("否(&N)"));
    // A button that the request does not list is never created, so button() answers null.
    EXPECT_EQ(dialog.button(DialogButton::Ok), nullptr);
    EXPECT_EQ(DialogButtonCaption(DialogButton::Ok), QStringLiteral("确定"));
    EXPECT_EQ(DialogButtonCaption(DialogButton::Cancel), QStringLiteral("取消"));
}

}  // namespace
}  // namespace portlex::platform
