#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

// The interface's glyphs, named by the symbol names the views use
// ("exclamationmark.triangle.fill", "arrow.right", …). Each name maps to one
// SVG under :/icons/, drawn in one colour when painted; rendered pixmaps are
// cached per name, size, colour and pixel ratio.
namespace QVIcons {

// ":/icons/<file>.svg" for a known symbol, otherwise empty.
QString resourcePath(const QString& symbol);
// Every symbol name the table knows.
QStringList symbols();

// The symbol in `color`, `size` logical pixels square. A null pixmap for an
// unknown symbol.
QPixmap pixmap(const QString& symbol, qreal size, const QColor& color, qreal devicePixelRatio = 1.0);
// Paints the symbol centred in `rect`, as large as the rectangle's shorter side.
void paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& color);
QIcon icon(const QString& symbol, const QColor& color, qreal size = 16);

} // namespace QVIcons
