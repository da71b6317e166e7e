/*
 * Supplies the shared parts of the usage charts: colours, axis ticks, styled axes, a header, an
 * empty state and two path shapes. The functions keep no state between calls. niceTicks gives the
 * tick values that tokenAxis can label, while the two functions for named categories place entry i
 * at the value i. Axes are returned without a parent, so the caller adds them to a chart or
 * deletes them.
 */
#include "ui/dashboard/usage/usagechartkit.h"

#include "support/tokenformat.h"
#include "ui/components/qvlabels.h"
#include "ui/components/stateview.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QBarCategoryAxis>
#include <QCategoryAxis>
#include <QChart>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainterPathStroker>
#include <QSet>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace UsageChartKit {

namespace {

    // The common look of the axes made here; only the grid differs between them.
    void styleAxis(QAbstractAxis* axis, bool grid)
    {
        axis->setLineVisible(false);
        axis->setGridLineVisible(grid);
        axis->setGridLinePen(gridPen());
        axis->setMinorGridLineVisible(false);
        axis->setLabelsColor(QVPalette::secondary());
        axis->setLabelsFont(QVFont::style(QVFont::TextStyle::Caption2));
        axis->setTitleVisible(false);
    }

} // namespace

QColor bucketColor(BucketKind kind)
{
    switch (kind) {
    case BucketKind::Input:
        return QColor::fromRgbF(0.42f, 0.58f, 0.88f);
    case BucketKind::Output:
        return QColor::fromRgbF(0.84f, 0.58f, 0.36f);
    case BucketKind::CacheRead:
        return QColor::fromRgbF(0.40f, 0.68f, 0.58f);
    case BucketKind::CacheWrite:
        return QColor::fromRgbF(0.62f, 0.52f, 0.84f);
    case BucketKind::Reasoning:
        return QColor::fromRgbF(0.82f, 0.70f, 0.40f);
    }
    // Reached only by a value that matches none of the cases.
    return QVPalette::secondary();
}

QColor categoricalColor(int index)
{
    static const QColor palette[] = {
        QColor(0x4E, 0x8B, 0xE6),
        QColor(0x3F, 0xB9, 0x8A),
        QColor(0xE6, 0x8A, 0x3C),
        QColor(0xD9, 0x5C, 0x8A),
        QColor(0x9B, 0x7B, 0xE0),
        QColor(0xE0, 0xC0, 0x4A),
        QColor(0x5C, 0xC4, 0xD6),
        QColor(0xB8, 0x6B, 0x4B),
    };
    const int n = int(std::size(palette));
    // Wraps in both directions: with eight colours 9 gives 1, and -1, whose remainder in C++ is
    // -1, gives 7.
    return palette[((index % n) + n) % n];
}

QPen gridPen()
{
    QPen pen(QVPalette::white(0.05));
    pen.setWidthF(0.5);
    // A cosmetic pen keeps its width whatever the painter's scale.
    pen.setCosmetic(true);
    return pen;
}

// Picks the first step of 1, 2, 2.5, 5 or 10 times a power of ten that covers max in the desired
// steps. For 870 in 4 steps the raw step is 217.5, the power is 100 and the step becomes 250,
// giving 0, 250, 500, 750 and 1000. The last tick reaches or passes max, so the data fits below
// it.
QList<double> niceTicks(double max, int desiredSteps)
{
    // Written as a negation so that NaN is caught too, along with zero and negative values.
    if (!(max > 0) || !std::isfinite(max))
        return { 0, 1 };
    const double raw = max / std::max(1, desiredSteps);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (double factor : { 1.0, 2.0, 2.5, 5.0, 10.0 }) {
        step = factor * magnitude;
        if (step >= raw)
            break;
    }
    // Token counts are whole; a step below one would label nothing.
    step = std::max(step, 1.0);
    QList<double> ticks;
    // The limit of 64 ticks bounds the list when a caller asks for very many steps.
    for (double v = 0; ticks.size() < 64; v += step) {
        ticks.append(v);
        if (v >= max)
            break;
    }
    return ticks;
}

// Expects the ticks in ascending order, since a category axis takes a new category only if it ends
// after the previous one.
QCategoryAxis* tokenAxis(const QList<double>& ticks)
{
    auto* axis = new QCategoryAxis;
    styleAxis(axis, true);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const double first = ticks.isEmpty() ? 0 : ticks.constFirst();
    // With fewer than two ticks the range is made one unit long, so that it is not empty.
    const double last = ticks.size() < 2 ? first + 1 : ticks.constLast();
    // A label sits on the end of its category, so the first category ends
    // just after the start to carry the label of 0.
    axis->setStartValue(first - 1e-9);
    int blank = 0;
    for (double tick : ticks) {
        // A step of 2.5 gives ticks such as 7.5, which keep their grid line but get no number. The
        // upper bound keeps the rounded value within qint64.
        const bool whole = std::abs(tick - std::round(tick)) < 1e-9 && std::abs(tick) < 9.2e18;
        // Category labels must be unique; unlabelled marks get distinct blanks.
        const QString label = whole ? TokenFormat::compact(qint64(std::llround(tick))) : QString(++blank, u' ');
        axis->append(label, tick);
    }
    axis->setRange(first, last);
    return axis;
}

