#pragma once

#include "chat/chatworkspaceevent.h"

#include <QList>
#include <QWidget>

class ChatActivityEventModel;
class QLabel;
class QListView;
class QStackedWidget;

// The Activity pane: counters of tool calls, changed files and approvals over
// the newest events of the conversation, newest first. Choosing an event asks
// the workspace to open it in its pane.
class ChatActivityWorkspaceView final : public QWidget {
    Q_OBJECT
public:
    explicit ChatActivityWorkspaceView(QWidget* parent = nullptr);

    void setEvents(const QList<ChatWorkspaceEvent>& events, qsizetype changedFilesCount);

    ChatActivityEventModel* model() const { return m_model; }
    QListView* listView() const { return m_list; }
    // The three counters, left to right.
    QList<qsizetype> counters() const;
    bool showsEmptyState() const;
    QString totalText() const;

Q_SIGNALS:
    void openRequested(const ChatWorkspaceEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Counters;

    Counters* m_counters;
    QStackedWidget* m_stack;
    QWidget* m_emptyState;
    QLabel* m_total;
    QListView* m_list;
    ChatActivityEventModel* m_model;
};
