#pragma once

#include "models/dailyusagepoint.h"
#include "ui/dashboard/usage/chartcard.h"

#include <optional>

class AppStore;
class ChartLegend;
class UsageChart;

// "Last 14 days": three bars per day, a dashed rule on the selected day and
// a thin one under the pointer; a click selects the day under it.
class DailyTrendChart final : public ChartCard {
    Q_OBJECT
public:
    explicit DailyTrendChart(AppStore& store, QWidget* parent = nullptr);

    UsageChart* chart() const { return m_chart; }
    std::optional<int> hoverIndex() const { return m_hover; }
    // The point under a position of the chart view, if any.
    std::optional<int> dayIndexAt(const QPointF& position) const;

private:
    void refresh();
    void rebuild();
    void paintOverlay(QPainter& painter, const QRectF& plot);

    AppStore& m_store;
    UsageChart* m_chart;
    ChartLegend* m_legend;
    QList<DailyUsagePoint> m_points;
    bool m_placeholder = false;
    std::optional<int> m_hover;
};
