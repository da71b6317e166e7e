#pragma once

#include "chat/chatenums.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

// One past thread of the Zevev command-line agent, as its own thread
// database lists it.
struct ZevevChatHistoryRecord {
    QString providerSessionID; // the thread id
    QString title;
    QUrl projectURL; // the thread's working folder (may be gone)
    QDateTime createdAt;
    QDateTime updatedAt;
    QUrl transcriptURL; // the thread's rollout transcript (may be gone)
    ChatMode mode = ChatMode::Agent;

    friend bool operator==(const ZevevChatHistoryRecord&, const ZevevChatHistoryRecord&) = default;
};
