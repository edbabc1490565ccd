#pragma once

#include <QWidget>

#include <functional>

#include "updater/upgrade_ui.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace portlex::updater {

class BusyAnimation;

// The updater's window: logo, status text, file name, busy sign, progress bar, rate text,
// a hidden details button and the cancel button.
class UpgradeWindow : public QWidget, public UpgradeUi {
    Q_OBJECT
  public:
    explicit UpgradeWindow(QWidget* parent = nullptr);

    // Run by the cancel button.
    std::function<void()> onStop;
    // Run when the window is being closed.
    std::function<void()> onClose;

    void SetCaption(const QString& text) override;
    void SetInfoCaption(const QString& text) override;
    void SetStopCaption(const QString& text) override;
    void SetHintText(const QString& text) override;
    void ShowFileName(const QString& text) override;
    void SetRateText(const QString& text) override;
    void SetProgress(qint64 position, qint64 maximum) override;
    void SetStopEnabled(bool enabled) override;
    void StartAnimation() override;
    void ProcessMessages() override;
    void CloseWindow() override;

    QLabel* hintLabel() const { return lblHint_; }
    QLabel* fileNameLabel() const { return lblFileName_; }
    QLabel* rateLabel() const { return lblRatio_; }
    QProgressBar* progressBar() const { return pbHint_; }
    QPushButton* stopButton() const { return btnStop_; }
    QPushButton* infoButton() const { return btnInfo_; }
    BusyAnimation* animation() const { return amHint_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QLabel* imgBack_;
    QLabel* lblHint_;
    QLabel* lblFileName_;
    BusyAnimation* amHint_;
    QProgressBar* pbHint_;
    QLabel* lblRatio_;
    QPushButton* btnInfo_;
    QPushButton* btnStop_;
    bool closing_ = false;
};

}  // namespace portlex::updater
