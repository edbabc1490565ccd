#pragma once

#include <QString>

// What the updater's run needs from its window; the Qt window implements it, tests use a
// scripted fake.
namespace portlex::updater {

class UpgradeUi {
  public:
    virtual ~UpgradeUi() = default;
    virtual void SetCaption(const QString& text) = 0;
    virtual void SetInfoCaption(const QString& text) = 0;
    virtual void SetStopCaption(const QString& text) = 0;
    virtual void SetHintText(const QString& text) = 0;
    // Shows the file-name label with this text.
    virtual void ShowFileName(const QString& text) = 0;
    virtual void SetRateText(const QString& text) = 0;
    virtual void SetProgress(qint64 position, qint64 maximum) = 0;
    virtual void SetStopEnabled(bool enabled) = 0;
    virtual void StartAnimation() = 0;
    // Lets the window repaint and take clicks.
    virtual void ProcessMessages() = 0;
    // Closes the window, which ends the program.
    virtual void CloseWindow() = 0;
};

}  // namespace portlex::updater
