/*
 * Declares a chart card that redraws from the store's snapshot and remembers the points it last
 * drew, so unchanged points need no new bars.
 */
#pragma once

#include "models/chartpoints.h"
#include "ui/dashboard/usage/chartcard.h"

class AppStore;
class UsageChart;

// "Plan meters": Cursor's billing cycle and Claude's windows, in percent.
class PlanMetersChart final : public ChartCard {
    Q_OBJECT
public:
    explicit PlanMetersChart(AppStore& store, QWidget* parent = nullptr);

    UsageChart* chart() const { return m_chart; }
    const QList<MeterPoint>& points() const { return m_points; }

private:
    void refresh();

    AppStore& m_store;
    UsageChart* m_chart;
    // Empty while the card shows its empty text.
    QList<MeterPoint> m_points;
};
