#include "foundation/transfer_wait_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace portlex {

// A ring of dots that turns while the window waits.
class BusyAnimation : public QWidget {
  public:
    explicit BusyAnimation(QWidget* parent) : QWidget(parent) {
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % kDots;
            update();
        });
    }
    void Start() { timer_.start(); }
    void Stop() { timer_.stop(); }
    bool Active() const { return timer_.isActive(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        const double radius = qMin(width(), height()) / 2.0 - 4;
        for (int i = 0; i < kDots; ++i) {
            const int age = (step_ - i + kDots) % kDots;
            QColor color = palette().color(QPalette::WindowText);
            color.setAlphaF(1.0 - age / double(kDots));
            painter.setBrush(color);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF(0, -radius), 2.5, 2.5);
            painter.rotate(360.0 / kDots);
        }
    }

  private:
    static constexpr int kDots = 8;
    QTimer timer_;
    int step_ = 0;
};

TransferWaitWindow::TransferWaitWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
    setFixedSize(289, 96);
    setWindowTitle(QStringLiteral("Microsoft Internet Explorer"));

    pnlWait_ = new QWidget(this);
    pnlWait_->setGeometry(0, 0, 289, 96);
    pnlWait_->setCursor(Qt::WaitCursor);

    lblWait_ = new QLabel(QStringLiteral("请稍等..."), pnlWait_);
    lblWait_->setGeometry(8, 18, 200, 16);

    lblDealTime_ = new QLabel(pnlWait_);
    lblDealTime_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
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
    if (size > 0) font.setPointSize(size);
    setFont(font);
}
void TransferWaitWindow::SetWaitText(const QString& text) { lblWait_->setText(text); }
void TransferWaitWindow::SetElapsedText(const QString& text) { lblDealTime_->setText(text); }
void TransferWaitWindow::SetProgress(int maximum, int position) {
    pgrRecevingData_->setMaximum(maximum);
    pgrRecevingData_->setValue(position);
}

void TransferWaitWindow::ShowWindow() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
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
    return static_cast<platform::WindowId>(const_cast<TransferWaitWindow*>(this)->winId());
}

bool TransferWaitWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == btnCancel_ && event->type() == QEvent::MouseMove && hovered_) hovered_();
    return QWidget::eventFilter(watched, event);
}

void TransferWaitWindow::closeEvent(QCloseEvent* event) {
    // The window has no close box; it goes away when its transfer ends.
    event->ignore();
}

}  // namespace portlex
