#pragma once

#include "models/chartpoints.h"
#include "models/modelusagetable.h"

#include <QAbstractTableModel>

#include <optional>

// The rows of the per-model table for one day, sorted by the header's
// state and, in compact mode, cut to eight. Rows are value copies of the
// snapshot's; a new snapshot or sort resets the model.
class ModelUsageTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Platform, Model, Total, Cost, Input, Output, CacheRead, CacheWrite, Reasoning, Mix, ColumnCount };
    enum Role {
        PlatformRole = Qt::UserRole + 1, // int of AgentPlatform
        CountRole, // the counter of a token column, the total of Total
        KnownRole, // whether the cell has a value (a cost, a counter above 0)
        IdRole, // the row's id, the same in every column
    };

    explicit ModelUsageTableModel(bool compact, QObject* parent = nullptr);

    // All billable rows of the day, in the snapshot's order.
    void setRows(const QList<ModelUsageRow>& rows);
    qsizetype allRowCount() const { return m_all.size(); }
    const ModelUsageRow& rowAt(int row) const { return m_visible.at(row); }
    const QList<ModelUsageRow>& visibleRows() const { return m_visible; }
    bool isCompact() const { return m_compact; }

    ModelUsageTable::SortState sortState() const { return m_sort; }
    // A click on a header; the Platform and Mix columns do nothing.
    void clickHeader(int column);
    static std::optional<ModelUsageTable::SortKey> sortKey(int column);
    static int columnWidth(int column); // 0 for Mix, which takes the rest

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    void sortStateChanged();

private:
    void rebuild();

    bool m_compact;
    ModelUsageTable::SortState m_sort;
    QList<ModelUsageRow> m_all;
    QList<ModelUsageRow> m_visible;
};
