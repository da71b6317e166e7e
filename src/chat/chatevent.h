#pragma once

#include "chat/chatenums.h"
#include "chat/chatrecords.h"

#include <QMetaType>
#include <QString>

#include <optional>

// One incremental event of a turn, from a backend to the store that applies
// it to the conversation. Only the fields of its kind are meaningful.
struct ChatEvent {
    enum class Kind {
        SessionReady, // providerSessionId: the agent's id to resume this conversation with; empty: none any more
        TextDelta, // text (see replacedText)
        ThinkingDelta, // text (see replacedText)
        ToolCallStart, // toolCall: a call began or was reported whole; replaces one with the same id
        ToolCallUpdate, // toolCallId, status, result (absent: keep the stored result)
        PermissionRequest, // permissionRequest: the agent waits for the user's answer
        PermissionWithdrawn, // permissionRequest.id: the agent no longer waits for that answer
        FileChange, // fileChange
        Error, // text: a failure for the user
        Notice, // text: something the agent reports that is not a failure
        TurnComplete, // running and approved tool calls count as completed
        // text: the error it ended with, if any. What the turn delivered so
        // far belonged to a turn the agent ran on its own before it took the
        // prompt, and that turn has ended.
        OwnTurnEnded,
        ModeReported, // mode: the agent now runs in this mode (it left plan mode, or entered it)
    };

    Kind kind = Kind::TurnComplete;
    QString providerSessionId;
    QString text;
    // Deltas only. When not empty, the agent has restated text that was
    // already streamed and this is the final form: the consumer removes
    // `replacedText` from the end of the current text (or thinking) block,
    // when the block ends with it, before appending `text`.
    QString replacedText;
    // Deltas only: the piece begins a block of the agent's, a new paragraph
    // after a block of the same kind.
    bool startsBlock = false;
    // Text deltas only: the agent's prose for the user, streamed as thinking;
    // `replacedText` (what was streamed) is taken off the end of the current
    // thinking block, and the block when nothing is left of it.
    bool replacesThinking = false;
    ToolCall toolCall;
    QString toolCallId;
    ToolCallStatus status = ToolCallStatus::Completed;
    std::optional<QString> result;
    ::PermissionRequest permissionRequest;
    ::FileChange fileChange;
    // File changes only: the agent's id for the item that reported it; a
    // change reported again under it replaces the earlier report.
    QString itemId;
    ChatMode mode = ChatMode::Agent;

    static ChatEvent sessionReady(QString providerSessionId);
    static ChatEvent textDelta(QString text, QString replacedText = {}, bool startsBlock = false);
    static ChatEvent thinkingDelta(QString text, QString replacedText = {}, bool startsBlock = false);
    // A block of prose for the user, of which `streamedAsThinking` arrived as thinking.
    static ChatEvent narration(QString text, QString streamedAsThinking);
    static ChatEvent toolCallStart(ToolCall call);
    static ChatEvent toolCallUpdate(QString toolCallId, ToolCallStatus status, std::optional<QString> result);
    static ChatEvent permission(::PermissionRequest request);
    static ChatEvent permissionWithdrawn(QString requestId);
    static ChatEvent fileChanged(::FileChange change, QString itemId = {});
    static ChatEvent error(QString text);
    static ChatEvent notice(QString text);
    static ChatEvent turnComplete();
    static ChatEvent ownTurnEnded(QString error);
    static ChatEvent modeReported(ChatMode mode);
};

Q_DECLARE_METATYPE(ChatEvent)
