/*
 * Paints the title bar's pictures and the program mark with QPainter: a vertical gradient
 * backdrop, a square mark on a 16-unit grid, and button faces in a normal and a lighter
 * highlighted colour, all built on one base colour.
 */
#include "shell/window/window_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace portlex {
namespace {

const QColor kTitleColour(0, 87, 130);

}  // namespace

// Fades from the base colour lightened to 130% at the top to the plain base colour at the bottom,
// over the full height given.
QPixmap TitleBackdropPicture(const QSize& size) {
    QPixmap picture(size);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, kTitleColour.lighter(130));
    gradient.setColorAt(1, kTitleColour);
    painter.fillRect(picture.rect(), gradient);
    return picture;
}

QPixmap ProductMarkPicture(int side) {
    QPixmap picture(side, side);
    // The transparent fill leaves the corners outside the rounded square see-through.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The side is split into 16 units: side 32 gives a unit of 2, and the rounded square is 30
    // pixels wide, inset by 1.
    const qreal unit = side / 16.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 150, 214));
    painter.drawRoundedRect(QRectF(0.5 * unit, 0.5 * unit, 15 * unit, 15 * unit), 3 * unit,
                            3 * unit);
    // A speech bubble: the cloud's messages.
    QPainterPath bubble;
    bubble.addEllipse(QRectF(3 * unit, 3.5 * unit, 10 * unit, 7.5 * unit));
    bubble.moveTo(5 * unit, 9.5 * unit);
    bubble.lineTo(4 * unit, 13 * unit);
    bubble.lineTo(8 * unit, 10.5 * unit);
    painter.setBrush(Qt::white);
    // Simplifying merges the ellipse and the tail into one outline, so their overlap fills solid
    // white.
    painter.drawPath(bubble.simplified());
    painter.setBrush(QColor(0, 150, 214));
    // The three dots sit at x 5.5, 8 and 10.5 units, on the ellipse's middle line at 7.25.
    for (int dot = 0; dot < 3; ++dot)
        painter.drawEllipse(QPointF((5.5 + 2.5 * dot) * unit, 7.25 * unit), 0.9 * unit, 0.9 * unit);
    return picture;
}

QPixmap TitleButtonPicture(TitleButton button, bool highlighted) {
    QPixmap picture(kTitleButtonSize);
    picture.fill(highlighted ? kTitleColour.lighter(160) : kTitleColour);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    // All three marks use an 8-by-8 box at (6, 4.5) inside the 20-by-17 picture. The minimise bar
    // is drawn 2 below the box's centre, at y 10.5.
    const QRectF mark(6, 4.5, 8, 8);
    switch (button) {
        case TitleButton::Minimise:
            painter.drawLine(QPointF(mark.left(), mark.center().y() + 2),
                             QPointF(mark.right(), mark.center().y() + 2));
            break;
        case TitleButton::Close:
            painter.drawLine(mark.topLeft(), mark.bottomRight());
            painter.drawLine(mark.topRight(), mark.bottomLeft());
            break;
        case TitleButton::Option: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            const QPointF points[] = {{mark.left(), mark.top() + 2},
                                      {mark.right(), mark.top() + 2},
                                      {mark.center().x(), mark.bottom() - 1}};
            painter.drawPolygon(points, 3);
            break;
        }
    }
    return picture;
}

}  // namespace portlex
