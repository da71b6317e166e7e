#pragma once

#include <QList>
#include <QWidget>

// The shape of a short series of token counts: a smooth line through the
// points without axes, clipped to a rounded rectangle; with fewer than two
// points a faint rounded placeholder.
class UsageSparkline final : public QWidget {
    Q_OBJECT
public:
    explicit UsageSparkline(QWidget* parent = nullptr);
    QList<qint64> points() const { return m_points; }
    void setPoints(const QList<qint64>& points);
    // The line through `points` scaled into `rect` (a Catmull-Rom curve
    // through every point); empty for fewer than two points.
    static QPainterPath path(const QList<qint64>& points, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<qint64> m_points;
};
