/*
 * Presents the usage table to assistive technology as a table of header cells and body cells, and
 * gives the header widget a name. Qt asks tableFactory() for an object's interface; the table's
 * interface then makes its children on demand and keeps their ids in m_children. Children are
 * numbered through the header first and then row by row, a count that child(), indexOfChild() and
 * cellAt() share. A child holds the view and its place but no data, so it reads the model at each
 * query and turns invalid when its place is gone.
 */
#include "ui/dashboard/usage/modelusagetableaccessible.h"

#include "models/modelusagetablemodel.h"
#include "ui/components/qvreadonlytableaccessible.h"
#include "ui/dashboard/usage/modelusageheaderview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QTableView>
#include <QWindow>

namespace {

// Null for a null view and for a table with any other header, so it also serves as the test for
// whether a table is one of ours.
ModelUsageHeaderView* headerOf(const QTableView* view)
{
    return view ? qobject_cast<ModelUsageHeaderView*>(view->horizontalHeader()) : nullptr;
}

QWindow* windowOf(const QTableView* view) { return view && view->window() ? view->window()->windowHandle() : nullptr; }

// A null rectangle stays null; mapped to the screen it would come out as a real position for
// something that has none.
QRect globalRect(const QWidget* widget, const QRect& local)
{
    return local.isNull() ? QRect() : QRect(widget->mapToGlobal(local.topLeft()), local.size());
}

// A child of the table: no object of its own, no children.
class TablePart : public QAccessibleInterface {
public:
    explicit TablePart(QTableView* view)
        : m_view(view)
    {
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return windowOf(m_view); }
    // Looked up at each call and not stored, so a child answers with the interface the table has
    // now.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override { }

protected:
    // A client may still hold a child after the view is destroyed. The pointer is null then, and
    // isValid() reports false.
    QPointer<QTableView> m_view;
};

// One column's title, which can be pressed and focused when the column sorts.
class HeaderCellAccessible final : public TablePart, public QAccessibleActionInterface {
public:
    HeaderCellAccessible(QTableView* view, int column)
        : TablePart(view)
        , m_column(column)
    {
    }
    int column() const { return m_column; }

