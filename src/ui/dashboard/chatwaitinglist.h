#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class ChatStore;
class QLabel;
class QAbstractButton;
class QVBoxLayout;

// The chats that wait for the user (an approval, an answer, a plan, also one
// of work going on in the background), one row each, above the Agents page's
// list; a row opens its chat. Hidden while none waits.
class ChatWaitingList final : public QWidget {
    Q_OBJECT
public:
    ChatWaitingList(ChatStore& chat, std::function<void(const QString& sessionId)> open, QWidget* parent = nullptr);

    // "<title>: Needs approval" for each row, in order.
    QStringList rowTexts() const;
    QList<QAbstractButton*> rows() const { return m_rows; }

private:
    void refresh();

    ChatStore& m_chat;
    std::function<void(const QString&)> m_open;
    QLabel* m_heading;
    QVBoxLayout* m_list;
    QList<QAbstractButton*> m_rows;
    QStringList m_ids;
};
