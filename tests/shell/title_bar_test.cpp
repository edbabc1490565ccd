/*
 * Tests for the title bar: which of six pictures show as the mouse moves, where they sit relative
 * to the right edge, which key combinations map to window commands, and whether a real form's
 * labels follow the same state. Each picture has a highlighted form (1) and a normal form (2).
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "shell/window/main_window.h"
#include "shell/window/title_bar.h"
#include "tests/common/fake_browser.h"

namespace portlex {
namespace {

using enum TitlePicture;

// The highlighted pictures shown, as "min close option" flags.
std::string Highlighted(const TitleBarState& state) {
    // Example: "100-22" means highlighted min shown and normal min hidden, with the other four as
    // in the start state.
    std::string shown;
    for (TitlePicture picture : {Min1, Close1, Option1})
        shown += state.IsShown(picture) ? '1' : '0';
    for (TitlePicture picture : {Min2, Close2, Option2})
        shown += state.IsShown(picture) ? '2' : '-';
    return shown;
}

// Hovering a normal picture swaps it for its highlighted one; hovering the title returns all to
// normal, and hovering the option picture leaves min and close as they were.
TEST(TitleBarTest, HoverShowsOneHighlightedPicture) {
    struct Case {
        std::vector<void (TitleBarState::*)()> moves;
        std::string shown;  // highlighted min, close, option; then normal min, close, option
    } cases[] = {
        {{}, "001222"},  // both option pictures at first
        {{&TitleBarState::MouseOverMin2}, "100-22"},
        {{&TitleBarState::MouseOverClose2}, "0102-2"},
        {{&TitleBarState::MouseOverOption2}, "00122-"},
        {{&TitleBarState::MouseOverClose2, &TitleBarState::MouseOverTitle}, "000222"},
        {{&TitleBarState::MouseOverMin2, &TitleBarState::MouseOverClose2}, "0102-2"},
        // The option picture leaves the other two as they were.
        {{&TitleBarState::MouseOverMin2, &TitleBarState::MouseOverOption2}, "101-2-"},
    };
    for (const Case& c : cases) {
        TitleBarState state;
        // The moves are member-function pointers applied in order to one fresh state.
        for (auto move : c.moves) (state.*move)();
        EXPECT_EQ(Highlighted(state), c.shown) << "after " << c.moves.size() << " moves";
    }
}

TEST(TitleBarTest, PicturesFollowTheRightEdge) {
    // Offsets are fixed from the right edge whatever the width: close 25, min 51, option 81; at
    // width 498 that gives 473, 447 and 417.
    for (const int width : {498, 300}) {
        EXPECT_EQ(TitleBarState::PictureLeft(Close1, width), width - 25);
        EXPECT_EQ(TitleBarState::PictureLeft(Close2, width), width - 25);
        EXPECT_EQ(TitleBarState::PictureLeft(Min1, width), width - 51);
        EXPECT_EQ(TitleBarState::PictureLeft(Min2, width), width - 51);
        EXPECT_EQ(TitleBarState::PictureLeft(Option1, width), width - 81);
        EXPECT_EQ(TitleBarState::PictureLeft(Option2, width), width - 81);
    }
}

// F10 needs Shift, Ctrl and Alt together, and the keypad flag does not matter; F5 refreshes with
// or without Ctrl, and other keys give None.
TEST(TitleBarTest, KeyCommands) {
    const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        WindowKeyCommand command;
    } cases[] = {
        {Qt::Key_F10, all, WindowKeyCommand::RevealControls},
        {Qt::Key_F10, all | Qt::KeypadModifier, WindowKeyCommand::RevealControls},
        {Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier, WindowKeyCommand::None},
        {Qt::Key_F10, Qt::NoModifier, WindowKeyCommand::None},
        {Qt::Key_F5, Qt::NoModifier, WindowKeyCommand::RefreshBrowser},
        {Qt::Key_F5, Qt::ControlModifier, WindowKeyCommand::RefreshBrowser},
        {Qt::Key_F9, all, WindowKeyCommand::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyCommandFor(c.key, c.modifiers), c.command) << c.key << " " << c.modifiers;
}

// The window's pictures follow the mouse and sit at the right edge.
TEST(TitleBarTest, WindowPicturesFollowTheMouse) {
    // The form gets an empty temporary program folder that is removed when the test ends.
    QTemporaryDir folder;
    MainWindowSetup setup;
    setup.programFolder = folder.path() + u'/';
    setup.browsers = std::make_unique<test::FakeBrowserHost>();
    TEmWeb_Form form(LaunchArgs{}, std::move(setup));

    // Pictures ordered as in TitlePicture: min 1 and 2, close 1 and 2, option 1 and 2.
    QList<QLabel*> pictures;
    QLabel* title = nullptr;
    // Pictures are found by their 20x17 size and the title by a pixmap that fills it, so changing
    // those sizes breaks the search.
    for (QLabel* label :
         form.findChild<QWidget*>(QStringLiteral("pnl_tip"))->findChildren<QLabel*>()) {
        if (label->size() == QSize(20, 17))
            pictures << label;
        else if (label->pixmap().size() == label->size())
            title = label;
    }
    ASSERT_EQ(pictures.size(), 6);
    ASSERT_NE(title, nullptr);
    auto hover = [](QLabel* label) {
        // The move at (3, 3) falls inside the label, as a real hover would.
        QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(label, &move);
    };
    auto visibleLefts = [&] {
        std::vector<int> lefts;
        for (QLabel* label : pictures)
            if (label->isVisibleTo(&form)) lefts.push_back(label->x());
        return lefts;
    };
    // Start: normal min (447), close (473), option pictures (417, both at first).
    EXPECT_EQ(form.titleBar().IsShown(Close2), true);
    QLabel* close2 = nullptr;
    // 473 is the close position PictureLeft gives for width 498; only the visible label there is
    // the normal close picture.
    for (QLabel* label : pictures)
        if (label->x() == 473 && label->isVisibleTo(&form)) close2 = label;
    ASSERT_NE(close2, nullptr);
    hover(close2);
    EXPECT_TRUE(form.titleBar().IsShown(Close1));
    EXPECT_FALSE(close2->isVisibleTo(&form));
    hover(title);
    EXPECT_FALSE(form.titleBar().IsShown(Close1));
    EXPECT_TRUE(close2->isVisibleTo(&form));
    // After hovering the title, only the three normal pictures show, with the highlighted option
    // hidden.
    std::vector<int> lefts = visibleLefts();
    std::sort(lefts.begin(), lefts.end());
    EXPECT_EQ(lefts, (std::vector<int>{417, 447, 473}));
}

}  // namespace
}  // namespace portlex
