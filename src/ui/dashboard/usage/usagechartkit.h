#pragma once

#include "models/bucketkind.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QString>
#include <QStringList>

class QBarCategoryAxis;
class QCategoryAxis;
class QChart;
class StateView;
class QWidget;

// The pieces every chart card of the usage views shares: axes, grid, the
// colours of the token counters, the empty state and the smoothed curve.
namespace UsageChartKit {

// The five counters' colours, the same in every chart and table.
QColor bucketColor(BucketKind kind);
// Distinct colours for categories without colours of their own.
QColor categoricalColor(int index);

// A faint grid line: 0.5 px of white at 5 %.
QPen gridPen();

// Round marks from 0 covering `max` (about four steps), the last one at or
// above `max`; [0, 1] for a non-positive max.
QList<double> niceTicks(double max, int desiredSteps = 4);
// A value axis over `ticks` with a grid line at each and the compact token
// label of the values that are whole numbers.
QCategoryAxis* tokenAxis(const QList<double>& ticks);
// A 0…100 axis with a grid line and "<n>%" at each mark.
QCategoryAxis* percentAxis(const QList<int>& marks);
// Widens `chart`'s right margin so that the last label of its bottom axis,
// which is centred on the plot's right edge, fits whole inside the chart.
void leaveRoomForLastLabel(QChart& chart, QCategoryAxis& bottomAxis);
// A category axis; an empty label leaves the category unlabelled.
QBarCategoryAxis* categoryAxis(const QStringList& labels, bool grid);
// An axis over categories centred on 0, 1, … that labels only the ones with
// a label, each with a grid line, and gives a label the room back to the
// previous one rather than one category's width.
QCategoryAxis* sparseCategoryAxis(const QStringList& labels);

// The title block of a chart card: the title over the subtitle. The labels
// are named "chartTitle" and "chartSubtitle" for the cards that update them.
QWidget* chartHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

// The empty state of a chart card: the text and the chart symbol.
StateView* emptyChart(const QString& text, QWidget* parent = nullptr);

// A centripetal Catmull-Rom curve (alpha 0.5) through the points, as cubic
// segments kept within the points' y range; straight for fewer than three
// points.
QPainterPath catmullRomPath(const QList<QPointF>& points);

// A sector of a ring around `centre` between the radii `inner` and `outer`,
// from `start` over `sweep` degrees clockwise from twelve o'clock; its
// straight edges lie `inset` / 2 inside the sector's radii (so neighbours
// stand `inset` apart everywhere) and its corners are rounded by `radius`.
// Empty when nothing of it is left; a whole turn is the full ring.
QPainterPath donutSector(
    const QPointF& centre, qreal inner, qreal outer, qreal start, qreal sweep, qreal inset, qreal radius);

} // namespace UsageChartKit
