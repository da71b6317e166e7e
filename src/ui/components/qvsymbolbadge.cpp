/*
 * Fills a circle the size of the widget and paints a symbol in a square centred on it; symbol,
 * colours and sizes are fixed at construction.
 */
#include "ui/components/qvsymbolbadge.h"

#include "ui/theme/qvicons.h"

#include <QPainter>

QVSymbolBadge::QVSymbolBadge(const QString& symbol, const QColor& symbolColor, const QColor& circleColor, qreal side,
    qreal glyphSize, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_symbolColor(symbolColor)
    , m_circleColor(circleColor)
    , m_glyphSize(glyphSize)
{
    // Rounded up to whole pixels, so a side of 27.5 gives a 28 px circle.
    setFixedSize(qCeil(side), qCeil(side));
}

void QVSymbolBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_circleColor);
    painter.drawEllipse(QRectF(rect()));
    const QPointF c = QRectF(rect()).center();
    QVIcons::paint(painter, QRectF(c.x() - m_glyphSize / 2, c.y() - m_glyphSize / 2, m_glyphSize, m_glyphSize),
        m_symbol, m_symbolColor);
}