    bool isValid() const override
    {
        // headerOf() comes first because it also rules out a null view, which the two tests after
        // it dereference.
        return headerOf(m_view) && m_view->model() && m_column < m_view->model()->columnCount();
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QString text(QAccessible::Text type) const override
    {
        if (!isValid())
            return {};
        if (type == QAccessible::Name)
            return m_view->model()->headerData(m_column, Qt::Horizontal).toString();
        const auto* model = qobject_cast<const ModelUsageTableModel*>(m_view->model());
        // Only the column the table is sorted by has a description; it tells the direction that
        // sighted users see as a chevron.
        if (type == QAccessible::Description && model && sorts()
            && ModelUsageTableModel::sortKey(m_column) == model->sortState().key)
            return model->sortState().ascending ? QStringLiteral("Sorted ascending")
                                                : QStringLiteral("Sorted descending");
        return {};
    }
    QRect rect() const override
    {
        ModelUsageHeaderView* header = headerOf(m_view);
        if (!header)
            return {};
        // The section's viewport position already takes scrolling into account, so the rectangle
        // follows the title on screen.
        return globalRect(header->viewport(),
            QRect(header->sectionViewportPosition(m_column), 0, header->sectionSize(m_column), header->height()));
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        ModelUsageHeaderView* header = headerOf(m_view);
        if (!header) {
            s.invalid = true;
            return s;
        }
        s.invisible = !header->isVisible();
        s.disabled = m_column == ModelUsageTableModel::Platform;
        s.focusable = sorts() && header->focusPolicy() != Qt::NoFocus;
        // The header widget holds the real focus; the cell counts as focused when that focus is
        // there and the keyboard is on its column.
        s.focused = s.focusable && header->hasFocus() && header->keyboardSection() == m_column;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast is needed because the caller gets a bare void pointer: the action interface is
        // a second base and does not lie at the same address as the object.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        return isValid() && sorts() ? QStringList { pressAction(), setFocusAction() } : QStringList();
    }
    void doAction(const QString& name) override
    {
        ModelUsageHeaderView* header = headerOf(m_view);
        if (!header || !sorts())
            return;
        if (name == pressAction()) {
            // Takes the path of the Space and Return keys, so pressing through assistive
            // technology has the same effect.
            header->pressSection(m_column);
        } else if (name == setFocusAction()) {
            // Focus goes first, since setKeyboardSection() announces a column only while the
            // header has the focus.
            header->setFocus(Qt::OtherFocusReason);
            header->setKeyboardSection(m_column);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    bool sorts() const { return ModelUsageTableModel::sortKey(m_column).has_value(); }

    int m_column;
};

// One body cell, known by its row and column numbers. After a sort it therefore speaks for
// whatever row stands there now.
class CellAccessible final : public TablePart, public QVReadOnlyTableCellAccessible {
public:
    CellAccessible(QTableView* view, int row, int column)
        : TablePart(view)
        , QVReadOnlyTableCellAccessible(row, column)
    {
    }

    bool isValid() const override
    {
        // When the table shrinks from 10 rows to 6, a cell made for row 7 fails here and its other
        // queries give empty answers.
        return m_view && m_view->model() && m_row < m_view->model()->rowCount()
            && m_column < m_view->model()->columnCount();
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QString text(QAccessible::Text type) const override
    {
        if (!isValid())
            return {};
        const QModelIndex at = index();
        if (type == QAccessible::Name) {
            // The model's accessible text goes before the painted one, so a cell whose text says
            // little when read aloud can carry better words.
            const QString name = at.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? at.data(Qt::DisplayRole).toString() : name;
        }
        if (type == QAccessible::Description)
            return at.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    QRect rect() const override
    {
        return isValid() ? globalRect(m_view->viewport(), m_view->visualRect(index())) : QRect();
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QRect shown = globalRect(m_view->viewport(), m_view->viewport()->rect());
        // A cell scrolled out of view keeps its place in the tree but is marked, so a reader can
        // tell it from one on screen. One visible edge is enough to count as shown.
        if (!m_view->isVisible() || !shown.intersects(rect())) {
            s.invisible = true;
            s.offscreen = true;
        }
        s.readOnly = true;
        s.focusable = m_view->focusPolicy() != Qt::NoFocus;
        s.focused = m_view->hasFocus() && m_view->currentIndex() == index();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        QAccessibleInterface* table = parent();
        // The table's first children are its header cells, so the column number finds the right
        // one.
        QAccessibleInterface* header = table ? table->child(m_column) : nullptr;
        return header ? QList<QAccessibleInterface*> { header } : QList<QAccessibleInterface*> {};
    }
    QAccessibleInterface* table() const override { return parent(); }

private:
    // Dereferences the view and its model, so callers check isValid() first.
    QModelIndex index() const { return m_view->model()->index(m_row, m_column); }
};

// The children are the header cells, then the cells row by row: the order the
// item view counts in when it reports the focused cell.
class TableAccessible final : public QAccessibleWidget, public QVReadOnlyTableAccessible {
public:
    explicit TableAccessible(QTableView* view)
        : QAccessibleWidget(view, QAccessible::Table)
    {
    }
    // Registered interfaces stay in Qt's cache until they are deleted, so the table removes the
    // children it made.
    ~TableAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The extra row is the header: 3 rows of 10 columns give 40 children. Without a model both
    // counts are 0 and there are none.
    int childCount() const override { return (rowCount() + 1) * columnCount(); }
    QAccessibleInterface* child(int index) const override
    {
        const int columns = columnCount();
        if (index < 0 || index >= childCount())
            return nullptr;
        // The same child is handed out again while it is valid. One that Qt has dropped or whose
        // place had gone is cleared from both the cache and the hash, and a new one is made below.
        if (const auto found = m_children.constFind(index); found != m_children.cend()) {
            QAccessibleInterface* made = QAccessible::accessibleInterface(*found);
            if (made && made->isValid())
                return made;
            QAccessible::deleteAccessibleInterface(*found);
            m_children.remove(index);
        }
        // With 10 columns, 0 to 9 are header cells, and 23 becomes row 23 / 10 - 1 = 1 and column
        // 23 % 10 = 3.
        QAccessibleInterface* made = index < columns
            ? static_cast<QAccessibleInterface*>(new HeaderCellAccessible(view(), index))
            : new CellAccessible(view(), index / columns - 1, index % columns);
        // Registering yields the id by which Qt and m_children know the child from now on.
        m_children.insert(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    // The reverse of child(): row 1, column 3 of 10 gives (1 + 1) * 10 + 3 = 23. A child of
    // another table gives -1, since its parent is not this one.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (const auto* header = dynamic_cast<const HeaderCellAccessible*>(child))
            return header->parent() == this ? header->column() : -1;
        if (const auto* cell = dynamic_cast<const CellAccessible*>(child))
            return cell->parent() == this ? (cell->rowIndex() + 1) * columnCount() + cell->columnIndex() : -1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint global(x, y);
        // The point is in screen coordinates and is tried on the header first, then on the body.
        // In neither viewport, or past the last column or row, there is no child.
        if (ModelUsageHeaderView* header = headerOf(view()); header && header->isVisible()) {
            const QPoint at = header->viewport()->mapFromGlobal(global);
            if (header->viewport()->rect().contains(at)) {
                const int column = header->logicalIndexAt(at);
                return column >= 0 ? child(column) : nullptr;
            }
        }
        const QPoint at = view()->viewport()->mapFromGlobal(global);
        const QModelIndex index = view()->viewport()->rect().contains(at) ? view()->indexAt(at) : QModelIndex();
        return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        // The header is asked first: while it has the keyboard the view's current index still
        // stands, but it is not where the focus is.
        if (ModelUsageHeaderView* header = headerOf(view()); header && header->hasFocus())
            return header->keyboardSection() >= 0 ? child(header->keyboardSection()) : nullptr;
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
    }

    QAccessibleInterface* cellAt(int row, int column) const override
    {
        // The column has to be checked by itself, because the sum below would run into the next
        // row: with 10 columns, row 0 and column 10 make 20, which is row 1, column 0.
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return nullptr;
        return child((row + 1) * columnCount() + column);
    }
    QString columnDescription(int column) const override
    {
        return view()->model() ? view()->model()->headerData(column, Qt::Horizontal).toString() : QString();
    }
    int columnCount() const override { return view()->model() ? view()->model()->columnCount() : 0; }
    int rowCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    // Cells are read by their place, so only those past the new last row go.
    void modelChange(QAccessibleTableModelChangeEvent*) override
    {
        for (auto it = m_children.begin(); it != m_children.end();) {
            QAccessibleInterface* made = QAccessible::accessibleInterface(*it);
            if (made && made->isValid()) {
                ++it;
            } else {
                QAccessible::deleteAccessibleInterface(*it);
                // erase() returns the next entry, so the loop steps forward only in the other
                // branch.
                it = m_children.erase(it);
            }
        }
    }

private:
    QTableView* view() const { return static_cast<QTableView*>(widget()); }

    // Child number to id. Ids are kept and not pointers because an id whose interface is gone
    // looks up as null, where a pointer would dangle. Mutable, as child() is const and fills it on
    // demand.
    mutable QHash<int, QAccessible::Id> m_children;
};

// The header widget itself, which has the keyboard while a header cell is
// chosen: it answers as the column header the keyboard is on, so that moving
// the focus there announces that column rather than a nameless pane.
class HeaderViewAccessible final : public QAccessibleWidget {
public:
    explicit HeaderViewAccessible(ModelUsageHeaderView* header)
        : QAccessibleWidget(header, QAccessible::ColumnHeader)
    {
    }
    QString text(QAccessible::Text type) const override
    {
        if (type != QAccessible::Name)
            return QAccessibleWidget::text(type);
        const auto* header = static_cast<ModelUsageHeaderView*>(widget());
        // Before a first focus there is no keyboard column, so the sorted one gives the name; with
        // neither, the general text below is used.
        const int section = header->keyboardSection() >= 0 ? header->keyboardSection() : header->activeSection();
        const QString name = header->model() && section >= 0
            ? header->model()->headerData(section, Qt::Horizontal).toString()
            : QString();
        return name.isEmpty() ? QStringLiteral("Column headers") : name;
    }
    // The header cells are children of the table, and offering them here too would present them
    // twice.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

// Null tells Qt to go on to its other factories, so tables with another header and all other
// objects keep their usual accessibles.
QAccessibleInterface* tableFactory(const QString&, QObject* object)
{
    if (auto* header = qobject_cast<ModelUsageHeaderView*>(object))
        return new HeaderViewAccessible(header);
    auto* view = qobject_cast<QTableView*>(object);
    return headerOf(view) ? new TableAccessible(view) : nullptr;
}

} // namespace

// Call it once the table has its ModelUsageHeaderView, because the factory knows the table by that
// header.
void ModelUsageTableAccessible::attach(QTableView* table)
{
    // The factory serves the whole process, so it is installed at the first call only, however
    // many tables are attached.
    static const bool installed = [] {
        QAccessible::installFactory(tableFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // An accessible made before the header was set is Qt's own table: dropped, so the next query makes ours.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(table);
        made && !dynamic_cast<TableAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    // The header may have been queried before the factory was in place. When nothing was made yet,
    // this query itself makes ours and there is nothing to drop.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(table->horizontalHeader());
        made && !dynamic_cast<HeaderViewAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}
