#include "ui/theme/qvmaterial.h"

#include "ui/theme/qvcanvas.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace QVMaterial {

QPainterPath roundedRect(const QRectF& rect, qreal cornerRadius)
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const qreal half = std::min(rect.width(), rect.height()) / 2;
    const qreal r = std::clamp(cornerRadius, 0.0, half);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // Each corner is one cubic that leaves the straight edges without a jump
    // in curvature: it starts further out than a circular arc would (1.28 r)
    // and its control points are placed so that the curve's middle lies where
    // the arc's middle would, at r (1 - 1/sqrt 2) from both edges.
    const qreal a = std::min(r * 1.28, half);
    const qreal m = r * (1 - 1 / std::sqrt(2.0));
    const qreal c = std::max(0.0, (8 * m - a) / 3);
    const qreal l = rect.left(), t = rect.top(), rr = rect.right(), bb = rect.bottom();
    path.moveTo(l + a, t);
    path.lineTo(rr - a, t);
    path.cubicTo(rr - c, t, rr, t + c, rr, t + a);
    path.lineTo(rr, bb - a);
    path.cubicTo(rr, bb - c, rr - c, bb, rr - a, bb);
    path.lineTo(l + a, bb);
    path.cubicTo(l + c, bb, l, bb - c, l, bb - a);
    path.lineTo(l, t + a);
    path.cubicTo(l, t + c, l + c, t, l + a, t);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

void fill(QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& color)
{
    if (color.alpha() == 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(roundedRect(rect, cornerRadius));
    painter.restore();
}

void strokeInside(QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& color, qreal lineWidth)
{
    if (color.alpha() == 0 || lineWidth <= 0 || rect.isEmpty())
        return;
    // Filled as a ring between the shape and the shape inset by the line
    // width: a stroked hairline would spill antialiasing past the edge.
    QPainterPath ring = roundedRect(rect, cornerRadius);
    const QRectF inner = rect.adjusted(lineWidth, lineWidth, -lineWidth, -lineWidth);
    if (!inner.isEmpty())
        ring.addPath(roundedRect(inner, std::max(0.0, cornerRadius - lineWidth)));
    ring.setFillRule(Qt::OddEvenFill);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(ring);
    painter.restore();
}

void surface(QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& fillColor,
    const QColor& outlineColor, qreal lineWidth)
{
    fill(painter, rect, cornerRadius, fillColor);
    strokeInside(painter, rect, cornerRadius, outlineColor, lineWidth);
}

void panel(QPainter& painter, const QRectF& rect, qreal cornerRadius)
{
    surface(painter, rect, cornerRadius, QVCanvas::surface(), QVCanvas::hairline());
}

void card(QPainter& painter, const QRectF& rect, qreal cornerRadius)
{
    surface(painter, rect, cornerRadius, QVCanvas::surfaceRaised(), QVCanvas::hairline());
}

} // namespace QVMaterial
