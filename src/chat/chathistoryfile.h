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

// Dates in the file are counted from this instant.
double secondsSinceReferenceDate(const QDateTime& date);
std::optional<QDateTime> dateFromReferenceSeconds(double seconds);

} // namespace ChatHistoryFile
