/*
 * Presents two lists of changes as one flat list of rows, computing what a row is from the list
 * sizes each time it is asked. setChanges() replaces the lists and fixes the row count; rowAt()
 * turns a row number into kind, area and item, and indexOfItem() does the reverse, so the two must
 * agree on the layout. data(), flags() and change() check the index first and then build on
 * rowAt(). The selection is stored apart from the lists and compared with them on reading, so it
 * outlives a reset.
 */
#include "ui/chat/git/gitchangelistmodel.h"

#include "ui/chat/git/gitpanepresentation.h"
#include "ui/components/qvbuttonlistview.h"

using namespace Qt::StringLiterals;

GitChangeListModel::GitChangeListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// The reset makes views drop their indexes, so a caller that wants to keep its place has to look
// the row up again, for example with indexOf().
void GitChangeListModel::setChanges(
    const QList<GitFileChange>& staged, const QList<GitFileChange>& workingTree, bool clean)
{
    beginResetModel();
    m_staged = staged;
    m_workingTree = workingTree;
    m_clean = clean;
    // A section takes one row more than it has changes, and none when empty. Two staged and three
    // working-tree changes give 3 + 4 = 7 rows.
    const auto section
        = [](const QList<GitFileChange>& changes) { return changes.isEmpty() ? 0 : int(changes.size()) + 1; };
    m_rowCount = section(m_staged) + section(m_workingTree) + (clean ? 1 : 0);
    endResetModel();
}

// Does no range check: a row past both sections comes out as Clean, so callers compare with
// m_rowCount first.
GitChangeListModel::Row GitChangeListModel::rowAt(int row) const
{
    int first = 0;
    // Walks the sections in display order, with first as the row of the current header. With two
    // staged changes, row 5 is past the staged rows 0 to 2, first becomes 3, and the item is 5 - 3
    // - 1 = 1.
    for (const GitChangeArea area : { GitChangeArea::Staged, GitChangeArea::WorkingTree }) {
        const auto& changes = area == GitChangeArea::Staged ? m_staged : m_workingTree;
        if (changes.isEmpty())
            continue;
        if (row == first)
            return { RowKind::Header, area, -1 };
        if (row <= first + changes.size())
            return { RowKind::Change, area, row - first - 1 };
        first += int(changes.size()) + 1;
    }
    return { RowKind::Clean, GitChangeArea::WorkingTree, -1 };
}

QModelIndex GitChangeListModel::indexOfItem(GitChangeArea area, qsizetype item) const
{
    const auto& changes = area == GitChangeArea::Staged ? m_staged : m_workingTree;
    if (item < 0 || item >= changes.size())
        return {};
    const int stagedRows = m_staged.isEmpty() ? 0 : int(m_staged.size()) + 1;
    // The + 1 skips the section's own header. Item 1 of the working tree after two staged changes
    // is row 3 + 1 + 1 = 5, which rowAt() maps back to item 1.
    return index((area == GitChangeArea::Staged ? 0 : stagedRows) + 1 + int(item));
}

void GitChangeListModel::setSelection(const std::optional<GitChangeSelection>& selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    // The old and new rows are not looked up; the whole range is reported, limited to the one
    // role. An empty model has no last row to name.
    if (m_rowCount > 0)
        Q_EMIT dataChanged(index(0), index(m_rowCount - 1), { SelectedRole });
}

// Expects a valid index of this model, as area() does; change() is the one that tests it.
GitChangeListModel::RowKind GitChangeListModel::kind(const QModelIndex& index) const { return rowAt(index.row()).kind; }

std::optional<GitFileChange> GitChangeListModel::change(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_rowCount)
        return std::nullopt;
    const Row row = rowAt(index.row());
    if (row.kind != RowKind::Change)
        return std::nullopt;
    return (row.area == GitChangeArea::Staged ? m_staged : m_workingTree).at(row.item);
}

