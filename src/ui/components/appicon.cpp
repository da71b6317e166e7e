/*
 * Paints a square tile with a diagonal gradient of the theme's accent colour and a white symbol in
 * its middle, then collects eight sizes of it in one QIcon. Every size is painted afresh, not
 * scaled from another.
 */
#include "ui/components/appicon.h"

#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvtheme.h"

#include <QLinearGradient>
#include <QPainter>

namespace AppIcon {

QPixmap pixmap(int size, qreal devicePixelRatio)
{
    // The buffer counts device pixels while the painter works in logical ones: size 32 at ratio 2
    // gives 64 by 64 pixels, drawn on as 32 by 32.
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new QPixmap has undefined contents, which would show outside the rounded corners.
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, size, size);
    QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
    const QColor accent = QVTheme::accent();
    gradient.setColorAt(0, accent.lighter(118));
    gradient.setColorAt(1, accent.darker(150));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(QVMaterial::roundedRect(tile, size * 0.23));
    const qreal glyph = size * 0.62;
    QVIcons::paint(
        painter, QRectF((size - glyph) / 2, (size - glyph) / 2, glyph, glyph), QStringLiteral("bolt.fill"), Qt::white);
    return pm;
}

QIcon icon()
{
    QIcon result;
    for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256 })
        result.addPixmap(pixmap(size));
    return result;
}

} // namespace AppIcon
