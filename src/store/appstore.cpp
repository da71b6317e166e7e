/*
 * Keeps the live state of agents, usage, local ports and cloud sync, with a timer for each, fed by
 * injected source functions. Collectors return futures; await() brings their results back to this
 * object, where handlers compare them with what is held and signal the changes. In-flight flags
 * keep a refresh from overlapping itself. The agent and usage refreshes share one snapshot, each
 * carrying over the parts the other supplies. start() queues the first round and starts the
 * timers; stop() sets a flag that blocks new work and drops late results.
 */
#include "store/appstore.h"

#include "collectors/cursorusagemerge.h"
#include "platform/notifier.h"
#include "support/datehelpers.h"
#include "support/settings.h"
#include "sync/cloudaccount.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Converts seconds to a timer interval between 1 ms and one day: 2 gives 2000, while 0.0001 rounds
// to 0 and becomes 1, since a zero interval would fire on every pass of the event loop. Clamping
// before the cast keeps a huge setting from overflowing int.
int intervalMs(double seconds)
{
    const double ms = std::round(seconds * 1000.0);
    return static_cast<int>(std::clamp(ms, 1.0, 86'400'000.0));
}

UsageSlice emptySlice(AgentPlatform platform, UsageFidelity fidelity)
{
    UsageSlice slice;
    slice.platform = platform;
    slice.fidelity = fidelity;
    return slice;
}

// Whether every source of the platform was read this tick; sessions of a
// source that was not read have not necessarily ended.
bool wasRead(const AppStore::AgentCollection& c, AgentPlatform platform)
{
    switch (platform) {
    case AgentPlatform::Claude:
        return c.claude.sessionsReadable;
    case AgentPlatform::Cursor:
        return c.cursor.composersReadable && c.cursor.workersReadable;
    case AgentPlatform::Zevev:
        return c.zevev.threadsReadable && c.zevev.rolloutsReadable;
    }
    return true;
}

// A day's point of the trends from its merged slices.
DailyUsagePoint dayPoint(const QDateTime& day, const QList<UsageSlice>& merged)
{
    const auto total = [&merged](AgentPlatform platform) -> qint64 {
        for (const UsageSlice& slice : merged) {
            if (slice.platform == platform)
                return slice.billableTotal();
        }
        return 0;
    };
    return DailyUsagePoint { DateHelpers::startOfDay(day), total(AgentPlatform::Claude), total(AgentPlatform::Zevev),
        total(AgentPlatform::Cursor) };
}

} // namespace

// Shared by the three collections of one usage refresh. Each takes 1 off `remaining` whether it
// succeeded, failed or has no source, and the one that reaches 0 calls finishUsage(). Day and
// context are fixed at the start, so a selection changed meanwhile does not mix into the result.
struct AppStore::UsageJob {
    QDateTime day;
    QList<AgentSession> context;
    // Unset when the collection gave no result, which is not the same as an empty list:
    // finishUsage() then leaves the shown usage alone.
    std::optional<QList<UsageSlice>> slices;
    std::optional<CursorAccountUsage::DayUsage> dayUsage;
    std::optional<CursorAccountUsage::PeriodMeters> meters;
    int remaining = 3;
};

AppStore::AppStore(
    Settings& settings, CloudAccount& account, Notifier& notifier, Sources sources, Timing timing, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_account(account)
    , m_notifier(notifier)
    , m_sources(std::move(sources))
    , m_timing(std::move(timing))
    , m_snapshot(AgentSnapshot::empty())
{
    m_selectedUsageDay = DateHelpers::startOfDay(now());
    connect(&m_agentTimer, &QTimer::timeout, this, [this] {
        // The calendar moves first, so that the first tick after midnight already refreshes for
        // the new day.
        followCalendar();
        refreshAgents(false);
    });
    connect(&m_usageTimer, &QTimer::timeout, this, [this] {
        followCalendar();
        // Only today is polled; a past day is read when it is selected or on refreshAll().
        if (isToday(m_selectedUsageDay))
            refreshUsage();
    });
    connect(&m_syncTimer, &QTimer::timeout, this, [this] { maybeSyncToCloud(false); });
    // The start-up sync waits for the token, which the keyring hands over later.
    connect(&m_account, &CloudAccount::tokenReadFinished, this, [this] {
        if (m_started)
            maybeSyncToCloud(true);
    });
    // A new token uploads at once; one on its way with the old token is
    // followed by one with the new token when it ends.
    connect(&m_account, &CloudAccount::accessTokenChanged, this, [this] {
        if (m_syncInFlight) {
            restartUploadForNewToken();
            return;
        }
        // While the token is still being read, tokenReadFinished brings the upload instead.
        if (m_started && !m_account.isReadingToken())
            maybeSyncToCloud(true);
    });
    connect(&m_portTimer, &QTimer::timeout, this, [this] { refreshPorts(false); });
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppStore::stop);
}

AppStore::AppStore(Settings& settings, CloudAccount& account, Notifier& notifier, Sources sources, QObject* parent)
    : AppStore(settings, account, notifier, std::move(sources), Timing(), parent)
{
}

