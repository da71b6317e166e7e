#pragma once

#include <QAccessible>

// The part of an accessible table that a table without selection answers the
// same way everywhere: nothing is selected or selectable, no caption, no
// summary, no row descriptions. The cells and columns are the subclass's.
class QVReadOnlyTableAccessible : public QAccessibleTableInterface {
public:
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
};

// A cell of such a table: one row and one column, never selected, no row
// headers. Its content and column headers are the subclass's.
class QVReadOnlyTableCellAccessible : public QAccessibleTableCellInterface {
public:
    QVReadOnlyTableCellAccessible(int row, int column)
        : m_row(row)
        , m_column(column)
    {
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }

protected:
    const int m_row;
    const int m_column;
};
