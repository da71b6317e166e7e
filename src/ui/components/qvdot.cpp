/*
 * Draws one antialiased circle of a size fixed at construction; a new colour schedules a repaint
 * and the same colour does nothing.
 */
#include "ui/components/qvdot.h"

#include <QPainter>

QVDot::QVDot(int diameter, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(diameter, diameter);
}

void QVDot::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void QVDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(rect()));
}
