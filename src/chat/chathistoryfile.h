#pragma once

#include "chat/chatsession.h"
#include "support/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

// The bytes of the conversation history file: a compact JSON array of
// conversation objects with their keys in ascending order, absent optionals
// left out, dates as seconds since 2001-01-01T00:00:00Z and each block as a
// one-key envelope {"<case>":{"_0":<payload>}}. Reading is all or nothing.
namespace ChatHistoryFile {

QByteArray encode(const QList<ChatSession>& sessions);
// Fails as a whole, with the first problem found, when any value does not fit.
Result<QList<ChatSession>> decode(const QByteArray& bytes);

// One element of a history that reads on its own: the others are read
// whatever is wrong with one.
struct EachRead {
    QList<ChatSession> sessions;
    // What names each element that does not read: its title where one can
    // be made out, else its id, else empty.
    QStringList unreadable;
};
// Fails only when the bytes do not start a list.
Result<EachRead> decodeEach(const QByteArray& bytes);
// A short name for a conversation object (or a chat file's first line) that
// does not read, from whatever of it still parses; empty when nothing does.
QString describe(const QByteArray& element);

// One chat's own file: a first line holding what the chat list shows (the
// conversation with only its first prompt, cut short, and its last message,
// without blocks) and whether that is all of it, then a line with the whole
// conversation. The list reads only first lines.
struct ChatHead {
    ChatSession summary;
    bool complete = false; // the summary holds every message
};
QByteArray encodeChat(const ChatSession& session);
ChatSession summaryOf(const ChatSession& session);
// `line`: the file's first line, without its line feed.
Result<ChatHead> decodeChatHead(const QByteArray& line);
// The whole file.
Result<ChatSession> decodeChat(const QByteArray& bytes);

// The order of the chats in the list: a list of ids.
QByteArray encodeOrder(const QStringList& ids);
Result<QStringList> decodeOrder(const QByteArray& bytes);

// Dates in the file are counted from this instant.
double secondsSinceReferenceDate(const QDateTime& date);
std::optional<QDateTime> dateFromReferenceSeconds(double seconds);

} // namespace ChatHistoryFile
