#pragma once

#include <QChartView>
#include <QColor>

#include <functional>
#include <optional>

class QAbstractSeries;

// A Qt Charts view dressed for the dark cards: transparent, no margins, no
// built-in legend (cards draw their own), with hooks to paint under and over
// the series in plot coordinates and to map the pointer to an x value. Bars
// with rounded corners are drawn by the view itself over the axes of clear
// series, since Qt Charts draws square ones.
class UsageChart : public QChartView {
    Q_OBJECT
public:
    explicit UsageChart(QWidget* parent = nullptr);

    // Removes every series and axis.
    void clear();
    // The x value under a position of this view, through `series`'s axes;
    // none outside the plot area or without series.
    std::optional<double> xValueAt(const QPointF& position) const;
    // The bar category under a position: categories are centred on 0, 1, …
    // so a bar covers [i − 0.5, i + 0.5).
    std::optional<int> categoryAt(const QPointF& position, int count) const;
    // Chart coordinates of a value, through the first series' axes.
    QPointF positionOf(const QPointF& value) const;

    // A bar in value coordinates (through the first series' axes), filled
    // with its colour; a corner radius larger than half a side is reduced.
    struct Bar {
        QRectF value;
        QColor color;
        qreal radius = 0;
    };
    // Drawn over the grid and under the overlay; cleared with the series.
    void setBars(QList<Bar> bars);
    const QList<Bar>& bars() const { return m_bars; }
    // The bar's rectangle in chart coordinates.
    QRectF barRect(const Bar& bar) const;

    using Painter = std::function<void(QPainter& painter, const QRectF& plotArea)>;
    void setUnderlay(Painter painter) { m_underlay = std::move(painter); }
    void setOverlay(Painter painter) { m_overlay = std::move(painter); }

    // The position of the pointer while it is over the plot area.
    std::optional<QPointF> hoverPosition() const { return m_hover; }

Q_SIGNALS:
    void hoverMoved();
    void clicked(const QPointF& position);

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QList<Bar> m_bars;
    Painter m_underlay;
    Painter m_overlay;
    std::optional<QPointF> m_hover;
    std::optional<QPointF> m_pressAt;
};
