#pragma once

#include <QString>

#include <functional>

#include "platform/x11_windows.h"

class QWidget;

// The wait window of the transfer component, as the component drives it: a caption, a
// waiting text, an elapsed-time text, a progress bar, an animation and a Cancel button.
namespace portlex {

class TransferWaitUi {
  public:
    virtual ~TransferWaitUi() = default;

    virtual void SetCaption(const QString& text) = 0;
    virtual void SetCancelCaption(const QString& text) = 0;
    virtual void SetFont(const QString& name, int size) = 0;
    virtual void SetWaitText(const QString& text) = 0;
    virtual void SetElapsedText(const QString& text) = 0;
    virtual void SetProgress(int maximum, int position) = 0;

    // Not modal; stays on top, centred on the screen.
    virtual void ShowWindow() = 0;
    virtual void HideWindow() = 0;
    virtual bool IsWindowVisible() const = 0;
    // Paints now, while the caller still blocks the event loop.
    virtual void Refresh() = 0;

    virtual void StartAnimation() = 0;
    virtual bool AnimationActive() const = 0;

    // The Cancel button was clicked; the mouse moved over it.
    virtual void SetCancelHandlers(std::function<void()> clicked,
                                   std::function<void()> hovered) = 0;

    // The window's id for notifications; 0 when it has none.
    virtual platform::WindowId WindowHandle() const = 0;
};

}  // namespace portlex
