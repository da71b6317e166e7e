#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The small enumerations of a conversation. Each is stored and exchanged as
// its raw value, which is the case name; any other text (letter case
// included) gives no value.

// How much the agent may do.
enum class ChatMode { Ask, Plan, Agent };
// Who speaks in a message.
enum class ChatRole { User, Assistant, System, Tool };
// Where a conversation stands; streaming and awaitingApproval are busy.
enum class ChatSessionStatus { Idle, Streaming, AwaitingApproval, Ended, Error };
enum class ToolCallStatus { Pending, Approved, Denied, Running, Completed, Failed };
// The user's answer to a permission request.
enum class ApprovalResponse { Approved, Denied };
// The agent whose own history a conversation was imported from.
enum class ChatHistorySource { Zevev };
// The panes of the task workspace, in the order they are shown.
enum class ChatToolKind { Activity, Git, Terminal, Run, Files, Browser, Computer };

namespace ChatModes {
inline constexpr std::array<ChatMode, 3> allCases { ChatMode::Ask, ChatMode::Plan, ChatMode::Agent };
QString rawValue(ChatMode value);
std::optional<ChatMode> fromRawValue(QStringView raw);
} // namespace ChatModes

namespace ChatRoles {
inline constexpr std::array<ChatRole, 4> allCases { ChatRole::User, ChatRole::Assistant, ChatRole::System,
    ChatRole::Tool };
QString rawValue(ChatRole value);
std::optional<ChatRole> fromRawValue(QStringView raw);
} // namespace ChatRoles

namespace ChatSessionStatuses {
inline constexpr std::array<ChatSessionStatus, 5> allCases { ChatSessionStatus::Idle, ChatSessionStatus::Streaming,
    ChatSessionStatus::AwaitingApproval, ChatSessionStatus::Ended, ChatSessionStatus::Error };
QString rawValue(ChatSessionStatus value);
std::optional<ChatSessionStatus> fromRawValue(QStringView raw);
// A turn runs (or waits for an approval): no new prompt is accepted.
bool isBusy(ChatSessionStatus value);
} // namespace ChatSessionStatuses

namespace ToolCallStatuses {
inline constexpr std::array<ToolCallStatus, 6> allCases { ToolCallStatus::Pending, ToolCallStatus::Approved,
    ToolCallStatus::Denied, ToolCallStatus::Running, ToolCallStatus::Completed, ToolCallStatus::Failed };
QString rawValue(ToolCallStatus value);
std::optional<ToolCallStatus> fromRawValue(QStringView raw);
} // namespace ToolCallStatuses

namespace ApprovalResponses {
inline constexpr std::array<ApprovalResponse, 2> allCases { ApprovalResponse::Approved, ApprovalResponse::Denied };
QString rawValue(ApprovalResponse value);
std::optional<ApprovalResponse> fromRawValue(QStringView raw);
} // namespace ApprovalResponses

namespace ChatHistorySources {
inline constexpr std::array<ChatHistorySource, 1> allCases { ChatHistorySource::Zevev };
QString rawValue(ChatHistorySource value);
std::optional<ChatHistorySource> fromRawValue(QStringView raw);
} // namespace ChatHistorySources

namespace ChatToolKinds {
inline constexpr std::array<ChatToolKind, 7> allCases { ChatToolKind::Activity, ChatToolKind::Git,
    ChatToolKind::Terminal, ChatToolKind::Run, ChatToolKind::Files, ChatToolKind::Browser, ChatToolKind::Computer };
QString rawValue(ChatToolKind value);
std::optional<ChatToolKind> fromRawValue(QStringView raw);
} // namespace ChatToolKinds

inline size_t qHash(ChatMode value, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(value), seed); }
inline size_t qHash(ChatRole value, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(value), seed); }
inline size_t qHash(ChatSessionStatus value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}
inline size_t qHash(ToolCallStatus value, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(value), seed); }
inline size_t qHash(ApprovalResponse value, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(value), seed); }
inline size_t qHash(ChatHistorySource value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}
inline size_t qHash(ChatToolKind value, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(value), seed); }
