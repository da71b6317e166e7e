#pragma once

#include "models/dailyusagepoint.h"
#include "ui/dashboard/usage/chartcard.h"

#include <optional>

class AppStore;
class ChartLegend;
class QVAnimatedValue;
class UsageChart;

// "Last 14 days": three bars per day, a dashed rule on the selected day and
// a thin one under the pointer; a click selects the day under it. The dashed
// rule glides to a new day when the change asks for motion (the day picker's
// steps) and jumps there otherwise.
class DailyTrendChart final : public ChartCard {
    Q_OBJECT
public:
    explicit DailyTrendChart(AppStore& store, QWidget* parent = nullptr);

    UsageChart* chart() const { return m_chart; }
    std::optional<int> hoverIndex() const { return m_hover; }
    // The point under a position of the chart view, if any.
    std::optional<int> dayIndexAt(const QPointF& position) const;
    // Where the selected day's rule stands now, in days from the first point; none without a rule.
    std::optional<qreal> selectedRulePosition() const;

private:
    void refresh();
    void rebuild();
    void paintOverlay(QPainter& painter, const QRectF& plot);
    void followSelectedDay();

    AppStore& m_store;
    UsageChart* m_chart;
    ChartLegend* m_legend;
    QList<DailyUsagePoint> m_points;
    bool m_placeholder = false;
    std::optional<int> m_hover;
    std::optional<int> m_selected;
    QVAnimatedValue* m_selectedRule;
};
