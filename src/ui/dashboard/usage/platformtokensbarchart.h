#pragma once

#include "models/chartpoints.h"
#include "ui/dashboard/usage/chartcard.h"

class AppStore;
class UsageChart;

// "Tokens by platform": one bar per billable platform of the selected day,
// its compact total above it.
class PlatformTokensBarChart final : public ChartCard {
    Q_OBJECT
public:
    explicit PlatformTokensBarChart(AppStore& store, QWidget* parent = nullptr);

    UsageChart* chart() const { return m_chart; }

private:
    void refresh();

    AppStore& m_store;
    UsageChart* m_chart;
    QList<PlatformTokenPoint> m_points;
};
