/*
 * Makes a chart widget answer assistive technology as a read-only table. The headers and rows live
 * in a ChartValues object that is a child of the chart; the factory installed by the first
 * attach() gives a table accessible to a widget that has such a child. The table asks that child
 * for its cells, which are made on demand, registered and kept by row and column. Replacing the
 * table drops those cells, stores the new data and then reports a model reset, while a new current
 * row is reported as focus on that row's first cell.
 */
#include "ui/dashboard/usage/chartvalues.h"

#include "ui/components/qvreadonlytableaccessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// Keeps no copy of the data: counts, headers and cells are looked up through values() on each
// call, so it goes on working after the rows are replaced.
class ChartTableAccessible final : public QAccessibleWidget, public QVReadOnlyTableAccessible {
public:
    explicit ChartTableAccessible(QWidget* chart)
        : QAccessibleWidget(chart, QAccessible::Table)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The caller gets a void pointer and casts it back to the table interface, so it has to
        // point at that base and not at the start of the object.
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name)
            if (const ChartValues* v = values())
                return v->name();
        return QAccessibleWidget::text(type);
    }

    // The cells are the children, row by row; the widgets that draw the
    // chart (its viewport) are not.
    int childCount() const override { return rowCount() * columnCount(); }
    QAccessibleInterface* child(int index) const override
    {
        // Cells are numbered row by row: with 4 columns, index 6 is row 1, column 2. The test for
        // columns avoids a division by zero on an empty table; an index past the end gets null
        // from ChartValues::cell().
        const int columns = columnCount();
        return columns > 0 && index >= 0 ? cellAt(index / columns, index % columns) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The inverse of child(): with 4 columns, row 1 and column 2 give 6. Role and parent are
        // checked first so that a foreign interface gets -1.
        if (!child || child->role() != QAccessible::Cell || child->parent() != this)
            return -1;
        const auto* cell = static_cast<const QAccessibleTableCellInterface*>(
            const_cast<QAccessibleInterface*>(child)->interface_cast(QAccessible::TableCellInterface));
        return cell ? cell->rowIndex() * columnCount() + cell->columnIndex() : -1;
    }
    // Cells report the whole chart as their rectangle, so a point cannot tell one from another.
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override
    {
        const ChartValues* v = values();
        // The first cell stands for the whole current row, in step with announceCurrentRow() and
        // the cell's own focused state.
        return v && v->currentRow() >= 0 && widget()->hasFocus() ? cellAt(v->currentRow(), 0) : nullptr;
    }

    QAccessibleInterface* cellAt(int row, int column) const override
    {
        ChartValues* v = values();
        return v ? v->cell(row, column) : nullptr;
    }
    QString columnDescription(int column) const override
    {
        const ChartValues* v = values();
        return v ? v->headers().value(column) : QString();
    }
    int columnCount() const override
    {
        const ChartValues* v = values();
        // Without rows there are no columns, and without headers no rows, so an empty table is 0
        // by 0.
        return v && !v->rows().isEmpty() ? int(v->headers().size()) : 0;
    }
    int rowCount() const override
    {
        const ChartValues* v = values();
        return v && !v->headers().isEmpty() ? int(v->rows().size()) : 0;
    }
    void modelChange(QAccessibleTableModelChangeEvent*) override { }

private:
    ChartValues* values() const { return ChartValues::of(object()); }
};

// One position of the table. It stores only row and column and reads its text when asked; the
// guarded pointer turns null if the values are destroyed first.
class ChartCellAccessible final : public QAccessibleInterface, public QVReadOnlyTableCellAccessible {
public:
    ChartCellAccessible(ChartValues* values, int row, int column)
        : QVReadOnlyTableCellAccessible(row, column)
        , m_values(values)
    {
    }