QCategoryAxis* percentAxis(const QList<int>& marks)
{
    auto* axis = new QCategoryAxis;
    styleAxis(axis, true);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // As in tokenAxis, the start lies just below 0 so that a mark at 0 has a category to end.
    axis->setStartValue(-1e-9);
    for (int mark : marks)
        axis->append(QString::number(mark) + u'%', mark);
    axis->setRange(0, 100);
    return axis;
}

// The last label is centred on its value, so at the right edge of the plot half of it sticks out.
// For a label 31 pixels wide the margin becomes 16 + 2 = 18; it is never below 4. Call it once the
// axis has its labels, as it measures them.
void leaveRoomForLastLabel(QChart& chart, QCategoryAxis& bottomAxis)
{
    const QStringList labels = bottomAxis.categoriesLabels();
    const qreal half
        = labels.isEmpty() ? 0 : QFontMetricsF(bottomAxis.labelsFont()).horizontalAdvance(labels.constLast()) / 2;
    QMargins margins = chart.margins();
    margins.setRight(std::max(4, int(std::ceil(half)) + 2));
    chart.setMargins(margins);
}

QBarCategoryAxis* categoryAxis(const QStringList& labels, bool grid)
{
    auto* axis = new QBarCategoryAxis;
    styleAxis(axis, grid);
    // The axis drops a label it already holds, and the row with it: a repeated
    // label gets the first free " (n)" after it.
    const QSet<QString> given(labels.cbegin(), labels.cend());
    QSet<QString> used;
    QStringList unique;
    int blank = 0;
    for (const QString& label : labels) {
        // Empty labels turn into one space, two spaces and so on, which look blank but differ from
        // each other.
        QString category = label.isEmpty() ? QString(++blank, u' ') : label;
        for (int n = 2; used.contains(category); ++n) {
            category = label + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
            // A suffixed name that is itself among the given labels is left to its owner. For "A",
            // "A", "A (2)" the second "A" tries "A (2)", falls back to "A", which is used, and so
            // goes on to "A (3)".
            if (given.contains(category))
                category = label;
        }
        used.insert(category);
        unique.append(category);
    }
    axis->append(unique);
    return axis;
}

// Labels only some of the entries, on a numeric axis where entry i sits at the value i.
QCategoryAxis* sparseCategoryAxis(const QStringList& labels)
{
    auto* axis = new QCategoryAxis;
    styleAxis(axis, true);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(-0.5);
    QSet<QString> used;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        // Category labels must be unique: a repeated one stays unlabelled.
        if (labels.at(i).isEmpty() || used.contains(labels.at(i)))
            continue;
        used.insert(labels.at(i));
        axis->append(labels.at(i), double(i));
    }
    // Half a unit is added at both ends, so seven labels span -0.5 to 6.5. An empty list still
    // gets a range of one unit.
    axis->setRange(-0.5, std::max<double>(0.5, double(labels.size()) - 0.5));
    return axis;
}

QWidget* chartHeader(const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    QLabel* titleLabel = QVLabels::make(title, QVFont::style(QVFont::TextStyle::Subheadline, QFont::DemiBold),
        QVPalette::withOpacity(QVPalette::primary(), 0.88));
    titleLabel->setObjectName(QStringLiteral("chartTitle"));
    QLabel* subtitleLabel = QVLabels::make(subtitle, QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary());
    subtitleLabel->setObjectName(QStringLiteral("chartSubtitle"));
    subtitleLabel->setWordWrap(true);
    layout->addWidget(titleLabel);
    layout->addWidget(subtitleLabel);
    // A fixed vertical policy keeps the header at its own height when a layout has space to spare.
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return header;
}

StateView* emptyChart(const QString& text, QWidget* parent)
{
    return new StateView(QVState::empty(text, std::nullopt, QStringLiteral("chart.xyaxis.line")), {}, parent);
}

