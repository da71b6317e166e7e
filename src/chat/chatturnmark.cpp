/*
 * Builds, adds and recognises the line that closes a stopped or interrupted turn. mark() appends
 * the block make() builds, and isMarked() finds it again through of(), which compares the
 * activity's id and not its wording, so text() can be reworded without losing marks already
 * stored.
 */
#include "chat/chatturnmark.h"

#include "chat/chatmessage.h"

#include <algorithm>

namespace {

// of() compares these with the ids in messages from earlier runs: changing one leaves their marks
// unrecognised.
const QString stoppedId = QStringLiteral("vantrel.turn.stopped");
const QString interruptedId = QStringLiteral("vantrel.turn.interrupted");

} // namespace

namespace ChatTurnMark {

QString text(Kind kind, qsizetype endedInBackground)
{
    if (kind == Kind::Interrupted)
        return QStringLiteral("Interrupted: Vantrel ended before the answer was complete");
    if (endedInBackground <= 0)
        return QStringLiteral("Stopped");
    // A count of 1 gives "Stopped, with 1 background task", 3 gives "Stopped, with 3 background
    // tasks".
    return QStringLiteral("Stopped, with ") + QString::number(endedInBackground)
        + (endedInBackground == 1 ? QStringLiteral(" background task") : QStringLiteral(" background tasks"));
}

ChatBlock make(Kind kind, qsizetype endedInBackground)
{
    return ChatBlock::makeActivity(
        { kind == Kind::Stopped ? stoppedId : interruptedId, { text(kind, endedInBackground) }, std::nullopt });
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

bool mark(ChatMessage& message, Kind kind, qsizetype endedInBackground)
{
    if (isMarked(message))
        return false;
    message.blocks.append(make(kind, endedInBackground));
    return true;
}

} // namespace ChatTurnMark
