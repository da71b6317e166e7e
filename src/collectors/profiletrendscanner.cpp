/*
 * Sums tokens per local day over a long period from the Claude and Zevev logs and joins them with
 * the account's Cursor totals. Each scan lists its agent's files and gives them to workers that
 * add to totals of their own, so adding up needs no lock. Once the workers are done, their totals
 * are merged and reduced to one number per position in the day index. The trend runs this local
 * scan on the aggregator's usage queue beside the Cursor fetch, and a further task waits for both.
 */
#include "collectors/profiletrendscanner.h"

#include "collectors/agentlogformat.h"
#include "collectors/cursoraccountusage.h"
#include "collectors/parallelfilescan.h"
#include "collectors/usageaggregator.h"
#include "collectors/usagelogparsing.h"
#include "collectors/zevevrequests.h"
#include "collectors/zstdstream.h"
#include "support/datehelpers.h"

#include <QHash>
#include <QtConcurrent>

#include <algorithm>
#include <unordered_map>

using namespace ProfileByteScan;

namespace {

// Day totals of some files. Claude replies are counted once each: a reply's
// lines are kept under a hash of its message and request ids, the latest
// copy (the larger of copies of one time), as the day views keep it; a
// copy after the period takes the reply from it. Lines without a message id
// count as they are.
struct DailyTotals {
    struct Reply {
        int day = 0; // outsidePeriod for a copy after the period
        qint64 count = 0;
        qint64 atMs = 0; // since 1970
    };
    static constexpr int outsidePeriod = -1;
    std::vector<qint64> unkeyed;
    std::unordered_map<quint64, Reply> replies;

    explicit DailyTotals(size_t days)
        : unkeyed(days, 0)
    {
    }

    // The outcome does not depend on the order of the copies, so workers can be merged in any
    // order. After 50 tokens at time 1000, a copy of 80 at 1000 replaces it, and one of 10 at 2000
    // replaces both.
    void addReply(quint64 key, int day, qint64 count, qint64 atMs)
    {
        auto [it, inserted] = replies.try_emplace(key, Reply { day, count, atMs });
        if (!inserted && (atMs > it->second.atMs || (atMs == it->second.atMs && count > it->second.count)))
            it->second = Reply { day, count, atMs };
    }

    // Both sides must hold the same number of days. Replies go through addReply() again because
    // two workers may each have met a copy of the same reply.
    void merge(const DailyTotals& other)
    {
        for (size_t i = 0; i < unkeyed.size(); ++i)
            unkeyed[i] = TokenBucket::saturatingAdd(unkeyed[i], other.unkeyed[i]);
        for (const auto& [key, reply] : other.replies)
            addReply(key, reply.day, reply.count, reply.atMs);
    }

