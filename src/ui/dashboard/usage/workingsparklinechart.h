#pragma once

#include "models/workingsample.h"
#include "ui/dashboard/usage/chartcard.h"

class AppStore;
class ChartLegend;
class UsageChart;

// "Working agents": the total as a smoothed area and line, each platform as
// a thin straight line, over the store's recent samples.
class WorkingSparklineChart final : public ChartCard {
    Q_OBJECT
public:
    explicit WorkingSparklineChart(AppStore& store, QWidget* parent = nullptr);

    UsageChart* chart() const { return m_chart; }

private:
    void refresh();
    void paintTotal(QPainter& painter, const QRectF& plot);

    AppStore& m_store;
    UsageChart* m_chart;
    ChartLegend* m_legend;
    QList<WorkingSample> m_samples;
};
