#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <string_view>

// The shapes of the JSON-lines session logs that Claude Code and the Zevev
// command-line agent write, as every reader of them relies on: where the files
// are, how they are named and which keys hold what. One JSON object per line,
// each line ended by a line feed; the agents only ever append.
namespace AgentLogFormat {

// Claude Code transcripts: <claudeProjectsFolder>/<project folder>/<session id>.jsonl
QString claudeProjectsFolder(); // ~/.claude/projects
inline constexpr std::string_view transcriptExtension = "jsonl";

namespace ClaudeKey {
    inline constexpr std::string_view type = "type";
    inline constexpr std::string_view timestamp = "timestamp";
    inline constexpr std::string_view message = "message";
    // Inside "message":
    inline constexpr std::string_view model = "model";
    inline constexpr std::string_view stopReason = "stop_reason";
    inline constexpr std::string_view usage = "usage";
    // Inside "message" → "usage". "input_tokens" is the uncached input only.
    inline constexpr std::string_view inputTokens = "input_tokens";
    inline constexpr std::string_view outputTokens = "output_tokens";
    inline constexpr std::string_view cacheReadInputTokens = "cache_read_input_tokens";
    inline constexpr std::string_view cacheCreationInputTokens = "cache_creation_input_tokens";
    // Inside "usage": the cache writes by how long they are kept.
    inline constexpr std::string_view cacheCreation = "cache_creation";
    inline constexpr std::string_view hourCacheWriteTokens = "ephemeral_1h_input_tokens";
    // Inside "usage" since Claude Code 2.1.301: "standard" or "fast".
    inline constexpr std::string_view speed = "speed";
    inline constexpr std::string_view fastSpeed = "fast";
} // namespace ClaudeKey

inline constexpr std::string_view claudeAssistantType = "assistant";
// The lines are written without white space after a colon, so every assistant
// line holds exactly these bytes.
inline constexpr std::string_view claudeAssistantMarker = R"("type":"assistant")";
// True for the stop reasons of a message after which the agent goes on
// working ("tool_use", "max_tokens").
bool isContinuingStopReason(QStringView stopReason);

// Zevev rollouts: files named "rollout-…" with the extension "jsonl" at any
// depth below zevevSessionsFolder(). A rollout left idle may be compressed
// (zstd) to "rollout-….jsonl.zst", its plain file deleted.
QString zevevSessionsFolder(); // ~/.zevev/sessions
// An archived thread's rollout is moved here, its file name kept.
QString zevevArchivedSessionsFolder(); // ~/.zevev/archived_sessions
// Both folders above: every rollout that holds usage.
QStringList zevevRolloutFolders();
inline constexpr QStringView compressedSuffix = u".zst";
bool isRolloutFileName(QStringView fileName);
// When a rollout started, from the start of its file: the first
// "timestamp" of its first line (the session's first line, written as it
// starts), in milliseconds since 1970. Nothing when the bytes do not say.
std::optional<qint64> rolloutStartMs(QByteArrayView head);
// How much of a rollout's start rolloutStartMs() needs at most.
inline constexpr qint64 rolloutStartPeekBytes = qint64(64) << 10;

namespace ZevevKey {
    inline constexpr std::string_view type = "type";
    inline constexpr std::string_view timestamp = "timestamp";
    inline constexpr std::string_view payload = "payload";
    // Inside "payload" of "session_meta" and "turn_context" lines:
    inline constexpr std::string_view cwd = "cwd";
    inline constexpr std::string_view model = "model";
    // Inside "payload": "type" is "token_count" on a line with token figures.
    inline constexpr std::string_view payloadType = "type";
    inline constexpr std::string_view info = "info"; // may be null
    // Inside "payload" → "info":
    inline constexpr std::string_view lastTokenUsage = "last_token_usage";
    // Inside "last_token_usage", the figures of the latest model call.
    // "input_tokens" includes the cached input.
    inline constexpr std::string_view inputTokens = "input_tokens";
    inline constexpr std::string_view outputTokens = "output_tokens";
    inline constexpr std::string_view cachedInputTokens = "cached_input_tokens";
    inline constexpr std::string_view cacheWriteInputTokens = "cache_write_input_tokens";
    inline constexpr std::string_view reasoningOutputTokens = "reasoning_output_tokens";
} // namespace ZevevKey

namespace ZevevLineType {
    inline constexpr std::string_view sessionMeta = "session_meta";
    inline constexpr std::string_view turnContext = "turn_context";
    inline constexpr std::string_view eventMsg = "event_msg";
    inline constexpr std::string_view tokenCount = "token_count"; // a payload type
} // namespace ZevevLineType

} // namespace AgentLogFormat
