#include "chat/chatturnmark.h"

#include "chat/chatmessage.h"

#include <algorithm>

namespace {

const QString stoppedId = QStringLiteral("vantrel.turn.stopped");
const QString interruptedId = QStringLiteral("vantrel.turn.interrupted");

} // namespace

namespace ChatTurnMark {

QString text(Kind kind)
{
    return kind == Kind::Stopped ? QStringLiteral("Stopped")
                                 : QStringLiteral("Interrupted: Vantrel ended before the answer was complete");
}

ChatBlock make(Kind kind)
{
    return ChatBlock::makeActivity({ kind == Kind::Stopped ? stoppedId : interruptedId, { text(kind) }, std::nullopt });
}

std::optional<Kind> of(const ChatBlock& block)
{
    const ChatActivity* activity = block.activity();
    if (!activity)
        return std::nullopt;
    if (activity->id == stoppedId)
        return Kind::Stopped;
    if (activity->id == interruptedId)
        return Kind::Interrupted;
    return std::nullopt;
}

bool isMarked(const ChatMessage& message)
{
    return std::any_of(
        message.blocks.cbegin(), message.blocks.cend(), [](const ChatBlock& block) { return of(block).has_value(); });
}

bool mark(ChatMessage& message, Kind kind)
{
    if (isMarked(message))
        return false;
    message.blocks.append(make(kind));
    return true;
}

} // namespace ChatTurnMark
