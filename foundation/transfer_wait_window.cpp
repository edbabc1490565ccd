/*
 * Builds a fixed 289 x 96 wait window that stays on top, with a wait label, an elapsed-time label,
 * a busy animation, a progress bar and a cancel button on one child panel, and forwards each
 * interface call to one of them. The caller hears of cancel clicks and mouse moves over the button
 * only through the std::function handlers given to SetCancelHandlers, and unset handlers are
 * skipped. HideWindow stops the animation, but only StartAnimation starts it again. Every close
 * request is ignored.
 */
#include "foundation/transfer_wait_window.h"

#include "foundation/busy_animation.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace portlex {

// CustomizeWindowHint with only WindowTitleHint keeps the title bar but drops the system menu and
// the close, minimize and maximize buttons.
TransferWaitWindow::TransferWaitWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
    setFixedSize(289, 96);
    setWindowTitle(QStringLiteral("Microsoft Internet Explorer"));

    pnlWait_ = new QWidget(this);
    pnlWait_->setGeometry(0, 0, 289, 96);
    // Children inherit the panel's wait cursor. The cancel button sets the arrow cursor back.
    pnlWait_->setCursor(Qt::WaitCursor);

    lblWait_ = new QLabel(QStringLiteral("请稍等..."), pnlWait_);
    lblWait_->setGeometry(8, 18, 200, 16);

    lblDealTime_ = new QLabel(pnlWait_);
    lblDealTime_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The right edge lands at 281, 8 pixels in from the 289 width. This matches the wait label's
    // left margin of 8.
    lblDealTime_->setGeometry(281 - 60, 72, 60, 16);

    amtDoing_ = new BusyAnimation(pnlWait_);
    amtDoing_->setGeometry(236, 2, 40, 40);

    pgrRecevingData_ = new QProgressBar(pnlWait_);
    pgrRecevingData_->setGeometry(5, 44, 279, 15);
    pgrRecevingData_->setRange(0, 100);
    pgrRecevingData_->setTextVisible(false);

    btnCancel_ = new QPushButton(QStringLiteral("取消(&C)"), pnlWait_);
    btnCancel_->setGeometry(109, 69, 70, 20);
    btnCancel_->setDefault(true);
    btnCancel_->setCursor(Qt::ArrowCursor);
    // Mouse tracking delivers MouseMove events even when no button is pressed, and the event
    // filter turns them into hovered_ calls.
    btnCancel_->setMouseTracking(true);
    btnCancel_->installEventFilter(this);
    QObject::connect(btnCancel_, &QPushButton::clicked, this, [this] {
        if (clicked_) clicked_();
    });
}

TransferWaitWindow::~TransferWaitWindow() = default;

void TransferWaitWindow::SetCaption(const QString& text) { setWindowTitle(text); }
void TransferWaitWindow::SetCancelCaption(const QString& text) { btnCancel_->setText(text); }
void TransferWaitWindow::SetFont(const QString& name, int size) {
    QFont font = this->font();
    font.setFamily(name);
    // A size of zero or less changes only the family and keeps the current point size.
    if (size > 0) font.setPointSize(size);
    setFont(font);
}
void TransferWaitWindow::SetWaitText(const QString& text) { lblWait_->setText(text); }
void TransferWaitWindow::SetElapsedText(const QString& text) { lblDealTime_->setText(text); }
void TransferWaitWindow::SetProgress(int maximum, int position) {
    // The maximum is set first because QProgressBar ignores a value outside its current range.
    pgrRecevingData_->setMaximum(maximum);
    pgrRecevingData_->setValue(position);
}

void TransferWaitWindow::ShowWindow() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // With an available area centred at (960,540), subtracting rect().center() of (144,47)
        // moves the top-left corner to (816,493).
        move(screen->availableGeometry().center() - rect().center());
    }
    show();
    raise();
}

void TransferWaitWindow::HideWindow() {
    hide();
    amtDoing_->Stop();
}
bool TransferWaitWindow::IsWindowVisible() const { return isVisible(); }
void TransferWaitWindow::Refresh() { repaint(); }
void TransferWaitWindow::StartAnimation() { amtDoing_->Start(); }
bool TransferWaitWindow::AnimationActive() const { return amtDoing_->Active(); }

void TransferWaitWindow::SetCancelHandlers(std::function<void()> clicked,
                                           std::function<void()> hovered) {
    clicked_ = std::move(clicked);
    hovered_ = std::move(hovered);
}

platform::WindowId TransferWaitWindow::WindowHandle() const {
    // winId() is non-const and may create the native window, hence the const_cast.
    return static_cast<platform::WindowId>(const_cast<TransferWaitWindow*>(this)->winId());
}

bool TransferWaitWindow::eventFilter(QObject* watched, QEvent* event) {
    // The event is still passed to the base filter, so the button handles it as usual.
    if (watched == btnCancel_ && event->type() == QEvent::MouseMove && hovered_) hovered_();
    return QWidget::eventFilter(watched, event);
}

void TransferWaitWindow::closeEvent(QCloseEvent* event) {
    // The window has no close box; it goes away when its transfer ends.
    event->ignore();
}

}  // namespace portlex
