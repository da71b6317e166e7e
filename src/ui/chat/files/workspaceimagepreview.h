#pragma once

#include <QImage>
#include <QWidget>

#include <cmath>

// An image scaled to fit inside the pane with a 16-pixel margin, centred
// on a checkerboard of 10-pixel squares.
class WorkspaceImagePreview final : public QWidget {
public:
    explicit WorkspaceImagePreview(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    // The rectangle the image is drawn in for a widget of `size`.
    static QRectF imageRect(const QSize& imageSize, const QSizeF& area);
    // Squares of the checkerboard that are filled for an area (top-left first).
    static int checkerColumns(qreal width) { return width <= 0 ? 0 : int(std::ceil(width / 10)); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};
