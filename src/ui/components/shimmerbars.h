#pragma once

#include <QWidget>

#include <array>

class QVariantAnimation;

// Four softly pulsing bars: the moving part of the loading placeholder. The
// pulse runs only while the bars are on screen, and not under Reduce Motion.
class ShimmerBars final : public QWidget {
    Q_OBJECT
public:
    explicit ShimmerBars(QWidget* parent = nullptr);

    qreal phase() const { return m_phase; }
    bool isPulsing() const;

    // The bars' heights for an available height: 0.5, 0.8, 0.35 and 0.65 of it, never below 8.
    static std::array<qreal, 4> barHeights(qreal availableHeight);
    // The bars' rectangles, bottom-aligned, for a given size.
    static std::array<QRectF, 4> barRects(const QSizeF& size);
    static qreal barOpacity(int index, qreal phase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_phase = 0;
    QVariantAnimation* m_animation = nullptr;
};
