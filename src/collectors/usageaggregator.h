#pragma once

#include "collectors/logfiles.h"
#include "collectors/usagelogparsing.h"
#include "models/agentsession.h"
#include "models/usageslice.h"
#include "support/serialexecutor.h"

#include <QDateTime>
#include <QFuture>
#include <QList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// How many tokens Claude Code and the Zevev agent used on one local day, per
// model and per model and hour, read from their own JSON-lines logs. Today is
// read incrementally (each refresh reads only what was appended); a past day
// is scanned once and then served from memory. The result is always three
// slices: Claude, Zevev and Cursor (the latter only carries today's live
// context rows; the store merges Cursor's account figures into it).
class UsageAggregator final {
public:
    using Clock = std::function<QDateTime()>;
    // Cursor's live context rows, asked for once the logs are read.
    using ContextSource = std::function<QList<AgentSession>()>;

    // `clock` says what "now" is (the system clock when empty).
    explicit UsageAggregator(Clock clock = {});
    ~UsageAggregator();
    UsageAggregator(const UsageAggregator&) = delete;
    UsageAggregator& operator=(const UsageAggregator&) = delete;

    QDateTime now() const;

    // Blocks the caller; callable from any thread.
    QList<UsageSlice> collect(const QDateTime& date, const QList<AgentSession>& cursorContext);
    // The same with the context rows asked for only after the scan (and only
    // for today), so that they can be found while the logs are read.
    QList<UsageSlice> collectThenAsk(const QDateTime& date, const ContextSource& cursorContext);
    // Today on the thread pool, any other day on the usage queue.
    QFuture<QList<UsageSlice>> collectAsync(const QDateTime& date, const QList<AgentSession>& cursorContext);

    // Bytes of log data read by the latest collection of today (peeks included).
    qint64 lastTodayBytesRead() const;

    // Runs past-day collections, profile scans and sync row builds one at a time.
    SerialExecutor& queue() { return m_queue; }

    // Transcripts (".jsonl" below ~/.claude/projects) modified at or after the instant.
    static QList<LogFileInfo> claudeFiles(const QDateTime& modifiedSince);
    // Rollout files ("rollout-*.jsonl" below ~/.zevev/sessions) modified at or after the instant.
    static QList<LogFileInfo> zevevFiles(const QDateTime& modifiedSince);

private:
    struct LiveState;

    QList<UsageSlice> collectToday(const ContextSource& cursorContext);
    QList<UsageSlice> collectPastDay(const QDateTime& date);
    // The Claude totals when the pass read the whole day (added up as it
    // ended), nothing when it only read what was appended.
    std::optional<UsageLogParsing::DayTotals> runLivePasses(LiveState& state, const UsageLogParsing::DayRange& range);

    Clock m_clock;
    std::mutex m_lock; // guards m_live, held for all of today's collection
    std::unique_ptr<LiveState> m_live;
    std::atomic<qint64> m_lastTodayBytesRead { 0 };
    SerialExecutor m_queue;
};
