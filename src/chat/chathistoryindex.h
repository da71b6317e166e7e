#pragma once

#include "chat/chatmessage.h"
#include "chat/zevevchathistoryrecord.h"

#include <QList>
#include <QString>
#include <QUrl>

// Past Zevev conversations, read from the agent's own thread database (where
// ZevevStateDatabase says) and rollout transcripts, which are never written.
// Both calls block (run them off the main thread) and never fail: any
// problem gives an empty list.
namespace ChatHistoryIndex {

inline constexpr qint64 transcriptTailBytes = 24 * 1024 * 1024;
inline constexpr qsizetype maximumTranscriptMessages = 180;

// The most recent unarchived threads with a title or a first message, newest
// first; `limit` is held between 1 and 200 and counts the threads returned.
// Threads whose folder or transcript is gone are listed too.
QList<ZevevChatHistoryRecord> loadZevevHistory(int limit);

// Whether the transcript is still a regular file at an absolute path.
bool transcriptExists(const QUrl& transcriptURL);

// The conversation of a rollout transcript, oldest first, from at most its
// last 24 MiB: user and assistant texts, and the agent's tool use grouped into
// activity messages. At most the last 180 messages.
QList<ChatMessage> loadZevevMessages(const QUrl& transcriptURL);

// The instant that stands for "no time known".
QDateTime distantPast();

} // namespace ChatHistoryIndex