    std::vector<qint64> perDay() const
    {
        std::vector<qint64> result = unkeyed;
        for (const auto& [key, reply] : replies) {
            if (reply.day != outsidePeriod)
                result[size_t(reply.day)] = TokenBucket::saturatingAdd(result[size_t(reply.day)], reply.count);
        }
        return result;
    }
};

// Reads one file into a worker's totals.
using ScanFile = std::function<void(const QString& path, DailyTotals& totals)>;

quint64 fnv1a(quint64 hash, std::string_view bytes)
{
    for (const char c : bytes) {
        // Through quint8 first: where char is signed, a byte from 0x80 up would otherwise spread
        // its sign over the upper bits of the hash.
        hash ^= quint64(quint8(c));
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The inside of a top-level object line, or nothing.
std::optional<Range> lineObject(std::string_view data, Range line)
{
    size_t open = line.begin;
    while (open < line.end && (data[open] == ' ' || data[open] == '\t'))
        ++open;
    if (open >= line.end || data[open] != '{')
        return std::nullopt;
    // The end stays at the line's end, so the closing brace is still within the range, unlike in
    // objectInside().
    return Range { open + 1, line.end };
}

// Works because a string's range leaves out its quotes: the byte just before it tells "12" from
// 12.
bool isString(std::string_view data, Range value) { return value.begin > 0 && data[value.begin - 1] == '"'; }

// The inside of an object value, or nothing.
std::optional<Range> objectInside(std::string_view data, const std::optional<Range>& value)
{
    if (!value || value->size() < 2 || data[value->begin] != '{')
        return std::nullopt;
    return Range { value->begin + 1, value->end - 1 };
}

// The reply key of an assistant message: its "id" with the line's
// "requestId", both read at the top level of their objects.
std::optional<quint64> claudeReplyKey(std::string_view data, Range inside, Range message)
{
    const std::optional<Range> id = topLevelMember("id", message, data);
    if (!id || id->size() == 0 || !isString(data, *id))
        return std::nullopt;
    quint64 hash = fnv1a(0xcbf29ce484222325ULL, data.substr(id->begin, id->size()));
    // 0xff never occurs in UTF-8, so it separates the two ids unambiguously.
    hash = fnv1a(hash, "\xff");
    // A missing request id is marked by a byte of its own, so it is hashed differently from an
    // empty one, while copies that all lack it still share a key.
    const std::optional<Range> request = topLevelMember("requestId", inside, data);
    if (request && isString(data, *request))
        hash = fnv1a(hash, data.substr(request->begin, request->size()));
    else
        hash = fnv1a(hash, "\xfe");
    return hash;
}

std::optional<int> dayOf(std::string_view data, const std::optional<Range>& time, const ProfileDayIndex& index)
{
    if (!time || !isString(data, *time))
        return std::nullopt;
    const std::optional<qint64> epoch = iso8601Epoch(*time, data);
    if (!epoch)
        return std::nullopt;
    return index.dayContaining(*epoch);
}

// The members read here are those the day views read: the line's own
// "type" and "timestamp", and the counters of its message's usage.
void mergeClaudeDailyLine(std::string_view data, Range line, const ProfileDayIndex& index, DailyTotals& totals)
{
    const std::optional<Range> inside = lineObject(data, line);
    if (!inside)
        return;
    const std::optional<Range> type = topLevelMember("type", *inside, data);
    if (!type || !isString(data, *type) || data.substr(type->begin, type->size()) != "assistant")
        return;
    const std::optional<Range> message = objectInside(data, topLevelMember("message", *inside, data));
    if (!message)
        return;
    const std::optional<Range> usage = objectInside(data, topLevelMember("usage", *message, data));
    if (!usage)
        return;
    const std::optional<Range> time = topLevelMember("timestamp", *inside, data);
    // Checked before substr(), which throws for a start past the end of the data; a reversed range
    // would give a wrapped length.
    if (!time || !isString(data, *time) || time->end > data.size() || time->begin > time->end)
        return;
    const std::optional<qint64> atMs = UsageLogParsing::internetDateTimeMs(data.substr(time->begin, time->size()));
    if (!atMs)
        return;
    // Whole seconds, rounded down also before 1970.
    const qint64 epoch = *atMs >= 0 ? *atMs / 1000 : -((-*atMs + 999) / 1000);
    // Empty both before the first day and from endEpoch on; the next test separates the two. An
    // instant of -1 ms has become second -1 here, not 0, so it stays before a day start at 0.
    std::optional<int> day = index.dayContaining(epoch);
    // A copy before the period never decides; one after it may.
    if (!day && epoch < index.endEpoch)
        return;
    // A counter that is no count of tokens skips the line, as in the day views.
    qint64 count = 0;
    for (const std::string_view key :
        { "input_tokens", "output_tokens", "cache_read_input_tokens", "cache_creation_input_tokens" }) {
        // A missing counter, or one given as a string, adds nothing and does not skip the line.
        // Counters of 100, 20, 3000 and 500 make 3620.
        if (const std::optional<Range> value = topLevelMember(key, *usage, data); value && !isString(data, *value)) {
            const std::optional<qint64> counter = jsonCounter(*value, data);
            if (!counter)
                return;
            count = TokenBucket::saturatingAdd(count, *counter);
        }
    }
    // Only checked: its number is not added to the count, but a bad one drops the line before any
    // total has changed.
    if (const std::optional<Range> kinds = objectInside(data, topLevelMember("cache_creation", *usage, data))) {
        if (const std::optional<Range> value = topLevelMember("ephemeral_1h_input_tokens", *kinds, data);
            value && !isString(data, *value) && !jsonCounter(*value, data))
            return;
    }
    // A reply after the period is still stored, so that it can outweigh copies inside it; a line
    // without a key has no copies to weigh and is dropped there.
    if (const std::optional<quint64> key = claudeReplyKey(data, *inside, *message))
        totals.addReply(*key, day.value_or(DailyTotals::outsidePeriod), count, *atMs);
    else if (day)
        totals.unkeyed[size_t(*day)] = TokenBucket::saturatingAdd(totals.unkeyed[size_t(*day)], count);
}

void mergeZevevDailyLine(std::string_view data, Range line, const ProfileDayIndex& index,
    ZevevRequests::FileState& file, DailyTotals& totals)
{
    const std::optional<Range> usage = jsonObjectRange(lastTokenUsageKey, line, data);
    if (!usage)
        return;
    // Asked before the day is known, so requests outside the period also pass through the file's
    // state.
    if (const auto request = ZevevRequests::requestOf(data.substr(line.begin, line.size()));
        request && !file.admit(*request))
        return;
    const std::optional<int> day = dayOf(data, jsonStringRange(timestampKey, line, data), index);
    if (!day)
        return;
    for (const std::string_view key :
        { inputTokensKey, outputTokensKey, cachedInputTokensKey, cacheWriteInputTokensKey, reasoningOutputTokensKey }) {
        const std::optional<size_t> at = find(data, *usage, key);
        if (at && !jsonCounter(Range { *at + key.size(), usage->end }, data))
            return; // no count of tokens: the line is skipped, as in the day views
    }
    // The other three counters are only checked above. With input 1000, cached input 800, output
    // 200 and reasoning 50 the line counts 1200.
    const qint64 count
        = TokenBucket::saturatingAdd(jsonInt(inputTokensKey, *usage, data), jsonInt(outputTokensKey, *usage, data));
    totals.unkeyed[size_t(*day)] = TokenBucket::saturatingAdd(totals.unkeyed[size_t(*day)], count);
}

std::vector<qint64> scanProfileFiles(const QList<LogFileInfo>& files, size_t days, const ScanFile& scanFile)
{
    if (files.isEmpty())
        return std::vector<qint64>(days, 0);
    const int workers = ProfileTrendScanner::workerCount(files.size(), ParallelFileScan::processors());
    std::vector<DailyTotals> own(size_t(workers), DailyTotals { days });
    ParallelFileScan::run(
        files, workers, [&](int worker, qsizetype index) { scanFile(files[index].path, own[size_t(worker)]); });
    // Relies on run() returning only when all files are read. With one worker there is nothing to
    // merge.
    for (size_t w = 1; w < own.size(); ++w)
        own.front().merge(own[w]);
    return own.front().perDay();
}

} // namespace

// The day starts must be ascending for the search in dayContaining(). Without days the start
// equals the end, which makes an empty period.
ProfileDayIndex::ProfileDayIndex(const QList<QDateTime>& dayStarts, const QDateTime& end)
    : days(dayStarts)
{
    epochs.reserve(size_t(days.size()));
    for (const QDateTime& day : days)
        epochs.push_back(day.toSecsSinceEpoch());
    endEpoch = end.toSecsSinceEpoch();
    startEpoch = epochs.empty() ? endEpoch : epochs.front();
}

std::optional<int> ProfileDayIndex::dayContaining(qint64 epoch) const
{
    if (epochs.empty() || epoch < startEpoch || epoch >= endEpoch)
        return std::nullopt;
    size_t low = 0;
    size_t high = epochs.size();
    // Keeps epochs[low] <= epoch, and epoch before the start at high, if there is one. Searching
    // the starts instead of dividing by 86400 puts days of 23 or 25 hours right. With starts 0,
    // 86400 and 172800, second 100000 moves low to 1, then high to 2, and gives 1.
    while (low + 1 < high) {
        const size_t mid = (low + high) / 2;
        if (epoch >= epochs[mid])
            low = mid;
        else
            high = mid;
    }
    return int(low);
}

ProfileTrendScanner::ProfileTrendScanner(UsageAggregator& aggregator, CursorDailyTotals cursorTotals)
    : m_aggregator(aggregator)
    , m_cursorTotals(std::move(cursorTotals))
{
}

ProfileTrendScanner::CursorDailyTotals ProfileTrendScanner::accountDailyTotals()
{
    // Not QFuture::then(): Qt 6.4 can crash when a continuation is attached
    // while the work ends on its thread. The fetch runs on the account's own
    // pool, so waiting for it here never holds up its threads.
    return [](const QDateTime& from, const QDateTime& through) {
        // The fetch starts in the capture, on the caller's thread; the pool thread only waits for
        // it and unwraps the map.
        return QtConcurrent::run([fetched = CursorAccountUsage::fetchDailyTotals(from, through)]() mutable {
            fetched.waitForFinished();
            const std::optional<CursorAccountUsage::DailyTotals> totals
                = !fetched.isCanceled() && fetched.resultCount() > 0 ? fetched.result() : std::nullopt;
            // Nothing means the totals are unknown; an empty map means known days without tokens.
            return totals ? std::optional(totals->byDay) : std::nullopt;
        });
    };
}

int ProfileTrendScanner::workerCount(qsizetype files, int processors)
{
    return ParallelFileScan::workerCount(files, processors);
}

QList<LogFileInfo> ProfileTrendScanner::claudeProfileFiles(const QDateTime& modifiedSince)
{
    QList<LogFileInfo> files = UsageAggregator::claudeFiles(modifiedSince);
    // Taken in this order, a large transcript is not left to run alone at the end.
    std::stable_sort(
        files.begin(), files.end(), [](const LogFileInfo& a, const LogFileInfo& b) { return a.size > b.size; });
    return files;
}

std::vector<qint64> ProfileTrendScanner::scanClaudeDailyTotals(const ProfileDayIndex& index)
{
    if (index.days.isEmpty())
        return {};
    return scanProfileFiles(claudeProfileFiles(index.days.front()), index.epochs.size(),
        [&index](const QString& path, DailyTotals& totals) {
            forEachLine(path, claudeAssistantNeedle,
                [&](std::string_view data, Range line) { mergeClaudeDailyLine(data, line, index, totals); });
        });
}

std::vector<qint64> ProfileTrendScanner::scanZevevDailyTotals(const ProfileDayIndex& index)
{
    if (index.days.isEmpty())
        return {};
    ZevevRequests::ParentLookup parents;
    const QList<LogFileInfo> files = UsageAggregator::zevevFiles(index.days.front());
    // The day views' bound on compressed logs, each day's allowance for the days together.
    ZstdStream::Allotment allotment(ZstdStream::dayByteLimit() * quint64(index.days.size()));
    // Filled on one thread in file order, so a file's bound does not depend on which worker
    // reaches it first; the workers only look grants up.
    QHash<QString, ZstdStream::Grant> grants;
    for (const LogFileInfo& file : files) {
        if (file.path.endsWith(AgentLogFormat::compressedSuffix))
            grants.insert(file.path, allotment.grantFor(file.size));
    }
    return scanProfileFiles(files, index.epochs.size(), [&](const QString& path, DailyTotals& totals) {
        ZevevRequests::FileState file;
        // The parent's sequence must be in place before the first line reaches admit() through the
        // reader below.
        if (const std::optional<std::string> parent = file.takeFirstLine(ZevevRequests::firstLineOf(path)))
            file.parent = parents.sequenceOf(*parent);
        const auto grant = grants.constFind(path);
        forEachLine(
            path, zevevTokenNeedle,
            [&](std::string_view data, Range line) { mergeZevevDailyLine(data, line, index, file, totals); },
            grant == grants.cend() ? std::nullopt : std::optional(*grant));
    });
}

QList<DailyUsagePoint> ProfileTrendScanner::collectLocalProfileTrend(const QList<QDateTime>& days)
{
    QList<DailyUsagePoint> points;
    if (days.isEmpty())
        return points;
    // Each day runs to the next start in the list, so with a gap in the list the days between
    // would count for the earlier one.
    const ProfileDayIndex index(days, DateHelpers::endOfDay(days.back()));
    const std::vector<qint64> claude = scanClaudeDailyTotals(index);
    const std::vector<qint64> zevev = scanZevevDailyTotals(index);
    points.reserve(days.size());
    for (qsizetype i = 0; i < days.size(); ++i)
        points.append(DailyUsagePoint { DateHelpers::startOfDay(days[i]), claude[size_t(i)], zevev[size_t(i)], 0 });
    return points;
}

QFuture<QList<DailyUsagePoint>> ProfileTrendScanner::collectLocalProfileTrendAsync(const QList<QDateTime>& days)
{
    return m_aggregator.queue().run([days] { return collectLocalProfileTrend(days); });
}

QFuture<ProfileUsageHistory> ProfileTrendScanner::collectProfileTrendAsync(int lastDays)
{
    const QList<QDateTime> days = DateHelpers::recentDayStarts(lastDays, m_aggregator.now());
    if (days.isEmpty())
        return QtFuture::makeReadyFuture(ProfileUsageHistory {});
    QFuture<QList<DailyUsagePoint>> local = collectLocalProfileTrendAsync(days);
    // Started without waiting for the local scan, so the two can overlap. The second argument is
    // the start of the last day, not its end.
    QFuture<std::optional<QMap<QDateTime, qint64>>> cursor = m_cursorTotals
        ? m_cursorTotals(days.front(), days.back())
        : QtFuture::makeReadyFuture(std::optional<QMap<QDateTime, qint64>> {});
    // Waits on a thread of the global pool, not on the usage queue, which the local scan needs to
    // make progress.
    return QtConcurrent::run([local, cursor]() mutable {
        ProfileUsageHistory history;
        history.points = local.result();
        cursor.waitForFinished();
        const std::optional<QMap<QDateTime, qint64>> totals
            = !cursor.isCanceled() && cursor.resultCount() > 0 ? cursor.result() : std::nullopt;
        if (totals) {
            history.includesCursor = true;
            // Looked up by exact instant: point.day is a start of day, so the source's keys must
            // be the same local day starts. A day without a key gets 0.
            for (DailyUsagePoint& point : history.points)
                point.cursor = totals->value(point.day, 0);
        }
        return history;
    });
}
