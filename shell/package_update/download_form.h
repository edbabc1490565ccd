#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

#include "shell/package_update/download_engine.h"
#include "shell/package_update/download_form_view.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace portlex {

class BusyAnimation;

// What both download forms share: the controls the download shows its progress on, the
// start once the form is on screen, the cancel button. The two forms place the controls.
class DownloadForm : public QDialog, public DownloadFormView {
  public:
    // `client` is the package updater's client for its own form; null = a client of the
    // form's own.
    DownloadForm(DownloadFormKind kind, PackageUpdateState& state, TNewIDHttp* client,
                 QWidget* parent);
    ~DownloadForm() override;

    DownloadEngine& Engine() { return engine_; }
    QLabel* lblHint() const { return lblHint_; }
    QLabel* lblFileName() const { return lblFileName_; }
    QLabel* lblRatio() const { return lblRatio_; }
    QProgressBar* pbHint() const { return pbHint_; }
    QPushButton* btnStop() const { return btnStop_; }
    QPushButton* btnInfo() const { return btnInfo_; }
    BusyAnimation* amHint() const { return amHint_; }

    // DownloadFormView
    TNewIDHttp& Http() override { return *http_; }
    qint64 ProgressPosition() const override { return position_; }
    void SetProgressPosition(qint64 position) override;
    qint64 ProgressMaximum() const override { return maximum_; }
    void SetHintText(const QString& text) override;
    void ShowFileName(const QString& text) override;
    void SetRateText(const QString& text) override;
    void ProcessMessages() override;
    QString RateFormat() const override { return DownloadRateFormat(kind_); }
    void SetProgressMaximum(qint64 maximum) override;
    void SetStopEnabled(bool enabled) override;
    void StartAnimation() override;
    void PrepareClient() override;
    void CloseForm(bool ok) override;

  protected:
    void showEvent(QShowEvent* event) override;
    // Escape and the close box act as the cancel button while the work runs.
    void reject() override;

    // Sets the fixed texts: caption, hint, cancel and details buttons.
    void LoadCaptions();

    QLabel* imgBack_ = nullptr;
    QLabel* lblHint_ = nullptr;
    QLabel* lblFileName_ = nullptr;
    QLabel* lblRatio_ = nullptr;
    BusyAnimation* amHint_ = nullptr;
    QProgressBar* pbHint_ = nullptr;
    QPushButton* btnStop_ = nullptr;
    QPushButton* btnInfo_ = nullptr;

  private:
    void WMInitForm();
    void btnStopClick();

  private:
    void ShowProgress();

    const DownloadFormKind kind_;
    PackageUpdateState& state_;
    std::unique_ptr<TNewIDHttp> ownHttp_;
    TNewIDHttp* http_;
    QElapsedTimer sinceEvents_;
    QElapsedTimer sinceProgress_;
    QTimer progressTimer_;
    qint64 position_ = 0;
    qint64 maximum_ = 0;
    bool started_ = false;
    DownloadEngine engine_;
};

}  // namespace portlex
