/*
 * Shows the snapshot's plan meters as horizontal bars on a scale of 0 to 100, with the same
 * figures attached as a table of values. The constructor attaches that table before the first
 * refresh, because the empty branch looks it up through the chart. Later snapshot changes run
 * refresh again, and it redraws only when the points differ.
 */
#include "ui/dashboard/usage/planmeterschart.h"

#include "models/usagecharts.h"
#include "store/appstore.h"
#include "ui/dashboard/usage/chartvalues.h"
#include "ui/dashboard/usage/horizontalbars.h"
#include "ui/dashboard/usage/usagechart.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

PlanMetersChart::PlanMetersChart(AppStore& store, QWidget* parent)
    : ChartCard(QStringLiteral("Plan meters"), parent)
    , m_store(store)
{
    m_chart = new UsageChart;
    setContent(m_chart);
    ChartValues::attach(m_chart, title(), { QStringLiteral("Window"), QStringLiteral("Used") });
    connect(&m_store, &AppStore::snapshotChanged, this, &PlanMetersChart::refresh);
    refresh();
}

void PlanMetersChart::refresh()
{
    const AgentSnapshot& snapshot = m_store.snapshot();
    setSubtitle(UsageCharts::planMetersSubtitle(snapshot));
    const QList<MeterPoint> points = UsageCharts::planMeterPoints(snapshot);
    if (points.isEmpty()) {
        // Forgetting the points makes the same values count as new when they return after an empty
        // spell, so they are drawn again.
        m_points.clear();
        ChartValues::of(m_chart)->setRows({});
        showEmpty(QStringLiteral("No plan meter samples"));
        return;
    }
    showContent();
    if (points == m_points)
        return;
    m_points = points;
    QList<HorizontalBars::Bar> bars;
    for (const MeterPoint& point : points) {
        // The label's prefix alone picks the colour, and case matters: anything not starting with
        // "Cursor" gets the Claude colour.
        const QColor color = point.label.startsWith(QStringLiteral("Cursor")) ? QVTheme::cursor() : QVTheme::claude();
        bars.append({ point.label, point.percent, QVPalette::withOpacity(color, 0.8),
            UsageCharts::percentLabel(point.percent) });
    }
    HorizontalBars::show(*m_chart, bars, { 0, 25, 50, 75, 100 }, true);
}
