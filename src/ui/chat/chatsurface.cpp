#include "ui/chat/chatsurface.h"

#include <QPainter>
#include <QPainterPath>

ChatSurface::ChatSurface(qreal radius, const QColor& fill, const QColor& border, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_fill(fill)
    , m_border(border)
{
}

void ChatSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : m_disabledOpacity);
    const QRectF box = QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375);
    const qreal radius = m_radius < 0 ? box.height() / 2 : m_radius;
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, m_fill);
    if (m_border.alpha() > 0) {
        painter.setPen(QPen(m_border, 0.75));
        painter.drawPath(path);
    }
}
