/*
 * Checks how message boxes are built and how each way of closing one turns into a result number. A
 * fake UI records the request it is shown and answers with a chosen outcome, so the second test
 * can check buttons, icon, default, caption and text.
 */
#include <gtest/gtest.h>

#include "foundation/message_box.h"
#include "tests/common/fake_message_box_ui.h"

namespace portlex {
namespace {

using platform::DialogButton;
using Kind = platform::MessageDialogOutcome::Kind;

TEST(MessageBoxTest, ResultForEveryWayOfClosing) {
    // A pressed button gives its own number; Escape and the close box fall back by kind, e.g. kind
    // 3 gives 4 for both, kind 1 gives 1 on Escape but 2 on the close box, and an unknown kind 9
    // gives 1 on Escape.
    struct Case {
        int buttonsKind;
        platform::MessageDialogOutcome outcome;
        int expected;
    } cases[] = {
        {1, {Kind::Button, DialogButton::Ok}, 1},
        {2, {Kind::Button, DialogButton::Cancel}, 2},
        {3, {Kind::Button, DialogButton::Yes}, 3},
        {4, {Kind::Button, DialogButton::No}, 4},
        {1, {Kind::EscapeKey, {}}, 1},
        {2, {Kind::EscapeKey, {}}, 2},
        {3, {Kind::EscapeKey, {}}, 4},
        {4, {Kind::EscapeKey, {}}, 2},
        {1, {Kind::CloseBox, {}}, 2},
        {2, {Kind::CloseBox, {}}, 2},
        {3, {Kind::CloseBox, {}}, 4},
        {4, {Kind::CloseBox, {}}, 2},
        {9, {Kind::EscapeKey, {}}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageBoxResultFor(c.buttonsKind, c.outcome), c.expected)
            << "buttons kind " << c.buttonsKind << " outcome " << static_cast<int>(c.outcome.kind);
    }
}

TEST(MessageBoxTest, ButtonsIconsDefaultAndCaption) {
    test::FakeMessageBoxUi ui;
    ui.Answer({Kind::Button, DialogButton::Yes});
    // Kind 4 offers Yes, No and Cancel in that order, and answering Yes returns 3, the same number
    // the table gives a pressed Yes.
    EXPECT_EQ(ShowMessageBox(QStringLiteral("删除？"), 4, 2, 3), 3);
    ASSERT_EQ(ui.shown.size(), 1u);
    const platform::MessageDialogRequest& request = ui.shown[0];
    EXPECT_EQ(request.buttons, (std::vector<DialogButton>{DialogButton::Yes, DialogButton::No,
                                                          DialogButton::Cancel}));
    EXPECT_EQ(request.icon, platform::DialogIcon::Question);
    EXPECT_EQ(request.defaultButton, DialogButton::Yes);
    EXPECT_EQ(request.caption, QStringLiteral("portlex"));
    EXPECT_EQ(request.text, QStringLiteral("删除？"));

    const auto other = MessageBoxRequest(QString(), 0, 7);
    EXPECT_EQ(other.buttons, std::vector<DialogButton>{DialogButton::Ok});
    EXPECT_EQ(other.icon, platform::DialogIcon::Information);
    EXPECT_EQ(MessageBoxRequest(QString(), 2, 3).defaultButton, DialogButton::Ok);
    EXPECT_EQ(MessageBoxRequest(QString(), 2, 3).icon, platform::DialogIcon::Error);
}

}  // namespace
}  // namespace portlex
