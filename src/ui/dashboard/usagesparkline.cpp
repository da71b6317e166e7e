/*
 * Draws a series of numbers as a smooth line without axes in a strip of fixed height. setPoints
 * stores a new series and schedules a repaint, and paintEvent then chooses between a faint
 * placeholder and the curve. The static path works from its arguments alone, so the curve can be
 * computed without a widget.
 */
#include "ui/dashboard/usagesparkline.h"

#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

UsageSparkline::UsageSparkline(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(72);
}

void UsageSparkline::setPoints(const QList<qint64>& points)
{
    if (m_points == points)
        return;
    m_points = points;
    update();
}

QPainterPath UsageSparkline::path(const QList<qint64>& points, const QRectF& rect)
{
    QPainterPath line;
    if (points.size() < 2)
        return line;
    const auto [low, high] = std::minmax_element(points.begin(), points.end());
    // Like an automatic chart scale: zero stays in range and a flat series sits mid-height.
    const double bottom = std::min<double>(0, double(*low));
    // Keeps the divisor in `at` above zero: for a series of zeros, top would otherwise equal
    // bottom.
    double top = double(*high);
    if (top <= bottom)
        top = bottom + 2;
    // Widget y grows downwards, so larger values are subtracted from the bottom edge. For 0, 5, 10
    // in a rectangle 100 wide and 60 high, the 5 lands at x 50, 30 above the bottom.
    const auto at = [&](qsizetype i) {
        const double x = rect.left() + rect.width() * double(i) / double(points.size() - 1);
        const double y = rect.bottom() - rect.height() * (double(points.at(i)) - bottom) / (top - bottom);
        return QPointF(x, y);
    };
    line.moveTo(at(0));
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        // The first and last segments have no outer neighbour, so the end point stands in for it.
        const QPointF p0 = at(std::max<qsizetype>(i - 1, 0));
        const QPointF p1 = at(i);
        const QPointF p2 = at(i + 1);
        const QPointF p3 = at(std::min<qsizetype>(i + 2, points.size() - 1));
        line.cubicTo(p1 + (p2 - p0) / 6.0, p2 - (p3 - p1) / 6.0, p2);
    }
    return line;
}

void UsageSparkline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect());
    const QPainterPath clip = QVMaterial::roundedRect(area, 6);
    if (m_points.size() < 2) {
        painter.fillPath(clip, QVPalette::withOpacity(QVPalette::secondary(), 0.06));
        return;
    }
    painter.setClipPath(clip);
    QPen pen(QVTheme::cursor(), 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The inset leaves room for the pen's width and for a curve that swings slightly past its
    // extremes.
    painter.drawPath(path(m_points, area.adjusted(2, 6, -2, -6)));
}
