/*
 * Builds chat events by starting from a default ChatEvent, setting its kind and filling the fields
 * that kind uses. The other fields keep their defaults, so a consumer has to look at the kind
 * before it reads a field. Some factories build on another one and then change the kind or a flag.
 */
#include "chat/chatevent.h"

ChatEvent ChatEvent::sessionReady(QString providerSessionId)
{
    ChatEvent event;
    event.kind = Kind::SessionReady;
    event.providerSessionId = std::move(providerSessionId);
    return event;
}

ChatEvent ChatEvent::textDelta(QString text, QString replacedText, bool startsBlock)
{
    ChatEvent event;
    event.kind = Kind::TextDelta;
    event.text = std::move(text);
    event.replacedText = std::move(replacedText);
    event.startsBlock = startsBlock;
    return event;
}

// Fills the same fields as a text delta, so the kind must be overwritten afterwards or the piece
// would land in the visible text.
ChatEvent ChatEvent::thinkingDelta(QString text, QString replacedText, bool startsBlock)
{
    ChatEvent event = textDelta(std::move(text), std::move(replacedText), startsBlock);
    event.kind = Kind::ThinkingDelta;
    return event;
}

// Stays a TextDelta: the prose is appended as text, while replacesThinking directs the removal of
// the replaced piece to the thinking block. It starts a block of its own.
ChatEvent ChatEvent::narration(QString text, QString streamedAsThinking)
{
    ChatEvent event = textDelta(std::move(text), std::move(streamedAsThinking), true);
    event.replacesThinking = true;
    return event;
}

ChatEvent ChatEvent::toolCallStart(ToolCall call)
{
    ChatEvent event;
    event.kind = Kind::ToolCallStart;
    event.toolCall = std::move(call);
    return event;
}

ChatEvent ChatEvent::toolCallUpdate(QString toolCallId, ToolCallStatus status, std::optional<QString> result)
{
    ChatEvent event;
    event.kind = Kind::ToolCallUpdate;
    event.toolCallId = std::move(toolCallId);
    event.status = status;
    event.result = std::move(result);
    return event;
}

ChatEvent ChatEvent::permission(::PermissionRequest request)
{
    ChatEvent event;
    event.kind = Kind::PermissionRequest;
    event.permissionRequest = std::move(request);
    return event;
}

// Carries the id alone; the rest of permissionRequest stays at its defaults and says nothing about
// the request.
ChatEvent ChatEvent::permissionWithdrawn(QString requestId)
{
    ChatEvent event;
    event.kind = Kind::PermissionWithdrawn;
    event.permissionRequest.id = std::move(requestId);
    return event;
}

ChatEvent ChatEvent::fileChanged(::FileChange change, QString itemId)
{
    ChatEvent event;
    event.kind = Kind::FileChange;
    event.fileChange = std::move(change);
    event.itemId = std::move(itemId);
    return event;
}

ChatEvent ChatEvent::error(QString text)
{
    ChatEvent event;
    event.kind = Kind::Error;
    event.text = std::move(text);
    return event;
}

ChatEvent ChatEvent::notice(QString text)
{
    ChatEvent event = error(std::move(text));
    event.kind = Kind::Notice;
    return event;
}

// A default event already has the kind TurnComplete.
ChatEvent ChatEvent::turnComplete() { return ChatEvent(); }

ChatEvent ChatEvent::ownTurnEnded(QString error)
{
    ChatEvent event;
    event.kind = Kind::OwnTurnEnded;
    event.text = std::move(error);
    return event;
}

ChatEvent ChatEvent::modeReported(ChatMode mode)
{
    ChatEvent event;
    event.kind = Kind::ModeReported;
    event.mode = mode;
    return event;
}
