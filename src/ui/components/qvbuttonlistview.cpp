/*
 * Leads clicks, keys and accessible actions into activateRow() and triggerRowAction(), which check
 * the index and then emit a signal. The other half is the accessible tree: ListAccessible stands
 * for the view and makes a RowAccessible when a row is asked for, keeping it under its row number.
 * Rows can move beneath that cache, so an entry is checked against the model before it is used
 * again. The first view constructed installs the factory that connects the two halves.
 */
#include "ui/components/qvbuttonlistview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPersistentModelIndex>
#include <QPointer>

namespace {

// One row, offering Press instead of the item views' selection toggle, which
// does nothing in a list that selects nothing.
class RowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(QVButtonListView* view, const QModelIndex& index)
        : m_view(view)
        , m_index(index)
    {
    }

    const QPersistentModelIndex& index() const { return m_index; }

    // The persistent index turns invalid when its row is removed. The model is compared too,
    // because the view may have been given another one while the old one still lives.
    bool isValid() const override { return m_view && m_index.isValid() && m_index.model() == m_view->model(); }
    // A row is no QObject, so Qt cannot tie the interface's lifetime to one; ListAccessible
    // registers and deletes it by id instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override { }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name) {
            const QString name = m_index.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
        }
        if (t == QAccessible::Description)
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect() answers in viewport coordinates, but assistive tools expect screen
        // coordinates.
        const QRect r = m_view->visualRect(m_index);
        return r.isNull() ? QRect() : QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        // The part of the screen the viewport covers. A row scrolled out of it, or one with a null
        // rect, does not intersect it and is reported as invisible and offscreen.
        const QRect shown(m_view->viewport()->mapToGlobal(QPoint(0, 0)), m_view->viewport()->size());
        if (!m_view->isVisible() || !shown.intersects(rect())) {
            s.invisible = true;
            s.offscreen = true;
        }
        if (!m_index.flags().testFlag(Qt::ItemIsEnabled))
            s.disabled = true;
        // A model that answers nothing yields an invalid QVariant, and the row is then neither
        // expanded nor collapsed; an answer of false means collapsed.
        if (const QVariant expanded = m_index.data(QVButtonListView::ExpandedRole); expanded.isValid()) {
            s.expandable = true;
            s.expanded = expanded.toBool();
            s.collapsed = !expanded.toBool();
        }
        s.focusable = QVButtonListView::isControl(m_index) && m_view->focusPolicy() != Qt::NoFocus;
        s.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The result travels as void*, so the cast to the exact base must happen here; a plain
        // `this` could point at the wrong subobject.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        // Press comes first and is offered for controls alone, but a header can still carry
        // actions of its own.
        QStringList names = m_index.data(QVButtonListView::ActionsRole).toStringList();
        if (QVButtonListView::isControl(m_index))
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        // Any other name goes on unchecked, since triggerRowAction() ignores names the row does
        // not list.
        if (name == pressAction())
            m_view->activateRow(m_index);
        else
            m_view->triggerRowAction(m_index, name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QVButtonListView> m_view;
    QPersistentModelIndex m_index;
};

class ListAccessible final : public QAccessibleWidget {
public:
    explicit ListAccessible(QVButtonListView* view)
        : QAccessibleWidget(view, QAccessible::List)
    {
    }
    // The row interfaces were registered by child(), and Qt keeps them until they are deleted by
    // id.
    ~ListAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }

    static QAccessibleInterface* create(const QString&, QObject* object)
    {
        if (auto* view = qobject_cast<QVButtonListView*>(object))
            return new ListAccessible(view);
        return nullptr;
    }

    int childCount() const override
    {
        const QAbstractItemModel* model = view()->model();
        return model ? model->rowCount(view()->rootIndex()) : 0;
    }

    // Returns the same interface for a row as long as it still names that row, so that assistive
    // tools can hold on to it.
    QAccessibleInterface* child(int i) const override
    {
        if (i < 0 || i >= childCount())
            return nullptr;
        const QModelIndex index = view()->model()->index(i, view()->modelColumn(), view()->rootIndex());
        if (const auto it = m_rows.constFind(i); it != m_rows.cend()) {
            auto* row = static_cast<RowAccessible*>(QAccessible::accessibleInterface(*it));
            // If a row is inserted above row 2, the interface cached under 2 follows its item to
            // row 3. Its index no longer matches, so it is deleted and a new one is made. A null
            // result means that the id is no longer registered.
            if (row && row->isValid() && row->index() == index)
                return row;
            // The rows moved or the model was reset: the old interface names another item now.
            QAccessible::deleteAccessibleInterface(*it);
            m_rows.remove(i);
        }
        auto* row = new RowAccessible(view(), index);
        m_rows.insert(i, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The interface may be of another kind, for which the cast gives null. The answer comes
        // from the row's live index, not its cache key, and so stays right after rows move.
        const auto* row = dynamic_cast<const RowAccessible*>(child);
        if (!row || !row->isValid() || row->index().model() != view()->model())
            return -1;
        return row->index().row();
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        // Points on the frame or the scroll bars belong to no row.
        if (!view()->viewport()->rect().contains(at))
            return nullptr;
        const QModelIndex index = view()->indexAt(at);
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    QVButtonListView* view() const { return static_cast<QVButtonListView*>(widget()); }

    // Row number to registered id. It is mutable because child() is const in Qt's interface yet
    // has to fill the cache.
    mutable QHash<int, QAccessible::Id> m_rows;
};

} // namespace

