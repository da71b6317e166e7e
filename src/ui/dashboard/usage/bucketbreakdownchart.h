#pragma once

#include "models/chartpoints.h"
#include "ui/dashboard/usage/chartcard.h"

class AppStore;
class ChartLegend;
class UsageChart;

// "Token mix by model": each model's counters stacked along one bar.
class BucketBreakdownChart final : public ChartCard {
    Q_OBJECT
public:
    explicit BucketBreakdownChart(AppStore& store, QWidget* parent = nullptr);

    UsageChart* chart() const { return m_chart; }
    // The rows drawn, top first.
    QStringList rowLabels() const { return m_rows; }

private:
    void refresh();

    AppStore& m_store;
    UsageChart* m_chart;
    ChartLegend* m_legend;
    QList<ModelTokenPoint> m_points;
    QStringList m_rows;
};