// Stops the store even when aboutToQuit never came; stop() does its work only once.
AppStore::~AppStore() { shutdown(); }

// Day changes, heartbeats and sync spacing go by this clock, which m_timing can replace; the
// timers and the wait on quitting run on real time.
QDateTime AppStore::now() const { return m_timing.now ? m_timing.now() : QDateTime::currentDateTime(); }

bool AppStore::isToday(const QDateTime& day) const
{
    return DateHelpers::startOfDay(day) == DateHelpers::startOfDay(now());
}

// Calls `done` through the event loop once the future ends, with nullopt when it was cancelled or
// gave no result. A source that itself returns an optional therefore arrives as an optional in an
// optional.
template <typename T> void AppStore::await(QFuture<T> future, std::function<void(std::optional<T>)> done)
{
    auto* watcher = new QFutureWatcher<T>(this);
    // shutdown() polls this entry; the lambda holds its own copy of the future, so it does not
    // need the watcher.
    m_pending.insert(watcher, [future] { return future.isFinished(); });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done = std::move(done)] {
        watcher->deleteLater();
        m_pending.remove(watcher);
        // Checked here so that handlers need no shutdown check of their own. The in-flight flags
        // then stay set, which blocks nothing more, since the refreshes already return on
        // m_shutDown.
        if (m_shutDown)
            return;
        std::optional<T> value;
        // A future can finish without a result, so a check for cancellation alone would not tell
        // whether result() may be called.
        if (!watcher->isCanceled() && watcher->future().resultCount() > 0)
            value = watcher->result();
        done(std::move(value));
    });
    // Set after connecting, so that the end of a future that has already finished is not missed.
    watcher->setFuture(future);
}

// Assigns before emitting, so that a slot reading the property sees the new value.
void AppStore::setFlag(bool& flag, bool value, void (AppStore::*changed)())
{
    if (flag == value)
        return;
    flag = value;
    Q_EMIT(this->*changed)();
}

void AppStore::setShowCommandPalette(bool show)
{
    setFlag(m_showCommandPalette, show, &AppStore::showCommandPaletteChanged);
}

void AppStore::setSelectedUsageDay(const QDateTime& day)
{
    if (day == m_selectedUsageDay)
        return;
    // Loading is derived from the shown and the selected day, so moving the selection can flip it.
    // With the 5th shown, going from the 5th to the 4th does; going on to the 3rd does not.
    const bool wasLoading = isLoadingUsage();
    m_selectedUsageDay = day;
    Q_EMIT selectedUsageDayChanged();
    if (isLoadingUsage() != wasLoading)
        Q_EMIT isLoadingUsageChanged();
}

// True as long as the figures shown belong to another day than the selected one, even if no
// refresh is running. finishUsage() ends it by setting m_shownUsageDay.
bool AppStore::isLoadingUsage() const
{
    return DateHelpers::startOfDay(m_shownUsageDay) != DateHelpers::startOfDay(m_selectedUsageDay);
}

// ---- start-up and timers

void AppStore::start()
{
    if (m_shutDown)
        return;
    const auto later = [this](auto work) { QMetaObject::invokeMethod(this, work, Qt::QueuedConnection); };
    // A repeated start only refreshes agents and ports; the running timers are not reset.
    if (m_started) {
        later([this] { refreshAgents(false); });
        later([this] { refreshPorts(true); });
        return;
    }
    m_started = true;
    later([this] { refreshAgents(true); });
    later([this] { refreshPorts(true); });
    later([this] { refreshUsage(); });
    later([this] { loadTrendIfNeeded(); });
    later([this] { maybeSyncToCloud(true); });
    scheduleTimers();
}

void AppStore::refreshAll()
{
    const auto later = [this](auto work) { QMetaObject::invokeMethod(this, work, Qt::QueuedConnection); };
    later([this] { refreshAgents(true); });
    later([this] { refreshPorts(true); });
    later([this] { refreshUsage(); });
    // Read again only if it was loaded before, so a general refresh does not cause the first load
    // of the profile history.
    if (m_profileHistoryLoaded)
        later([this] { loadProfileUsage(true); });
}

void AppStore::restartTimers()
{
    if (m_started && !m_shutDown)
        scheduleTimers();
}

void AppStore::scheduleTimers()
{
    m_agentTimer.start(intervalMs(m_settings.positiveDouble(QStringLiteral("agentPollInterval"), 2)));
    m_usageTimer.start(intervalMs(m_settings.positiveDouble(QStringLiteral("usagePollInterval"), 20)));
    m_syncTimer.start(intervalMs(m_settings.positiveDouble(QStringLiteral("syncPollInterval"), 300)));
    m_portTimer.start(std::max(1, m_timing.portPollIntervalMs));
}

