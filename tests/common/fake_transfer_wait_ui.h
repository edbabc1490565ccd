/*
 * A wait window whose setters only store what the code under test passes, so a test can read back
 * captions, font, texts, progress, visibility and animation; ShowWindow and Refresh also count
 * their calls.
 */
#pragma once

#include <QString>

#include <functional>

#include "foundation/transfer_wait_ui.h"

namespace portlex::test {

// A wait window that keeps its state for tests to read and lets them click Cancel.
class FakeTransferWaitUi : public TransferWaitUi {
  public:
    void SetCaption(const QString& text) override { caption = text; }
    void SetCancelCaption(const QString& text) override { cancelCaption = text; }
    void SetFont(const QString& name, int size) override {
        fontName = name;
        fontSize = size;
    }
    void SetWaitText(const QString& text) override { waitText = text; }
    void SetElapsedText(const QString& text) override { elapsedText = text; }
    void SetProgress(int max, int position) override {
        maximum = max;
        progress = position;
    }
    // shows grows on every call, even when the window is already visible, and HideWindow never
    // lowers it.
    void ShowWindow() override {
        visible = true;
        ++shows;
    }
    void HideWindow() override { visible = false; }
    bool IsWindowVisible() const override { return visible; }
    void Refresh() override { ++refreshes; }
    void StartAnimation() override { animating = true; }
    bool AnimationActive() const override { return animating; }
    void SetCancelHandlers(std::function<void()> clicked, std::function<void()> hovered) override {
        onCancel = std::move(clicked);
        onHover = std::move(hovered);
    }
    // Always 0: there is no window on any display for callers to look up.
    platform::WindowId WindowHandle() const override { return 0; }

    // Needs SetCancelHandlers first; an empty handler makes this call throw
    // std::bad_function_call.
    void ClickCancel() { onCancel(); }

    QString caption, cancelCaption, fontName, waitText, elapsedText;
    int fontSize = 0, maximum = 0, progress = 0, shows = 0, refreshes = 0;
    bool visible = false, animating = false;
    std::function<void()> onCancel, onHover;
};

}  // namespace portlex::test
