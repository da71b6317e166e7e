#pragma once

#include "chat/chatsession.h"
#include "ui/dashboard/sidebargroups.h"

#include <QAbstractListModel>
#include <QSet>

#include <optional>

// The sidebar's conversation list as rows: per project group a folder header
// (except for the first group), its visible conversations and, when it has more
// than its limit, a show-more row. With no conversation: the "Chats" label and
// a loading or empty placeholder.
class SidebarChatModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum class RowKind { ProjectHeader, Chat, ShowMore, SectionLabel, Placeholder };
    enum Role {
        KindRole = Qt::UserRole + 1,
        SessionIdRole,
        PathRole, // the group's path: header tooltip, show-more target
        StatusMarkRole, // SidebarGroups::StatusMark as int
        PlatformRole, // AgentPlatform as int
        CurrentRole, // bool: the chat page shows this conversation
        LoadingRole, // bool, on the placeholder row
        HistoryRole, // bool: imported history
    };

    explicit SidebarChatModel(QObject* parent = nullptr);

    void setSessions(const QList<ChatSession>& sessions);
    void setLoadingHistory(bool loading);
    // The row that is current: `activeId` while the chat page is shown.
    void setCurrent(bool chatPageShown, const std::optional<QString>& activeId);
    void toggleExpanded(const QString& path);
    bool isExpanded(const QString& path) const { return m_expanded.contains(path); }
    const QList<SidebarProjectGroup>& groups() const { return m_groups; }
    // True while a conversation of the list is streaming (its mark spins).
    bool hasSpinner() const { return m_spinners > 0; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        RowKind kind;
        QString text;
        QString sessionId;
        QString path;
        SidebarGroups::StatusMark mark = SidebarGroups::StatusMark::PlatformIcon;
        AgentPlatform platform = AgentPlatform::Claude;
        bool history = false;
        QString waiting {}; // what the chat waits on, for the approval mark
    };

    void rebuild();

    QList<ChatSession> m_sessions;
    QList<SidebarProjectGroup> m_groups;
    QList<Row> m_rows;
    QSet<QString> m_expanded;
    bool m_loading = false;
    bool m_chatPageShown = false;
    std::optional<QString> m_activeId;
    int m_spinners = 0;
};