// While today is selected the selection moves on at midnight, and the trends
// gain the new day, so that nothing shows yesterday's figures as today's.
void AppStore::followCalendar()
{
    const QDateTime today = DateHelpers::startOfDay(now());
    std::optional<QDateTime> firstEnded; // the earliest day that ended since the trends were last updated
    // Extends a trend to today with zero points, trims the oldest beyond `days` and tells whether
    // it changed. With the last point on the 10th and today the 12th, the 11th and 12th are
    // appended and `firstEnded` becomes the 10th, so the loop further down reads the 10th and 11th
    // again.
    const auto roll = [&today, &firstEnded](QList<DailyUsagePoint>& trend, int days) {
        if (trend.isEmpty() || DateHelpers::startOfDay(trend.constLast().day) >= today)
            return false;
        const QDateTime ended = DateHelpers::startOfDay(trend.constLast().day);
        // The two trends may lag by different amounts; the earlier day covers both.
        firstEnded = firstEnded ? std::min(*firstEnded, ended) : ended;
        const QList<QDateTime> starts = DateHelpers::recentDayStarts(days, today);
        const QDateTime last = DateHelpers::startOfDay(trend.constLast().day);
        for (const QDateTime& start : starts) {
            if (start > last)
                trend.append(DailyUsagePoint { start, 0, 0, 0 });
        }
        if (trend.size() > days)
            trend.remove(0, trend.size() - days);
        return true;
    };
    // Placeholders of a trend no load has filled yet are not rolled.
    if (m_trendLoaded && roll(m_usageTrend, trendDays))
        Q_EMIT usageTrendChanged();
    if (m_profileHistoryLoaded && roll(m_profileUsageTrend, profileDays))
        Q_EMIT profileUsageTrendChanged();
    // The trends hold the figures of the ended days' last refreshes; what
    // was written after them until midnight is read now.
    for (QDateTime day = firstEnded.value_or(today); day < today; day = DateHelpers::startOfDay(day.addDays(1)))
        recomputeEndedDay(day);
    // A past day the user picked stays selected. If a refresh for the old day is still running,
    // refreshUsage() returns at once and finishUsage() starts the one for the new day.
    if (m_followsToday && DateHelpers::startOfDay(m_selectedUsageDay) < today) {
        setSelectedUsageDay(today);
        refreshUsage();
    }
}

// ---- agents

void AppStore::refreshAgents(bool showProgress)
{
    // A poll that comes while a collection is still running is skipped, so slow collections do not
    // pile up.
    if (m_shutDown || m_agentsInFlight || !m_sources.collectAgents)
        return;
    m_agentsInFlight = true;
    if (showProgress)
        setFlag(m_isRefreshing, true, &AppStore::isRefreshingChanged);
    const bool today = isToday(m_selectedUsageDay);
    await<AgentCollection>(m_sources.collectAgents(), [this, showProgress, today](std::optional<AgentCollection> c) {
        if (c)
            applyAgents(*c, today);
        if (showProgress)
            setFlag(m_isRefreshing, false, &AppStore::isRefreshingChanged);
        // Cleared after the result is applied, so a slot that asks for a refresh on one of its
        // signals starts no second collection.
        m_agentsInFlight = false;
    });
}

// The order matters: finished sessions are found by comparing with the old snapshot, then the new
// one is published, and only then does appendHistory() run, because it counts the working agents
// of m_snapshot.
void AppStore::applyAgents(const AgentCollection& c, bool today)
{
    m_planMeters = c.claude.planMeters;
    m_cachedCursorContext = c.cursor.contextSessions;

    QList<AgentSession> merged;
    QSet<QString> ids;
    // The order of the lists settles duplicates: an id found in two of them keeps its first
    // session, Claude before Cursor before Zevev.
    for (const QList<AgentSession>* list : { &c.claude.agents, &c.cursor.agents, &c.zevev.agents }) {
        for (const AgentSession& session : *list) {
            if (!ids.contains(session.id)) {
                ids.insert(session.id);
                merged.append(session);
            }
        }
    }

    const QList<AgentSession> previouslyWorking = m_snapshot.workingAgents();
    QList<AgentSession> finished;
    for (const AgentSession& session : previouslyWorking) {
        if (ids.contains(session.id))
            continue;
        // Absence means finished only when the platform was fully read and the id is not listed as
        // unread. With Cursor's composers read but its workers not, a missing Cursor session is
        // kept as it was.
        if (wasRead(c, session.platform) && !c.claude.unreadSessionIds.contains(session.id)) {
            finished.append(session);
        } else {
            // Unread this tick: what was known stays until a tick can tell.
            ids.insert(session.id);
            merged.append(session);
        }
    }

    const QDateTime at = now();
    for (const AgentSession& session : std::as_const(merged)) {
        // The first sighting is not overwritten, since postCompletionNotifications() measures the
        // run from it.
        if (!m_firstSeenAt.contains(session.id))
            m_firstSeenAt.insert(session.id, at);
    }

    // Read before publishing: mergeLiveCursorContext() turns an empty list into empty slices,
    // after which it could no longer be told that no usage had been read.
    const bool usageWasEmpty = m_snapshot.usage.isEmpty();
    AgentSnapshot next;
    next.agents = merged;
    next.openCounts = { { AgentPlatform::Claude, c.claude.openCount }, { AgentPlatform::Cursor, c.cursor.openCount },
        { AgentPlatform::Zevev, c.zevev.openCount } };
    next.usage = today ? mergeLiveCursorContext(m_snapshot.usage, m_cachedCursorContext) : m_snapshot.usage;
    next.planMeters = m_planMeters;
    // These meters come from finishUsage(); the agent refresh only carries them over.
    next.cursorPlanMeters = m_cursorPlanMeters ? m_cursorPlanMeters : m_snapshot.cursorPlanMeters;
    next.refreshedAt = at;
    publishSnapshot(next);
    appendHistory();
    postCompletionNotifications(finished);
    if (usageWasEmpty)
        QMetaObject::invokeMethod(
            this, [this] { refreshUsage(); }, Qt::QueuedConnection);
}

