/*
 * Keeps the visibility of the six title-bar pictures as a flag array that the mouse-over handlers
 * flip in pairs. It computes each picture's left edge from the window width and maps key presses
 * to window commands.
 */
#include "shell/window/title_bar.h"

namespace portlex {

// Shown is applied first, then hidden, so a picture named in both lists ends up hidden; pictures
// in neither list keep their state.
void TitleBarState::Set(std::initializer_list<TitlePicture> shown,
                        std::initializer_list<TitlePicture> hidden) {
    for (TitlePicture picture : shown) shown_[Index(picture)] = true;
    for (TitlePicture picture : hidden) shown_[Index(picture)] = false;
}

void TitleBarState::MouseOverTitle() {
    using enum TitlePicture;
    Set({Min2, Close2, Option2}, {Min1, Close1, Option1});
}

void TitleBarState::MouseOverMin2() {
    using enum TitlePicture;
    Set({Min1, Close2, Option2}, {Min2, Close1, Option1});
}

void TitleBarState::MouseOverClose2() {
    using enum TitlePicture;
    Set({Close1, Min2, Option2}, {Close2, Min1, Option1});
}

// Only the option pair changes; min and close stay as the last handler left them.
void TitleBarState::MouseOverOption2() {
    using enum TitlePicture;
    Set({Option1}, {Option2});
}

int TitleBarState::PictureLeft(TitlePicture picture, int formWidth) {
    switch (picture) {
        case TitlePicture::Close1:
        case TitlePicture::Close2:
            return formWidth - 25;
        case TitlePicture::Min1:
        case TitlePicture::Min2:
            return formWidth - 51;
        case TitlePicture::Option1:
        case TitlePicture::Option2:
            break;
    }
    // Option pictures fall through to here. For width 300: close at 275, min at 249, option at
    // 219.
    return formWidth - 81;
}

WindowKeyCommand KeyCommandFor(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers chord = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    // Only the three chord bits are compared, so an extra modifier such as Meta does not stop the
    // command.
    if (key == Qt::Key_F10 && (modifiers & chord) == chord) return WindowKeyCommand::RevealControls;
    if (key == Qt::Key_F5) return WindowKeyCommand::RefreshBrowser;
    return WindowKeyCommand::None;
}

}  // namespace portlex
