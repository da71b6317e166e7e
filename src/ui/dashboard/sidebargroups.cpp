/*
 * Sorts a flat list of sessions into capped project groups and decides what each shows: its
 * visible rows, its show-more text and the marks. taskGroups works on indexes into the given list
 * and copies sessions only for the groups it keeps. The cleaned folder path ties the steps
 * together, as it both gathers the sessions and finds a group in the set of expanded paths.
 */
#include "ui/dashboard/sidebargroups.h"

#include <QDir>
#include <QHash>

#include <algorithm>

namespace SidebarGroups {

namespace {

    QString pathOf(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.path(); }

    struct Keyed {
        QDateTime activity;
        qsizetype order;
    };

} // namespace

QString groupKey(const QUrl& projectURL)
{
    const QString path = pathOf(projectURL);
    // "/work/a/../b/" and "/work/b" both become "/work/b" and share a group. Sessions without a
    // path all gather under the empty key.
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

QString folderLabel(const QUrl& projectURL)
{
    QString path = pathOf(projectURL);
    // Stops at one character so that the root stays "/". "/work/app//" is cut to "/work/app" and
    // gives "app".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == QLatin1String("/"))
        return path;
    // Without a slash lastIndexOf gives -1, so mid starts at 0 and returns the whole path.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QList<SidebarProjectGroup> taskGroups(const QList<ChatSession>& sessions)
{
    QHash<QString, qsizetype> indexByKey;
    QList<SidebarProjectGroup> groups;
    QList<QList<std::pair<QDateTime, qsizetype>>> keys; // per group: activity, store index
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        const ChatSession& session = sessions.at(i);
        const QString key = groupKey(session.projectURL);
        auto it = indexByKey.constFind(key);
        if (it == indexByKey.constEnd()) {
            // The size before the append is the index the new group will get. groups and keys must
            // grow together, as this one index serves both. The label comes from the first session
            // met.
            it = indexByKey.insert(key, groups.size());
            groups.append(SidebarProjectGroup { key, folderLabel(session.projectURL), {} });
            keys.append(QList<std::pair<QDateTime, qsizetype>> {});
        }
        keys[*it].append(std::pair { session.lastActivityAt(), i });
    }

    QList<std::pair<QDateTime, qsizetype>> newest; // per group: its newest activity, group index
    newest.reserve(groups.size());
    for (qsizetype g = 0; g < groups.size(); ++g) {
        auto& members = keys[g];
        std::stable_sort(
            members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        // A group is created together with its first member, so the list is never empty here.
        newest.append(std::pair { members.first().first, g });
    }
    // Paths are unique among the groups, so the tie-break leaves no equal elements and a stable
    // sort is not needed.
    std::sort(newest.begin(), newest.end(), [&groups](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return groups.at(a.second).path < groups.at(b.second).path;
    });

    QList<SidebarProjectGroup> result;
    const qsizetype kept = std::min<qsizetype>(newest.size(), maximumGroups);
    result.reserve(kept);
    for (qsizetype n = 0; n < kept; ++n) {
        const qsizetype g = newest.at(n).second;
        // Moving is possible only now: the comparison above still reads the paths in groups. Each
        // index occurs once in newest, so nothing is moved twice.
        SidebarProjectGroup group = std::move(groups[g]);
        group.sessions.reserve(keys.at(g).size());
        for (const auto& member : keys.at(g))
            group.sessions.append(sessions.at(member.second));
        result.append(std::move(group));
    }
    return result;
}

int limitAt(qsizetype position) { return position == 0 ? primaryChatLimit : collapsedChatLimit; }

QList<ChatSession> visibleSessions(const SidebarProjectGroup& group, int limit, const QSet<QString>& expanded)
{
    if (expanded.contains(group.path) || group.sessions.size() <= limit)
        return group.sessions;
    // first needs a count from 0 to the size; the check above covers the upper end, max the lower.
    return group.sessions.first(std::max(limit, 0));
}

std::optional<QString> showMoreText(const SidebarProjectGroup& group, int limit, bool expanded)
{
    if (group.sessions.size() <= limit)
        return std::nullopt;
    if (expanded)
        return QStringLiteral("Show less");
    // 13 conversations with a limit of 10 give "Show 3 more".
    return QStringLiteral("Show %1 more").arg(group.sessions.size() - limit);
}

StatusMark statusMark(const ChatSession& session)
{
    // Comes before the status, so a session that waits for the user shows the dot even while it is
    // streaming.
    if (session.waitsForUser())
        return StatusMark::ApprovalDot;
    switch (session.status) {
    case ChatSessionStatus::Streaming:
        return StatusMark::Spinner;
    case ChatSessionStatus::AwaitingApproval:
        return StatusMark::ApprovalDot;
    case ChatSessionStatus::Error:
        return StatusMark::ErrorDot;
    case ChatSessionStatus::Idle:
    case ChatSessionStatus::Ended:
        break;
    }
    return session.historySource ? StatusMark::HistoryBranch : StatusMark::PlatformIcon;
}

QString removeActionText(const ChatSession& session)
{
    return session.historySource ? QStringLiteral("Hide chat") : QStringLiteral("Delete chat");
}

} // namespace SidebarGroups
