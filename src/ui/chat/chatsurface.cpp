/*
 * Paints a rounded background in two optional passes, the fill first and the outline over it. New
 * colours take effect through a repaint and leave the layout alone.
 */
#include "ui/chat/chatsurface.h"

#include "ui/theme/qvmaterial.h"

#include <QPainter>

ChatSurface::ChatSurface(const QColor& fill, const QColor& outline, qreal cornerRadius, QWidget* parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_outline(outline)
    , m_radius(cornerRadius)
{
}

void ChatSurface::setColors(const QColor& fill, const QColor& outline)
{
    m_fill = fill;
    m_outline = outline;
    update();
}

void ChatSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // A fully transparent colour skips its pass, which is how an owner gets a surface without fill
    // or without outline.
    if (m_fill.alpha() > 0)
        QVMaterial::fill(painter, r, m_radius, m_fill);
    if (m_outline.alpha() > 0)
        QVMaterial::strokeInside(painter, r, m_radius, m_outline, QVMaterial::outlineWidth);
}
