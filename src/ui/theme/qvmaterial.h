#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// Surfaces drawn behind content, and the shape helpers every rounded thing of
// the interface is drawn with. Outlines always lie inside the shape, so a
// surface never paints outside the rectangle it is given.
namespace QVMaterial {

// QVCanvas::surface filled, a 0.75 px hairline outline inside the edge.
void panel(QPainter& painter, const QRectF& rect, qreal cornerRadius);
// QVCanvas::surfaceRaised filled, the same outline.
void card(QPainter& painter, const QRectF& rect, qreal cornerRadius);

constexpr qreal panelCornerRadius = 10;
constexpr qreal cardCornerRadius = 9;
constexpr qreal outlineWidth = 0.75;

// A rounded rectangle with continuous (smooth) corners; the radius is limited
// to half the shorter side.
QPainterPath roundedRect(const QRectF& rect, qreal cornerRadius);
QPainterPath capsule(const QRectF& rect);

void fill(QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& color);
// The outline, `lineWidth` wide, lying wholly inside the shape.
void strokeInside(QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& color, qreal lineWidth);
void surface(QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& fillColor,
    const QColor& outlineColor, qreal lineWidth = outlineWidth);

} // namespace QVMaterial
