#pragma once

#include "chat/chatenums.h"
#include "chat/chatsession.h"
#include "chat/chatworkspacesnapshot.h"
#include "ui/chat/workspace/workspacebadges.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class AppStore;
class ChatBrowserView;
class ChatWorkspaceController;
class QVBoxLayout;
class QVSymbolButton;
struct ChatWorkspaceEvent;

// The task workspace beside a conversation: a tab per pane, each with a dot
// when its pane has something to show, over the selected pane. Pane views are
// made when their tab is chosen and read their state from the controller's
// models, which outlive them; the Browser pane alone is made once and kept,
// so its page, history and typed text stay. An event chosen in the Activity pane opens in
// the pane of its kind.
class ChatWorkspaceView final : public QWidget {
    Q_OBJECT
public:
    // `store` feeds the Browser pane's quick links; it may be null.
    ChatWorkspaceView(ChatWorkspaceController& controller, AppStore* store, QWidget* parent = nullptr);

    ChatToolKind selection() const { return m_selection; }
    void setSelection(ChatToolKind kind);
    // The conversation on screen and its snapshot (from the controller).
    void setSession(const ChatSession& session, const ChatWorkspaceSnapshot& snapshot);

    // Hands the event to the pane of its kind and selects that pane: a
    // terminal command is proposed to the command field (never run), a web
    // address opens in the browser, a changed file in the Files pane.
    void open(const ChatWorkspaceEvent& event);

    WorkspaceBadges::Badge badge(ChatToolKind kind) const;
    // The pane on screen.
    QWidget* currentPane() const { return m_pane; }
    // The width the workspace has once it is in: narrower while it slides in
    // or out, it shows the leading part of that, not a squeezed whole.
    void setFullWidth(int width);

Q_SIGNALS:
    void selectionChanged(ChatToolKind kind);
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Tab;

    void updateBadges();
    void showPane();
    void refreshPane(const ChatSession& previous, const ChatWorkspaceSnapshot& previousSnapshot);
    QWidget* makePane(ChatToolKind kind);

    ChatWorkspaceController& m_controller;
    AppStore* m_store;
    ChatToolKind m_selection = ChatToolKind::Activity;
    ChatSession m_session;
    ChatWorkspaceSnapshot m_snapshot;
    QHash<ChatToolKind, Tab*> m_tabs;
    QVSymbolButton* m_close;
    QWidget* m_body;
    int m_fullWidth = 0;
    QWidget* m_content;
    QVBoxLayout* m_contentLayout;
    QWidget* m_pane = nullptr;
    QPointer<ChatBrowserView> m_browserPane;
};
