#pragma once

#include "chat/chatblock.h"
#include "chat/chatenums.h"
#include "models/agentplatform.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One message of a conversation, identified by `id`.
struct ChatMessage {
    QString id;
    ChatRole role = ChatRole::User;
    QList<ChatBlock> blocks;
    QDateTime timestamp;
    std::optional<AgentPlatform> platform;

    // The text blocks' payloads in block order, joined with nothing between.
    QString textContent() const;

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

size_t qHash(const ChatMessage& value, size_t seed = 0);