// Replaces the context rows of the Cursor slice and leaves the other slices alone. An empty list
// becomes one empty slice per platform, and a list without Cursor gains a context-only slice.
QList<UsageSlice> AppStore::mergeLiveCursorContext(
    const QList<UsageSlice>& slices, const QList<AgentSession>& cursorContext)
{
    UsageSlice cursor = emptySlice(AgentPlatform::Cursor, UsageFidelity::ContextOnly);
    cursor.contextRows = cursorContext;
    if (slices.isEmpty())
        return { emptySlice(AgentPlatform::Claude, UsageFidelity::Billable),
            emptySlice(AgentPlatform::Zevev, UsageFidelity::Billable), cursor };
    QList<UsageSlice> result = slices;
    bool hasCursor = false;
    for (UsageSlice& slice : result) {
        if (slice.platform == AgentPlatform::Cursor) {
            slice.contextRows = cursorContext;
            hasCursor = true;
        }
    }
    if (!hasCursor)
        result.append(cursor);
    return result;
}

// Drops a snapshot with unchanged content until the heartbeat interval has passed, so that fast
// polling does not signal on every tick. A dropped one leaves m_snapshot.refreshedAt as it was, so
// the age keeps growing from the last published snapshot until the heartbeat is due.
void AppStore::publishSnapshot(const AgentSnapshot& next)
{
    const qint64 ageMs = m_snapshot.refreshedAt.msecsTo(next.refreshedAt);
    if (next.sameContent(m_snapshot) && ageMs < snapshotHeartbeatIntervalSecs * 1000LL)
        return;
    m_snapshot = next;
    Q_EMIT snapshotChanged();
}

// Adds a sample when a count changed or the sample interval has passed. A Claude session ending as
// a Cursor session starts may leave the total at 3, but still counts as a change.
void AppStore::appendHistory()
{
    WorkingSample sample;
    sample.at = now();
    const QList<AgentSession> working = m_snapshot.workingAgents();
    sample.working = working.size();
    for (const AgentSession& session : working) {
        switch (session.platform) {
        case AgentPlatform::Claude:
            ++sample.claude;
            break;
        case AgentPlatform::Cursor:
            ++sample.cursor;
            break;
        case AgentPlatform::Zevev:
            ++sample.zevev;
            break;
        }
    }
    if (!m_workingHistory.isEmpty()) {
        const WorkingSample& last = m_workingHistory.constLast();
        const bool sameCounts = last.working == sample.working && last.claude == sample.claude
            && last.cursor == sample.cursor && last.zevev == sample.zevev;
        const qint64 sinceLast = m_lastHistorySampleAt.value_or(AgentSnapshot::distantPast()).msecsTo(sample.at);
        if (sameCounts && sinceLast < historySampleIntervalSecs * 1000LL)
            return;
    }
    m_lastHistorySampleAt = sample.at;
    m_workingHistory.append(sample);
    if (m_workingHistory.size() > maxHistory)
        m_workingHistory.remove(0, m_workingHistory.size() - maxHistory);
    Q_EMIT workingHistoryChanged();
}

// Posts a notice for finished sessions that ran long enough and are not waiting for the user. The
// run is counted from when this store first saw the session, so one already running at start-up
// counts as shorter than it was.
void AppStore::postCompletionNotifications(const QList<AgentSession>& finished)
{
    if (!m_settings.boolValue(QStringLiteral("notifyOnAgentFinish"), true) || finished.isEmpty())
        return;
    // Permission is asked for when the first session finishes, not at start-up, and once per
    // store.
    if (!m_notificationsAuthorized) {
        m_notificationsAuthorized = true;
        m_notifier.requestAuthorization();
    }
    const QDateTime at = now();
    for (const AgentSession& session : finished) {
        const auto it = m_firstSeenAt.constFind(session.id);
        if (it == m_firstSeenAt.cend())
            continue;
        const QDateTime seen = *it;
        // Erased before the checks below can skip the session, so that one returning under the
        // same id is timed afresh. The iterator is invalid from here on, hence the copy in `seen`.
        m_firstSeenAt.erase(it);
        if (m_waitsForUser && m_waitsForUser(session))
            continue;
        if (seen.msecsTo(at) >= minRunDurationForNotifySecs * 1000LL)
            m_notifier.post(QStringLiteral("Agent finished"),
                AgentPlatforms::displayName(session.platform) + QStringLiteral(" \u00B7 ") + session.name, session.id);
    }
}

// ---- usage day and trends

