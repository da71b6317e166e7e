/*
 * Draws one horizontal bar per platform and model, split into token buckets, from the store's
 * snapshot. Each change of the snapshot runs refresh, which either shows the empty state, stops
 * because the points are the same, or rebuilds everything. A rebuild turns the points into a table
 * of texts, a transparent bar series that carries the axes, and the visible segments. All three
 * depend on the same row keys and on bucket values that serve as indexes.
 */
#include "ui/dashboard/usage/bucketbreakdownchart.h"

#include "models/snapshotcharts.h"
#include "models/usagecharts.h"
#include "store/appstore.h"
#include "support/tokenformat.h"
#include "ui/dashboard/usage/chartlegend.h"
#include "ui/dashboard/usage/chartvalues.h"
#include "ui/dashboard/usage/usagechart.h"
#include "ui/dashboard/usage/usagechartkit.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QFontMetrics>
#include <QHorizontalStackedBarSeries>
#include <QVBoxLayout>

// The legend and the table headers both walk allCases, so their order agrees. refresh() runs last
// because it needs the chart, its attached values and the content to be in place.
BucketBreakdownChart::BucketBreakdownChart(AppStore& store, QWidget* parent)
    : ChartCard(QStringLiteral("Token mix by model"), parent)
    , m_store(store)
{
    setSubtitle(QStringLiteral("Input \u00b7 output \u00b7 cache \u00b7 reasoning"));
    m_chart = new UsageChart;
    m_legend = new ChartLegend;
    QList<ChartLegend::Entry> legend;
    for (BucketKind kind : BucketKinds::allCases)
        legend.append({ BucketKinds::displayName(kind), UsageChartKit::bucketColor(kind) });
    m_legend->setEntries(legend);
    setContent(m_chart, m_legend, 6);
    QStringList headers { QStringLiteral("Model") };
    for (BucketKind kind : BucketKinds::allCases)
        headers.append(BucketKinds::displayName(kind));
    ChartValues::attach(m_chart, title(), headers);
    connect(&m_store, &AppStore::snapshotChanged, this, &BucketBreakdownChart::refresh);
    refresh();
}

void BucketBreakdownChart::refresh()
{
    const QList<ModelTokenPoint> points = SnapshotCharts::stackedBucketPoints(m_store.snapshot());
    if (points.isEmpty()) {
        // Forgetting the old points makes the next snapshot with data count as changed, so the
        // rows and the table are filled again.
        m_points.clear();
        m_rows.clear();
        ChartValues::of(m_chart)->setRows({});
        showEmpty(QStringLiteral("No bucket data yet"));
        return;
    }
    showContent();
    // A snapshot can change without touching the tokens; the series and axes are then left as they
    // are.
    if (points == m_points)
        return;
    m_points = points;
    m_rows.clear();
    QList<QString> keys; // platform and stored model, one per row
    QList<QStringList> table;
    for (const ModelTokenPoint& point : points) {
        // The line break keeps the two parts apart, and the platform keeps one model used on two
        // platforms in two rows.
        const QString key = AgentPlatforms::rawValue(point.platform) + u'\n' + point.model;
        if (!keys.contains(key)) {
            keys.append(key);
            m_rows.append(UsageCharts::bucketRowLabel(point.platform, point.model));
            // A bucket without tokens draws no segment and reads 0.
            table.append(QStringList(qsizetype(std::size(BucketKinds::allCases)) + 1, TokenFormat::compact(0)));
            table.last()[0] = UsageCharts::accessibleModelName(point.platform, point.model);
        }
        // Column 0 holds the model name, so bucket 0 goes to column 1.
        table[keys.indexOf(key)][1 + int(point.bucket)] = TokenFormat::compact(point.value);
    }
    ChartValues::of(m_chart)->setRows(table);
    const qsizetype n = keys.size();
    // Horizontal categories run upwards; the rows are added bottom first so
    // that the first model is on top.
    QList<QList<double>> values(5, QList<double>(n, 0.0));
    QList<double> rowTotals(n, 0.0);
    for (const ModelTokenPoint& point : points) {
        // Flips the order: with three models the first gets row 2, at the top, and the last gets
        // row 0.
        const qsizetype row = n - 1 - keys.indexOf(AgentPlatforms::rawValue(point.platform) + u'\n' + point.model);
        values[int(point.bucket)][row] += double(point.value);
        rowTotals[row] += double(point.value);
    }
    m_chart->clear();
    constexpr qreal barWidth = 0.62;
    auto* series = new QHorizontalStackedBarSeries;
    series->setBarWidth(barWidth);
    for (BucketKind kind : BucketKinds::allCases) {
        auto* set = new QBarSet(BucketKinds::displayName(kind));
        // The series sets the axes; the view draws the segments, rounded.
        set->setColor(Qt::transparent);
        set->setBorderColor(Qt::transparent);
        set->append(values.at(int(kind)));
        series->append(set);
    }
    // Segments are in axis units, with each category centred on a whole number: row 2 with a bar
    // width of 0.62 spans 1.69 to 2.31. Buckets of 100 and 50 tokens give segments from 0 to 100
    // and from 100 to 150; empty buckets are skipped and do not move the start.
    QList<UsageChart::Bar> bars;
    for (qsizetype row = 0; row < n; ++row) {
        double start = 0;
        for (BucketKind kind : BucketKinds::allCases) {
            const double value = values.at(int(kind)).at(row);
            if (value <= 0)
                continue;
            bars.append({ QRectF(QPointF(start, double(row) + barWidth / 2),
                              QPointF(start + value, double(row) - barWidth / 2)),
                UsageChartKit::bucketColor(kind), 3 });
            start += value;
        }
    }
    QStringList labels = m_rows;
    // Matches the flipped row numbers, so each label stands beside its own bar.
    std::reverse(labels.begin(), labels.end());
    QChart* chart = m_chart->chart();
    chart->addSeries(series);
    QAbstractAxis* y = UsageChartKit::categoryAxis(labels, false);
    // The axis must reach the longest whole bar, not the largest bucket. There is at least one row
    // here, since empty points returned earlier.
    QCategoryAxis* x
        = UsageChartKit::tokenAxis(UsageChartKit::niceTicks(*std::max_element(rowTotals.cbegin(), rowTotals.cend())));
    UsageChartKit::leaveRoomForLastLabel(*chart, *x);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // An axis can be attached only once both it and the series belong to the chart.
    series->attachAxis(x);
    series->attachAxis(y);
    m_chart->setBars(bars);
    // Each row gets room for its label with a margin: the axis cuts a label
    // that is nearly as tall as its row down to an ellipsis.
    const int line = QFontMetrics(y->labelsFont()).lineSpacing();
    // With a line of 16 pixels, three rows need 144 and get the minimum of 150, while five rows
    // get 216.
    m_chart->setMinimumHeight(std::max(150, int(n) * (line + 20) + line + 20));
}
