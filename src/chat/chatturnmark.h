#pragma once

#include "chat/chatblock.h"

#include <QString>

#include <optional>

struct ChatMessage;

// How a turn ended that did not end on its own: the user stopped it, or the
// app ended while it ran (quit, crash, kill). The mark is the answer's last
// block, an activity line under an id of its own, so the history file keeps
// its form and older readers show it as a plain activity line.
namespace ChatTurnMark {

enum class Kind { Stopped, Interrupted };

// `endedInBackground`: how many background tasks a stop ended with the turn.
ChatBlock make(Kind kind, qsizetype endedInBackground = 0);
std::optional<Kind> of(const ChatBlock& block);
// Whether the message already carries a mark.
bool isMarked(const ChatMessage& message);
// Adds the mark unless the message has one; whether it added it.
bool mark(ChatMessage& message, Kind kind, qsizetype endedInBackground = 0);
QString text(Kind kind, qsizetype endedInBackground = 0);

} // namespace ChatTurnMark
