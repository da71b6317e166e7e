/*
 * Shows an image fitted and centred over a faint checkerboard: setImage stores it and schedules a
 * repaint, and paintEvent asks imageRect where to draw it.
 */
#include "ui/chat/files/workspaceimagepreview.h"

#include <QPainter>

#include <cmath>

WorkspaceImagePreview::WorkspaceImagePreview(QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Image preview"));
}

void WorkspaceImagePreview::setImage(const QImage& image)
{
    m_image = image;
    update();
}

QRectF WorkspaceImagePreview::imageRect(const QSize& imageSize, const QSizeF& area)
{
    const QSizeF room(std::max<qreal>(0, area.width() - 32), std::max<qreal>(0, area.height() - 32));
    // Empty images, and areas of 32 pixels or less on a side, give a null rectangle. A 200 by 100
    // image in a 432 by 332 area has 400 by 300 of room, is enlarged to 400 by 200 and lands at
    // (16, 66).
    if (imageSize.isEmpty() || room.isEmpty())
        return {};
    const QSizeF fitted = QSizeF(imageSize).scaled(room, Qt::KeepAspectRatio);
    return { (area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2, fitted.width(),
        fitted.height() };
}

void WorkspaceImagePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.04)));
    const QColor square(255, 255, 255, qRound(255 * 0.018));
    const int columns = checkerColumns(width());
    // The count rounds up, so a 25-pixel side takes 3 squares and the last is clipped.
    const int rows = checkerColumns(height());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if ((r + c) % 2 == 0)
                painter.fillRect(QRectF(10.0 * c, 10.0 * r, 10, 10), square);
    if (!m_image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(imageRect(m_image.size(), size()), m_image);
    }
}