// Draws a smooth curve through all the points, one Bezier segment between each pair of neighbours.
// Two points give a straight line and a single one just a start position.
QPainterPath catmullRomPath(const QList<QPointF>& points)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.constFirst());
    if (points.size() < 3) {
        for (qsizetype i = 1; i < points.size(); ++i)
            path.lineTo(points.at(i));
        return path;
    }
    const auto distance = [](const QPointF& a, const QPointF& b) {
        const QPointF d = b - a;
        // Centripetal parametrisation: the square root of the chord length.
        return std::sqrt(std::sqrt(d.x() * d.x() + d.y() * d.y()));
    };
    const auto [low, high] = std::minmax_element(
        points.cbegin(), points.cend(), [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    const double yMin = low->y();
    const double yMax = high->y();
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        // The ends have no outer neighbour, so the end point stands in for it.
        const QPointF p0 = points.at(std::max<qsizetype>(0, i - 1));
        const QPointF p1 = points.at(i);
        const QPointF p2 = points.at(i + 1);
        const QPointF p3 = points.at(std::min<qsizetype>(points.size() - 1, i + 2));
        double d1 = distance(p0, p1);
        double d2 = distance(p1, p2);
        double d3 = distance(p2, p3);
        // Two points on the same spot have no direction, and dividing by their distance would
        // fail.
        if (d2 < 1e-9) {
            path.lineTo(p2);
            continue;
        }
        // Stands in for a zero distance, as at the first point where p0 equals p1, and avoids
        // dividing zero by zero. The first control point then lies a sixth of the way from p1 to
        // p2.
        if (d1 < 1e-9)
            d1 = d2;
        if (d3 < 1e-9)
            d3 = d2;
        // Tangents of the centripetal spline, as Bezier control points.
        const QPointF t1 = (p1 - p0) / d1 - (p2 - p0) / (d1 + d2) + (p2 - p1) / d2;
        const QPointF t2 = (p2 - p1) / d2 - (p3 - p1) / (d2 + d3) + (p3 - p2) / d3;
        // Control points stay inside the segment's x span and the data's y
        // range, so unevenly spaced samples neither loop back nor overshoot
        // (a count never dips below zero).
        const auto bound = [&](QPointF c) {
            c.setX(std::clamp(c.x(), std::min(p1.x(), p2.x()), std::max(p1.x(), p2.x())));
            c.setY(std::clamp(c.y(), yMin, yMax));
            return c;
        };
        path.cubicTo(bound(p1 + t1 * d2 / 3.0), bound(p2 - t2 * d2 / 3.0), p2);
    }
    return path;
}

// Angles are in degrees, clockwise from the top. Returns an empty path when the ring or the sweep
// has no extent, or when too little is left after shrinking.
QPainterPath donutSector(
    const QPointF& centre, qreal inner, qreal outer, qreal start, qreal sweep, qreal inset, qreal radius)
{
    QPainterPath path;
    if (!(outer > inner) || !(sweep > 0) || inner < 0)
        return path;
    // A full ring has no side edges, so inset and radius do not apply; the odd-even rule leaves
    // the inner circle open.
    if (sweep >= 360) {
        path.setFillRule(Qt::OddEvenFill);
        path.addEllipse(centre, outer, outer);
        path.addEllipse(centre, inner, inner);
        return path;
    }
    // The shape shrunk by the corner radius, then grown back with round
    // joins: its corners come out rounded by that radius.
    const qreal shift = inset / 2 + radius;
    const qreal ro = outer - radius;
    const qreal ri = inner + radius;
    if (ro <= ri)
        return path;
    // Subtracting 90 moves zero from three o'clock to the top; with y pointing down the angles
    // then run clockwise.
    const auto at = [&centre](qreal r, qreal degrees) {
        const qreal a = qDegreesToRadians(degrees - 90);
        return centre + QPointF(r * std::cos(a), r * std::sin(a));
    };
    // A radius moved `shift` to the side meets the circle of radius r this many degrees further in.
    const auto turn = [shift](qreal r) { return qRadiansToDegrees(std::asin(std::min<qreal>(1, shift / r))); };
    // For outer 104, radius 4 and inset 2, ro is 100 and the shift 5, so the turn is asin(0.05),
    // about 2.87 degrees. A sweep of 5 degrees is then too narrow and gives nothing.
    const qreal outerTurn = turn(ro);
    if (sweep <= 2 * outerTurn)
        return path;
    const QRectF outerBox(centre.x() - ro, centre.y() - ro, 2 * ro, 2 * ro);
    path.moveTo(at(ro, start + outerTurn));
    // arcTo counts anticlockwise from three o'clock, hence 90 minus the angle and a negative sweep
    // for the outer arc. The inner arc runs back the other way to close the outline.
    path.arcTo(outerBox, 90 - (start + outerTurn), -(sweep - 2 * outerTurn));
    // The same sideways shift takes a larger angle on the smaller circle. With ri at 0 no angle
    // can be computed and the sector ends in a point.
    const qreal innerTurn = ri > 0 ? turn(ri) : 90;
    if (ri > 0 && sweep > 2 * innerTurn) {
        const QRectF innerBox(centre.x() - ri, centre.y() - ri, 2 * ri, 2 * ri);
        path.lineTo(at(ri, start + sweep - innerTurn));
        path.arcTo(innerBox, 90 - (start + sweep - innerTurn), sweep - 2 * innerTurn);
    } else {
        // The two edges meet before the inner circle: the sector ends in a point.
        path.lineTo(at(shift / std::sin(qDegreesToRadians(sweep / 2)), start + sweep / 2));
    }
    path.closeSubpath();
    if (radius > 0) {
        QPainterPathStroker stroker;
        // Half of the stroke lies outside the outline, so a width of twice the radius grows the
        // shape by exactly the radius taken off before.
        stroker.setWidth(2 * radius);
        stroker.setJoinStyle(Qt::RoundJoin);
        stroker.setCapStyle(Qt::RoundCap);
        path = path.united(stroker.createStroke(path));
    }
    return path;
}

} // namespace UsageChartKit
