#pragma once

#include "chat/chatenums.h"

#include <QWidget>

class AppStore;
class ChatWorkspaceController;
struct ChatSession;
struct ChatWorkspaceSnapshot;

// The task workspace beside a conversation: a tab per pane over the selected pane.
class ChatWorkspaceView final : public QWidget {
    Q_OBJECT
public:
    // `store` feeds the Browser pane's quick links; it may be null.
    ChatWorkspaceView(ChatWorkspaceController& controller, AppStore* store, QWidget* parent = nullptr);

    ChatToolKind selection() const { return m_selection; }
    void setSelection(ChatToolKind kind);
    // The conversation on screen and its snapshot (from the controller).
    void setSession(const ChatSession& session, const ChatWorkspaceSnapshot& snapshot);

Q_SIGNALS:
    void selectionChanged(ChatToolKind kind);
    void closeRequested();

private:
    ChatWorkspaceController& m_controller;
    AppStore* m_store;
    ChatToolKind m_selection = ChatToolKind::Activity;
};