void AppStore::refreshUsage()
{
    if (m_shutDown || m_usageInFlight || !m_sources.collectUsage)
        return;
    m_usageInFlight = true;
    auto job = std::make_shared<UsageJob>();
    job->day = m_selectedUsageDay;
    job->context = m_cachedCursorContext;
    const auto step = [this, job] {
        if (--job->remaining == 0)
            finishUsage(*job);
    };
    await<QList<UsageSlice>>(m_sources.collectUsage(job->day, job->context), [job, step](auto slices) {
        job->slices = std::move(slices);
        step();
    });
    if (m_sources.fetchCursorDay) {
        await<std::optional<CursorAccountUsage::DayUsage>>(m_sources.fetchCursorDay(job->day), [job, step](auto day) {
            // Either level of the optional may be empty, the outer when the future gave no result,
            // the inner when the source returned none; dayUsage then stays unset.
            if (day)
                job->dayUsage = std::move(*day);
            step();
        });
    } else {
        // A missing source counts as done; otherwise `remaining` would not reach 0 and
        // m_usageInFlight would block every later refresh.
        step();
    }
    if (m_sources.fetchCursorMeters) {
        await<std::optional<CursorAccountUsage::PeriodMeters>>(m_sources.fetchCursorMeters(), [job, step](auto meters) {
            if (meters)
                job->meters = std::move(*meters);
            step();
        });
    } else {
        step();
    }
}

// Merges the account's figures into the slices, shows them if their day is still selected and puts
// today's point into both trends. Without slices nothing is shown, since the account figures cover
// Cursor alone.
void AppStore::finishUsage(const UsageJob& job)
{
    QList<UsageSlice> merged = job.slices.value_or(QList<UsageSlice>());
    if (job.dayUsage)
        merged = CursorUsageMerge::merged(merged, *job.dayUsage, job.context);
    // Not tied to a day, so they are kept even when the selection has moved on.
    if (job.meters)
        m_cursorPlanMeters = job.meters;

    const bool sameDay = DateHelpers::startOfDay(job.day) == DateHelpers::startOfDay(m_selectedUsageDay);
    if (job.slices && sameDay) {
        AgentSnapshot next = m_snapshot;
        next.usage = merged;
        next.planMeters = m_planMeters ? m_planMeters : m_snapshot.planMeters;
        next.cursorPlanMeters = m_cursorPlanMeters ? m_cursorPlanMeters : m_snapshot.cursorPlanMeters;
        next.refreshedAt = now();
        const bool wasLoading = isLoadingUsage();
        m_shownUsageDay = job.day;
        publishSnapshot(next);
        // Signalled after the snapshot, so that a view that stops showing progress already finds
        // the new figures.
        if (wasLoading != isLoadingUsage())
            Q_EMIT isLoadingUsageChanged();

        if (isToday(job.day)) {
            const DailyUsagePoint point = dayPoint(now(), merged);
            // Kept for withTodaysUsage(), which puts it into histories that finish loading later.
            m_todaysUsage = point;
            updateTrendPoint(m_usageTrend, point, &AppStore::usageTrendChanged);
            updateTrendPoint(m_profileUsageTrend, point, &AppStore::profileUsageTrendChanged);
        }
    }
    // Cleared before the call below, which would otherwise return at its in-flight check.
    m_usageInFlight = false;
    // A day picked while this refresh ran gets its own figures now.
    if (!sameDay)
        refreshUsage();
}

// Reads an ended day once more for the trends. It leaves the snapshot, the selection and the
// in-flight flag of refreshUsage() alone, so several ended days can be read side by side. If the
// slices fail, the day keeps its last figures.
void AppStore::recomputeEndedDay(const QDateTime& day)
{
    if (m_shutDown || !m_sources.collectUsage)
        return;
    struct Job {
        std::optional<QList<UsageSlice>> slices;
        std::optional<CursorAccountUsage::DayUsage> dayUsage;
        int remaining = 2;
    };
    auto job = std::make_shared<Job>();
    const auto step = [this, job, day] {
        if (--job->remaining > 0 || !job->slices)
            return;
        QList<UsageSlice> merged = *job->slices;
        if (job->dayUsage)
            merged = CursorUsageMerge::merged(merged, *job->dayUsage, {});
        const DailyUsagePoint point = dayPoint(day, merged);
        updateTrendPoint(m_usageTrend, point, &AppStore::usageTrendChanged);
        updateTrendPoint(m_profileUsageTrend, point, &AppStore::profileUsageTrendChanged);
    };
    await<QList<UsageSlice>>(m_sources.collectUsage(day, {}), [job, step](auto slices) {
        job->slices = std::move(slices);
        step();
    });
    if (m_sources.fetchCursorDay) {
        await<std::optional<CursorAccountUsage::DayUsage>>(m_sources.fetchCursorDay(day), [job, step](auto dayUsage) {
            if (dayUsage)
                job->dayUsage = std::move(*dayUsage);
            step();
        });
    } else {
        step();
    }
}

