#pragma once

#include "chat/chatsession.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// One project folder's conversations in the sidebar, newest activity first.
struct SidebarProjectGroup {
    QString path; // the standardized folder path: the group's identity
    QString label; // the folder name shown above the group
    QList<ChatSession> sessions;
};

// How the sidebar groups and trims the conversation list. Recomputed from the
// store on every change; nothing is cached.
namespace SidebarGroups {

inline constexpr int maximumGroups = 14;
// The first group (the project with the newest activity) lists this many rows
// until it is expanded; every other group lists collapsedChatLimit.
inline constexpr int primaryChatLimit = 10;
inline constexpr int collapsedChatLimit = 6;

// The folder path with "." and ".." resolved and no trailing slash; symbolic
// links are not followed.
QString groupKey(const QUrl& projectURL);
// The last component of the folder URL as written ("/" for the root).
QString folderLabel(const QUrl& projectURL);

// Grouped by folder, each group sorted newest first (stable), the groups by
// their newest conversation (ties by path), at most maximumGroups.
QList<SidebarProjectGroup> taskGroups(const QList<ChatSession>& sessions);

int limitAt(qsizetype position);
// The whole group when its path is expanded, else its first `limit` rows.
QList<ChatSession> visibleSessions(const SidebarProjectGroup& group, int limit, const QSet<QString>& expanded);
// "Show less" for an expanded group, else "Show <n> more"; none when the group
// fits in its limit.
std::optional<QString> showMoreText(const SidebarProjectGroup& group, int limit, bool expanded);

enum class StatusMark { Spinner, ApprovalDot, ErrorDot, HistoryBranch, PlatformIcon };
StatusMark statusMark(const ChatSession& session);

// The context menu's one entry: hiding for imported history, else deleting.
QString removeActionText(const ChatSession& session);

} // namespace SidebarGroups
