#pragma once

#include <QWidget>

class AgentRowButton;
class AppStore;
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

private:
    void rebuild();

    AppStore& m_store;
    DesktopServices& m_desktop;
    QVBoxLayout* m_column;
    QWidget* m_content = nullptr;
    QList<AgentRowButton*> m_rows;
};
