/*
 * Paints a single symbol, centred in the rectangle given to paintButton(), on top of what
 * QVPressButton provides. The widget's size is fixed at construction, so a new symbol or colour
 * needs a repaint but no new layout.
 */
#include "ui/components/qvsymbolbutton.h"

#include "ui/theme/qvicons.h"

QVSymbolButton::QVSymbolButton(
    const QString& symbol, const QColor& color, qreal glyphSize, const QSize& size, QWidget* parent)
    : QVPressButton(parent)
    , m_symbol(symbol)
    , m_color(color)
    , m_glyphSize(glyphSize)
    , m_size(size)
{
    setFixedSize(size);
}

void QVSymbolButton::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    update();
}

void QVSymbolButton::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void QVSymbolButton::paintButton(QPainter& painter, const QRectF& rect)
{
    const QPointF c = rect.center();
    QVIcons::paint(
        painter, QRectF(c.x() - m_glyphSize / 2, c.y() - m_glyphSize / 2, m_glyphSize, m_glyphSize), m_symbol, m_color);
}
