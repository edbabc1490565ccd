/*
 * Builds the updater window in code at fixed pixel positions and implements UpgradeUi on those
 * widgets. Clicks and closing are passed out only through onStop and onClose; resizing moves just
 * the progress bar and cancel button, keeping their right-hand gaps from the layout.
 */
#include "updater/upgrade_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <limits>

#include "update/elided_label.h"
#include "updater/busy_animation.h"

namespace portlex::updater {
namespace {

// Client area of a 351 x 158 window with the usual frame.
constexpr int kClientWidth = 343;
constexpr int kClientHeight = 124;
// 343 - (258 + 75) = 10 pixels between the cancel button and the right edge.
constexpr int kStopRightGap = kClientWidth - (258 + 75);
// 343 - (64 + 266) = 13 pixels between the progress bar and the right edge.
constexpr int kBarRightGap = kClientWidth - (64 + 266);

// The logo: a blue disc with a white arrow pointing down into a tray.
QPixmap UpdaterLogo() {
    // Drawn at run time on a transparent 51 x 47 pixmap, the size of the label that shows it.
    QPixmap logo(51, 47);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 47);
    fill.setColorAt(0, QColor(90, 160, 240));
    fill.setColorAt(1, QColor(20, 80, 180));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(3, 1, 45, 45));
    painter.setBrush(Qt::white);
    QPainterPath arrow;
    arrow.moveTo(21, 9);
    arrow.lineTo(30, 9);
    arrow.lineTo(30, 22);
    arrow.lineTo(36, 22);
    arrow.lineTo(25.5, 33);
    arrow.lineTo(15, 22);
    arrow.lineTo(21, 22);
    arrow.closeSubpath();
    painter.drawPath(arrow);
    painter.drawRect(QRectF(13, 35, 25, 3));
    return logo;
}

// The parent takes ownership of the label, so the window frees it.
QLabel* PlainLabel(QWidget* parent, const QRect& geometry, const QString& text = {}) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

}  // namespace

UpgradeWindow::UpgradeWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("自动更新"));
    QFont font(QStringLiteral("SimSun"));
    font.setPixelSize(12);
    setFont(font);
    resize(kClientWidth, kClientHeight);

    imgBack_ = PlainLabel(this, QRect(5, 7, 51, 47));
    imgBack_->setPixmap(UpdaterLogo());
    imgBack_->setToolTip(QStringLiteral("双击显示队列窗体"));
    lblHint_ = PlainLabel(this, QRect(65, 10, 260, 14));
    lblFileName_ = PlainLabel(this, QRect(64, 26, 260, 14), QStringLiteral("文件名:"));
    lblFileName_->hide();
    amHint_ = new BusyAnimation(this);
    amHint_->SetStopFrame(8);
    amHint_->move(36, 34);
    amHint_->SetActive(false);
    pbHint_ = new QProgressBar(this);
    pbHint_->setTextVisible(false);
    // A 0..0 range alone would make the bar a busy indicator; raising the maximum to 1 leaves an
    // empty, ordinary bar until SetProgress runs.
    pbHint_->setRange(0, 0);
    pbHint_->setMaximum(1);
    pbHint_->setGeometry(64, 43, 266, 16);
    lblRatio_ = PlainLabel(this, QRect(64, 66, 200, 14), QStringLiteral("传输速度: 5KB/秒"));
    btnInfo_ = new QPushButton(this);
    btnInfo_->setGeometry(175, 91, 75, 20);
    btnInfo_->hide();
    btnStop_ = new QPushButton(this);
    btnStop_->setGeometry(258, 91, 75, 20);
    connect(btnStop_, &QPushButton::clicked, this, [this] {
        if (onStop) onStop();
    });

    // Centred on the primary screen's free area; with no screen the window keeps its default
    // position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void UpgradeWindow::resizeEvent(QResizeEvent*) {
    // The progress bar follows the right edge, the cancel button its top-right corner.
    pbHint_->setGeometry(64, 43, qMax(16, width() - 64 - kBarRightGap), 16);
    // At width 343 the button lands at 343 - 10 - 75 = 258, its starting x.
    btnStop_->move(width() - kStopRightGap - btnStop_->width(), 91);
}

void UpgradeWindow::closeEvent(QCloseEvent* event) {
    // onClose runs on the first close only, even if close is asked for again later; every close is
    // accepted.
    if (!closing_) {
        closing_ = true;
        if (onClose) onClose();
    }
    event->accept();
}

void UpgradeWindow::SetCaption(const QString& text) { setWindowTitle(text); }
void UpgradeWindow::SetInfoCaption(const QString& text) { btnInfo_->setText(text); }
void UpgradeWindow::SetStopCaption(const QString& text) { btnStop_->setText(text); }
void UpgradeWindow::SetHintText(const QString& text) { lblHint_->setText(text); }

void UpgradeWindow::ShowFileName(const QString& text) {
    SetElidedText(*lblFileName_, text);
    lblFileName_->show();
}

void UpgradeWindow::SetRateText(const QString& text) { lblRatio_->setText(text); }

void UpgradeWindow::SetProgress(qint64 position, qint64 maximum) {
    // The bar counts in int: large byte counts are shown in KB.
    const qint64 scale = maximum > std::numeric_limits<int>::max() ? 1024 : 1;
    pbHint_->setMaximum(int(qMax<qint64>(maximum / scale, 0)));
    // The position is clamped into 0 to the scaled maximum, and a negative maximum shows as 0.
    pbHint_->setValue(int(qBound<qint64>(0, position / scale, maximum / scale)));
}

void UpgradeWindow::SetStopEnabled(bool enabled) { btnStop_->setEnabled(enabled); }
void UpgradeWindow::StartAnimation() { amHint_->SetActive(true); }
void UpgradeWindow::ProcessMessages() { QApplication::processEvents(); }
void UpgradeWindow::CloseWindow() { close(); }

}  // namespace portlex::updater
