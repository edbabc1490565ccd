/*
 * Draws a ring of eight dots whose brightness trails a turning head; once Start is called, the
 * timer moves the head one dot every 100 ms and repaints.
 */
#include "foundation/busy_animation.h"

#include <QPainter>

namespace portlex {

BusyAnimation::BusyAnimation(QWidget* parent) : QWidget(parent) {
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kDots;
        update();
    });
}

void BusyAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double radius = qMin(width(), height()) / 2.0 - 4;
    const double dot = qMin(2.5, qMin(width(), height()) / 8.0);
    for (int i = 0; i < kDots; ++i) {
        // Age counts how many steps ago the head was at dot i. With step_ 3, dot 3 has age 0 and
        // is opaque, while dot 4 has age 7 and alpha 1/8.
        const int age = (step_ - i + kDots) % kDots;
        QColor color = palette().color(QPalette::WindowText);
        color.setAlphaF(1.0 - age / double(kDots));
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(0, -radius), dot, dot);
        painter.rotate(360.0 / kDots);
    }
}

}  // namespace portlex