QVButtonListView::QVButtonListView(QWidget* parent)
    : QListView(parent)
{
    // A function-local static is initialised once, so further views do not install the factory
    // again.
    static const bool accessible = [] {
        QAccessible::installFactory(&ListAccessible::create);
        return true;
    }();
    Q_UNUSED(accessible)
    connect(this, &QAbstractItemView::clicked, this, &QVButtonListView::activateRow);
}

bool QVButtonListView::isControl(const QModelIndex& index)
{
    // Both flags are required, so a disabled row is no control even if it is selectable.
    return index.isValid() && index.flags().testFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

void QVButtonListView::activateRow(const QModelIndex& index)
{
    // An index from another model is refused. With no model set, a default index would pass the
    // comparison, and isControl() then rejects it as invalid.
    if (index.model() == model() && isControl(index))
        Q_EMIT rowActivated(index);
}

void QVButtonListView::triggerRowAction(const QModelIndex& index, const QString& action)
{
    // Unlike activateRow(), this does not ask for a control: naming the action is enough.
    if (index.model() == model() && index.data(ActionsRole).toStringList().contains(action))
        Q_EMIT rowActionTriggered(index, action);
}

void QVButtonListView::keyPressEvent(QKeyEvent* event)
{
    // Enter on the numeric keypad carries KeypadModifier, which must not count as a modifier.
    // Shift+Return, on the other hand, goes to QListView.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int key = event->key();
    // While a row is being edited these keys are left to the base class. On a current header they
    // are accepted without any effect.
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()
        && state() != EditingState) {
        activateRow(currentIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void QVButtonListView::focusInEvent(QFocusEvent* event)
{
    // Read before the base class runs, because its handler may make a row current and hide the
    // fact that there was none.
    const bool hadCurrent = currentIndex().isValid();
    QListView::focusInEvent(event);
    // After a mouse press the click itself decides which row becomes current.
    if (event->reason() == Qt::MouseFocusReason || !model())
        return;
    // The item views make the first row current, even a header; the keys start on a control.
    if (!hadCurrent && !isControl(currentIndex())) {
        const QModelIndex root = rootIndex();
        // With a header in row 0, a hidden control in row 1 and a visible one in row 2, row 2
        // becomes current. If no row qualifies, the current index stays as the base class left it.
        for (int row = 0, rows = model()->rowCount(root); row < rows; ++row) {
            const QModelIndex index = model()->index(row, modelColumn(), root);
            if (isControl(index) && !isRowHidden(row)) {
                // NoUpdate moves the current index without selecting the row.
                selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
                break;
            }
        }
    }
    // The widget announces itself after this event; the row follows once that is done, so a
    // screen reader reads the row the keys are on rather than the list's name alone.
    QMetaObject::invokeMethod(this, &QVButtonListView::announceCurrentRow, Qt::QueuedConnection);
}

void QVButtonListView::announceCurrentRow()
{
    const QModelIndex current = currentIndex();
    // The call was queued, so focus or the current row may have gone in the meantime.
    if (!hasFocus() || !current.isValid() || !QAccessible::isActive())
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    // Qt resolves this number through ListAccessible::child(), so it has to be the row number used
    // there.
    event.setChild(current.row());
    QAccessible::updateAccessibility(&event);
}
