/*
 * A dialog that serves as the DownloadFormView a DownloadEngine reports to; the engine does the
 * work and calls back here for progress, texts, event pumping and closing. The constructor builds
 * the controls and creates a client of the form's own when none is given. The first showEvent
 * queues WMInitForm, so StartUpgrade begins only after the form is on screen. Progress repaints
 * are throttled to one per 40 ms through `sinceProgress_` and the single-shot `progressTimer_`.
 * The cancel button, Escape and the close box all go through the engine's Running/Stopping state.
 */
#include "shell/package_update/download_form.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <climits>

#include "foundation/busy_animation.h"
#include "shell/package_update/download_client.h"
#include "shell/window/window_pictures.h"
#include "update/elided_label.h"
#include "update/lang_strings.h"

namespace portlex {

// The order of member declarations matters here: `ownHttp_` comes before `http_`, so
// `ownHttp_.get()` is already set when `http_` is initialised, and `engine_` is the last member,
// built with `*this` before the body creates any control.
DownloadForm::DownloadForm(DownloadFormKind kind, PackageUpdateState& state, TNewIDHttp* client,
                           QWidget* parent)
    : QDialog(parent),
      kind_(kind),
      state_(state),
      ownHttp_(client == nullptr ? std::make_unique<TNewIDHttp>() : nullptr),
      http_(client != nullptr ? client : ownHttp_.get()),
      engine_(kind, state, *this) {
    // Qt uses the first listed family that is installed, so the same fixed Chinese texts render on
    // systems with different CJK fonts.
    QFont font;
    font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSize(9);
    setFont(font);

    imgBack_ = new QLabel(this);
    imgBack_->setToolTip(QStringLiteral("双击显示队列窗体"));
    lblHint_ = new QLabel(this);
    lblFileName_ = new QLabel(QStringLiteral("文件名:"), this);
    lblFileName_->hide();
    lblRatio_ = new QLabel(QStringLiteral("传输速度: 5KB/秒"), this);
    amHint_ = new BusyAnimation(this);
    pbHint_ = new QProgressBar(this);
    pbHint_->setTextVisible(false);
    // A 0..0 range shows the bar as busy with no position until SetProgressMaximum gives it a real
    // range.
    pbHint_->setRange(0, 0);
    btnStop_ = new QPushButton(this);
    btnInfo_ = new QPushButton(this);
    btnInfo_->hide();
    connect(btnStop_, &QPushButton::clicked, this, &DownloadForm::btnStopClick);
    // Single-shot: a throttled position schedules at most one delayed ShowProgress, which stops
    // the timer once it paints.
    progressTimer_.setSingleShot(true);
    progressTimer_.setInterval(40);
    connect(&progressTimer_, &QTimer::timeout, this, &DownloadForm::ShowProgress);

    imgBack_->setObjectName(QStringLiteral("imgBack"));
    lblHint_->setObjectName(QStringLiteral("lblHint"));
    lblFileName_->setObjectName(QStringLiteral("lblFileName"));
    lblRatio_->setObjectName(QStringLiteral("lblRatio"));
    amHint_->setObjectName(QStringLiteral("amHint"));
    pbHint_->setObjectName(QStringLiteral("pbHint"));
    btnStop_->setObjectName(QStringLiteral("btnStop"));
    btnInfo_->setObjectName(QStringLiteral("btnInfo"));
    LoadCaptions();
}

DownloadForm::~DownloadForm() {
    // The engine finishes while the controls and the client still exist; any exception from
    // disconnecting the form's own client is swallowed so that the destructor does not throw.
    engine_.Finish();
    if (ownHttp_ != nullptr) {
        try {
            ownHttp_->Disconnect();
        } catch (...) {
        }
    }
}

void DownloadForm::LoadCaptions() {
    btnInfo_->setText(LoadLangStr(47) + QStringLiteral(">>"));
    lblHint_->setText(LoadLangStr(10));
    btnStop_->setText(LoadLangStr(11));
    setWindowTitle(DownloadCaption(kind_));
}

void DownloadForm::ShowProgress() {
    // The bar counts in KB once the total no longer fits its range.
    const int shift = maximum_ > INT_MAX ? 10 : 0;
    pbHint_->setRange(0, int(maximum_ >> shift));
    // The position is clamped to 0..maximum_ before the shift, so the int cast stays within the
    // bar's range.
    pbHint_->setValue(int(qBound<qint64>(0, position_, maximum_) >> shift));
    sinceProgress_.start();
    // The repaint has just happened, so a pending delayed one is dropped.
    progressTimer_.stop();
}

void DownloadForm::SetProgressPosition(qint64 position) {
    position_ = position;
    // A progress bar repaints at once on every visible step; during a download it follows at most
    // every 40 ms, and always at its ends.
    if (position == 0 || position >= maximum_ || !sinceProgress_.isValid() ||
        sinceProgress_.elapsed() >= 40) {
        // The first call (timer never started), the start and the end always paint at once.
        ShowProgress();
    } else if (!progressTimer_.isActive()) {
        progressTimer_.start();  // a pause before the next step still shows this one
    }
}

void DownloadForm::SetProgressMaximum(qint64 maximum) {
    maximum_ = maximum;
    ShowProgress();
}

void DownloadForm::SetHintText(const QString& text) { lblHint_->setText(text); }

void DownloadForm::ShowFileName(const QString& text) {
    SetElidedText(*lblFileName_, text);
    lblFileName_->show();
}

void DownloadForm::SetRateText(const QString& text) { lblRatio_->setText(text); }

void DownloadForm::ProcessMessages() {
    // Repaints and clicks at most every 40 ms: painting after each chunk of a fast download
    // would take longer than the chunk itself.
    if (sinceEvents_.isValid() && sinceEvents_.elapsed() < 40) return;
    ShowProgress();
    // Pumping events here is what lets a click on the cancel button reach btnStopClick while a
    // download loop runs.
    QCoreApplication::processEvents();
    sinceEvents_.start();
}

void DownloadForm::SetStopEnabled(bool enabled) { btnStop_->setEnabled(enabled); }

void DownloadForm::StartAnimation() { amHint_->Start(); }

void DownloadForm::PrepareClient() {
    // Only a client created by this form is set up; the package updater's client is used as it was
    // handed in.
    if (ownHttp_ != nullptr) PrepareDownloadClient(*ownHttp_, state_.PackageFolder);
}

void DownloadForm::CloseForm(bool ok) {
    ShowProgress();
    amHint_->Stop();
    // A final repaint shows the last position before done() ends the dialog's exec with Accepted
    // or Rejected.
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}

void DownloadForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
    // Hiding and showing the form again, for example minimizing and restoring it, must not start a
    // second run.
    if (started_) return;
    started_ = true;
    // The work starts once the form is on screen.
    QMetaObject::invokeMethod(this, &DownloadForm::WMInitForm, Qt::QueuedConnection);
}

void DownloadForm::reject() {
    // Once the run is over, Escape closes the form. While it runs, Escape stops it once, and only
    // when the cancel button is enabled; otherwise it does nothing.
    if (!engine_.Running()) {
        QDialog::reject();
    } else if (!engine_.Stopping() && btnStop_->isEnabled()) {
        btnStopClick();
    }
}

void DownloadForm::WMInitForm() { engine_.StartUpgrade(); }

// A click while a stop is already under way does nothing; after the run ends, the button closes
// the form with Cancel.
void DownloadForm::btnStopClick() {
    if (engine_.Running() && !engine_.Stopping()) {
        engine_.Stop();
    } else if (!engine_.Running()) {
        CloseForm(false);
    }
}

}  // namespace portlex
