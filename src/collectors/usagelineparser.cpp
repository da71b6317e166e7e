#include "collectors/usagelineparser.h"

#include "collectors/agentlogformat.h"
#include "collectors/logfilereader.h"
#include "models/tokencost.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

using namespace UsageLogParsing;
using namespace AgentLogFormat;
using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

namespace {

// Not among the shared log keys: they identify one reply of Claude Code,
// whose lines repeat its usage.
constexpr std::string_view claudeMessageIdKey = "id";
constexpr std::string_view claudeRequestIdKey = "requestId";
constexpr std::string_view unknownModel = "unknown";
constexpr std::string_view quotedClaudeAssistantType = "\"assistant\"";
static_assert(quotedClaudeAssistantType.substr(1, quotedClaudeAssistantType.size() - 2) == claudeAssistantType);

bool isModelLine(std::optional<std::string_view> kind)
{
    return kind == std::optional(ZevevLineType::sessionMeta) || kind == std::optional(ZevevLineType::turnContext);
}

// Counters: integers as they are, floating point truncated toward zero;
// anything that is not a number counts 0. A figure no count of tokens can
// be (negative, beyond 64 bits, not finite) gives nothing: its line is
// skipped, not counted as some other figure.
std::optional<qint64> counter(const object& parent, std::string_view key)
{
    element value;
    if (parent.at_key(key).get(value) != simdjson::SUCCESS)
        return 0;
    switch (value.type()) {
    case element_type::INT64: {
        const qint64 raw = value.get_int64().value_unsafe();
        return raw < 0 ? std::nullopt : std::optional(raw);
    }
    case element_type::UINT64: {
        const uint64_t raw = value.get_uint64().value_unsafe();
        return raw > uint64_t(std::numeric_limits<qint64>::max()) ? std::nullopt : std::optional(qint64(raw));
    }
    case element_type::DOUBLE: {
        // 2^63 is the first double past the range.
        const double raw = std::trunc(value.get_double().value_unsafe());
        if (!(raw >= 0 && raw < 9223372036854775808.0))
            return std::nullopt;
        return qint64(raw);
    }
    default:
        return 0;
    }
}

// The counters of a usage object into `tokens`, false when one is out of range.
bool readCounters(const object& usage, std::initializer_list<std::pair<std::string_view, qint64*>> counters)
{
    for (const auto& [key, into] : counters) {
        const std::optional<qint64> value = counter(usage, key);
        if (!value)
            return false;
        *into = *value;
    }
    return true;
}

std::optional<std::string_view> stringAt(const object& parent, std::string_view key)
{
    std::string_view text;
    if (parent.at_key(key).get_string().get(text) != simdjson::SUCCESS)
        return std::nullopt;
    return text;
}

std::optional<object> objectAt(const object& parent, std::string_view key)
{
    object value;
    if (parent.at_key(key).get_object().get(value) != simdjson::SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<qint64> timestampMs(const object& line)
{
    const std::optional<std::string_view> text = stringAt(line, ClaudeKey::timestamp);
    if (!text)
        return std::nullopt;
    return internetDateTimeMs(*text);
}

bool isNumberByte(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

bool isIntegerBeyond64Bits(std::string_view token)
{
    if (token.find_first_of(".eE") != std::string_view::npos)
        return false;
    const bool negative = token.front() == '-';
    const std::string_view digits = token.substr(negative ? 1 : 0);
    // The parser holds -2^63 up to 2^64 - 1.
    const std::string_view limit
        = negative ? std::string_view("9223372036854775808") : std::string_view("18446744073709551615");
    return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

// The line with every number the parser cannot hold (an integer beyond 64
// bits, a figure beyond the range of a double) written as a large finite
// double of the same sign, so that such a counter is seen to be out of
// range instead of making the whole line unreadable.
std::string withRepresentableNumbers(std::string_view line)
{
    std::string out;
    out.reserve(line.size() + simdjson::SIMDJSON_PADDING);
    bool inString = false;
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (inString) {
            out += c;
            if (c == '\\' && i + 1 < line.size()) {
                out += line[i + 1];
                i += 2;
                continue;
            }
            inString = c != '"';
            ++i;
            continue;
        }
        if (c == '"') {
            inString = true;
            out += c;
            ++i;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            out += c;
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < line.size() && isNumberByte(line[end]))
            ++end;
        const std::string token(line.substr(i, end - i));
        const double value = std::strtod(token.c_str(), nullptr);
        if (!std::isfinite(value))
            out += c == '-' ? "-1e308" : "1e308";
        else if (isIntegerBeyond64Bits(token))
            out += token + ".0"; // read as a double, out of range
        else
            out += token;
        i = end;
    }
    return out;
}

// Parses one line into the parser's document; the root must be an object.
// A line with the parser's padding readable after it is parsed in place.
std::optional<object> parseObject(
    simdjson::dom::parser& parser, std::string& padded, QByteArrayView line, qsizetype readableAfter = 0)
{
    const char* text = line.data();
    if (readableAfter < qsizetype(simdjson::SIMDJSON_PADDING)) {
        padded.assign(line.data(), size_t(line.size()));
        padded.append(simdjson::SIMDJSON_PADDING, '\0');
        text = padded.data();
    }
    element root;
    simdjson::error_code error = parser.parse(text, size_t(line.size()), false).get(root);
    if (error == simdjson::NUMBER_ERROR) {
        padded = withRepresentableNumbers(std::string_view(line.data(), size_t(line.size())));
        const size_t length = padded.size();
        padded.append(simdjson::SIMDJSON_PADDING, '\0');
        error = parser.parse(padded.data(), length, false).get(root);
    }
    if (error != simdjson::SUCCESS)
        return std::nullopt;
    object top;
    if (root.get_object().get(top) != simdjson::SUCCESS)
        return std::nullopt;
    return top;
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

UsageLineParser::UsageLineParser()
    : m_parser(std::make_unique<simdjson::dom::parser>())
{
}

UsageLineParser::~UsageLineParser() = default;

const LineSieve& UsageLineParser::claudeSieve()
{
    // The type's value with its quotes, which no text inside a string has
    // unescaped, or an escaped lowercase letter (every letter of it is one):
    // a tool's output full of other escapes is then passed over unread.
    static const LineSieve sieve { quotedClaudeAssistantType, "\\u006", "\\u007" };
    return sieve;
}

const LineSieve& UsageLineParser::zevevSieve()
{
    static const LineSieve sieve { ZevevLineType::tokenCount, ZevevLineType::sessionMeta, ZevevLineType::turnContext,
        "\\u" };
    return sieve;
}

bool UsageLineParser::mayBeDatedInside(QByteArrayView line, const DayRange& range)
{
    // Transcript lines end with their timestamp, most of them written on the
    // day asked for: a plain "timestamp" member of the day right before the
    // closing brace answers without a pass over the whole line.
    const char* data = line.data();
    size_t end = size_t(line.size());
    while (end > 0 && isJsonSpace(data[end - 1]))
        --end;
    if (end > 0 && data[end - 1] == '}') {
        --end;
        while (end > 0 && isJsonSpace(data[end - 1]))
            --end;
        constexpr std::string_view key = R"("timestamp":")";
        constexpr size_t longestText = 64;
        if (end > key.size() + 1 && data[end - 1] == '"') {
            const size_t close = end - 1;
            const size_t from = close > key.size() + longestText ? close - longestText : key.size();
            if (const void* open = ::memrchr(data + from, '"', close - from)) {
                const size_t textAt = size_t(static_cast<const char*>(open) - data) + 1;
                const std::string_view text(data + textAt, close - textAt);
                if (std::string_view(data + textAt - key.size(), key.size()) == key
                    && text.find('\\') == std::string_view::npos) {
                    if (const std::optional<qint64> ms = internetDateTimeMs(text); ms && range.contains(*ms))
                        return true;
                }
            }
        }
    }
    return mayBeDatedInsideByScan(line, range);
}

bool UsageLineParser::mayBeDatedInsideByScan(QByteArrayView line, const DayRange& range)
{
    static const LineSieve marks { R"("timestamp")", "\\u" };
    constexpr size_t keyBytes = 11;
    const char* data = line.data();
    const size_t size = size_t(line.size());
    for (size_t at = marks.find(data, 0, size); at < size; at = marks.find(data, at + 1, size)) {
        if (data[at] != '"')
            return true;
        size_t p = at + keyBytes;
        while (p < size && isJsonSpace(data[p]))
            ++p;
        if (p == size || data[p] != ':')
            continue;
        ++p;
        while (p < size && isJsonSpace(data[p]))
            ++p;
        if (p == size || data[p] != '"')
            continue; // not a string: no timestamp
        const void* close = std::memchr(data + p + 1, '"', size - p - 1);
        if (!close)
            return true;
        const std::string_view text(data + p + 1, size_t(static_cast<const char*>(close) - data) - p - 1);
        if (text.find('\\') != std::string_view::npos)
            return true;
        if (const std::optional<qint64> ms = internetDateTimeMs(text); ms && range.contains(*ms))
            return true;
    }
    return false;
}

size_t UsageLineParser::requestOfLine(QByteArrayView line)
{
    const std::string_view text(line.data(), size_t(line.size()));
    if (text.find("\\u") != std::string_view::npos)
        return ClaudeDayUsage::unclearRequest;
    // Inside a string a quote is escaped, so these bytes are always a key.
    constexpr std::string_view key = R"("requestId")";
    const size_t at = text.find(key);
    if (at == std::string_view::npos)
        return ClaudeDayUsage::noRequest;
    if (text.find(key, at + key.size()) != std::string_view::npos)
        return ClaudeDayUsage::unclearRequest; // a nested one as well: the parser tells which is the line's
    size_t p = at + key.size();
    while (p < text.size() && isJsonSpace(text[p]))
        ++p;
    if (p == text.size() || text[p] != ':')
        return ClaudeDayUsage::unclearRequest;
    ++p;
    while (p < text.size() && isJsonSpace(text[p]))
        ++p;
    if (p == text.size() || text[p] != '"')
        return ClaudeDayUsage::noRequest; // not a string: the key holds the message id alone
    const size_t close = text.find('"', p + 1);
    if (close == std::string_view::npos)
        return ClaudeDayUsage::unclearRequest;
    const std::string_view value = text.substr(p + 1, close - p - 1);
    if (value.find('\\') != std::string_view::npos)
        return ClaudeDayUsage::unclearRequest;
    return ClaudeDayUsage::requestHash(value);
}

void UsageLineParser::mergeClaudeLine(QByteArrayView line, const DayRange& range, ClaudeDayUsage& into,
    qsizetype readableAfter, const std::vector<size_t>* reread)
{
    if (reread) {
        const size_t request = requestOfLine(line);
        if (!std::binary_search(reread->cbegin(), reread->cend(), request)
            && !(request == ClaudeDayUsage::unclearRequest && !reread->empty()))
            return;
    } else if (!mayBeDatedInside(line, range)) {
        // Most lines of a long transcript belong to other days: they are
        // passed over before the far costlier parse, noting only their request.
        into.noteOutside(requestOfLine(line));
        return;
    }
    const std::optional<object> top = parseObject(*m_parser, m_padded, line, readableAfter);
    if (!top || stringAt(*top, ClaudeKey::type) != std::optional(claudeAssistantType))
        return;
    const std::optional<object> message = objectAt(*top, ClaudeKey::message);
    if (!message)
        return;
    const std::optional<object> usage = objectAt(*message, ClaudeKey::usage);
    if (!usage)
        return;
    const std::optional<qint64> at = timestampMs(*top);
    if (!at)
        return;
    const bool inside = range.contains(*at);
    if (inside && reread)
        return; // read with the day already
    const std::string_view model = stringAt(*message, ClaudeKey::model).value_or(unknownModel);
    TokenBucket tokens;
    const std::optional<object> kinds = objectAt(*usage, ClaudeKey::cacheCreation);
    if (!readCounters(*usage,
            { { ClaudeKey::inputTokens, &tokens.input }, { ClaudeKey::outputTokens, &tokens.output },
                { ClaudeKey::cacheReadInputTokens, &tokens.cacheRead },
                { ClaudeKey::cacheCreationInputTokens, &tokens.cacheWrite } })
        || (kinds && !readCounters(*kinds, { { ClaudeKey::hourCacheWriteTokens, &tokens.cacheWriteHour } }))) {
        if (inside)
            ++m_skippedLines;
        return;
    }
    if (TokenCost::isLongRequest(AgentPlatform::Claude, model, tokens))
        tokens.markLongRequest();
    if (stringAt(*usage, ClaudeKey::speed) == std::optional(ClaudeKey::fastSpeed))
        tokens.markFastRequest();
    std::optional<std::string_view> key;
    if (const std::optional<std::string_view> messageId = stringAt(*message, claudeMessageIdKey);
        messageId && !messageId->empty()) {
        ClaudeDayUsage::writeReplyKey(m_replyKey, *messageId, stringAt(*top, claudeRequestIdKey));
        key = m_replyKey;
    }
    if (!inside && !key)
        return;
    into.add(key, model, inside ? range.hourStart(*at) : ClaudeDayUsage::outsideDay, *at, tokens);
}

void UsageLineParser::mergeZevevLine(QByteArrayView line, const DayRange& range, ZevevRequests::FileState& file,
    DayTotals& into, ZevevRequests::ParentLookup* parents, qsizetype readableAfter)
{
    if (!file.firstLineSeen) {
        if (const std::optional<std::string> parent = file.takeFirstLine(line); parent && parents)
            file.parent = parents->sequenceOf(*parent);
    }
    const std::optional<object> top = parseObject(*m_parser, m_padded, line, readableAfter);
    if (!top)
        return;
    const std::optional<std::string_view> kind = stringAt(*top, ZevevKey::type);
    const std::optional<object> payload = objectAt(*top, ZevevKey::payload);
    if (!payload)
        return; // an absent payload has neither a model nor token figures
    if (isModelLine(kind)) {
        if (const std::optional<std::string_view> model = stringAt(*payload, ZevevKey::model); model && !model->empty())
            file.model.assign(*model);
    }
    if (stringAt(*payload, ZevevKey::payloadType) != std::optional(ZevevLineType::tokenCount))
        return;
    // Whatever its time, the line moves the file's request state on.
    if (const auto request = ZevevRequests::requestOf(std::string_view(line.data(), size_t(line.size())));
        request && !file.admit(*request))
        return;
    const std::optional<qint64> at = timestampMs(*top);
    if (!at || !range.contains(*at))
        return;
    TokenBucket tokens;
    if (const std::optional<object> info = objectAt(*payload, ZevevKey::info)) {
        if (const std::optional<object> usage = objectAt(*info, ZevevKey::lastTokenUsage)) {
            if (!readCounters(*usage,
                    { { ZevevKey::inputTokens, &tokens.input }, { ZevevKey::outputTokens, &tokens.output },
                        { ZevevKey::cachedInputTokens, &tokens.cacheRead },
                        { ZevevKey::cacheWriteInputTokens, &tokens.cacheWrite },
                        { ZevevKey::reasoningOutputTokens, &tokens.reasoning } })) {
                ++m_skippedLines;
                return;
            }
        }
    }
    if (TokenCost::isLongRequest(AgentPlatform::Zevev, file.model, tokens))
        tokens.markLongRequest();
    into.add(file.model, range.hourStart(*at), tokens);
}

std::optional<std::string> UsageLineParser::peekModel(const QString& path, qint64* bytesRead)
{
    LogFileReader file(path);
    if (!file.isOpen())
        return std::nullopt;
    const QByteArray head = file.readHead(peekBytes);
    if (bytesRead)
        *bytesRead += file.bytesRead();
    if (head.isEmpty())
        return std::nullopt;
    for (const QByteArrayView line : completeLines(head, 0).lines) {
        const std::optional<object> top = parseObject(*m_parser, m_padded, line);
        if (!top)
            continue;
        if (!isModelLine(stringAt(*top, ZevevKey::type)))
            continue;
        const std::optional<object> payload = objectAt(*top, ZevevKey::payload);
        if (!payload)
            continue;
        if (const std::optional<std::string_view> model = stringAt(*payload, ZevevKey::model))
            return std::string(*model);
    }
    return std::nullopt;
}
