#pragma once

#include "chat/chatrecords.h"

#include <QWidget>

class QLabel;

// A group of past activity in one line, behind a check-mark badge.
class ChatActivityBlock final : public QWidget {
    Q_OBJECT
public:
    explicit ChatActivityBlock(QWidget* parent = nullptr);

    void setActivity(const ChatActivity& activity);
    QString summary() const;

private:
    QLabel* m_summary;
};
