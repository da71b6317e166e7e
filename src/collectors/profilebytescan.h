#pragma once

#include "collectors/agentlogformat.h"
#include "collectors/zstdstream.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// Byte-level reading of the agents' JSON lines for long-period scans: lines
// are located by a fixed byte pattern and only the few fields needed are
// pulled out, without decoding the line as JSON.
namespace ProfileByteScan {

// A half-open byte range [begin, end) of a buffer.
struct Range {
    size_t begin = 0;
    size_t end = 0;
    size_t size() const { return end - begin; }
    bool operator==(const Range&) const = default;
};

// Every assistant line holds it, however the type member is spaced; the
// line's own top-level "type" decides.
inline constexpr std::string_view claudeAssistantNeedle = "\"assistant\"";
inline constexpr std::string_view zevevTokenNeedle = AgentLogFormat::ZevevLineType::tokenCount;
inline constexpr std::string_view timestampKey = "\"timestamp\":";
inline constexpr std::string_view usageKey = "\"usage\":";
inline constexpr std::string_view lastTokenUsageKey = "\"last_token_usage\":";
inline constexpr std::string_view inputTokensKey = "\"input_tokens\":";
inline constexpr std::string_view outputTokensKey = "\"output_tokens\":";
inline constexpr std::string_view cacheReadInputTokensKey = "\"cache_read_input_tokens\":";
inline constexpr std::string_view cacheCreationInputTokensKey = "\"cache_creation_input_tokens\":";
inline constexpr std::string_view cachedInputTokensKey = "\"cached_input_tokens\":";
inline constexpr std::string_view cacheWriteInputTokensKey = "\"cache_write_input_tokens\":";
inline constexpr std::string_view reasoningOutputTokensKey = "\"reasoning_output_tokens\":";

// First / last occurrence of `needle` inside the range.
std::optional<size_t> find(std::string_view data, Range in, std::string_view needle);
std::optional<size_t> findLast(std::string_view data, Range in, std::string_view needle);

// The inside of the object after the LAST occurrence of `key` (braces excluded).
std::optional<Range> jsonObjectRange(std::string_view key, Range in, std::string_view data);
// The same for the occurrence of `key` at `keyAt`, found by the caller.
std::optional<Range> jsonObjectRangeAt(std::string_view key, size_t keyAt, Range in, std::string_view data);
// The raw bytes between the quotes of the string after the LAST occurrence of `key`.
std::optional<Range> jsonStringRange(std::string_view key, Range in, std::string_view data);
// A counter as every usage reader takes it: a JSON number at the start of the
// range, a fraction or exponent truncated toward zero, saturated at the top of
// qint64; a negative figure, a string or anything else counts 0.
qint64 jsonNumber(Range value, std::string_view data);
// jsonNumber() of the value after the FIRST occurrence of `key`; 0 when absent.
qint64 jsonInt(std::string_view key, Range in, std::string_view data);
// A counter as the day's usage reads it: jsonNumber(), or nothing when it is
// no count of tokens (negative, beyond qint64, not finite), which skips its line.
std::optional<qint64> jsonCounter(Range value, std::string_view data);
// The whole range as decimal digits.
std::optional<qint64> decimalValue(Range in, std::string_view data);
// UsageLogParsing::internetDateTimeMs() in whole seconds since 1970.
std::optional<qint64> iso8601Epoch(Range in, std::string_view data);

// The value of member `key` at the top level of the object whose inside
// starts at `objectInside.begin`; nested objects, arrays and strings are
// skipped, so keys inside them never match. For a string value the range is
// its raw bytes between the quotes; otherwise the value's own bytes.
std::optional<Range> topLevelMember(std::string_view key, Range objectInside, std::string_view data);

// Calls `line` once for every complete line of `buffer` that holds `needle`
// (the feed excluded) and returns the number of bytes up to and including
// the last feed; the rest is an unfinished line for the caller to keep. Lines
// without the needle are never looked at further.
size_t emitMatchingCompleteLines(std::string_view buffer, std::string_view needle,
    const std::function<void(std::string_view buffer, Range line)>& line);

// Reads a file in 1 MiB chunks and calls `line` for every line that holds
// `needle`, the last line included when it has no feed. Lines longer than
// 64 MiB are passed over. A compressed file decodes within its bound with
// `grant` (see ZstdStream).
void forEachLine(const QString& path, std::string_view needle,
    const std::function<void(std::string_view buffer, Range line)>& line,
    std::optional<ZstdStream::Grant> grant = std::nullopt);

inline constexpr qint64 chunkBytes = 1 << 20;
inline constexpr size_t maxLineBytes = size_t(64) << 20;

} // namespace ProfileByteScan
