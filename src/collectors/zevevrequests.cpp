/*
 * Turns token-usage log lines into comparable requests and decides which ones a rollout file
 * counts itself, so that usage a forked thread replays from its parent is not counted twice. A
 * file's first line may name a parent thread; that thread's rollout is found by file name and read
 * into a sequence of requests, which the lookup keeps by thread id. The first line has to be
 * taken, and the parent sequence set, before requests are admitted in file order, because
 * admission advances a position in the parent and remembers the last running total.
 */
#include "collectors/zevevrequests.h"

#include "collectors/agentlogformat.h"
#include "collectors/collectorparsing.h"
#include "collectors/linesieve.h"
#include "collectors/logfilereader.h"
#include "collectors/logfiles.h"
#include "collectors/profilebytescan.h"
#include "collectors/usagelogparsing.h"

#include <QHash>

#include <algorithm>
#include <mutex>

using namespace ProfileByteScan;

namespace {

constexpr std::string_view totalTokenUsageKey = "\"total_token_usage\":";

// The order of the five counters is part of a request's identity: equality and hash compare them
// by position, so parent and fork must both be read through here.
std::array<qint64, 5> countersIn(std::string_view data, Range object)
{
    return { jsonInt(inputTokensKey, object, data), jsonInt(outputTokensKey, object, data),
        jsonInt(cachedInputTokensKey, object, data), jsonInt(cacheWriteInputTokensKey, object, data),
        jsonInt(reasoningOutputTokensKey, object, data) };
}

// The first string named `key` anywhere inside `value`, depth first.
std::optional<std::string_view> findString(simdjson::dom::element value, std::string_view key, int depth = 0)
{
    // Bounds the recursion on deeply nested input: the starting value is depth 0, and objects more
    // than eight levels below it are not searched.
    if (depth > 8)
        return std::nullopt;
    simdjson::dom::object object;
    if (value.get_object().get(object) == simdjson::SUCCESS) {
        for (const auto field : object) {
            std::string_view text;
            if (field.key == key && field.value.get_string().get(text) == simdjson::SUCCESS && !text.empty())
                return text;
            if (const auto inner = findString(field.value, key, depth + 1))
                return inner;
        }
    }
    return std::nullopt;
}

// Accepts two shapes, the plain string "subagent" or an object with a "subagent" key. Only the
// object can go on to yield a parent id, since findString() looks inside objects alone.
bool isSubAgentSource(simdjson::dom::element source)
{
    std::string_view text;
    if (source.get_string().get(text) == simdjson::SUCCESS)
        return text == "subagent";
    simdjson::dom::object object;
    if (source.get_object().get(object) != simdjson::SUCCESS)
        return false;
    simdjson::dom::element inner;
    return object.at_key("subagent").get(inner) == simdjson::SUCCESS;
}

} // namespace

