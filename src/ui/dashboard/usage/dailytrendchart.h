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
// steps) and jumps there otherwise. From the keyboard, Left and Right (Home,
// End) move over the days and Return, Enter or Space picks one.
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
    // The day the keyboard stands on, once the chart has had the focus.
    std::optional<int> keyboardIndex() const { return m_keyboard; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveKeyboardTo(std::optional<int> index);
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
    std::optional<int> m_keyboard;
    QVAnimatedValue* m_selectedRule;
};
