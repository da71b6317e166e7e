#pragma once

#include "ui/components/qvbuttonlistview.h"
#include "ui/dashboard/dashboardcontext.h"
#include "ui/dashboard/sidebaritem.h"

#include <QWidget>

class BadgeSymbolButton;
class DashboardLabelButton;
class QListView;
class QMenu;
class QVSymbolButton;
class SidebarChatDelegate;
class SidebarChatModel;
class SidebarIdentityButton;

// The dashboard's sidebar: the brand row (workspace menu, search, agent
// activity), "New chat", the conversations grouped by project, and the
// footer with the local user and the Settings button. It switches pages only
// by writing "sidebarSelection".
class SidebarView final : public QWidget {
    Q_OBJECT
public:
    explicit SidebarView(const DashboardContext& context, QWidget* parent = nullptr);

    SidebarChatModel* chatModel() const { return m_model; }
    QListView* chatList() const { return m_list; }
    DashboardLabelButton* newChatButton() const { return m_newChat; }
    BadgeSymbolButton* bellButton() const { return m_bell; }
    QVSymbolButton* searchButton() const { return m_search; }
    DashboardLabelButton* workspaceButton() const { return m_workspace; }
    QMenu* workspaceMenu() const { return m_workspaceMenu; }
    SidebarIdentityButton* identityButton() const { return m_identity; }

    // The context menu's action on a conversation: hides imported history at
    // once; deletes any other conversation once the user confirms.
    void removeConversation(const QString& id, bool importedHistory);

    // The bell's tooltip for `working` agents.
    static QString bellToolTip(qsizetype working);

Q_SIGNALS:
    void settingsRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void navigate(SidebarItem item);
    void followSelection();
    void updateBell();
    void activateRow(const QModelIndex& index);
    void showRowMenu(const QPoint& position);

    DashboardContext m_context;
    SidebarChatModel* m_model;
    SidebarChatDelegate* m_delegate;
    QVButtonListView* m_list;
    DashboardLabelButton* m_workspace;
    QMenu* m_workspaceMenu;
    QVSymbolButton* m_search;
    BadgeSymbolButton* m_bell;
    DashboardLabelButton* m_newChat;
    SidebarIdentityButton* m_identity;
    QVSymbolButton* m_settingsButton;
    int m_spinnerTimer = 0;
    int m_spinnerFrame = 0;

protected:
    void timerEvent(QTimerEvent* event) override;
};
