/*
 * Draws the context fill of the agents in the store's snapshot as horizontal percent bars, or an
 * empty state when there are none. Each snapshot change runs refresh(), which redraws only when
 * the bars differ from those drawn last.
 */
#include "ui/dashboard/usage/cursorcontextchart.h"

#include "models/snapshotcharts.h"
#include "models/usagecharts.h"
#include "store/appstore.h"
#include "ui/dashboard/usage/chartvalues.h"
#include "ui/dashboard/usage/horizontalbars.h"
#include "ui/dashboard/usage/usagechart.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

CursorContextChart::CursorContextChart(AppStore& store, QWidget* parent)
    : ChartCard(QStringLiteral("Cursor context"), parent)
    , m_store(store)
{
    setSubtitle(QStringLiteral("Not billed \u2014 window fill"));
    m_chart = new UsageChart;
    setContent(m_chart);
    // Has to come before refresh(), whose empty branch reaches the values through
    // ChartValues::of().
    ChartValues::attach(m_chart, title(), { QStringLiteral("Agent"), QStringLiteral("Fill") });
    connect(&m_store, &AppStore::snapshotChanged, this, &CursorContextChart::refresh);
    refresh();
}

void CursorContextChart::refresh()
{
    const QList<ContextBarPoint> bars = SnapshotCharts::contextBars(m_store.snapshot());
    if (bars.isEmpty()) {
        // Forgetting the bars makes the same ones count as new when they return, so the rows
        // emptied here are filled again.
        m_bars.clear();
        ChartValues::of(m_chart)->setRows({});
        showEmpty(UsageCharts::contextEmptyText(m_store.snapshot()));
        return;
    }
    showContent();
    if (bars == m_bars)
        return;
    m_bars = bars;
    QList<HorizontalBars::Bar> drawn;
    for (const ContextBarPoint& bar : bars) {
        drawn.append({ bar.name, UsageCharts::contextFillPercent(bar.used, bar.limit),
            QVPalette::withOpacity(QVTheme::cursor(), 0.85), UsageCharts::contextAnnotation(bar.used, bar.limit) });
    }
    HorizontalBars::show(*m_chart, drawn, { 0, 50, 100 }, false);
}
