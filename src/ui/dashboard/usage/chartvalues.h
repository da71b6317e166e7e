#pragma once

#include <QAccessible>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QStringList>

class QWidget;

// What a chart draws, as assistive technology reads it: a table with a label
// and the values drawn for it on each row. Attached to the widget that draws
// the chart, it makes that widget answer as the table; a chart the keyboard
// moves through marks the row it is on, which is then the focused cell.
class ChartValues final : public QObject {
    Q_OBJECT
public:
    // The widget's accessible becomes the table (call it before the chart is
    // shown, while no assistive technology holds the old one).
    static ChartValues* attach(QWidget* chart, const QString& name, const QStringList& headers);
    static ChartValues* of(const QObject* chart);

    ~ChartValues() override;

    QWidget* chart() const;
    // The chart's accessible name when it has one, else the name given.
    QString name() const;
    const QStringList& headers() const { return m_headers; }
    const QList<QStringList>& rows() const { return m_rows; }
    int currentRow() const { return m_current; }

    // Rows shorter than the headers read as empty cells.
    void setTable(const QStringList& headers, const QList<QStringList>& rows);
    void setRows(const QList<QStringList>& rows);
    // The row the keyboard is on, or -1; announced while the chart has the focus.
    void setCurrentRow(int row);
    void announceCurrentRow();

    // The cell's accessible, made on first use and valid until the table changes.
    QAccessibleInterface* cell(int row, int column);
    QString cellText(int row, int column) const;

private:
    ChartValues(QWidget* chart, const QString& name, const QStringList& headers);
    void dropCells();

    QString m_name;
    QStringList m_headers;
    QList<QStringList> m_rows;
    int m_current = -1;
    QHash<QPair<int, int>, QAccessible::Id> m_cells;
};
