/*
 * Draws eight dots round the widget's centre and lets a timer advance the current frame every 100
 * ms. The dot of the current frame is opaque and each dot behind it is fainter. Deactivating stops
 * the timer and puts the frame one before the stop frame.
 */
#include "updater/busy_animation.h"

#include <QPainter>

#include <cmath>

namespace portlex::updater {
namespace {

constexpr int kFrameMs = 100;
constexpr int kSide = 16;

}  // namespace

BusyAnimation::BusyAnimation(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSide, kSide);
    timer_.setInterval(kFrameMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        frame_ = (frame_ + 1) % kFrames;
        update();
    });
    // Runs before SetStopFrame can be called, so it uses the default stop frame of 8 and starts at
    // frame 7.
    frame_ = (stopFrame_ - 1) % kFrames;
}

void BusyAnimation::SetActive(bool active) {
    if (active) {
        timer_.start();
    } else {
        timer_.stop();
        // Adding kFrames keeps the result non-negative: a stop frame of 0 gives (0 - 1 + 8) % 8 =
        // 7.
        frame_ = (stopFrame_ - 1 + kFrames) % kFrames;
        update();
    }
}

void BusyAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double centre = kSide / 2.0;
    const double radius = kSide / 2.0 - 2.5;
    for (int i = 0; i < kFrames; ++i) {
        // Dot 0 sits at the top; with y pointing down, higher indices go clockwise.
        const double angle = 2 * M_PI * i / kFrames - M_PI / 2;
        // How many frames ago dot i was current: with frame_ at 2, dot 2 has age 0, dot 1 age 1
        // and dot 3 age 7.
        const int age = (frame_ - i + kFrames) % kFrames;
        QColor colour(255, 140, 0);
        // Alpha drops by 28 per step, from 255 at age 0 to 59 at age 7.
        colour.setAlpha(255 - age * 28);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(
            QPointF(centre + radius * std::cos(angle), centre + radius * std::sin(angle)), 1.6,
            1.6);
    }
}

}  // namespace portlex::updater
