/*
 * Turns a snapshot of workspace events into list rows. setEvents passes the snapshot through
 * ActivityPresentation::listed and then either resets the model or reports single changed rows,
 * depending on whether the event ids still match. data and flags derive what a view shows from the
 * stored events on demand, so no formatted text is kept here.
 */
#include "ui/chat/workspace/chatactivityeventmodel.h"

#include "ui/chat/workspace/activitypresentation.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// The locale's short time format without seconds (some locales include them).
QString hourAndMinute()
{
    // Built on the first call and kept, since data() needs it for each time it formats. "HH:mm:ss"
    // becomes "HH:mm", because the separator before the seconds goes with them; trimming drops a
    // space left at either end.
    static const QString format = [] {
        QString pattern = QLocale().timeFormat(QLocale::ShortFormat);
        pattern.remove(QRegularExpression(QStringLiteral("[:.]?s+")));
        return pattern.trimmed();
    }();
    return format;
}

} // namespace

ChatActivityEventModel::ChatActivityEventModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void ChatActivityEventModel::setEvents(const QList<ChatWorkspaceEvent>& events)
{
    QList<ChatWorkspaceEvent> rows = ActivityPresentation::listed(events);
    // The size check comes first because std::equal reads as many entries of m_rows as rows has.
    // Ids must match in order: 3, 2, 1 becoming 4, 3, 2 keeps the size but still resets.
    const bool sameRows = rows.size() == m_rows.size()
        && std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(),
            [](const ChatWorkspaceEvent& a, const ChatWorkspaceEvent& b) { return a.id == b.id; });
    if (!sameRows) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    // The same events: only their states changed (a call finished, an approval was answered).
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (rows.at(row) == m_rows.at(row))
            continue;
        // Stored before the signal, since views read the new state back through data(). Without a
        // reset they keep their current row and scroll position.
        m_rows[row] = rows.at(row);
        const QModelIndex changed = index(static_cast<int>(row));
        Q_EMIT dataChanged(changed, changed);
    }
}

int ChatActivityEventModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ChatActivityEventModel::data(const QModelIndex& index, int role) const
{
    // An index that is invalid, out of range or from another model gives no data, which keeps at()
    // below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChatWorkspaceEvent& event = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return ActivityPresentation::title(event);
    case StatusRole:
        return ActivityPresentation::status(event);
    case SymbolRole:
        return ActivityPresentation::symbol(event);
    case DetailRole:
        return ActivityPresentation::detail(event);
    case TimeRole:
        return event.timestamp.isValid() ? QLocale().toString(event.timestamp.toLocalTime().time(), hourAndMinute())
                                         : QString();
    case ColorRole:
        return ActivityPresentation::color(ActivityPresentation::tone(event));
    case OpensRole:
        return ActivityPresentation::opens(event);
    case IdRole:
        return event.id;
    case Qt::AccessibleDescriptionRole:
        return QString(
            ActivityPresentation::status(event) + QStringLiteral(", ") + ActivityPresentation::detail(event));
    default:
        return {};
    }
}

Qt::ItemFlags ChatActivityEventModel::flags(const QModelIndex& index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    // Views treat a row with nothing to open as disabled. Neither case includes ItemIsSelectable.
    return ActivityPresentation::opens(m_rows.at(index.row())) ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                                                               : Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> ChatActivityEventModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(StatusRole, "status");
    names.insert(SymbolRole, "symbol");
    names.insert(DetailRole, "detail");
    names.insert(TimeRole, "time");
    names.insert(ColorRole, "color");
    names.insert(OpensRole, "opens");
    names.insert(IdRole, "eventId");
    return names;
}