namespace {

// Puts `point` in place of the trend's point of the same day; true when that changed the trend.
bool replaceDayPoint(QList<DailyUsagePoint>& trend, const DailyUsagePoint& point)
{
    // `point.day` is compared as it stands, so it must already be the start of a day, as
    // dayPoint() makes it. A day the trend lacks is ignored, not appended.
    for (DailyUsagePoint& existing : trend) {
        if (DateHelpers::startOfDay(existing.day) == point.day) {
            if (existing == point)
                return false;
            existing = point;
            return true;
        }
    }
    return false;
}

} // namespace

void AppStore::updateTrendPoint(
    QList<DailyUsagePoint>& trend, const DailyUsagePoint& point, void (AppStore::*changed)())
{
    if (replaceDayPoint(trend, point))
        Q_EMIT(this->*changed)();
}

QList<DailyUsagePoint> AppStore::withTodaysUsage(QList<DailyUsagePoint> points) const
{
    // The scan counts today's tokens its own way; the figure every other view shows is the refresh's.
    if (m_todaysUsage && m_todaysUsage->day == DateHelpers::startOfDay(now()))
        replaceDayPoint(points, *m_todaysUsage);
    return points;
}

// A future day becomes today, and choosing today makes the selection follow the calendar again.
// With today the 12th, the 15th selects the 12th; the 10th stays selected past midnight.
void AppStore::selectUsageDay(const QDateTime& day)
{
    const QDateTime start = DateHelpers::startOfDay(day);
    if (!start.isValid() || start == DateHelpers::startOfDay(m_selectedUsageDay))
        return;
    const QDateTime today = DateHelpers::startOfDay(now());
    const QDateTime chosen = std::min(start, today);
    m_followsToday = chosen == today;
    setSelectedUsageDay(chosen);
    QMetaObject::invokeMethod(
        this, [this] { refreshUsage(); }, Qt::QueuedConnection);
}

// Calendar days rather than spans of 24 hours, so a daylight-saving change does not land on the
// wrong day.
void AppStore::shiftUsageDay(int days)
{
    const QDateTime shifted = m_selectedUsageDay.addDays(days);
    if (shifted.isValid())
        selectUsageDay(shifted);
}

void AppStore::loadTrendIfNeeded()
{
    if (m_shutDown || m_trendLoaded || m_isLoadingHistory || !m_sources.collectProfileTrend)
        return;
    setFlag(m_isLoadingHistory, true, &AppStore::isLoadingHistoryChanged);
    // Zero points give the trend its days at once. If the load fails they stay and m_trendLoaded
    // remains false, so a later call can try again.
    QList<DailyUsagePoint> placeholders;
    const QList<QDateTime> starts = DateHelpers::recentDayStarts(trendDays, now());
    for (const QDateTime& start : starts)
        placeholders.append(DailyUsagePoint { start, 0, 0, 0 });
    m_usageTrend = placeholders;
    Q_EMIT usageTrendChanged();
    await<ProfileUsageHistory>(m_sources.collectProfileTrend(trendDays), [this](std::optional<ProfileUsageHistory> h) {
        if (h) {
            m_usageTrend = withTodaysUsage(h->points);
            m_trendLoaded = true;
            Q_EMIT usageTrendChanged();
        }
        setFlag(m_isLoadingHistory, false, &AppStore::isLoadingHistoryChanged);
    });
}

void AppStore::loadProfileUsage(bool force)
{
    if (m_shutDown || !m_sources.collectProfileTrend)
        return;
    // `force` reloads a history already held, but does not start a second load beside a running
    // one. The old points stay in place until the new ones arrive.
    if ((!force && m_profileHistoryLoaded) || m_isLoadingProfileHistory)
        return;
    setFlag(m_isLoadingProfileHistory, true, &AppStore::isLoadingProfileHistoryChanged);
    await<ProfileUsageHistory>(
        m_sources.collectProfileTrend(profileDays), [this](std::optional<ProfileUsageHistory> h) {
            if (h) {
                const QList<DailyUsagePoint> points = withTodaysUsage(h->points);
                if (points != m_profileUsageTrend) {
                    m_profileUsageTrend = points;
                    Q_EMIT profileUsageTrendChanged();
                }
                setFlag(m_profileIncludesCursor, h->includesCursor, &AppStore::profileIncludesCursorChanged);
                m_profileHistoryLoaded = true;
            }
            setFlag(m_isLoadingProfileHistory, false, &AppStore::isLoadingProfileHistoryChanged);
        });
}

// ---- ports

