#pragma once

#include <QScrollArea>

class AppStore;
class BucketBreakdownChart;
class CursorContextChart;
class DailyTrendChart;
class ModelUsageTableView;
class PlanMetersChart;
class PlatformTokensBarChart;
class PlatformTokensDonut;
class QLabel;
class UsageDayPicker;
class WorkingSparklineChart;

// The Usage page: the day picker, the day's estimated cost, the chart cards
// and the compact model table, in one scrolling column. It shows the store's
// selected day and changes nothing itself.
class UsageChartsView final : public QScrollArea {
    Q_OBJECT
public:
    explicit UsageChartsView(AppStore& store, QWidget* parent = nullptr);

    UsageDayPicker* dayPicker() const { return m_picker; }
    QWidget* costCard() const { return m_costCard; }
    QString costText() const;
    // What leaves the cost out or short (models without a price, compressed
    // logs cut short, an agent folder that is not there), one a line.
    QString costNote() const;
    QWidget* cursorContextCard() const { return m_contextCard; }
    DailyTrendChart* trendChart() const { return m_trend; }
    PlatformTokensBarChart* platformChart() const { return m_platforms; }
    PlatformTokensDonut* donut() const { return m_donut; }
    BucketBreakdownChart* bucketChart() const { return m_buckets; }
    WorkingSparklineChart* sparkline() const { return m_sparkline; }
    PlanMetersChart* planMeters() const { return m_meters; }
    CursorContextChart* cursorContext() const { return m_context; }
    ModelUsageTableView* modelTable() const { return m_table; }
    // Whether the cards of the day's figures are dimmed while the selected
    // day's figures are computed.
    bool figuresDimmed() const { return m_dimmed; }

private:
    void refresh();
    void updateDimming();

    AppStore& m_store;
    UsageDayPicker* m_picker;
    QWidget* m_costCard;
    QLabel* m_cost;
    QLabel* m_costNote;
    QWidget* m_contextCard;
    CursorContextChart* m_context;
    DailyTrendChart* m_trend;
    PlatformTokensBarChart* m_platforms;
    PlatformTokensDonut* m_donut;
    BucketBreakdownChart* m_buckets;
    WorkingSparklineChart* m_sparkline;
    PlanMetersChart* m_meters;
    ModelUsageTableView* m_table;
    bool m_dimmed = false;
};
