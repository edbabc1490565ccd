/*
 * Declares the Qt Widgets form of TransferWaitUi. It inherits QWidget for display and the
 * interface for the caller, and its accessors expose the child widgets directly. The pointers are
 * null until the constructor creates the children under the panel. Qt's parent chain deletes those
 * children, so the defaulted destructor does nothing more.
 */
#pragma once

#include <QWidget>

#include "foundation/transfer_wait_ui.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace portlex {

class BusyAnimation;

// The wait window on Qt Widgets: 289 x 96, no border icons, on top of its owner.
class TransferWaitWindow : public QWidget, public TransferWaitUi {
  public:
    explicit TransferWaitWindow(QWidget* owner);
    ~TransferWaitWindow() override;

    void SetCaption(const QString& text) override;
    void SetCancelCaption(const QString& text) override;
    void SetFont(const QString& name, int size) override;
    void SetWaitText(const QString& text) override;
    void SetElapsedText(const QString& text) override;
    void SetProgress(int maximum, int position) override;
    void ShowWindow() override;
    void HideWindow() override;
    bool IsWindowVisible() const override;
    void Refresh() override;
    void StartAnimation() override;
    bool AnimationActive() const override;
    void SetCancelHandlers(std::function<void()> clicked, std::function<void()> hovered) override;
    platform::WindowId WindowHandle() const override;

    // The accessors return widgets the window still owns, so callers must not delete them.
    QLabel* lblWait() const { return lblWait_; }
    QLabel* lblDealTime() const { return lblDealTime_; }
    QProgressBar* pgrRecevingData() const { return pgrRecevingData_; }
    QPushButton* btnCancel() const { return btnCancel_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* pnlWait_ = nullptr;
    QLabel* lblWait_ = nullptr;
    QLabel* lblDealTime_ = nullptr;
    BusyAnimation* amtDoing_ = nullptr;
    QProgressBar* pgrRecevingData_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    // Both handlers stay empty until SetCancelHandlers is called, and an empty one is never
    // invoked.
    std::function<void()> clicked_;
    std::function<void()> hovered_;
};

}  // namespace portlex