void AppStore::refreshPorts(bool showProgress)
{
    if (m_shutDown || m_portsInFlight || !m_sources.scanPorts)
        return;
    m_portsInFlight = true;
    if (showProgress)
        setFlag(m_isRefreshingPorts, true, &AppStore::isRefreshingPortsChanged);
    await<LocalPortScan>(m_sources.scanPorts(), [this, showProgress](std::optional<LocalPortScan> scan) {
        if (scan) {
            const QDateTime at = now();
            // Both comparisons are kept from before the members are overwritten, as the scan time
            // below depends on them.
            const bool portsDiffer = scan->ports != m_localPorts;
            const bool errorDiffers = scan->error != m_portScanError;
            if (portsDiffer) {
                m_localPorts = scan->ports;
                Q_EMIT localPortsChanged();
            }
            if (errorDiffers) {
                m_portScanError = scan->error;
                Q_EMIT portScanErrorChanged();
            }
            if (scan->occupiedPorts != m_occupiedPorts) {
                m_occupiedPorts = scan->occupiedPorts;
                Q_EMIT occupiedPortsChanged();
            }
            // The signalled time moves on a difference or after the heartbeat interval, so a quiet
            // poll emits nothing for it; m_lastPortScanCompletedAt notes every scan that gave a
            // result, without a signal.
            if (portsDiffer || errorDiffers || !m_lastPortScanAt
                || m_lastPortScanAt->msecsTo(at) >= portHeartbeatIntervalSecs * 1000LL) {
                m_lastPortScanAt = at;
                Q_EMIT lastPortScanAtChanged();
            }
            m_lastPortScanCompletedAt = at;
        }
        m_portsInFlight = false;
        if (showProgress)
            setFlag(m_isRefreshingPorts, false, &AppStore::isRefreshingPortsChanged);
        if (scan) {
            // Runs first because it may set m_unstoppedPort from this very scan. The check after
            // it withdraws the message once a later scan no longer lists the port.
            checkStopped();
            if (m_unstoppedPort && !m_stopping && !m_localPorts.contains(*m_unstoppedPort)) {
                m_unstoppedPort.reset();
                clearPortActionError();
            }
            Q_EMIT portScanCompleted();
        }
    });
}

void AppStore::stopPort(const LocalPort& port) { stopPortWith(port, m_sources.stopListener); }

void AppStore::forceStopPort()
{
    if (m_unstoppedPort)
        stopPortWith(*m_unstoppedPort, m_sources.forceStopListener);
}

void AppStore::stopPortWith(const LocalPort& port, const Sources::StopListener& stop)
{
    if (m_shutDown || !stop)
        return;
    m_unstoppedPort.reset();
    if (m_portActionError) {
        m_portActionError.reset();
        Q_EMIT portActionErrorChanged();
    }
    await<std::optional<LocalPortError>>(
        stop(port), [this, port](std::optional<std::optional<LocalPortError>> outcome) {
            if (outcome && *outcome) {
                m_portActionError = (*outcome)->description();
                Q_EMIT portActionErrorChanged();
                refreshPorts(true);
                return;
            }
            // Asked is not stopped: the next scan tells.
            QTimer::singleShot(m_timing.stopSettleMs, this, [this, port] {
                // Marks the port for checkStopped(). If a scan is already under way,
                // refreshPorts() returns and that scan gives the answer.
                m_stopping = port;
                refreshPorts(true);
            });
        });
}

// Takes the request out of m_stopping, so one scan judges it and the error is not raised again on
// each poll. Both pid and port must match: the same port under a new process counts as stopped.
void AppStore::checkStopped()
{
    const std::optional<LocalPort> asked = std::exchange(m_stopping, std::nullopt);
    if (!asked)
        return;
    const bool still = std::any_of(m_localPorts.cbegin(), m_localPorts.cend(),
        [&](const LocalPort& listed) { return listed.pid == asked->pid && listed.port == asked->port; });
    if (!still)
        return;
    m_unstoppedPort = asked;
    // The two-string form of arg() fills both places in one go, so a command that itself contains
    // "%2" is left intact.
    m_portActionError
        = QStringLiteral("%1 (process %2) did not stop.").arg(asked->command, QString::number(asked->pid));
    Q_EMIT portActionErrorChanged();
}

void AppStore::clearPortActionError()
{
    m_unstoppedPort.reset();
    if (!m_portActionError)
        return;
    m_portActionError.reset();
    Q_EMIT portActionErrorChanged();
}

QList<LocalPort> AppStore::developmentPorts() const
{
    QList<LocalPort> ports;
    for (const LocalPort& port : m_localPorts) {
        if (port.isLikelyDevelopment())
            ports.append(port);
    }
    return ports;
}

// Answers from the last scan without trying the port, so it may be taken by the time it is used.
// Both ends are included: with 3000 and 3001 in use, 3000 to 3010 gives 3002. There is no answer
// before the first scan or after one with an error.
std::optional<int> AppStore::nextAvailablePort(int startingAt, int endingAt) const
{
    if (!m_lastPortScanAt || m_portScanError || startingAt <= 0 || endingAt < startingAt || endingAt > 65535)
        return std::nullopt;
    // A port another user's process (or a root-owned proxy) holds is as taken as one of ours.
    QSet<qint64> used(m_occupiedPorts.cbegin(), m_occupiedPorts.cend());
    for (const LocalPort& port : m_localPorts)
        used.insert(port.port);
    for (int candidate = startingAt; candidate <= endingAt; ++candidate) {
        if (!used.contains(candidate))
            return candidate;
    }
    return std::nullopt;
}

// ---- sync

