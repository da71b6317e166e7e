#pragma once

#include "models/chartpoints.h"

#include <QDateTime>
#include <QDialog>

#include <optional>

class AppStore;
class ChartValues;
class QLabel;
class QStackedLayout;
class QVSymbolButton;
class StateView;
class UsageChart;

// The hourly sheet of one model on one day: a bar per local hour (23 or 25
// on a day the clocks change), the day's total in the header and the exact
// total of the hour under the pointer or the keyboard (the arrow keys move
// from bar to bar). Window-modal; Escape closes it.
class ModelHourlyUsageView final : public QDialog {
    Q_OBJECT
public:
    ModelHourlyUsageView(AppStore& store, const ModelUsageRow& row, const QDateTime& day, QWidget* parent = nullptr);

    const ModelUsageRow& row() const { return m_row; }
    QDateTime day() const { return m_day; }
    const QList<ModelHourlyUsagePoint>& points() const { return m_points; }
    UsageChart* chart() const { return m_chart; }
    std::optional<int> focusedIndex() const { return m_focused; }
    QString summaryText() const;
    // Focuses the hour containing `instant` (none clears it).
    void selectInstant(const std::optional<QDateTime>& instant);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void focusIndex(std::optional<int> index);
    void rebuildChart();
    void updateSummary();
    std::optional<QDateTime> instantAt(const QPointF& position) const;

    AppStore& m_store;
    ModelUsageRow m_row;
    QDateTime m_day;
    QList<ModelHourlyUsagePoint> m_points;
    std::optional<int> m_focused;
    UsageChart* m_chart;
    ChartValues* m_values;
    StateView* m_empty;
    QStackedLayout* m_stack;
    QLabel* m_summary;
};
