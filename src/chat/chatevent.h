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
        SessionReady, // providerSessionId: the agent's id to resume this conversation with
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
    };

    Kind kind = Kind::TurnComplete;
    QString providerSessionId;
    QString text;
    // Deltas only. When not empty, the agent has restated text that was
    // already streamed and this is the final form: the consumer removes
    // `replacedText` from the end of the current text (or thinking) block,
    // when the block ends with it, before appending `text`.
    QString replacedText;
    ToolCall toolCall;
    QString toolCallId;
    ToolCallStatus status = ToolCallStatus::Completed;
    std::optional<QString> result;
    ::PermissionRequest permissionRequest;
    ::FileChange fileChange;

    static ChatEvent sessionReady(QString providerSessionId);
    static ChatEvent textDelta(QString text, QString replacedText = {});
    static ChatEvent thinkingDelta(QString text, QString replacedText = {});
    static ChatEvent toolCallStart(ToolCall call);
    static ChatEvent toolCallUpdate(QString toolCallId, ToolCallStatus status, std::optional<QString> result);
    static ChatEvent permission(::PermissionRequest request);
    static ChatEvent permissionWithdrawn(QString requestId);
    static ChatEvent fileChanged(::FileChange change);
    static ChatEvent error(QString text);
    static ChatEvent notice(QString text);
    static ChatEvent turnComplete();
};

Q_DECLARE_METATYPE(ChatEvent)