void AppStore::maybeSyncToCloud(bool force)
{
    if (m_shutDown || !m_sources.upload)
        return;
    // Comes before the keyring check, so that nobody who has sync turned off is shown a keyring
    // failure.
    if (!m_account.syncEnabled() || m_syncInFlight)
        return;
    if (!m_account.isSignedIn()) {
        // A token the keyring holds but would not hand over is no reason to stop in silence.
        if (const std::optional<QString> problem = m_account.keyringProblem())
            m_account.markSyncFailure(*problem);
        return;
    }
    if (!force && m_account.lastSyncAt()) {
        const qint64 elapsedMs = m_account.lastSyncAt()->msecsTo(now());
        // A negative gap means the clock was set back; the upload then runs instead of waiting for
        // the old time to come round.
        if (elapsedMs >= 0 && elapsedMs < syncSpacingSecs * 1000LL)
            return;
    }
    upload({});
}

void AppStore::syncNow() { maybeSyncToCloud(true); }

// Skips the enabled, sign-in and spacing checks of maybeSyncToCloud(). False means that no upload
// began and `done` will not be called; after true, `done` is dropped if `context` is destroyed
// first.
bool AppStore::uploadNow(QObject* context, CloudSyncClient::Completion done)
{
    if (m_shutDown || !m_sources.upload || m_syncInFlight)
        return false;
    upload([context = QPointer<QObject>(context), done = std::move(done)](
               const Result<CloudSyncClient::SyncResult>& result) {
        if (context && done)
            done(result);
    });
    return true;
}

// Callers make sure that none is in flight, as m_syncAfter is overwritten. The generation ties the
// callback to its upload: if number 4 was ended and 5 has begun, a late answer to 4 no longer
// matches and is ignored.
void AppStore::upload(CloudSyncClient::Completion after)
{
    m_syncInFlight = true;
    m_syncAfter = std::move(after);
    m_account.setSyncing(true);
    const quint64 generation = ++m_syncGeneration;
    m_sources.upload(m_account, trendDays, this, [this, generation](const Result<CloudSyncClient::SyncResult>& result) {
        if (m_shutDown || generation != m_syncGeneration || !m_syncInFlight)
            return;
        // A result can be present and yet incomplete; that counts as a failure, told by its
        // summary.
        if (!result)
            m_account.markSyncFailure(result.error());
        else if (!result->isComplete())
            m_account.markSyncFailure(result->summary());
        else
            m_account.markSyncSuccess(now());
        m_syncInFlight = false;
        m_account.setSyncing(false);
        // Taken out of the member before the call, because `after` may begin another upload, which
        // sets m_syncAfter anew.
        if (const CloudSyncClient::Completion after = std::exchange(m_syncAfter, {}))
            after(result);
    });
}

void AppStore::restartUploadForNewToken()
{
    // Made with a token the user has replaced or signed out of: whatever the
    // service says of it (a late 401 above all) says nothing of the new one,
    // and the page must not read "Uploading" beside "Signed out".
    CloudSyncClient::Completion after = endUploadInFlight();
    // An upload that a caller waits for is repeated even with sync turned off; one without a
    // waiting caller needs it on.
    if (m_account.isSignedIn() && (after || m_account.syncEnabled()))
        return upload(std::move(after));
    if (after)
        after(Result<CloudSyncClient::SyncResult>::failure(CloudSyncClient::SyncError::notSignedIn()));
}

// The generation is raised first, so that an answer set off by cancelUpload() is already outdated.
// The waiting completion is returned uncalled: the caller must hand it to a new upload or answer
// it.
CloudSyncClient::Completion AppStore::endUploadInFlight()
{
    ++m_syncGeneration;
    m_syncInFlight = false;
    m_account.setSyncing(false);
    if (m_sources.cancelUpload)
        m_sources.cancelUpload();
    return std::exchange(m_syncAfter, {});
}

// The waiting caller gets a cancelled error, while the account is given no failure mark.
void AppStore::cancelSync()
{
    if (!m_syncInFlight)
        return;
    if (const CloudSyncClient::Completion after = endUploadInFlight())
        after(Result<CloudSyncClient::SyncResult>::failure(CloudSyncClient::SyncError::cancelled()));
}

// ---- quitting

void AppStore::shutdown()
{
    // Stops first, so that no new collection begins while the pending ones are waited for.
    stop();
    // Workers are not interrupted mid-file; they get a moment to end, and
    // whatever they return is dropped.
    QDeadlineTimer deadline(m_timing.quitWaitMs);
    // One deadline covers them all: of 500 ms, a first worker that takes 400 leaves 100 for the
    // rest. The event loop does not run here, so no finished signal removes an entry during the
    // loop.
    for (const auto& isFinished : std::as_const(m_pending)) {
        while (!isFinished() && !deadline.hasExpired())
            QThread::msleep(5);
    }
}

void AppStore::stop()
{
    if (m_shutDown)
        return;
    // Set before the rest, so that slots called from here cannot start new work.
    m_shutDown = true;
    m_agentTimer.stop();
    m_usageTimer.stop();
    m_syncTimer.stop();
    m_portTimer.stop();
    // The waiting completion is not called, and the upload's own callback returns on m_shutDown.
    if (m_syncInFlight) {
        m_syncInFlight = false;
        m_account.setSyncing(false);
    }
    m_settings.sync();
}
