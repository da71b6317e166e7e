/*
 * Paints a fraction as a 3 px strip. The share is kept as given and limited only in fillWidth,
 * which runs on every paint, so a new share needs just a repaint.
 */
#include "ui/dashboard/sharebar.h"

#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QPainter>

ShareBar::ShareBar(double share, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_share(share)
    , m_color(color)
{
    setFixedHeight(3);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ShareBar::setShare(double share)
{
    if (m_share == share)
        return;
    m_share = share;
    update();
}

qreal ShareBar::fillWidth(double share, qreal width)
{
    // Anything not below 1, NaN included, fills the track; 0.25 of 200 gives 50, while 0 or a
    // negative share ends at the 2 px floor.
    const qreal filled = share < 1 ? width * share : width;
    return std::max<qreal>(filled, 2);
}

void ShareBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect());
    painter.fillPath(QVMaterial::capsule(track), QVPalette::white(0.055));
    const QRectF filled(track.left(), track.top(), fillWidth(m_share, track.width()), track.height());
    painter.fillPath(QVMaterial::capsule(filled), QVPalette::withOpacity(m_color, 0.72));
}
