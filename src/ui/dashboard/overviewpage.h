#pragma once

#include <QWidget>

class AgentRowButton;
class AppStore;
class DesktopServices;
class QLabel;
class QVBoxLayout;
class Settings;
class ShareBar;
class UsageSparkline;
class QVPressButton;

// The Overview page: the usage day, a strip of four figures (working agents,
// usage, raw cost, plan), the agents working now beside the per-platform
// usage, and the 14-day trend that opens the Usage page. Every figure is
// recomputed from the store when it publishes.
class OverviewPage final : public QWidget {
    Q_OBJECT
public:
    OverviewPage(AppStore& store, Settings& settings, DesktopServices& desktop, QWidget* parent = nullptr);

    // The strip's four cells as "label|value|detail".
    QStringList summaryTexts() const;
    // The ids of the live rows shown.
    QStringList liveRowIds() const;
    QVPressButton* viewAllButton() const { return m_viewAll; }
    QVPressButton* trendPanel() const { return m_trend; }
    QString trendDeltaText() const;

private:
    void refresh();
    void rebuildLiveRows();

    AppStore& m_store;
    Settings& m_settings;
    DesktopServices& m_desktop;

    struct Cell {
        QWidget* dot;
        QLabel* label;
        QLabel* value;
        QLabel* detail;
    };
    QList<Cell> m_cells;
    QLabel* m_liveCount;
    QVBoxLayout* m_liveRows;
    QWidget* m_liveContent = nullptr;
    QList<AgentRowButton*> m_liveRowButtons;
    QVPressButton* m_viewAll = nullptr;
    QLabel* m_openTotal;
    struct PlatformRow {
        QLabel* working;
        QLabel* value;
        ShareBar* bar;
        QLabel* caption;
        QLabel* cost;
    };
    QList<PlatformRow> m_platformRows;
    QVPressButton* m_trend;
    QLabel* m_trendDelta;
    UsageSparkline* m_sparkline;
    QLabel* m_heroValue;
    QLabel* m_heroCaption;
};
