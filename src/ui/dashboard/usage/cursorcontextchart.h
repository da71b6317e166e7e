#pragma once

#include "models/chartpoints.h"
#include "ui/dashboard/usage/chartcard.h"

class AppStore;
class UsageChart;

// "Cursor context": how full each live Cursor agent's context window is.
class CursorContextChart final : public ChartCard {
    Q_OBJECT
public:
    explicit CursorContextChart(AppStore& store, QWidget* parent = nullptr);

    UsageChart* chart() const { return m_chart; }

private:
    void refresh();

    AppStore& m_store;
    UsageChart* m_chart;
    QList<ContextBarPoint> m_bars;
};