GitChangeArea GitChangeListModel::area(const QModelIndex& index) const { return rowAt(index.row()).area; }

// A file can be listed in both sections, so the wanted area is searched first. The fallback still
// finds a change that has moved, say from the working tree to staged. Each search is linear in the
// section's size.
QModelIndex GitChangeListModel::indexOf(const GitFileChange& change, GitChangeArea area) const
{
    const auto find = [&](GitChangeArea in) {
        const auto& changes = in == GitChangeArea::Staged ? m_staged : m_workingTree;
        for (qsizetype i = 0; i < changes.size(); ++i) {
            if (changes.at(i).pathBytes() == change.pathBytes())
                return indexOfItem(in, i);
        }
        return QModelIndex();
    };
    const QModelIndex found = find(area);
    return found.isValid() ? found
                           : find(area == GitChangeArea::Staged ? GitChangeArea::WorkingTree : GitChangeArea::Staged);
}

// A flat list: rows have no children, so a valid parent counts 0.
int GitChangeListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rowCount; }

Qt::ItemFlags GitChangeListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_rowCount)
        return Qt::NoItemFlags;
    // Only a change opens anything; a header's one action is its bulk button.
    return rowAt(index.row()).kind == RowKind::Change ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

QStringList GitChangeListModel::actions(RowKind kind, GitChangeArea area)
{
    const bool staged = area == GitChangeArea::Staged;
    switch (kind) {
    case RowKind::Header:
        return { staged ? u"Unstage All"_s : u"Stage All"_s };
    case RowKind::Change:
        return staged ? QStringList { u"Unstage"_s, u"Show in File Manager"_s }
                      : QStringList { u"Stage"_s, u"Discard changes\u2026"_s, u"Show in File Manager"_s };
    case RowKind::Clean:
        break;
    }
    return {};
}

// The area has to match as well, so a file listed in both sections is highlighted in only one of
// them.
bool GitChangeListModel::isSelected(const Row& row) const
{
    if (row.kind != RowKind::Change || !m_selection || m_selection->area != row.area)
        return false;
    const auto& list = row.area == GitChangeArea::Staged ? m_staged : m_workingTree;
    return m_selection->isOf(list.at(row.item));
}

QVariant GitChangeListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rowCount)
        return {};
    const Row row = rowAt(index.row());
    const bool staged = row.area == GitChangeArea::Staged;
    // These roles are answered for every kind of row, before the kinds part ways below.
    switch (role) {
    case KindRole:
        return int(row.kind);
    case AreaRole:
        return int(row.area);
    case SelectedRole:
        return isSelected(row);
    case CountRole:
        return row.kind == RowKind::Header ? int((staged ? m_staged : m_workingTree).size()) : 0;
    case QVButtonListView::ActionsRole:
        return actions(row.kind, row.area);
    default:
        break;
    }
    if (row.kind == RowKind::Header) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return staged ? u"Staged Changes"_s : u"Changes"_s;
        if (role == Qt::AccessibleDescriptionRole)
            return staged ? u"Space unstages all staged changes."_s : u"Space stages all changes."_s;
        return {};
    }
    if (row.kind == RowKind::Clean) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return u"Working tree clean"_s;
        return {};
    }
    // Headers and the clean row carry item -1 and must have returned by now, or at() would be out
    // of range.
    const GitFileChange& change = (staged ? m_staged : m_workingTree).at(row.item);
    switch (role) {
    case Qt::DisplayRole:
        return GitPanePresentation::fileName(change.path);
    case Qt::AccessibleTextRole:
        return QString(change.path + u", "_s + (staged ? u"staged"_s : u"working tree"_s));
    // The display text is only the file name, so the tooltip gives the full path.
    case Qt::ToolTipRole:
    case PathRole:
        return change.path;
    case StatusRole:
        return QString(GitPanePresentation::statusLetter(change, row.area));
    default:
        return {};
    }
}
