#pragma once

#include "chat/chatenums.h"
#include "models/agentplatform.h"
#include "ui/dashboard/sidebaritem.h"

#include <QHash>
#include <QWidget>

#include <optional>

class ChatDialogs;
class ChatMenuButton;
class ChatStore;
class DesktopServices;
class QAbstractButton;
class QLabel;
class QMenu;
class QVTextLabel;
class Settings;
struct ChatSession;

// The top row of the chat page: "New chat" with the agents' readiness while
// no conversation is active, else the conversation's title, menus and status;
// in both states the workspace's tool buttons and the Agents and Overview
// page buttons.
class ChatHeader final : public QWidget {
    Q_OBJECT
public:
    ChatHeader(ChatStore& store, Settings& settings, DesktopServices& desktop, ChatDialogs& dialogs,
        QWidget* parent = nullptr);

    void setWorkspaceSelection(std::optional<ChatToolKind> selection);

    QString title() const;
    // The status pill's text, empty while it is hidden.
    QString statusText() const;
    QWidget* statusPill() const { return m_pill; }
    QAbstractButton* toolButton(ChatToolKind kind) const { return m_tools.value(kind); }
    QAbstractButton* destinationButton(SidebarItem item) const { return m_destinations.value(item); }
    ChatMenuButton* optionsButton() const { return m_options; }
    ChatMenuButton* sessionButton() const { return m_sessionMenu; }
    QMenu* buildOptionsMenu(QWidget* parent);
    QMenu* buildSessionMenu(QWidget* parent);
    // The readiness icon's help text per platform ("Claude CLI is ready").
    QString readinessText(AgentPlatform platform) const;

Q_SIGNALS:
    void toolToggled(ChatToolKind kind);

private:
    void refresh();
    void revealProject();
    void copyProjectPath();
    void deleteChat();

    ChatStore& m_store;
    Settings& m_settings;
    DesktopServices& m_desktop;
    ChatDialogs& m_dialogs;
    std::optional<ChatToolKind> m_selection;

    QLabel* m_leadingIcon;
    QLabel* m_newChatText;
    QVTextLabel* m_title;
    ChatMenuButton* m_options;
    QWidget* m_newChatDrag;
    QWidget* m_conversationDrag;
    QWidget* m_readiness;
    QHash<AgentPlatform, QWidget*> m_readinessIcons;
    QWidget* m_pill;
    QLabel* m_pillText;
    QWidget* m_pillSpinner;
    QLabel* m_pillDot;
    ChatMenuButton* m_sessionMenu;
    QWidget* m_toolGroup;
    QHash<ChatToolKind, QAbstractButton*> m_tools;
    QHash<SidebarItem, QAbstractButton*> m_destinations;
};
