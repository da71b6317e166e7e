/*
 * Flattens the grouped conversations into one list of rows and serves them to the view. New
 * sessions and expanding or collapsing a group go through rebuild, which regroups everything
 * inside a model reset; a change of the current conversation only announces a changed role. Each
 * row is a snapshot of its session's title, mark and waiting text, so data reads nothing from the
 * session itself, and a changed session shows only after setSessions.
 */
#include "ui/dashboard/sidebarchatmodel.h"

#include "chat/chatwaiting.h"

SidebarChatModel::SidebarChatModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // Gives the list its label and placeholder before any sessions have been set.
    rebuild();
}

void SidebarChatModel::setSessions(const QList<ChatSession>& sessions)
{
    m_sessions = sessions;
    rebuild();
}

void SidebarChatModel::setLoadingHistory(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    // Only the placeholder depends on the flag. With groups present a reset would cost the view
    // its selection and current index for nothing.
    if (m_groups.isEmpty())
        rebuild();
}

void SidebarChatModel::setCurrent(bool chatPageShown, const std::optional<QString>& activeId)
{
    if (m_chatPageShown == chatPageShown && m_activeId == activeId)
        return;
    m_chatPageShown = chatPageShown;
    m_activeId = activeId;
    // data works out CurrentRole from the two fields, so no row needs changing. The whole range is
    // announced instead of looking up the old and the new row; on an empty list the last index
    // would be invalid.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { CurrentRole });
}

void SidebarChatModel::toggleExpanded(const QString& path)
{
    // remove returns true when the path was in the set, which makes this a toggle. Paths of groups
    // that have since gone stay in the set, so a returning group is still expanded.
    if (!m_expanded.remove(path))
        m_expanded.insert(path);
    rebuild();
}

void SidebarChatModel::rebuild()
{
    // Groups, rows and the spinner count may change only between the begin and end of the reset,
    // since views drop their old indexes there.
    beginResetModel();
    m_groups = SidebarGroups::taskGroups(m_sessions);
    m_rows.clear();
    m_spinners = 0;
    if (m_groups.isEmpty()) {
        m_rows.append({ RowKind::SectionLabel, QStringLiteral("Chats"), QString(), QString() });
        m_rows.append(
            { RowKind::Placeholder, m_loading ? QStringLiteral("Loading local chats…") : QStringLiteral("No chats yet"),
                QString(), QString() });
    }
    for (qsizetype position = 0; position < m_groups.size(); ++position) {
        const SidebarProjectGroup& group = m_groups.at(position);
        // The limit follows the group's position. Eight conversations in the second group give a
        // header, six rows and "Show 2 more"; in the first group all eight show, with neither
        // header nor extra row.
        const int limit = SidebarGroups::limitAt(position);
        // The first group goes without a header; the delegate gives its first row room above.
        if (position > 0)
            m_rows.append({ RowKind::ProjectHeader, group.label, QString(), group.path });
        for (const ChatSession& session : SidebarGroups::visibleSessions(group, limit, m_expanded)) {
            const SidebarGroups::StatusMark mark = SidebarGroups::statusMark(session);
            // Only listed rows are counted, so a streaming conversation hidden behind the limit
            // does not make hasSpinner true.
            m_spinners += mark == SidebarGroups::StatusMark::Spinner ? 1 : 0;
            m_rows.append({ RowKind::Chat, session.title(), session.id, group.path, mark, session.platform,
                session.historySource.has_value(), ChatWaiting::status(session) });
        }
        if (const auto more = SidebarGroups::showMoreText(group, limit, m_expanded.contains(group.path)))
            m_rows.append({ RowKind::ShowMore, *more, QString(), group.path });
    }
    endResetModel();
}

// Items of a flat list have no children, hence 0 for any valid parent.
int SidebarChatModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant SidebarChatModel::data(const QModelIndex& index, int role) const
{
    // Turns away invalid, foreign and out-of-range indexes, so the row number can be used directly
    // in m_rows.at.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.text;
    case Qt::AccessibleDescriptionRole:
        // What the row's mark shows, for those who do not see it.
        if (row.kind != RowKind::Chat)
            return {};
        switch (row.mark) {
        case SidebarGroups::StatusMark::ApprovalDot:
            return row.waiting;
        case SidebarGroups::StatusMark::ErrorDot:
            return QStringLiteral("Needs attention");
        case SidebarGroups::StatusMark::Spinner:
            return QStringLiteral("Working");
        case SidebarGroups::StatusMark::HistoryBranch:
        case SidebarGroups::StatusMark::PlatformIcon:
            break;
        }
        return {};
    case Qt::ToolTipRole:
        if (row.kind == RowKind::ProjectHeader)
            return row.path;
        return row.kind == RowKind::Chat ? QVariant(row.text) : QVariant();
    case KindRole:
        return int(row.kind);
    case SessionIdRole:
        return row.sessionId;
    case PathRole:
        return row.path;
    case StatusMarkRole:
        return int(row.mark);
    case PlatformRole:
        return int(row.platform);
    case CurrentRole:
        // The kind is checked because other rows carry no session id of their own. Without an
        // active id the optional equals no QString, so no row is current.
        return row.kind == RowKind::Chat && m_chatPageShown && m_activeId == row.sessionId;
    case LoadingRole:
        return row.kind == RowKind::Placeholder && m_loading;
    case HistoryRole:
        return row.history;
    default:
        return {};
    }
}

Qt::ItemFlags SidebarChatModel::flags(const QModelIndex& index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    const RowKind kind = m_rows.at(index.row()).kind;
    // Headers, labels and the placeholder stay enabled but cannot be selected.
    return kind == RowKind::Chat || kind == RowKind::ShowMore ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                                              : Qt::ItemIsEnabled;
}
