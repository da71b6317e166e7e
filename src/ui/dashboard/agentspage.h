#pragma once

#include <QWidget>

#include <functional>

class AgentRowButton;
class AppStore;
class ChatStore;
class ChatWaitingList;
class DesktopServices;
class QVBoxLayout;
class StateView;

// The Agents page: every working agent, newest first, in one card; a click
// brings the agent's desktop application forward.
class AgentsPage final : public QWidget {
    Q_OBJECT
public:
    AgentsPage(AppStore& store, DesktopServices& desktop, QWidget* parent = nullptr);

    // The agent ids of the rows, in order.
    QStringList rowIds() const;
    bool showsEmptyState() const;
    // Scrolls to the row of the agent `id` and gives it the keyboard; false
    // when no row shows it (the agent is no longer working).
    bool showAgent(const QString& id);
    // Lists above the agents the chats that wait for the user; `open` opens one.
    void showWaitingChats(ChatStore& chat, std::function<void(const QString& sessionId)> open);
    ChatWaitingList* waitingChats() const { return m_waiting; }

private:
    void rebuild();

    AppStore& m_store;
    DesktopServices& m_desktop;
    QVBoxLayout* m_column;
    QWidget* m_content = nullptr;
    ChatWaitingList* m_waiting = nullptr;
    QList<AgentRowButton*> m_rows;
};
