#include "ui/chat/git/gitchangelistmodel.h"

#include "ui/chat/git/gitpanepresentation.h"
#include "ui/components/qvbuttonlistview.h"

using namespace Qt::StringLiterals;

GitChangeListModel::GitChangeListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void GitChangeListModel::setChanges(
    const QList<GitFileChange>& staged, const QList<GitFileChange>& workingTree, bool clean)
{
    beginResetModel();
    m_staged = staged;
    m_workingTree = workingTree;
    m_rows.clear();
    m_rows.reserve(staged.size() + workingTree.size() + 2);
    const auto addSection = [this](GitChangeArea area, const QList<GitFileChange>& changes) {
        if (changes.isEmpty())
            return;
        m_rows.append({ RowKind::Header, area, -1 });
        for (qsizetype i = 0; i < changes.size(); ++i)
            m_rows.append({ RowKind::Change, area, i });
    };
    addSection(GitChangeArea::Staged, m_staged);
    addSection(GitChangeArea::WorkingTree, m_workingTree);
    if (clean)
        m_rows.append({ RowKind::Clean, GitChangeArea::WorkingTree, -1 });
    endResetModel();
}

void GitChangeListModel::setSelection(const std::optional<GitChangeSelection>& selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { SelectedRole });
}

GitChangeListModel::RowKind GitChangeListModel::kind(const QModelIndex& index) const
{
    return m_rows.at(index.row()).kind;
}

std::optional<GitFileChange> GitChangeListModel::change(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return std::nullopt;
    const Row& row = m_rows.at(index.row());
    if (row.kind != RowKind::Change)
        return std::nullopt;
    return (row.area == GitChangeArea::Staged ? m_staged : m_workingTree).at(row.item);
}

GitChangeArea GitChangeListModel::area(const QModelIndex& index) const { return m_rows.at(index.row()).area; }

QModelIndex GitChangeListModel::indexOf(const GitFileChange& change, GitChangeArea area) const
{
    QModelIndex elsewhere;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows.at(i);
        if (row.kind != RowKind::Change)
            continue;
        const GitFileChange& listed = (row.area == GitChangeArea::Staged ? m_staged : m_workingTree).at(row.item);
        if (listed.pathBytes() != change.pathBytes())
            continue;
        if (row.area == area)
            return index(int(i));
        if (!elsewhere.isValid())
            elsewhere = index(int(i));
    }
    return elsewhere;
}

int GitChangeListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

Qt::ItemFlags GitChangeListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return Qt::NoItemFlags;
    // Only a change opens anything; a header's one action is its bulk button.
    return m_rows.at(index.row()).kind == RowKind::Change ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                                          : Qt::ItemIsEnabled;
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

bool GitChangeListModel::isSelected(const Row& row) const
{
    if (row.kind != RowKind::Change || !m_selection || m_selection->area != row.area)
        return false;
    const auto& list = row.area == GitChangeArea::Staged ? m_staged : m_workingTree;
    return m_selection->isOf(list.at(row.item));
}

QVariant GitChangeListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    const bool staged = row.area == GitChangeArea::Staged;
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
    const GitFileChange& change = (staged ? m_staged : m_workingTree).at(row.item);
    switch (role) {
    case Qt::DisplayRole:
        return GitPanePresentation::fileName(change.path);
    case Qt::AccessibleTextRole:
        return QString(change.path + u", "_s + (staged ? u"staged"_s : u"working tree"_s));
    case Qt::ToolTipRole:
    case PathRole:
        return change.path;
    case StatusRole:
        return QString(GitPanePresentation::statusLetter(change, row.area));
    default:
        return {};
    }
}
