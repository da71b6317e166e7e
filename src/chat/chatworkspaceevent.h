#pragma once

#include "chat/chatenums.h"
#include "chat/chatrecords.h"

#include <QDateTime>
#include <QString>

#include <variant>

// One thing the agent did, as the task workspace lists it, sorted into a pane.
struct ChatWorkspaceEvent {
    // A tool call, a file change, an approval, a past activity group without
    // tool calls, or an error text.
    struct Error {
        QString text;
        friend bool operator==(const Error&, const Error&) = default;
    };
    using Payload = std::variant<ToolCall, FileChange, PermissionRequest, ChatActivity, Error>;

    QString id; // "<message id>:<block position>", for activity tool calls "…:tool:<n>:<call id>"
    QDateTime timestamp; // the message's
    Payload payload;
    ChatToolKind kind = ChatToolKind::Activity;

    friend bool operator==(const ChatWorkspaceEvent&, const ChatWorkspaceEvent&) = default;
};

size_t qHash(const ChatWorkspaceEvent& event, size_t seed = 0);
