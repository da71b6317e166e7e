#pragma once

#include "models/usagecharts.h"
#include "ui/dashboard/usage/chartcard.h"

class AppStore;
class QPainter;
class ChartLegend;
class UsageChart;

// "Model share": the day's eight largest models as a donut with the day's
// total in its centre, or Cursor's models by context fill.
class PlatformTokensDonut final : public ChartCard {
    Q_OBJECT
public:
    explicit PlatformTokensDonut(AppStore& store, QWidget* parent = nullptr);

    UsageChart* chart() const { return m_chart; }
    const UsageCharts::Donut& donut() const { return m_donut; }

private:
    void refresh();

    void paintSectors(QPainter& painter, const QPointF& centre, qreal outer) const;

    AppStore& m_store;
    UsageChart* m_chart;
    ChartLegend* m_legend;
    UsageCharts::Donut m_donut;
};
