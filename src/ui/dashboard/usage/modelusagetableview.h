#pragma once

#include "ui/dashboard/usage/modelhourlyusageview.h"

#include <QPointer>
#include <QWidget>

class AppStore;
class MixBarMotion;
class ModelUsageDelegate;
class ModelUsageTableModel;
class QLabel;
class QStackedLayout;
class QTableView;
class StateView;
class UsageDayPicker;

// The per-model table of the selected day. Full: the day picker over every
// row (the Models page). Compact: a chart header over the first eight rows
// (a card of the Usage page). A row opens its hourly sheet.
class ModelUsageTableView final : public QWidget {
    Q_OBJECT
public:
    ModelUsageTableView(AppStore& store, bool compact, QWidget* parent = nullptr);

    ModelUsageTableModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    StateView* emptyState() const { return m_empty; }
    bool showsTable() const;
    QString subtitle() const;
    // The open hourly sheet, or null.
    ModelHourlyUsageView* hourlySheet() const { return m_sheet; }
    void openHourly(int row);
    const MixBarMotion* mixMotion() const { return m_mixMotion; }
    // While another day's figures are computed the rows shown are the
    // previous day's: the table is dimmed and reads "Loading".
    bool figuresDimmed() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void fitHeight();
    void updateLoading();

    AppStore& m_store;
    bool m_compact;
    ModelUsageTableModel* m_model;
    ModelUsageDelegate* m_delegate;
    MixBarMotion* m_mixMotion;
    QLabel* m_subtitle = nullptr;
    QTableView* m_table;
    StateView* m_empty;
    QStackedLayout* m_stack;
    QWidget* m_surface;
    QPointer<ModelHourlyUsageView> m_sheet;
};
