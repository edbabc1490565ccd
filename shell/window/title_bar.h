#pragma once

#include <array>

#include <Qt>

// The main window's title bar without widgets: which of its pictures show, where they sit,
// and what the window's keys do.
namespace portlex {

// Each button has a normal picture (2) and a highlighted one (1) at almost the same place.
enum class TitlePicture { Min1, Min2, Close1, Close2, Option1, Option2 };
inline constexpr int kTitlePictureCount = 6;

class TitleBarState {
  public:
    bool IsShown(TitlePicture picture) const { return shown_[Index(picture)]; }

    // Mouse moves over the title picture and over the three normal pictures.
    void MouseOverTitle();
    void MouseOverMin2();
    void MouseOverClose2();
    void MouseOverOption2();

    // Left edge of a picture for the window's outer width.
    static int PictureLeft(TitlePicture picture, int formWidth);

  private:
    static int Index(TitlePicture picture) { return static_cast<int>(picture); }
    void Set(std::initializer_list<TitlePicture> shown, std::initializer_list<TitlePicture> hidden);

    // At start the highlighted min and close pictures are hidden, the other four shown.
    std::array<bool, kTitlePictureCount> shown_{false, true, false, true, true, true};
};

enum class WindowKeyCommand { None, RevealControls, RefreshBrowser };

// F10 with Shift, Ctrl and Alt all held reveals the controls behind the status panel;
// F5 refreshes the hidden browser.
WindowKeyCommand KeyCommandFor(int key, Qt::KeyboardModifiers modifiers);

}  // namespace portlex
