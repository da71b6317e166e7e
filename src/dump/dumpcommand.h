#pragma once

#include "collectors/cursorcollector.h"
#include "models/agentsnapshot.h"
#include "models/cursorplanmeters.h"
#include "models/localport.h"

#include <QDateTime>
#include <QStringList>

#include <future>
#include <optional>
#include <utility>

class UsageAggregator;

// `vantrel --dump [--day yyyy-MM-dd]`: collects one snapshot of everything
// the monitoring side knows (working agents, open sessions, plan meters,
// local development servers, one day's token usage with estimated costs),
// prints it as plain text and ends. It runs before any window, tray item or
// timer exists.
namespace DumpCommand {

// What the snapshot prints.
struct Snapshot {
    // Agents (Claude, Cursor, Zevev), open counts, the day's slices and
    // Claude's plan meters.
    AgentSnapshot monitoring;
    // Cursor's billing-cycle meters, when its account answered in time.
    std::optional<CursorPlanMeters> cursorPlan;
    LocalPortScan ports;
};

// True when an argument is exactly "--dump".
bool isRequested(const QStringList& arguments);

// "Now" as the command sees it: the ISO 8601 date-time in the environment
// variable VANTREL_NOW when it holds one (so that a snapshot can be checked
// against fixed text), otherwise the clock. Only the command's own day logic
// follows it; the collectors' liveness tests use the clock.
QDateTime now();

// The start of the day after the first "--day" when it is a yyyy-MM-dd date,
// otherwise the start of today.
QDateTime parseDayArgument(const QStringList& arguments, const QDateTime& now);

// How long the snapshot waits at most for Cursor's account.
inline constexpr int accountWaitLimitMs = 30'000;

// Starts the scan of the local listening ports on a thread of its own. It
// asks only the kernel, so the launcher starts it before Qt does.
std::future<LocalPortScan> startPortScan();

// The day's usage, read from this computer's files alone. Its Cursor slice
// carries the context fill of Cursor's sessions, which run() finds (on the
// caller's thread, while the logs are read) and hands over through `cursor`.
struct LocalScan {
    QDateTime now;
    QDateTime day;
    std::promise<CursorCollector::Result> cursor;
    std::future<QList<UsageSlice>> usage;
};

// Starts the usage scan for the day the arguments name on a thread of its
// own. It needs neither Qt's application object nor the settings, so the
// launcher starts it before them: the logs are read while Qt starts.
LocalScan startLocalScan(const QStringList& arguments);

// Runs the collectors and the aggregator for `day`, and waits at most
// `accountWaitMs` for Cursor's account.
Snapshot collect(const QDateTime& day, const QDateTime& now, int accountWaitMs = accountWaitLimitMs);
// The same with the caller's aggregator, which keeps what the scan found.
Snapshot collect(const QDateTime& day, const QDateTime& now, int accountWaitMs, UsageAggregator& aggregator);
// The same with a port scan already under way.
Snapshot collect(const QDateTime& day, const QDateTime& now, int accountWaitMs, UsageAggregator& aggregator,
    std::future<LocalPortScan> ports);

// The lines of the snapshot, without line feeds.
QStringList format(const Snapshot& snapshot, const QDateTime& day, const QDateTime& now);

// What the snapshot leaves out, for standard error: each compressed log cut
// short. Without line feeds.
QStringList notes(const Snapshot& snapshot);

// The whole command: collects, writes the lines to standard output and
// returns the exit status: 0, or 1 when the output could not be written.
int run(const QStringList& arguments);
// The same with a port scan already under way (see startPortScan()).
int run(const QStringList& arguments, std::future<LocalPortScan> ports);
// The same with the local scan under way too (see startLocalScan()).
int run(std::future<LocalPortScan> ports, LocalScan local);

} // namespace DumpCommand
