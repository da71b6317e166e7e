#pragma once

#include "chat/chatenums.h"
#include "chat/chatmessage.h"
#include "models/agentplatform.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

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

    friend bool operator==(const ChatSession&, const ChatSession&) = default;
};

size_t qHash(const ChatSession& value, size_t seed = 0);
