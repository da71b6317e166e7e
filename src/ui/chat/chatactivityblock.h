#pragma once

#include "chat/chatrecords.h"

#include <QWidget>

class ChatSymbolView;
class QLabel;

// A group of past activity in one line, behind a check-mark badge; or the
// mark of a turn that was stopped or cut short, behind its own symbol.
class ChatActivityBlock final : public QWidget {
    Q_OBJECT
public:
    explicit ChatActivityBlock(QWidget* parent = nullptr);

    void setActivity(const ChatActivity& activity);
    QString summary() const;

private:
    QLabel* m_summary;
    ChatSymbolView* m_symbol;
};
