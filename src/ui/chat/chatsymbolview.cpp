/*
 * Paints a symbol in the middle of a widget of fixed size, over a circle if one has been set. The
 * setters store their values and ask for a repaint, and mouse events pass through to whatever lies
 * beneath.
 */
#include "ui/chat/chatsymbolview.h"

#include "ui/theme/qvicons.h"

#include <QPainter>

ChatSymbolView::ChatSymbolView(
    const QString& symbol, const QColor& color, qreal glyphSize, const QSize& box, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_color(color)
    , m_glyph(glyphSize)
{
    setFixedSize(box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChatSymbolView::setSymbol(const QString& symbol, const QColor& color)
{
    if (symbol == m_symbol && color == m_color)
        return;
    m_symbol = symbol;
    m_color = color;
    update();
}

void ChatSymbolView::setBackdrop(const QColor& circle)
{
    m_backdrop = circle;
    update();
}

void ChatSymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // A default-constructed QColor is invalid, so no circle is drawn until setBackdrop() has been
    // given a visible colour.
    if (m_backdrop.isValid() && m_backdrop.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_backdrop);
        // The shorter side is the diameter, so the circle stays round: in a 24 by 30 box it is 24
        // wide and starts 3 below the top.
        const qreal side = std::min(r.width(), r.height());
        painter.drawEllipse(QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side));
    }
    const QPointF c = r.center();
    QVIcons::paint(painter, QRectF(c.x() - m_glyph / 2, c.y() - m_glyph / 2, m_glyph, m_glyph), m_symbol, m_color);
}
