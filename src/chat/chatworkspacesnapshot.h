#pragma once

#include "chat/chatsession.h"
#include "chat/chatworkspaceevent.h"

#include <QList>
#include <QUrl>

// What the task workspace shows for one state of a conversation: its events
// in message and block order, the last change of each changed file (sorted by
// path as a file manager sorts names) and the web addresses mentioned in the
// newest events.
struct ChatWorkspaceSnapshot {
    static constexpr qsizetype scannedEvents = 160;
    static constexpr qsizetype scannedResultCharacters = 4000;

    QList<ChatWorkspaceEvent> events;
    QList<FileChange> changedFiles;
    QList<QUrl> detectedURLs;

    static ChatWorkspaceSnapshot make(const ChatSession& session);
};
