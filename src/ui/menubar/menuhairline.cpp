/*
 * Paints a thin separator line inside a widget one pixel thick, in the direction chosen at
 * construction.
 */
#include "ui/menubar/menuhairline.h"

#include "ui/theme/qvcanvas.h"

#include <QPainter>

namespace {
constexpr qreal lineWidth = 0.75;
}

MenuHairline::MenuHairline(Qt::Orientation orientation, int length, QWidget* parent)
    : QWidget(parent)
    , m_orientation(orientation)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        // Only a vertical line uses the length; a horizontal one ignores it and expands with its
        // layout.
        setFixedSize(1, length);
    }
}

// Keeps both sides at 1 or more, so a line of length 0 still reports a non-empty size.
QSize MenuHairline::sizeHint() const { return QSize(std::max(width(), 1), std::max(height(), 1)); }

void MenuHairline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF line
        = m_orientation == Qt::Horizontal ? QRectF(0, 0, width(), lineWidth) : QRectF(0, 0, lineWidth, height());
    painter.fillRect(line, QVCanvas::hairline());
}