    bool isValid() const override
    {
        return m_values && m_values->chart() && m_row < m_values->rows().size()
            && m_column < m_values->headers().size();
    }
    // With no object behind it, a cell cannot be found through the factory, which is why
    // ChartValues::cell() registers it by hand.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        QWidget* chart = m_values ? m_values->chart() : nullptr;
        return chart && chart->window() ? chart->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        // Querying the chart gives the table accessible, which indexOfChild() compares with
        // itself.
        return m_values ? QAccessible::queryAccessibleInterface(m_values->chart()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text type) const override
    {
        if (!m_values)
            return {};
        if (type == QAccessible::Name)
            return m_values->cellText(m_row, m_column);
        // The column's header serves as description, so a value is read together with what it
        // measures.
        if (type == QAccessible::Description)
            return m_values->headers().value(m_column);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override
    {
        QWidget* chart = m_values ? m_values->chart() : nullptr;
        return chart ? QRect(chart->mapToGlobal(QPoint(0, 0)), chart->size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        QWidget* chart = m_values ? m_values->chart() : nullptr;
        if (!chart)
            return state;
        state.readOnly = true;
        state.invisible = !chart->isVisible();
        const bool current = m_values->currentRow() == m_row;
        state.focusable = chart->focusPolicy() != Qt::NoFocus;
        // A whole row can be active, but only its first cell is focused: with current row 3, cell
        // (3, 0) is both and cell (3, 1) just active.
        state.focused = current && m_column == 0 && chart->hasFocus();
        state.active = current;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<ChartValues> m_values;
};

// The class name is ignored, as the choice rests on the attached values; null leaves the widget to
// the other factories.
QAccessibleInterface* chartTableFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && ChartValues::of(widget) ? new ChartTableAccessible(widget) : nullptr;
}

} // namespace

ChartValues::ChartValues(QWidget* chart, const QString& name, const QStringList& headers)
    : QObject(chart)
    , m_name(name)
    , m_headers(headers)
{
}

// The cells are held by Qt's accessibility registry, not by this object, so they must be deleted
// by id.
ChartValues::~ChartValues() { dropCells(); }

ChartValues* ChartValues::attach(QWidget* chart, const QString& name, const QStringList& headers)
{
    // A static initialiser runs once, so many charts share one installed factory.
    static const bool installed = [] {
        QAccessible::installFactory(chartTableFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // A second call for the same chart returns the first object and ignores the new name and
    // headers.
    if (ChartValues* existing = of(chart))
        return existing;
    auto* values = new ChartValues(chart, name, headers);
    // Setting a widget's name already makes its accessible: that one is
    // dropped so that the next query makes the table.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(chart); made && !made->tableInterface())
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    return values;
}

ChartValues* ChartValues::of(const QObject* chart)
{
    // Direct children only, so the values of a chart nested deeper are not taken for this widget's
    // own.
    return chart ? chart->findChild<ChartValues*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The cast holds because the constructor takes a widget as parent; moving this object under
// another kind of parent would break it.
QWidget* ChartValues::chart() const { return static_cast<QWidget*>(parent()); }

QString ChartValues::name() const
{
    const QString own = chart()->accessibleName();
    return own.isEmpty() ? m_name : own;
}

void ChartValues::setTable(const QStringList& headers, const QList<QStringList>& rows)
{
    // An equal table keeps its cells and ids and sends no event, so callers may set it on every
    // refresh.
    if (headers == m_headers && rows == m_rows)
        return;
    dropCells();
    m_headers = headers;
    m_rows = rows;
    // The current row is kept by index: row 5 survives a table of 6 rows and becomes -1 with 3.
    if (m_current >= m_rows.size())
        m_current = -1;
    if (QAccessible::isActive()) {
        // Sent after the new data is in place, because a listener may query the table at once.
        QAccessibleTableModelChangeEvent event(chart(), QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
}

void ChartValues::setRows(const QList<QStringList>& rows) { setTable(m_headers, rows); }

void ChartValues::setCurrentRow(int row)
{
    const int next = row >= 0 && row < m_rows.size() ? row : -1;
    if (next == m_current)
        return;
    m_current = next;
    announceCurrentRow();
}

void ChartValues::announceCurrentRow()
{
    if (m_current < 0 || !chart()->hasFocus() || !QAccessible::isActive())
        return;
    QAccessibleEvent event(chart(), QAccessible::Focus);
    // The same row by row numbering as the table's child(): row 3 with 4 headers is child 12.
    event.setChild(m_current * int(m_headers.size()));
    QAccessible::updateAccessibility(&event);
}

QAccessibleInterface* ChartValues::cell(int row, int column)
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_headers.size())
        return nullptr;
    const QPair<int, int> key(row, column);
    if (const auto found = m_cells.constFind(key); found != m_cells.cend())
        return QAccessible::accessibleInterface(*found);
    auto* cell = new ChartCellAccessible(this, row, column);
    // Registering hands the cell over to Qt; only its id is kept here, for later lookups and for
    // dropCells().
    m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

// Both lookups return an empty value when out of range, so a short row needs no padding.
QString ChartValues::cellText(int row, int column) const { return m_rows.value(row).value(column); }

void ChartValues::dropCells()
{
    for (const QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
    // Ids left behind would make cell() look up interfaces that are gone.
    m_cells.clear();
}
