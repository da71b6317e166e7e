#pragma once

#include "chat/chatenums.h"
#include "chat/chatmessage.h"
#include "models/agentplatform.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// A request of the agent's that waits for the user's answer, and the
// message that holds it.
struct ChatOpenRequest {
    QString messageId;
    PermissionRequest request;
    // No turn waits on it: a sub-agent working in the background asks, and
    // the chat takes prompts meanwhile.
    bool background = false;
};

// One conversation with an agent, identified by `id`; the unit kept in the
// conversation history file.
struct ChatSession {
    QString id;
    AgentPlatform platform = AgentPlatform::Claude;
    QUrl projectURL; // file URL of the folder the agent runs in
    ChatMode mode = ChatMode::Agent;
    std::optional<QString> providerSessionId; // the agent's own id, to resume with
    QList<ChatMessage> messages;
    ChatSessionStatus status = ChatSessionStatus::Idle;
    QDateTime startedAt;
    std::optional<QString> lastError;
    bool autoApply = false;
    std::optional<ChatHistorySource> historySource;
    std::optional<QString> historyTitle;
    std::optional<QUrl> historyTranscriptURL;

    // The imported title when not empty, else the first user message's text
    // on one line, else "New task".
    QString title() const;
    // The last message's timestamp (by position), else startedAt.
    QDateTime lastActivityAt() const;
    // What waits for the user's answer: the running turn's request while the
    // chat awaits approval, else the earliest open one (a background
    // sub-agent's, in the message of the call that started it); none when
    // nothing waits.
    std::optional<ChatOpenRequest> openRequest() const;
    // Whether the user is waited for, by the turn or by background work.
    bool waitsForUser() const { return status == ChatSessionStatus::AwaitingApproval || openRequest().has_value(); }

    friend bool operator==(const ChatSession&, const ChatSession&) = default;
};

size_t qHash(const ChatSession& value, size_t seed = 0);
