/*
 * Builds a one-shot text report of working agents, ports, plan meters and one day's token usage,
 * prints it to standard output and names what was left out on standard error. The collect() and
 * run() overloads all end in collectWith(), which gathers the parts into a Snapshot; format() and
 * notes() then only read it. The usage scan and collectWith() are tied by a promise: the scan asks
 * for Cursor's sessions through a shared future, so the promise has to be set before the usage
 * result is waited for. The port scan and the account requests run beside this and are joined at
 * the end.
 */
#include "dump/dumpcommand.h"

#include "collectors/claudecollector.h"
#include "collectors/collectorparsing.h"
#include "collectors/cursoraccountusage.h"
#include "collectors/cursorcollector.h"
#include "collectors/cursorusagemerge.h"
#include "collectors/localportcollector.h"
#include "collectors/usageaggregator.h"
#include "collectors/zevevcollector.h"
#include "models/snapshotcharts.h"
#include "models/tokencost.h"
#include "models/usagecharts.h"
#include "models/usagenotes.h"
#include "support/boundedtext.h"
#include "support/datehelpers.h"
#include "support/tokenformat.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace {

// Printed wherever an optional value is missing: a percentage, a context fill, a model or a
// folder.
const QString dash = QStringLiteral("\u2014");

QString pct(std::optional<double> value) { return value ? TokenFormat::percent(*value) : dash; }

// QFuture::result() would block on an unfinished future, so its state is tested first. A late,
// cancelled or empty request gives nullopt, just like one that delivered nullopt itself; callers
// cannot tell these cases apart.
template <typename T> std::optional<T> resultIfReady(const QFuture<std::optional<T>>& future)
{
    if (!future.isFinished() || future.isCanceled() || future.resultCount() == 0)
        return std::nullopt;
    return future.result();
}

// Waits until both futures have finished or the time is up, whichever is first.
template <typename A, typename B> void waitForBoth(const QFuture<A>& a, const QFuture<B>& b, int waitMs)
{
    if (a.isFinished() && b.isFinished())
        return;
    // The watchers report through events, so the waiting thread runs a loop of its own here.
    // QEventLoop needs a QCoreApplication, which must exist by now.
    QEventLoop loop;
    QFutureWatcher<A> watchA;
    QFutureWatcher<B> watchB;
    // Shared by both watchers: the first future to finish changes nothing, the second ends the
    // loop.
    const auto check = [&] {
        if (a.isFinished() && b.isFinished())
            loop.quit();
    };
    // Connected before setFuture(), so that a future which is already finished is still reported.
    QObject::connect(&watchA, &QFutureWatcherBase::finished, &loop, check);
    QObject::connect(&watchB, &QFutureWatcherBase::finished, &loop, check);
    // One limit for both futures together. With the loop as its context, a timer that has not
    // fired is dropped when the loop goes out of scope and cannot reach a dead object.
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    watchA.setFuture(a);
    watchB.setFuture(b);
    // Tested again because both may have finished during the setup, and then there is nothing to
    // wait for.
    if (!(a.isFinished() && b.isFinished()))
        loop.exec();
}

// The fill needs both numbers: with only the used tokens or only the limit known, a dash is shown
// instead of half a fraction.
QString contextLine(const AgentSession& row)
{
    const QString fill = row.contextUsed && row.contextLimit
        ? TokenFormat::compact(*row.contextUsed) + u'/' + TokenFormat::compact(*row.contextLimit)
        : dash;
    return QStringLiteral("    ") + row.name + QStringLiteral(": ") + fill + QStringLiteral(" · ")
        + row.model.value_or(dash);
}

// A cost that leaves something out says so on its line, as the popover
// does beneath its figure.
QString incomplete(const QList<UsageSlice>& slices)
{
    const QString what = UsageNotes::incompleteness(slices);
    return what.isEmpty() ? QString() : QStringLiteral(" · incomplete: ") + what;
}