namespace ZevevRequests {

size_t RequestHash::operator()(const Request& request) const noexcept
{
    // The seed sets a request without a total apart from one whose total is all zeros.
    size_t hash = request.total ? 0x9e3779b97f4a7c15ULL : 0;
    const auto mix = [&hash](qint64 value) { hash = (hash ^ size_t(value)) * 0x100000001b3ULL + (hash >> 29); };
    for (const qint64 value : request.last)
        mix(value);
    if (request.total) {
        for (const qint64 value : *request.total)
            mix(value);
    }
    return hash;
}

std::optional<Request> requestOf(std::string_view line)
{
    // The last occurrence of each key decides, as for jsonObjectRange();
    // both are looked for in one pass over the line.
    static const LineSieve keys { lastTokenUsageKey, totalTokenUsageKey };
    std::optional<size_t> lastAt;
    std::optional<size_t> totalAt;
    for (size_t at = keys.find(line.data(), 0, line.size()); at < line.size();
         at = keys.find(line.data(), at + 1, line.size())) {
        if (line.substr(at).starts_with(lastTokenUsageKey))
            lastAt = at;
        else
            totalAt = at;
    }
    const Range whole { 0, line.size() };
    const std::optional<Range> last
        = lastAt ? jsonObjectRangeAt(lastTokenUsageKey, *lastAt, whole, line) : std::nullopt;
    // The last usage is required, the total is optional: a line carrying only a total is no
    // request.
    if (!last)
        return std::nullopt;
    Request request;
    request.last = countersIn(line, *last);
    if (const std::optional<Range> total
        = totalAt ? jsonObjectRangeAt(totalTokenUsageKey, *totalAt, whole, line) : std::nullopt)
        request.total = countersIn(line, *total);
    return request;
}

std::optional<std::string> parentThreadOf(QByteArrayView firstLine)
{
    using namespace AgentLogFormat;
    const auto root = CollectorParsing::parseDocument(firstLine.toByteArray());
    if (!root
        || CollectorParsing::string(CollectorParsing::member(*root, ZevevKey::type))
            != QLatin1StringView(ZevevLineType::sessionMeta))
        return std::nullopt;
    const auto payload = CollectorParsing::member(*root, ZevevKey::payload);
    if (!CollectorParsing::isObject(payload))
        return std::nullopt;
    // An explicit fork id wins over the sub-agent source. Both are views into the parsed document,
    // so they are returned as copies.
    std::string_view forkedFrom;
    if (payload->at_key("forked_from_id").get_string().get(forkedFrom) == simdjson::SUCCESS && !forkedFrom.empty())
        return std::string(forkedFrom);
    simdjson::dom::element source;
    if (payload->at_key("source").get(source) == simdjson::SUCCESS && isSubAgentSource(source)) {
        if (const auto parent = findString(source, "parent_thread_id"))
            return std::string(*parent);
    }
    return std::nullopt;
}

Sequence::Sequence(std::vector<Request> requests)
{
    // Positions are appended in rising order, which the binary search in find() relies on.
    // Requests A, B, A give A the positions 0 and 2, and B the position 1.
    for (size_t i = 0; i < requests.size(); ++i)
        m_positions[requests[i]].push_back(i);
}

std::optional<size_t> Sequence::find(const Request& request, size_t from) const
{
    const auto found = m_positions.find(request);
    if (found == m_positions.end())
        return std::nullopt;
    // The first position not before `from`: with A at 0 and 2, a search from 1 gives 2 and a
    // search from 3 gives nothing.
    const auto at = std::lower_bound(found->second.begin(), found->second.end(), from);
    if (at == found->second.end())
        return std::nullopt;
    return *at;
}

std::optional<std::string> FileState::takeFirstLine(QByteArrayView line)
{
    if (firstLineSeen)
        return std::nullopt;
    // Set whatever the line holds, so a later line can never name a parent.
    firstLineSeen = true;
    return parentThreadOf(line);
}

// True when the request counts for this file. With a parent of A, B, C and a fork holding A, C, D,
// the first two match at 0 and 2 and are refused; D is not found from 3 on, so the parent is
// dropped and D counts unless its total repeats C's.
bool FileState::admit(const Request& request)
{
    if (parent) {
        // The replay repeats the parent's lines in order; some of the
        // parent's lines may be left out of it, never new ones put in.
        if (const std::optional<size_t> at = parent->find(request, matched)) {
            matched = *at + 1;
            lastTotal = request.total;
            return false;
        }
        parent.reset(); // the fork's own requests begin
    }
    // An unchanged running total means the same usage was logged again: totals of 100, 100, 150
    // count the first and third. A request without a total always counts and leaves the remembered
    // one alone.
    const bool stands = request.total && lastTotal && *request.total == *lastTotal;
    if (request.total)
        lastTotal = request.total;
    return !stands;
}

QByteArray firstLineOf(const QString& path)
{
    LogFileReader file(path);
    if (!file.isOpen())
        return {};
    // Starts at 64 KiB and grows sixteenfold up to the longest line allowed, so a short first line
    // costs one small read.
    for (qint64 bytes = qint64(64) << 10;; bytes *= 16) {
        const qint64 limit = std::min(bytes, LogFileReader::maxLineBytes);
        const QByteArray head = file.readHead(limit);
        const QList<QByteArrayView> lines = UsageLogParsing::completeLines(head, 0).lines;
        if (!lines.isEmpty())
            return lines.constFirst().toByteArray();
        // A head shorter than asked for means the file ended without completing a line; larger
        // reads would find nothing more.
        if (head.size() < limit || limit == LogFileReader::maxLineBytes)
            return {};
    }
}

std::optional<QString> rolloutOfThread(std::string_view threadId)
{
    const QString id = QString::fromUtf8(threadId.data(), qsizetype(threadId.size()));
    // A file name cannot contain a slash, and an empty id would leave only "-.jsonl" to match.
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        return std::nullopt;
    const QString suffix = QLatin1Char('-') + id + QStringLiteral(".jsonl");
    const QString compressed = suffix + AgentLogFormat::compressedSuffix;
    const auto accept = [&suffix, &compressed](const QString& name) {
        return AgentLogFormat::isRolloutFileName(name) && (name.endsWith(suffix) || name.endsWith(compressed));
    };
    for (const QString& folder : AgentLogFormat::zevevRolloutFolders()) {
        const QList<LogFileInfo> found = LogFiles::walk(folder, accept);
        if (!found.isEmpty())
            return found.constFirst().path;
    }
    return std::nullopt;
}

std::shared_ptr<const Sequence> readSequence(const QString& path)
{
    std::vector<Request> requests;
    // Lines that yield no request take no position, so positions number requests, not lines.
    forEachLine(path, zevevTokenNeedle, [&requests](std::string_view data, Range line) {
        if (const std::optional<Request> request = requestOf(data.substr(line.begin, line.size())))
            requests.push_back(*request);
    });
    return std::make_shared<const Sequence>(std::move(requests));
}

struct ParentLookup::Private {
    std::mutex lock;
    QHash<QString, std::shared_ptr<const Sequence>> sequences; // by thread id; null when not found
};

ParentLookup::ParentLookup()
    : d(std::make_unique<Private>())
{
}

// Defined here, where Private is complete, as destroying it through the unique_ptr requires.
ParentLookup::~ParentLookup() = default;

std::shared_ptr<const Sequence> ParentLookup::sequenceOf(const std::string& threadId)
{
    const QString key = QString::fromStdString(threadId);
    {
        const std::lock_guard guard(d->lock);
        const auto known = d->sequences.constFind(key);
        if (known != d->sequences.cend())
            return *known;
    }
    // The search and the read run without the lock, so other threads' lookups do not wait on them.
    // Two threads may then read the same parent at once; the later insert replaces the earlier,
    // and each caller's shared pointer stays valid. A null result is stored too, sparing another
    // search for a parent that was not found.
    const std::optional<QString> path = rolloutOfThread(threadId);
    std::shared_ptr<const Sequence> sequence = path ? readSequence(*path) : nullptr;
    const std::lock_guard guard(d->lock);
    d->sequences.insert(key, sequence);
    return sequence;
}

} // namespace ZevevRequests
