/*
 * Holds one piece of a message as a kind plus a variant payload. The kind is stored beside the
 * variant because four kinds share the QString alternative, so the payload's type alone could not
 * tell a text block from an error block. The private constructor leaves the make functions to pair
 * the two, and the record accessors look at the payload type and give null for the other kinds.
 */
#pragma once

#include "chat/chatrecords.h"

#include <QString>

#include <variant>

// One typed piece of a message. Text, thinking, tool result and error blocks
// carry a string; the others carry their record.
class ChatBlock final {
public:
    enum class Kind { Text, Thinking, ToolCall, ToolResult, PermissionRequest, FileChange, Activity, Error };

    static ChatBlock makeText(QString text) { return ChatBlock(Kind::Text, std::move(text)); }
    static ChatBlock makeThinking(QString text) { return ChatBlock(Kind::Thinking, std::move(text)); }
    static ChatBlock makeToolCall(::ToolCall call) { return ChatBlock(Kind::ToolCall, std::move(call)); }
    static ChatBlock makeToolResult(QString text) { return ChatBlock(Kind::ToolResult, std::move(text)); }
    static ChatBlock makePermissionRequest(::PermissionRequest request)
    {
        return ChatBlock(Kind::PermissionRequest, std::move(request));
    }
    static ChatBlock makeFileChange(::FileChange change) { return ChatBlock(Kind::FileChange, std::move(change)); }
    static ChatBlock makeActivity(ChatActivity activity) { return ChatBlock(Kind::Activity, std::move(activity)); }
    static ChatBlock makeError(QString text) { return ChatBlock(Kind::Error, std::move(text)); }

    // Fixed by the make function that built the block; changing a record through a non-const
    // accessor leaves it as it is.
    Kind kind() const { return m_kind; }
    // The payload of a text, thinking, tool result or error block; empty otherwise.
    QString string() const;
    // The record of the matching kind, or null.
    const ::ToolCall* toolCall() const { return std::get_if<::ToolCall>(&m_payload); }
    ::ToolCall* toolCall() { return std::get_if<::ToolCall>(&m_payload); }
    const ::PermissionRequest* permissionRequest() const { return std::get_if<::PermissionRequest>(&m_payload); }
    ::PermissionRequest* permissionRequest() { return std::get_if<::PermissionRequest>(&m_payload); }
    const ::FileChange* fileChange() const { return std::get_if<::FileChange>(&m_payload); }
    const ChatActivity* activity() const { return std::get_if<ChatActivity>(&m_payload); }
    ChatActivity* activity() { return std::get_if<ChatActivity>(&m_payload); }

    // Compares kind and payload, so a text block and an error block with the same words differ.
    // qHash covers the same two members, which keeps equal blocks at equal hashes.
    friend bool operator==(const ChatBlock&, const ChatBlock&) = default;
    friend size_t qHash(const ChatBlock& block, size_t seed);

private:
    using Payload = std::variant<QString, ::ToolCall, ::PermissionRequest, ::FileChange, ChatActivity>;
    ChatBlock(Kind kind, Payload payload)
        : m_kind(kind)
        , m_payload(std::move(payload))
    {
    }
    Kind m_kind;
    Payload m_payload;
};

size_t qHash(const ChatBlock& block, size_t seed = 0);