// Cursor's model rows are counted by Claude's billable rule, while the heading above them uses the
// slice's own billableTotal().
qint64 sumOfCounters(const TokenBucket& tokens) { return tokens.billableTotal(AgentPlatform::Claude); }

// Picks one of three layouts: context fill only, Cursor's account figures, or usage priced by
// estimate. The first two return early, so the code after them deals with billable slices of the
// other platforms.
void appendSlice(QStringList& lines, const UsageSlice& slice)
{
    if (slice.fidelity != UsageFidelity::Billable) {
        lines << QStringLiteral("  Cursor — Context only (account tokens unavailable)");
        for (const AgentSession& row : slice.contextRows)
            lines << contextLine(row);
        return;
    }
    const std::optional<double> estimate = slice.estimatedRawCostUSD();
    const QList<ModelUsage> sorted = slice.modelsSorted();
    // QList::first(n) requires n to be within the list, hence the minimum: 12 models give 8 rows,
    // 3 models give 3. Models past the eighth get no row; the heading is computed from the slice,
    // not from these rows.
    const QList<ModelUsage> models = sorted.first(std::min<qsizetype>(8, sorted.size()));
    // Costs in this branch come without the "~" that marks the estimates further down.
    if (slice.platform == AgentPlatform::Cursor) {
        lines << QStringLiteral("  Cursor — ") + TokenFormat::compact(slice.billableTotal()) + QStringLiteral(" tokens")
                + (estimate ? QStringLiteral(" · ") + TokenFormat::usd(*estimate) + QStringLiteral(" raw") : QString())
                + QStringLiteral(" (account API)");
        for (const ModelUsage& entry : models) {
            // Looked up with constFind() so that a model without a reported cost differs from one
            // reported at zero: the first gets no figure, the second prints its zero.
            const auto cost = slice.reportedRawCostUSDByModel.constFind(entry.model);
            const bool reported = cost != slice.reportedRawCostUSDByModel.cend();
            lines << QStringLiteral("    ") + UsageCharts::boundedModelName(entry.model) + QStringLiteral(": ")
                    + TokenFormat::compact(sumOfCounters(entry.tokens))
                    + (reported ? QStringLiteral(" · ") + TokenFormat::usd(*cost) : QString()) + QStringLiteral("  (")
                    + entry.tokens.summary() + u')';
        }
        if (!slice.contextRows.isEmpty()) {
            lines << QStringLiteral("  Cursor — Context fill (live)");
            for (const AgentSession& row : slice.contextRows)
                lines << contextLine(row);
        }
        return;
    }
    QString total = QStringLiteral("  ") + AgentPlatforms::displayName(slice.platform) + QStringLiteral(" — ")
        + TokenFormat::compact(slice.billableTotal()) + QStringLiteral(" total");
    // The incompleteness note is tied to the cost. Without an estimate the line gives the reason
    // for the missing price, if there is one, and separately any files left out; both can appear.
    if (estimate) {
        total += QStringLiteral(" · ~") + TokenFormat::usd(*estimate) + QStringLiteral(" raw") + incomplete({ slice });
    } else {
        if (const std::optional<QString> unpriced = UsageNotes::unpriced(slice))
            total += QStringLiteral(" · ") + *unpriced;
        // No cost to mark, but the total is short all the same.
        if (const QString what = UsageNotes::filesLeftOut({ slice }); !what.isEmpty())
            total += QStringLiteral(" · incomplete: ") + what;
    }
    if (!slice.homeNote.isEmpty())
        total += QStringLiteral(" · ") + slice.homeNote;
    lines << total;
    for (const ModelUsage& entry : models) {
        // Priced per model for the slice's pricing day. A model without a price says so on its own
        // row and does not keep the others from showing theirs.
        const std::optional<double> cost
            = TokenCost::estimatedCostUSD(slice.platform, entry.model, entry.tokens, slice.pricingDay());
        lines << QStringLiteral("    ") + UsageCharts::boundedModelName(entry.model) + QStringLiteral(": ")
                + TokenFormat::compact(entry.tokens.billableTotal(slice.platform))
                + (cost ? QStringLiteral(" · ~") + TokenFormat::usd(*cost) : QStringLiteral(" · no price"))
                + QStringLiteral("  (") + entry.tokens.summary() + u')';
    }
}

// write() may accept only part of the data, so the loop goes on from what was taken: if the first
// call takes 4096 of 10000 bytes, the next starts at offset 4096 with 5904 left. Empty input goes
// straight to the sync. A closed pipe arrives here as an ordinary error because the launcher
// ignores SIGPIPE.
bool writeAll(int fd, const QByteArray& bytes, QString& error)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        // Interrupted by a signal before any byte was taken: the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A return of zero sets no errno, so EIO stands in for it; treating it as a failure also
        // keeps the loop from spinning without progress.
        if (n <= 0) {
            error = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO));
            return false;
        }
        written += n;
    }
    // A full disk may only show when the data reaches it; pipes and
    // terminals cannot be synced, which is no failure.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP && errno != EBADF) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

namespace DumpCommand {

bool isRequested(const QStringList& arguments) { return arguments.contains(QStringLiteral("--dump")); }

QDateTime now()
{
    const QString fixed = qEnvironmentVariable("VANTREL_NOW");
    if (!fixed.isEmpty()) {
        const QDateTime parsed = QDateTime::fromString(fixed, Qt::ISODateWithMs);
        // Text that does not parse falls through to the clock. A valid time is turned into local
        // time so that its date is the local one: 23:30 UTC is already the next day at UTC+2.
        if (parsed.isValid())
            return parsed.toLocalTime();
    }
    return QDateTime::currentDateTime();
}

QDateTime parseDayArgument(const QStringList& arguments, const QDateTime& now)
{
    const qsizetype flag = arguments.indexOf(QStringLiteral("--day"));
    // A "--day" at the very end has no value after it; this test keeps at() within the list.
    if (flag >= 0 && flag + 1 < arguments.size()) {
        const QDate date = QDate::fromString(arguments.at(flag + 1), QStringLiteral("yyyy-MM-dd"));
        // An impossible date such as 2025-02-30 is invalid too and silently means today.
        // startOfDay() gives the first moment of the local day, which is not 00:00 where a clock
        // change skips midnight.
        if (date.isValid())
            return date.startOfDay();
    }
    return DateHelpers::startOfDay(now);
}

Snapshot collect(const QDateTime& day, const QDateTime& now, int accountWaitMs)
{
    // The aggregator's clock is frozen at `now`, so the scan and the report agree on the time even
    // if midnight passes meanwhile. This aggregator lives only for the call.
    UsageAggregator aggregator([now] { return now; });
    return collect(day, now, accountWaitMs, aggregator);
}

std::future<LocalPortScan> startPortScan()
{
    // The result is handed over as soon as it is there: the future of
    // std::async would also wait for the thread to end, which costs as
    // much again as a small scan on a busy machine.
    std::promise<LocalPortScan> promise;
    // Taken before the promise moves into the thread; afterwards the local promise has no state to
    // give.
    std::future<LocalPortScan> scan = promise.get_future();
    try {
        std::thread([promise = std::move(promise)]() mutable {
            promise.set_value(LocalPortCollector::collect());
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started. The deferred call runs the scan on whichever thread first
        // waits for the result, so callers get it later but in the same way. The first future is
        // given up, as its promise went with the failed thread.
        return std::async(std::launch::deferred, &LocalPortCollector::collect);
    }
    return scan;
}

Snapshot collect(const QDateTime& day, const QDateTime& now, int accountWaitMs, UsageAggregator& aggregator)
{
    return collect(day, now, accountWaitMs, aggregator, startPortScan());
}

namespace {

    // The day's usage. Cursor's sessions are asked for only once the logs are
    // read: they are found meanwhile on another thread.
    QList<UsageSlice> usageOf(
        UsageAggregator& aggregator, const QDateTime& day, const std::shared_future<CursorCollector::Result>& cursor)
    {
        // The callback blocks until collectWith() has set the promise. It holds `cursor` by
        // reference and is meant to be used only during this call.
        return aggregator.collectThenAsk(day, [&cursor] { return cursor.get().contextSessions; });
    }

    // The usage scan that `usage` stands for gets Cursor's sessions through
    // `cursorSessions` once they are found here.
    Snapshot collectWith(const QDateTime& day, const QDateTime& now, int accountWaitMs,
        std::promise<CursorCollector::Result>& cursorSessions, std::future<QList<UsageSlice>> usage,
        std::future<LocalPortScan> ports)
    {
        // The port scan waits on the kernel's tables and the account's requests
        // on the network; neither needs the usage scan, so they run while it reads.
        const QFuture<std::optional<CursorAccountUsage::DayUsage>> dayUsage = CursorAccountUsage::fetchDay(day);
        const QFuture<std::optional<CursorAccountUsage::PeriodMeters>> meters = CursorAccountUsage::fetchPeriodMeters();
        // Cursor comes first among the collectors because the usage scan may already be waiting
        // for its sessions.
        const CursorCollector::Result cursor = CursorCollector::collect();
        // Must come before usage.get(). A deferred scan runs on this very thread, so waiting for
        // the promise there before it is set would never end.
        cursorSessions.set_value(cursor);
        const ClaudeCollector::Result claude = ClaudeCollector::collect();
        const ZevevCollector::Result zevev = ZevevCollector::collect();
        Snapshot snapshot;
        // Joins the scan started by startLocalScan(), or runs the deferred one from collect()
        // right here.
        QList<UsageSlice> slices = usage.get();
        snapshot.ports = ports.get();
        // Waited for last: the requests have had all the time of the local work to answer, and the
        // limit counts only from here.
        waitForBoth(dayUsage, meters, accountWaitMs);
        // Without an answer in time, the slices stay as the local scan made them. The inner
        // `usage` is the account's answer and hides the future of the same name.
        if (const std::optional<CursorAccountUsage::DayUsage> usage = resultIfReady(dayUsage))
            slices = CursorUsageMerge::merged(slices, *usage, cursor.contextSessions);
        snapshot.cursorPlan = resultIfReady(meters);

        AgentSnapshot& monitoring = snapshot.monitoring;
        monitoring.agents = claude.agents + cursor.agents + zevev.agents;
        monitoring.openCounts = {
            { AgentPlatform::Claude, claude.openCount },
            { AgentPlatform::Cursor, cursor.openCount },
            { AgentPlatform::Zevev, zevev.openCount },
        };
        monitoring.usage = slices;
        monitoring.planMeters = claude.planMeters;
        monitoring.refreshedAt = now;
        return snapshot;
    }

} // namespace

Snapshot collect(const QDateTime& day, const QDateTime& now, int accountWaitMs, UsageAggregator& aggregator,
    std::future<LocalPortScan> ports)
{
    std::promise<CursorCollector::Result> cursor;
    // Capturing `day` and `aggregator` by reference works because the deferred task runs inside
    // collectWith(), before this function returns. The future is shared since a lambda's captures
    // are const and only shared_future::get() is const.
    std::future<QList<UsageSlice>> usage = std::async(std::launch::deferred,
        [&day, &aggregator, found = cursor.get_future().share()] { return usageOf(aggregator, day, found); });
    return collectWith(day, now, accountWaitMs, cursor, std::move(usage), std::move(ports));
}

LocalScan startLocalScan(const QStringList& arguments)
{
    LocalScan scan;
    // The time is read once, and the day, the aggregator's clock and the report's label all follow
    // from it.
    scan.now = now();
    scan.day = parseDayArgument(arguments, scan.now);
    // A busy day's scan holds hundreds of thousands of replies. The command
    // ends its process right after printing (see the launcher), so they are
    // left to the system instead of being freed one by one.
    static std::optional<UsageAggregator> aggregator;
    // emplace() destroys the aggregator of an earlier call, so a scan still using it must have
    // ended before another is started.
    aggregator.emplace([current = scan.now] { return current; });
    // The day and the future are captured by value because `scan` moves on to the caller while the
    // thread runs. The result has to be passed to run(): the task may wait for `cursor`, and
    // destroying the future of std::async waits for the task.
    scan.usage = std::async(std::launch::async,
        [day = scan.day, cursor = scan.cursor.get_future().share()] { return usageOf(*aggregator, day, cursor); });
    return scan;
}

QStringList format(const Snapshot& snapshot, const QDateTime& day, const QDateTime& now)
{
    const AgentSnapshot& monitoring = snapshot.monitoring;
    const QString label = DateHelpers::shortDayLabel(day, now);
    QStringList lines;
    lines << QStringLiteral("Vantrel snapshot");
    lines << QStringLiteral("Usage day: ") + label;
    lines << QStringLiteral("Working: ") + QString::number(monitoring.agents.size());
    lines << QStringLiteral("Open — Claude: ") + QString::number(monitoring.openCounts.value(AgentPlatform::Claude))
            + QStringLiteral(", Cursor: ") + QString::number(monitoring.openCounts.value(AgentPlatform::Cursor))
            + QStringLiteral(", Zevev: ") + QString::number(monitoring.openCounts.value(AgentPlatform::Zevev));
    if (const std::optional<PlanMeters>& meters = monitoring.planMeters) {
        lines << QStringLiteral("Claude plan — 5h: ") + pct(meters->fiveHour) + QStringLiteral(", 7d: ")
                + pct(meters->sevenDay) + QStringLiteral(", extra: ") + pct(meters->extra);
    }
    if (const std::optional<CursorPlanMeters>& meters = snapshot.cursorPlan) {
        lines << QStringLiteral("Cursor plan — cycle: ") + pct(meters->totalPercentUsed)
                + (meters->displayMessage ? QStringLiteral(" · ") + *meters->displayMessage : QString());
    }
    lines << QString();

    lines << QStringLiteral("Working agents:");
    for (const AgentSession& agent : monitoring.agents) {
        // Only the last part of the working directory is shown. Both branches have to be
        // std::optional<QString>, hence the spelled-out empty one.
        const std::optional<QString> folder
            = agent.cwd ? CollectorParsing::lastPathComponent(*agent.cwd) : std::optional<QString>();
        lines << QStringLiteral("  [") + AgentPlatforms::displayName(agent.platform) + QStringLiteral("] ") + agent.name
                + QStringLiteral(" · ") + agent.model.value_or(dash) + QStringLiteral(" · ") + folder.value_or(dash);
    }
    lines << QString();

    lines << QStringLiteral("Local development ports:");
    // Follows the rows printed, not the ports found: a scan that met only ports unlikely to be for
    // development still prints "None".
    bool anyPort = false;
    for (const LocalPort& port : snapshot.ports.ports) {
        if (!port.isLikelyDevelopment())
            continue;
        anyPort = true;
        lines << QStringLiteral("  ") + LocalPorts::loopbackHostName + u':' + QString::number(port.port)
                + QStringLiteral(" · ") + port.projectName() + QStringLiteral(" · ") + port.displayCommand()
                + QStringLiteral(" (PID ") + QString::number(port.pid) + u')';
    }
    if (!anyPort)
        lines << QStringLiteral("  None");
    // Added to the rows instead of replacing them, so ports found before an error stay visible.
    if (snapshot.ports.error)
        lines << QStringLiteral("  Port scan error: ") + *snapshot.ports.error;
    lines << QString();

    lines << QStringLiteral("Usage · ") + label + u':';
    if (const std::optional<double> cost = SnapshotCharts::estimatedRawCostUSD(monitoring)) {
        lines << QStringLiteral("  Est. raw cost — ") + TokenFormat::usd(*cost)
                + QStringLiteral(" (Cursor reported; Claude/Zevev API estimate)") + incomplete(monitoring.usage);
    }
    for (const UsageSlice& slice : monitoring.usage)
        appendSlice(lines, slice);
    // Done once over the finished lines, so that every name, command and message put in above
    // passes through it. run() appends the line feeds afterwards, outside its reach.
    for (QString& line : lines)
        line = BoundedText::escapeControls(line);
    return lines;
}

// Gives one line per file and cause, slice by slice, so a file listed under two causes is named
// twice. The result is empty when no slice recorded an omission.
QStringList notes(const Snapshot& snapshot)
{
    QStringList lines;
    for (const UsageSlice& slice : snapshot.monitoring.usage) {
        for (const QString& path : slice.cutFiles)
            lines << BoundedText::escapeControls(QStringLiteral("Vantrel: ") + UsageNotes::cutFile(path) + u'.');
        for (const QString& path : slice.truncatedFiles)
            lines << BoundedText::escapeControls(QStringLiteral("Vantrel: ") + UsageNotes::truncatedFile(path) + u'.');
        for (const QString& path : slice.overDayBoundFiles)
            lines << BoundedText::escapeControls(
                QStringLiteral("Vantrel: ") + UsageNotes::overDayBoundFile(path) + u'.');
        for (auto it = slice.unreadableFiles.cbegin(); it != slice.unreadableFiles.cend(); ++it)
            lines << BoundedText::escapeControls(
                QStringLiteral("Vantrel: ") + UsageNotes::unreadableFile(it.key(), *it) + u'.');
        for (auto it = slice.skippedLines.cbegin(); it != slice.skippedLines.cend(); ++it)
            lines << BoundedText::escapeControls(
                QStringLiteral("Vantrel: ") + UsageNotes::skippedLines(it.key(), *it) + u'.');
        for (auto it = slice.overlongLines.cbegin(); it != slice.overlongLines.cend(); ++it)
            lines << BoundedText::escapeControls(
                QStringLiteral("Vantrel: ") + UsageNotes::overlongLines(it.key(), *it) + u'.');
    }
    return lines;
}

int run(const QStringList& arguments) { return run(arguments, startPortScan()); }

int run(const QStringList& arguments, std::future<LocalPortScan> ports)
{
    return run(std::move(ports), startLocalScan(arguments));
}

// Takes both arguments by value because futures and promises can only be moved and serve a single
// run. The status reflects only whether the report was written: a port scan error is a line in it
// and still ends with 0.
int run(std::future<LocalPortScan> ports, LocalScan local)
{
    const QDateTime current = local.now;
    const QDateTime day = local.day;
    const Snapshot snapshot
        = collectWith(day, current, accountWaitLimitMs, local.cursor, std::move(local.usage), std::move(ports));
    const QStringList lines = format(snapshot, day, current);
    QByteArray said;
    for (const QString& line : notes(snapshot))
        said += line.toUtf8() + '\n';
    // Written before the report and with the result ignored: a closed standard error must not keep
    // the snapshot from being printed.
    if (!said.isEmpty()) {
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, said.constData(), size_t(said.size()));
    }
    // Joined into one block so that writeAll() writes and syncs once. The text is UTF-8 whatever
    // the locale.
    QByteArray text;
    for (const QString& line : lines)
        text += line.toUtf8() + '\n';
    QString error;
    if (!writeAll(STDOUT_FILENO, text, error)) {
        const QByteArray message = "Vantrel: the snapshot could not be written: " + error.toLocal8Bit() + '\n';
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, message.constData(), size_t(message.size()));
        return 1;
    }
    return 0;
}

} // namespace DumpCommand
