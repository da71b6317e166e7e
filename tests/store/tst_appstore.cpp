/*
 * Drives an AppStore through its public calls and checks what it publishes, with its data sources,
 * clock and key store replaced by fakes. sources() gives the store lambdas that return futures
 * from a FakeCall, so a case decides whether an answer is ready at once or arrives when it calls
 * resolve(). The store reads its time from m_now, so moving that value tests spacing, heartbeats
 * and midnight without waiting for them. The lambdas write to the shared members, which init()
 * resets before each case. A case therefore sets its answers first, then builds a store, and lets
 * the event loop run through the QTRY checks before it looks at results.
 */
#include "chat/chatsession.h"
#include "chat/chatwaiting.h"
#include "platform/dbusnotifier.h"
#include "store/appstore.h"
#include "support/datehelpers.h"
#include "support/fakenotificationserver.h"
#include "support/fakenotifier.h"
#include "support/fakesecretstore.h"
#include "support/keyringwait.h"
#include "support/settings.h"
#include "support/waitingrequests.h"
#include "sync/cloudaccount.h"

#include <QPromise>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace {

// Calls of one source: answered at once from `value` when it is set,
// otherwise left pending until the test resolves them in order.
template <typename T> struct FakeCall {
    // Called anew for each request, so a lambda that reads a member sees the state at that moment.
    // An empty function selects the pending mode.
    std::function<T()> value;
    // Shared pointers, because QPromise can only be moved while QList copies its elements. The
    // list also keeps the promises alive: destroying an unfinished QPromise cancels its future.
    QList<std::shared_ptr<QPromise<T>>> pending;
    int calls = 0;

    // Setting or clearing `value` affects later calls only; a future already handed out stays
    // pending until resolve() reaches it. `calls` counts both kinds.
    QFuture<T> make()
    {
        ++calls;
        if (value)
            return QtFuture::makeReadyFuture(value());
        auto promise = std::make_shared<QPromise<T>>();
        // Once started, the future reads as running, as that of a real worker would.
        promise->start();
        pending.append(promise);
        return promise->future();
    }
    // Answers the oldest request first. The check leaves only this helper when nothing is pending,
    // so the calling case runs on with the failure recorded.
    void resolve(T result)
    {
        QVERIFY(!pending.isEmpty());
        auto promise = pending.takeFirst();
        promise->addResult(std::move(result));
        promise->finish();
    }
};

AgentSession session(
    const QString& id, AgentPlatform platform, const QString& name, AgentStatus status = AgentStatus::Working)
{
    AgentSession s;
    s.id = id;
    s.platform = platform;
    s.name = name;
    s.status = status;
    return s;
}

// An empty model name leaves byModel empty, which gives the slice of a platform without usage.
// Cursor starts as context only, so that a case can tell when the account's tokens have turned it
// billable.
UsageSlice slice(AgentPlatform platform, const QString& model, qint64 input)
{
    UsageSlice s;
    s.platform = platform;
    s.fidelity = platform == AgentPlatform::Cursor ? UsageFidelity::ContextOnly : UsageFidelity::Billable;
    if (!model.isEmpty())
        s.byModel.insert(model, TokenBucket { input, 0, 0, 0, 0 });
    return s;
}

// Everything but the number is fixed or derived from it: 3000 gets pid 4000 and 3002 gets pid
// 4002. Two calls with the same number therefore give equal ports, which the comparisons with
// unstoppedPort() and m_forced need.
LocalPort port(qint64 number)
{
    LocalPort p;
    p.port = number;
    p.pid = 4000 + static_cast<qint32>(number % 1000);
    p.command = QStringLiteral("node");
    p.address = QStringLiteral("127.0.0.1");
    return p;
}

// Each figure is 1, which tells a loaded history apart from the zeros of the placeholder days and
// from the larger figures of a usage refresh.
ProfileUsageHistory fourteenDaysEndingAt(const QDateTime& now)
{
    ProfileUsageHistory history;
    for (const QDateTime& day : DateHelpers::recentDayStarts(14, now))
        history.points.append(DailyUsagePoint { day, 1, 1, 1 });
    return history;
}

} // namespace

class TestAppStore final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before the account, which is built on it: members are destroyed in reverse order,
    // so the account goes first.
    std::unique_ptr<Settings> m_settings;
    FakeSecretStore m_keyring;
    std::unique_ptr<CloudAccount> m_account;
    FakeNotifier m_notifier;
    // The store asks for the time through a lambda that returns this member, so an assignment
    // counts from its next reading of the clock.
    QDateTime m_now;
    // The order of calls across different sources, which the separate counters cannot show. Not
    // every source writes to it.
    QStringList m_log;

    FakeCall<AppStore::AgentCollection> m_agents;
    FakeCall<QList<UsageSlice>> m_usage;
    // The day each usage collection was asked for, oldest first. Its length also tells how many
    // collections were started.
    QList<QDateTime> m_usageDays;
    FakeCall<std::optional<CursorAccountUsage::DayUsage>> m_cursorDay;
    FakeCall<std::optional<CursorAccountUsage::PeriodMeters>> m_cursorMeters;
    FakeCall<ProfileUsageHistory> m_trend;
    QList<int> m_trendDays;
    FakeCall<LocalPortScan> m_ports;
    FakeCall<std::optional<LocalPortError>> m_stop;
    QList<LocalPort> m_forced;
    // Completions the store is waiting for. An upload stays under way until a case takes its
    // completion out and calls it, in the part of the service.
    QList<CloudSyncClient::Completion> m_uploads;
    QStringList m_uploadTokens; // the token each upload went with
    // What the collector finds on its next run once answerEverything() is in use. Editing it
    // between two ticks makes sessions appear, change or go.
    AppStore::AgentCollection m_collection;

    // The lambdas capture the test object, so they always work on the current members, even when a
    // case changes an answer after the store was built.
    AppStore::Sources sources()
    {
        AppStore::Sources s;
        s.collectAgents = [this] {
            m_log << QStringLiteral("agents");
            return m_agents.make();
        };
        s.collectUsage = [this](const QDateTime& day, const QList<AgentSession>&) {
            m_log << QStringLiteral("usage");
            // Recorded before make(), because an answer may look at the last entry to learn which
            // day it is being asked for.
            m_usageDays << day;
            return m_usage.make();
        };
        // Neither Cursor call is logged, so the expected orders in m_log do not mention them.
        s.fetchCursorDay = [this](const QDateTime&) { return m_cursorDay.make(); };
        s.fetchCursorMeters = [this] { return m_cursorMeters.make(); };
        s.collectProfileTrend = [this](int days) {
            m_log << QStringLiteral("trend%1").arg(days);
            m_trendDays << days;
            return m_trend.make();
        };
        s.scanPorts = [this] {
            m_log << QStringLiteral("ports");
            return m_ports.make();
        };
        s.stopListener = [this](const LocalPort&) { return m_stop.make(); };
        // Forcing always succeeds at once here; whether the port is really gone is left to what
        // the next scan reports.
        s.forceStopListener = [this](const LocalPort& p) {
            m_forced << p;
            return QtFuture::makeReadyFuture(std::optional<LocalPortError>());
        };
        s.upload = [this](const CloudAccount& account, int days, QObject*, CloudSyncClient::Completion done) {
            m_log << QStringLiteral("upload%1").arg(days);
            // The token is noted when the upload starts, so a later change of token does not alter
            // the entry.
            m_uploadTokens << account.accessToken();
            m_uploads << done;
        };
        // Only logged: the completion stays in m_uploads, which lets a case send the late answer
        // of a cancelled upload.
        s.cancelUpload = [this] { m_log << QStringLiteral("cancelUpload"); };
        return s;
    }

    std::unique_ptr<AppStore> makeStore(Notifier* notifier = nullptr)
    {
        AppStore::Timing timing;
        timing.now = [this] { return m_now; };
        timing.stopSettleMs = 10;
        timing.quitWaitMs = 50; // fakes left pending never finish
        // Without an argument the store gets the recording fake; only the D-Bus case passes a
        // notifier of its own.
        return std::make_unique<AppStore>(
            *m_settings, *m_account, notifier ? *notifier : m_notifier, sources(), timing);
    }

    // Answers every source at once (agents from m_collection).
    void answerEverything()
    {
        // Reads m_collection when called, not now, so a case may fill it before or after this
        // line. A case that wants one source pending clears that source's `value` again
        // afterwards.
        m_agents.value = [this] { return m_collection; };
        // As the aggregator: always the three slices.
        m_usage.value = [] {
            return QList<UsageSlice> { slice(AgentPlatform::Claude, QString(), 0),
                slice(AgentPlatform::Zevev, QString(), 0), slice(AgentPlatform::Cursor, QString(), 0) };
        };
        m_cursorDay.value = [] { return std::optional<CursorAccountUsage::DayUsage>(); };
        m_cursorMeters.value = [] { return std::optional<CursorAccountUsage::PeriodMeters>(); };
        m_trend.value = [] { return ProfileUsageHistory {}; };
        m_ports.value = [] { return LocalPortScan {}; };
    }

    // One agents refresh taken to its end.
    static void tick(AppStore& store)
    {
        // Asking for visible progress is what makes the wait below work: a refresh started with
        // false leaves isRefreshing() false while it runs, and the wait would end too early.
        store.refreshAgents(true);
        QTRY_VERIFY(!store.isRefreshing());
    }

private Q_SLOTS:
    void init()
    {
        // Named after the test function, so different cases use different files. The rows of a
        // data-driven case share one name, which is why the contents are cleared as well.
        m_settings = std::make_unique<Settings>(
            m_dir.filePath(QStringLiteral("s%1.conf").arg(QLatin1String(QTest::currentTestFunction()))), nullptr);
        m_settings->raw().clear();
        m_keyring.items.clear();
        m_account = std::make_unique<CloudAccount>(*m_settings, m_keyring);
        m_notifier = FakeNotifier();
        // Noon leaves room to move the clock by minutes without changing the day. The midnight
        // cases set their own time.
        m_now = QDateTime(QDate(2024, 5, 10), QTime(12, 0));
        m_log.clear();
        // Replacing the whole struct clears the answer and the counter and drops promises that an
        // earlier case left pending.
        m_agents = {};
        m_usage = {};
        m_usageDays.clear();
        m_cursorDay = {};
        m_cursorMeters = {};
        m_trend = {};
        m_trendDays.clear();
        m_ports = {};
        m_stop = {};
        m_forced.clear();
        m_uploads.clear();
        m_uploadTokens.clear();
        m_collection = {};
    }

    void startUpOrderAndLaterStarts()
    {
        // Both sync and a token are needed, or the upload would be missing from the expected
        // order.
        m_account->setSyncEnabled(true);
        QVERIFY(KeyringWait::setAccessToken(*m_account, QStringLiteral("t")));
        auto store = makeStore();
        store->start();
        QVERIFY(m_log.isEmpty()); // the work starts after start() returns
        // No source has an answer yet, so five entries here also mean that none of the steps waits
        // for an earlier one to finish.
        QTRY_COMPARE(m_log,
            (QStringList { QStringLiteral("agents"), QStringLiteral("ports"), QStringLiteral("usage"),
                QStringLiteral("trend14"), QStringLiteral("upload14") }));
        QVERIFY(store->isRefreshing());
        QVERIFY(store->isRefreshingPorts());
        QVERIFY(store->isLoadingHistory());
        QVERIFY(m_account->isSyncing());
        // Fourteen empty days, ending today, while the trend loads.
        QCOMPARE(store->usageTrend().size(), 14);
        QCOMPARE(store->usageTrend().constLast().day, DateHelpers::startOfDay(m_now));
        QCOMPARE(store->usageTrend().constFirst().claude, 0);

        // A later start while the first refreshes still run drops both.
        m_log.clear();
        store->start();
        // Letting the event loop turn gives queued work its chance, so the empty log means the
        // start was dropped and not merely late.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(m_log, QStringList());

        // Only agents and ports are answered. Usage, trend and upload stay under way, and the next
        // start is expected to ask for none of them.
        m_agents.resolve({});
        m_ports.resolve({});
        QTRY_VERIFY(!store->isRefreshing());
        QTRY_VERIFY(!store->isRefreshingPorts());
        m_log.clear();
        store->start();
        // The two refreshes of a repeated start differ: agents run without showing progress, ports
        // show it.
        QTRY_COMPARE(m_log, (QStringList { QStringLiteral("agents"), QStringLiteral("ports") }));
        QVERIFY(!store->isRefreshing()); // agents without progress
        QVERIFY(store->isRefreshingPorts());
    }

    void overlappingRefreshIsDropped()
    {
        auto store = makeStore();
        store->refreshAgents(false);
        QCOMPARE(m_agents.calls, 1);
        // Refresh while a timer's agents refresh runs: no second run, no progress.
        store->refreshAll();
        // Only the agents part of the full refresh is dropped. Usage and ports were idle, so they
        // start as usual.
        QTRY_COMPARE(m_usage.calls, 1);
        QCOMPARE(m_ports.calls, 1);
        QCOMPARE(m_agents.calls, 1);
        QVERIFY(!store->isRefreshing());
        // Now all three are under way, and this request must add no call to any of them.
        store->refreshAll();
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(m_usage.calls, 1);
        QCOMPARE(m_ports.calls, 1);
        m_agents.resolve({});
        // The first snapshot carries the time of its refresh, so this waits until the result has
        // been taken in. Only then is the way free for the second agents run.
        QTRY_COMPARE(store->snapshot().refreshedAt, m_now);
        store->refreshAgents(false);
        QCOMPARE(m_agents.calls, 2);
    }

    void timersDriveThePolling()
    {
        answerEverything();
        // Tiny intervals let the polling repeat many times within one case.
        m_settings->setValue(QStringLiteral("agentPollInterval"), 0.01);
        m_settings->setValue(QStringLiteral("usagePollInterval"), 0.01);
        auto store = makeStore();
        store->start();
        // start() by itself asks for the agents once, so a third call can only come from the
        // timer.
        QTRY_VERIFY(m_agents.calls >= 3);
        QTRY_VERIFY(m_usage.calls >= 3);

        // With a past day selected the usage timer leaves usage alone.
        store->shiftUsageDay(-1);
        const int agentsBefore = m_agents.calls;
        // Waits until the past day has actually been asked for. Before that, a refresh of today
        // may still be ending.
        QTRY_VERIFY(m_usageDays.constLast() == DateHelpers::startOfDay(m_now.addDays(-1)));
        const int usageAfterSelection = m_usage.calls;
        // Ten more agents refreshes serve as the measure of time. Usage polls at the same
        // interval, so a timer that still refreshed it would push the count well past the one
        // extra call allowed below.
        QTRY_VERIFY(m_agents.calls >= agentsBefore + 10);
        // At most the selection's own refresh, if it came after a running one.
        QVERIFY(m_usage.calls <= usageAfterSelection + 1);

        // New intervals apply after a restart.
        m_settings->setValue(QStringLiteral("agentPollInterval"), 3600);
        store->restartTimers();
        QTest::qWait(0);
        QCoreApplication::processEvents();
        // Taken after the event loop has turned, so calls already queued are not held against the
        // new interval. The wait that follows must then add none.
        const int agentsAfterRestart = m_agents.calls;
        QTest::qWait(100);
        QCOMPARE(m_agents.calls, agentsAfterRestart);
    }

    void snapshotPublishing()
    {
        answerEverything();
        m_collection.claude.agents
            = { session(QStringLiteral("claude:1"), AgentPlatform::Claude, QStringLiteral("a")) };
        // The repeated id comes from another platform. Claude's entry is expected to stay, so
        // three collected sessions become two.
        m_collection.cursor.agents
            = { session(QStringLiteral("claude:1"), AgentPlatform::Cursor, QStringLiteral("dup")),
                  session(QStringLiteral("cursor:2"), AgentPlatform::Cursor, QStringLiteral("b")) };
        // Differs from the number of Cursor sessions listed, which shows that the open count is
        // taken from the collector and not counted from the list.
        m_collection.cursor.openCount = 3;
        m_usage.value = [] {
            return QList<UsageSlice> { slice(AgentPlatform::Claude, QStringLiteral("opus"), 5),
                slice(AgentPlatform::Zevev, QString(), 0), slice(AgentPlatform::Cursor, QString(), 0) };
        };
        auto store = makeStore();
        QSignalSpy published(store.get(), &AppStore::snapshotChanged);

        tick(*store);
        QCOMPARE(published.count(), 1);
        const AgentSnapshot& first = store->snapshot();
        QCOMPARE(first.agents.size(), 2);
        QCOMPARE(first.agents[0].name, QStringLiteral("a")); // the first of a repeated id wins
        QCOMPARE(first.agents[1].id, QStringLiteral("cursor:2"));
        QCOMPARE(first.openCounts.value(AgentPlatform::Cursor), 3);
        // There is an entry for each of the three platforms, including those whose count was left
        // alone.
        QCOMPARE(first.openCounts.size(), 3);
        // No usage yet: three placeholder slices, and a usage refresh starts.
        QCOMPARE(first.usage.size(), 3);
        QCOMPARE(first.usage[2].platform, AgentPlatform::Cursor);
        // The placeholder already has the fidelity Cursor has without account data, not the
        // billable one of the other platforms.
        QCOMPARE(first.usage[2].fidelity, UsageFidelity::ContextOnly);
        QTRY_COMPARE(m_usage.calls, 1);
        QTRY_COMPARE(published.count(), 2); // the usage arrives

        // Nothing but the clock changes. Both snapshots so far were published at the same time, so
        // at 29 s the store stays silent and at 30 s it publishes again to renew refreshedAt.
        m_now = m_now.addSecs(29);
        tick(*store);
        QCOMPARE(published.count(), 2);
        m_now = m_now.addSecs(1);
        tick(*store);
        QCOMPARE(published.count(), 3); // heartbeat
        QCOMPARE(store->snapshot().refreshedAt, m_now);
        m_now = m_now.addSecs(1);
        // Only one second after the heartbeat, so the publication can only come from the changed
        // plan meters.
        m_collection.claude.planMeters = PlanMeters { 42.0, std::nullopt, std::nullopt };
        tick(*store);
        QCOMPARE(published.count(), 4); // a change is published at once
    }

    void workingHistory()
    {
        answerEverything();
        auto store = makeStore();
        tick(*store);
        QCOMPARE(store->workingHistory().size(), 1);
        // With unchanged counts a new sample is due 8 s after the last one: 7 s adds none, one
        // second more does.
        m_now = m_now.addSecs(7);
        tick(*store);
        QCOMPARE(store->workingHistory().size(), 1);
        m_now = m_now.addSecs(1);
        tick(*store);
        QCOMPARE(store->workingHistory().size(), 2);
        m_now = m_now.addSecs(1);
        // A changed count does not wait for the 8 s: one second after the last sample, the new
        // Zevev session adds another.
        m_collection.zevev.agents = { session(QStringLiteral("zevev:1"), AgentPlatform::Zevev, QStringLiteral("z")) };
        tick(*store);
        QCOMPARE(store->workingHistory().size(), 3);
        const WorkingSample last = store->workingHistory().constLast();
        QCOMPARE(last.working, 1);
        QCOMPARE(last.zevev, 1);
        QCOMPARE(last.claude, 0);

        // Each round adds one working session, so each tick changes the count and leaves a sample.
        // With the three from above, 133 are taken.
        for (int i = 0; i < 130; ++i) {
            m_now = m_now.addSecs(1);
            m_collection.zevev.agents.append(
                session(QStringLiteral("zevev:x%1").arg(i), AgentPlatform::Zevev, QStringLiteral("x")));
            tick(*store);
        }
        QCOMPARE(store->workingHistory().size(), AppStore::maxHistory);
        QCOMPARE(store->workingHistory().constLast().at, m_now);
        // The samples are one second apart, so a first one 119 s before the last means that 120
        // are kept. The oldest are the ones dropped.
        QCOMPARE(store->workingHistory().constFirst().at, m_now.addSecs(-119));
    }

    void finishNotifications()
    {
        answerEverything();
        const QDateTime start = m_now;
        // The order matters, since the sessions are removed by position below: short first, then
        // long. The idle one stays listed to the end.
        m_collection.claude.agents = {
            session(QStringLiteral("claude:short"), AgentPlatform::Claude, QStringLiteral("short")),
            session(QStringLiteral("claude:long"), AgentPlatform::Claude, QStringLiteral("long run")),
            session(QStringLiteral("claude:idle"), AgentPlatform::Claude, QStringLiteral("idle")),
        };
        auto store = makeStore();
        tick(*store);

        // Seen for 29 s: no notification; working → idle but listed: none.
        m_now = start.addSecs(29);
        // After this removal the long run is at index 0 and the idle one at index 1.
        m_collection.claude.agents.removeFirst();
        m_collection.claude.agents[1].status = AgentStatus::Idle;
        tick(*store);
        QCOMPARE(m_notifier.posted.size(), 0);
        // Permission has been asked for although nothing was posted yet, and the count stays at
        // one for the rest of the case.
        QCOMPARE(m_notifier.authorizationRequests, 1);

        // Exactly 30 s after the session was first seen, so the limit itself already counts as
        // long enough.
        m_now = start.addSecs(30);
        m_collection.claude.agents.removeFirst();
        tick(*store);
        QCOMPARE(m_notifier.posted.size(), 1);
        QCOMPARE(m_notifier.posted[0].first, QStringLiteral("Agent finished"));
        QCOMPARE(m_notifier.posted[0].second, QStringLiteral("Claude \u00B7 long run"));
        m_now = start.addSecs(31);
        // The session is still absent on this tick, but its end has been told and must not be told
        // twice.
        tick(*store);
        QCOMPARE(m_notifier.posted.size(), 1);
        QCOMPARE(m_notifier.authorizationRequests, 1);
    }

    // The Claude session a chat of the app runs is not told as finished
    // while the chat waits for the user (its background sub-agent asks): the
    // chat says what waits.
    void aWaitingChatsSessionIsNotToldFinished_data()
    {
        QTest::addColumn<AgentPlatform>("platform"); // the chat's
        QTest::addColumn<QString>("resumes"); // the session id the chat resumes
        QTest::addColumn<ChatSessionStatus>("status");
        QTest::addColumn<QString>("request"); // of an answer: "open", "answered" or none
        QTest::addColumn<bool>("told");
        // The message is held back when three things meet: the chat is on Claude, it resumes s-1,
        // and it holds a request without an answer. The first two rows show that the chat's status
        // makes no difference; each of the last four breaks one of the three.
        QTest::newRow("its background agent asks")
            << AgentPlatform::Claude << u"s-1"_s << ChatSessionStatus::Idle << u"open"_s << false;
        QTest::newRow("its turn asks") << AgentPlatform::Claude << u"s-1"_s << ChatSessionStatus::AwaitingApproval
                                       << u"open"_s << false;
        QTest::newRow("the chat waits on nothing")
            << AgentPlatform::Claude << u"s-1"_s << ChatSessionStatus::Idle << QString() << true;
        QTest::newRow("the request was answered")
            << AgentPlatform::Claude << u"s-1"_s << ChatSessionStatus::Idle << u"answered"_s << true;
        QTest::newRow("another session's chat waits")
            << AgentPlatform::Claude << u"s-2"_s << ChatSessionStatus::Idle << u"open"_s << true;
        QTest::newRow("a Zevev chat of the same id waits")
            << AgentPlatform::Zevev << u"s-1"_s << ChatSessionStatus::Idle << u"open"_s << true;
    }
    void aWaitingChatsSessionIsNotToldFinished()
    {
        QFETCH(AgentPlatform, platform);
        QFETCH(QString, resumes);
        QFETCH(ChatSessionStatus, status);
        QFETCH(QString, request);
        QFETCH(bool, told);
        ChatSession chat;
        chat.id = u"chat"_s;
        chat.platform = platform;
        // The bare session id. The agent below is listed as claude:s-1, so matching the two has to
        // allow for the platform prefix.
        chat.providerSessionId = resumes;
        chat.status = status;
        chat.messages = { { u"m1"_s, ChatRole::User, { ChatBlock::makeText(u"survey"_s) }, {}, platform } };
        if (!request.isEmpty()) {
            // The request starts without a response, which makes it open. Setting one is all that
            // separates the answered row from the open one.
            PermissionRequest asked = WaitingRequests::of(u"approval"_s);
            if (request == u"answered"_s)
                asked.response = ApprovalResponse::Approved;
            chat.messages.append(
                { u"m2"_s, ChatRole::Assistant, { ChatBlock::makePermissionRequest(asked) }, {}, platform });
        }
        const QList<ChatSession> chats { chat };

        answerEverything();
        m_collection.claude.agents = { session(u"claude:s-1"_s, AgentPlatform::Claude, u"survey"_s) };
        auto store = makeStore();
        // Installed before the first tick. The lambda holds a reference to `chats`, which is
        // declared before the store and so outlives it.
        store->setWaitsForUser(
            [&chats](const AgentSession& agent) { return ChatWaiting::runsWaitingAgent(chats, agent); });
        tick(*store);
        // 60 s is well past the 30 s limit, so a missing notification can only be due to the
        // waiting chat.
        m_now = m_now.addSecs(60);
        m_collection.claude.agents.clear();
        tick(*store);
        QCOMPARE(m_notifier.posted.size(), told ? 1 : 0);
    }

    // A source that could not be read this tick ends none of its sessions.
    void unreadSourcesEndNothing_data()
    {
        QTest::addColumn<AgentPlatform>("platform");
        // Chooses between the two readable flags that Cursor and Zevev each have. Claude has a
        // single one and ignores the number.
        QTest::addColumn<int>("flag");
        QTest::newRow("claude sessions") << AgentPlatform::Claude << 0;
        QTest::newRow("cursor composers") << AgentPlatform::Cursor << 0;
        QTest::newRow("cursor workers") << AgentPlatform::Cursor << 1;
        QTest::newRow("zevev threads") << AgentPlatform::Zevev << 0;
        QTest::newRow("zevev rollouts") << AgentPlatform::Zevev << 1;
    }
    void unreadSourcesEndNothing()
    {
        QFETCH(AgentPlatform, platform);
        QFETCH(int, flag);
        answerEverything();
        const AgentSession running = session(QStringLiteral("s:1"), platform, QStringLiteral("job"));
        // The reference in the return type is needed: without it the lambda would return a copy,
        // and the assignment and clear() below would not reach m_collection.
        const auto agentsOf = [this](AgentPlatform p) -> QList<AgentSession>& {
            return p == AgentPlatform::Claude ? m_collection.claude.agents
                : p == AgentPlatform::Cursor  ? m_collection.cursor.agents
                                              : m_collection.zevev.agents;
        };
        // Changes one flag and leaves its sibling alone, so each row shows that a single unread
        // part is enough to keep the session.
        const auto setRead = [this, platform, flag](bool read) {
            if (platform == AgentPlatform::Claude)
                m_collection.claude.sessionsReadable = read;
            else if (platform == AgentPlatform::Cursor)
                (flag == 0 ? m_collection.cursor.composersReadable : m_collection.cursor.workersReadable) = read;
            else
                (flag == 0 ? m_collection.zevev.threadsReadable : m_collection.zevev.rolloutsReadable) = read;
        };
        agentsOf(platform) = { running };
        auto store = makeStore();
        tick(*store);

        m_now = m_now.addSecs(60);
        agentsOf(platform).clear();
        // The list is empty and the source unread, so the absence proves nothing: the session is
        // carried over as still working and no end is told.
        setRead(false);
        tick(*store);
        QCOMPARE(m_notifier.posted.size(), 0);
        QCOMPARE(store->snapshot().workingAgents().size(), 1);

        m_now = m_now.addSecs(60);
        // The source can be read again and the session is still missing. Now it counts as
        // finished, is told once and leaves the snapshot.
        setRead(true);
        tick(*store);
        QCOMPARE(m_notifier.posted.size(), 1);
        QVERIFY(store->snapshot().agents.isEmpty());
    }

    // One Claude transcript that cannot be read keeps only its own session
    // as it was; the others still finish.
    void unreadTranscriptKeepsOnlyItsSession()
    {
        answerEverything();
        m_collection.claude.agents = { session(QStringLiteral("claude:a"), AgentPlatform::Claude, QStringLiteral("a")),
            session(QStringLiteral("claude:b"), AgentPlatform::Claude, QStringLiteral("b")) };
        auto store = makeStore();
        tick(*store);

        m_now = m_now.addSecs(60);
        m_collection.claude.agents.clear();
        // Names the session whose transcript failed while the source as a whole stays readable.
        // Session b is absent and not named here, so it ends on this tick; a is carried over.
        m_collection.claude.unreadSessionIds = { QStringLiteral("claude:a") };
        tick(*store);
        QCOMPARE(m_notifier.posted.size(), 1);
        QCOMPARE(m_notifier.posted[0].second, QStringLiteral("Claude \u00B7 b"));
        QCOMPARE(store->snapshot().workingAgents().size(), 1);
        QCOMPARE(store->snapshot().workingAgents().first().id, QStringLiteral("claude:a"));

        m_now = m_now.addSecs(60);
        // With no id held back any more, the continued absence of a ends it as well, which makes
        // the second notification.
        m_collection.claude.unreadSessionIds.clear();
        tick(*store);
        QCOMPARE(m_notifier.posted.size(), 2);
        QVERIFY(store->snapshot().agents.isEmpty());
    }

    void notificationsCanBeSwitchedOff()
    {
        answerEverything();
        // Set before the store exists. The session then runs for 120 s and would otherwise be
        // reported.
        m_settings->setValue(QStringLiteral("notifyOnAgentFinish"), false);
        m_collection.claude.agents
            = { session(QStringLiteral("claude:1"), AgentPlatform::Claude, QStringLiteral("a")) };
        auto store = makeStore();
        tick(*store);
        m_now = m_now.addSecs(120);
        m_collection.claude.agents.clear();
        tick(*store);
        QCOMPARE(m_notifier.posted.size(), 0);
        // With the setting off, the user is not asked for permission either.
        QCOMPARE(m_notifier.authorizationRequests, 0);
    }

    // Through the session bus to a notification server, as on a desktop.
    void finishNotificationReachesTheDesktop()
    {
        FakeNotificationServer server;
        // Needs a session bus. Without this check, a missing bus would show up only later as a
        // notification that never arrives.
        QVERIFY(server.isRegistered());
        DBusNotifier notifier;
        answerEverything();
        m_collection.claude.agents
            = { session(QStringLiteral("claude:1"), AgentPlatform::Claude, QStringLiteral("keep")) };
        m_collection.cursor.agents
            = { session(QStringLiteral("cursor:7"), AgentPlatform::Cursor, QStringLiteral("fix <b>login</b> & ship")) };
        // The store uses this notifier, so m_notifier sees nothing in this case and the fake
        // server is the place to look.
        auto store = makeStore(&notifier);
        tick(*store);
        m_now = m_now.addSecs(45);
        m_collection.cursor.agents.clear();
        tick(*store);
        // One more tick after the end was told, to give a repeated message the chance to appear.
        m_now = m_now.addSecs(2);
        tick(*store);
        QTRY_COMPARE(server.notifications.size(), 1);
        // The wait above passes as soon as the first message is there, so this pause leaves time
        // for a second one to arrive before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(server.notifications.size(), 1);
        QCOMPARE(server.notifications[0].summary, QStringLiteral("Agent finished"));
        // Notification bodies may hold markup, so the session name has to arrive escaped, or the
        // server would treat its <b> as formatting.
        QCOMPARE(server.notifications[0].body, QStringLiteral("Cursor \u00B7 fix &lt;b&gt;login&lt;/b&gt; &amp; ship"));
    }

    void usageMergesCursorsAccount_data()
    {
        QTest::addColumn<QList<UsageSlice>>("slices");
        QTest::addColumn<qint64>("cursorTokens");
        QTest::addColumn<int>("cursorIndex");
        QTest::addColumn<UsageFidelity>("fidelity");
        const QList<UsageSlice> three { slice(AgentPlatform::Claude, QStringLiteral("opus"), 5),
            slice(AgentPlatform::Zevev, QString(), 0), slice(AgentPlatform::Cursor, QString(), 0) };
        // No slice for Cursor at all. Its expected index is 1, directly after the only local
        // slice, so the merge has to append one.
        const QList<UsageSlice> noCursor { slice(AgentPlatform::Claude, QStringLiteral("opus"), 5) };
        QTest::newRow("tokens replace the slice") << three << qint64(70) << 2 << UsageFidelity::Billable;
        // An account that answers with zero tokens does not make the slice billable, but its
        // reported cost and its context rows are still expected.
        QTest::newRow("zero tokens stay context only") << three << qint64(0) << 2 << UsageFidelity::ContextOnly;
        QTest::newRow("slice appended when missing") << noCursor << qint64(70) << 1 << UsageFidelity::Billable;
    }
    void usageMergesCursorsAccount()
    {
        QFETCH(QList<UsageSlice>, slices);
        QFETCH(qint64, cursorTokens);
        QFETCH(int, cursorIndex);
        QFETCH(UsageFidelity, fidelity);
        answerEverything();
        // These sessions are the source of the context rows. They come with the agents, not with
        // the usage, so the merged slice depends on both refreshes.
        m_collection.cursor.contextSessions
            = { session(QStringLiteral("cursor:c"), AgentPlatform::Cursor, QStringLiteral("ctx")) };
        m_usage.value = [slices] { return slices; };
        CursorAccountUsage::DayUsage day;
        day.byModel.insert(QStringLiteral("auto"), TokenBucket { cursorTokens, 0, 0, 0, 0 });
        day.rawCostUSDByModel.insert(QStringLiteral("auto"), 0.25);
        day.rawCostIsComplete = true;
        m_cursorDay.value = [day] { return std::optional(day); };
        CursorPlanMeters meters;
        meters.totalPercentUsed = 12.5;
        m_cursorMeters.value = [meters] { return std::optional(meters); };
        auto store = makeStore();
        store->start();
        // The local slices come before Cursor's account is merged into them:
        // wait for the merge itself, not for the number of slices.
        auto merged = [&store, cursorIndex, &meters] {
            const QList<UsageSlice> usage = store->snapshot().usage;
            // The size is tested before at() is used, as an index past the end would stop the
            // program. Plan meters, cost and context rows can arrive apart, so all of them are
            // waited for.
            return store->snapshot().cursorPlanMeters == meters && usage.size() == cursorIndex + 1
                && usage.at(cursorIndex).reportedRawCostUSDByModel.contains(QStringLiteral("auto"))
                && !usage.at(cursorIndex).contextRows.isEmpty();
        };
        // The wait is longer than the five seconds QTRY allows by default, since several refreshes
        // have to end first.
        QTRY_VERIFY_WITH_TIMEOUT(merged(), 20000);
        const UsageSlice cursor = store->snapshot().usage.at(cursorIndex);
        QCOMPARE(cursor.platform, AgentPlatform::Cursor);
        QCOMPARE(cursor.fidelity, fidelity);
        QCOMPARE(cursor.reportedRawCostUSDByModel.value(QStringLiteral("auto")), 0.25);
        QVERIFY(cursor.reportedRawCostIsComplete);
        QCOMPARE(cursor.contextRows.size(), 1);
        QCOMPARE(store->snapshot().cursorPlanMeters, meters);
    }

    void todaysUsageUpdatesTheTrends()
    {
        answerEverything();
        const QDateTime today = DateHelpers::startOfDay(m_now);
        const ProfileUsageHistory history = fourteenDaysEndingAt(m_now);
        m_trend.value = [history] { return history; };
        auto store = makeStore();
        store->start();
        // Fourteen points exist from the start as placeholders. A Claude figure of 1 shows that
        // the loaded history has replaced them.
        QTRY_VERIFY(store->usageTrend().size() == 14 && store->usageTrend()[0].claude == 1);
        m_usage.value = [] {
            return QList<UsageSlice> { slice(AgentPlatform::Claude, QStringLiteral("opus"), 500),
                slice(AgentPlatform::Zevev, QStringLiteral("gpt"), 30) };
        };
        store->refreshAll();
        // Today's point is replaced as a whole and not added to: 1, 1, 1 becomes 500, 30, 0.
        // Without a slice for Cursor, its figure falls to 0.
        QTRY_COMPARE(store->usageTrend().constLast(), (DailyUsagePoint { today, 500, 30, 0 }));
        QCOMPARE(store->usageTrend().size(), 14);
        QCOMPARE(store->usageTrend().constFirst().claude, 1);
    }

    // The trend scans count today's tokens their own way and end long after today's usage refresh; today's
    // point then keeps the refresh's figure, in the 14-day trend and in the profile's 364 days.
    void todaysPointKeepsTheRefreshFigure()
    {
        answerEverything();
        // The trend alone stays pending, so that its scan can be made to end after the usage
        // refresh.
        m_trend.value = {};
        m_usage.value = [] {
            return QList<UsageSlice> { slice(AgentPlatform::Claude, QStringLiteral("opus"), 500),
                slice(AgentPlatform::Zevev, QStringLiteral("gpt"), 30) };
        };
        const QDateTime today = DateHelpers::startOfDay(m_now);
        const DailyUsagePoint refreshed { today, 500, 30, 0 };
        auto store = makeStore();
        store->start();
        // Two slices mean the real usage is in, as the placeholders are three. The trend must not
        // be resolved earlier, or the order under test would not occur.
        QTRY_COMPARE(store->snapshot().usage.size(), 2);
        QTRY_COMPARE(m_trend.pending.size(), 1);
        // This scan reports 1, 1, 1 for today as well, which must not replace 500, 30, 0.
        m_trend.resolve(fourteenDaysEndingAt(m_now));
        QTRY_VERIFY(!store->isLoadingHistory());
        QCOMPARE(store->usageTrend().size(), 14);
        QCOMPARE(store->usageTrend().constLast(), refreshed);
        // Thirteen days before today is the first of the fourteen. Days other than today keep what
        // the scan counted.
        QCOMPARE(store->usageTrend().constFirst(), (DailyUsagePoint { today.addDays(-13), 1, 1, 1 }));

        store->loadProfileUsage(false);
        // resolve() took the first request off the list, so the one pending now is the profile's
        // own.
        QTRY_COMPARE(m_trend.pending.size(), 1);
        ProfileUsageHistory year;
        for (const QDateTime& day : DateHelpers::recentDayStarts(AppStore::profileDays, m_now))
            year.points.append(DailyUsagePoint { day, 1, 1, 1 });
        m_trend.resolve(year);
        QTRY_VERIFY(!store->isLoadingProfileHistory());
        QCOMPARE(store->profileUsageTrend().size(), AppStore::profileDays);
        QCOMPARE(store->profileUsageTrend().constLast(), refreshed);
        QCOMPARE(store->profileUsageTrend().at(0).claude, 1);
    }

    void daySelection()
    {
        answerEverything();
        // Usage is left pending, so the case decides when each day's figures arrive.
        m_usage.value = {};
        auto store = makeStore();
        const QDateTime today = DateHelpers::startOfDay(m_now);
        store->selectUsageDay(m_now.addSecs(60)); // the same day: nothing
        QTest::qWait(0);
        QCOMPARE(m_usage.calls, 0);

        store->refreshUsage();
        QCOMPARE(m_usageDays, QList<QDateTime> { today });
        // Picked while today's refresh runs: today's figures never show under
        // yesterday's label, and yesterday is refreshed once today's ends.
        store->shiftUsageDay(-1);
        QCOMPARE(store->selectedUsageDay(), today.addDays(-1));
        // The answer belongs to today while yesterday is selected. It must be discarded, and its
        // end is what lets the refresh of yesterday start.
        m_usage.resolve({ slice(AgentPlatform::Claude, QStringLiteral("today"), 9) });
        QTRY_COMPARE(m_usageDays.size(), 2);
        QCOMPARE(m_usageDays[1], today.addDays(-1));
        QVERIFY(store->snapshot().usage.isEmpty());
        m_usage.resolve({ slice(AgentPlatform::Claude, QStringLiteral("yesterday"), 4) });
        QTRY_COMPARE(store->snapshot().usage.size(), 1);
        QVERIFY(store->snapshot().usage[0].byModel.contains(QStringLiteral("yesterday")));

        // A future day selects today.
        store->selectUsageDay(today.addDays(3));
        // Three days ahead is brought back to today at once, and since the selection changed from
        // yesterday, a third refresh follows.
        QCOMPARE(store->selectedUsageDay(), today);
        QTRY_COMPARE(m_usageDays.size(), 3);
        m_usage.resolve({});
    }

    void todayFollowsTheCalendar()
    {
        answerEverything();
        m_now = QDateTime(QDate(2024, 5, 10), QTime(23, 59, 50));
        const ProfileUsageHistory history = fourteenDaysEndingAt(m_now);
        m_trend.value = [history] { return history; };
        // Short polling makes the store look at the clock again soon after m_now is moved.
        m_settings->setValue(QStringLiteral("agentPollInterval"), 0.01);
        auto store = makeStore();
        store->start();
        QTRY_VERIFY(store->usageTrend().size() == 14 && store->usageTrend()[0].claude == 1);
        QTRY_VERIFY(m_usage.calls >= 1);

        // Twenty seconds later, but on the next day.
        m_now = QDateTime(QDate(2024, 5, 11), QTime(0, 0, 10));
        const QDateTime newDay = DateHelpers::startOfDay(m_now);
        QTRY_COMPARE(store->selectedUsageDay(), newDay);
        QTRY_VERIFY(m_usageDays.contains(newDay));
        QCOMPARE(store->usageTrend().size(), 14);
        QCOMPARE(store->usageTrend().constLast().day, newDay);
        // The trend moves on by one day: 27 April to 10 May becomes 28 April to 11 May, so the
        // second loaded point is now the first.
        QCOMPARE(store->usageTrend().constFirst().day, history.points[1].day);

        // A past day stays selected across midnight.
        store->shiftUsageDay(-2);
        // Two days before 11 May is 9 May. When the clock moves on to 12 May, the trend must
        // follow while this selection stays.
        const QDateTime picked = store->selectedUsageDay();
        m_now = m_now.addDays(1);
        QTRY_COMPARE(store->usageTrend().constLast().day, DateHelpers::startOfDay(m_now));
        QCOMPARE(store->selectedUsageDay(), picked);
    }

    // The day that ends keeps the figures of its last refresh before
    // midnight until it is read again once it has ended.
    void endedDayIsReadAgainAfterMidnight()
    {
        answerEverything();
        m_now = QDateTime(QDate(2024, 5, 10), QTime(23, 59, 50));
        const QDateTime ended = DateHelpers::startOfDay(m_now);
        const ProfileUsageHistory history = fourteenDaysEndingAt(m_now);
        m_trend.value = [history] { return history; };
        // Before midnight 11.4K; read after it, the whole day holds 13.0K.
        m_usage.value = [this, ended] {
            // The higher figure is given only for the ended day, and only once the clock has
            // passed midnight. A read of the new day gets 11'400 too, so the checks below compare
            // only the day of the newest point.
            const bool endedDayRead = m_usageDays.constLast() == ended && DateHelpers::startOfDay(m_now) > ended;
            return QList<UsageSlice> { slice(AgentPlatform::Claude, QStringLiteral("opus"),
                                           endedDayRead ? 13'000 : 11'400),
                slice(AgentPlatform::Zevev, QString(), 0), slice(AgentPlatform::Cursor, QString(), 0) };
        };
        m_settings->setValue(QStringLiteral("agentPollInterval"), 0.01);
        auto store = makeStore();
        store->start();
        store->loadProfileUsage(false);
        const auto lastIs = [](const QList<DailyUsagePoint>& trend, const DailyUsagePoint& point) {
            return !trend.isEmpty() && trend.constLast() == point;
        };
        // Both trends must show the figure from before midnight first. Otherwise the 13'000 below
        // would not prove that the day was read again.
        QTRY_VERIFY(lastIs(store->usageTrend(), DailyUsagePoint { ended, 11'400, 0, 0 }));
        QTRY_VERIFY(lastIs(store->profileUsageTrend(), DailyUsagePoint { ended, 11'400, 0, 0 }));

        m_now = QDateTime(QDate(2024, 5, 11), QTime(0, 0, 10));
        const QDateTime newDay = DateHelpers::startOfDay(m_now);
        QTRY_COMPARE(store->usageTrend().constLast().day, newDay);
        // The new day is now last, so the ended one is the last but one. The change has to reach
        // the profile's trend as well as the short one.
        QTRY_COMPARE(store->usageTrend().at(store->usageTrend().size() - 2), (DailyUsagePoint { ended, 13'000, 0, 0 }));
        QTRY_COMPARE(store->profileUsageTrend().at(store->profileUsageTrend().size() - 2),
            (DailyUsagePoint { ended, 13'000, 0, 0 }));
        QVERIFY(m_usageDays.contains(ended));
    }

    void syncSpacing()
    {
        m_account->setSyncEnabled(true);
        QVERIFY(KeyringWait::setAccessToken(*m_account, QStringLiteral("t")));
        auto store = makeStore();
        const auto finishUpload = [this](bool ok) {
            QVERIFY(!m_uploads.isEmpty());
            // Taken off the list before it is called, since a completion may start the next
            // upload, which adds to the same list.
            const auto done = m_uploads.takeFirst();
            done(ok ? Result<CloudSyncClient::SyncResult>(CloudSyncClient::SyncResult { 3, 3 })
                    : Result<CloudSyncClient::SyncResult>::failure(QStringLiteral("HTTP 500")));
        };
        // Allowed at once, because the spacing is counted from the last success and there has been
        // none.
        store->maybeSyncToCloud(false); // before any success: no spacing
        QCOMPARE(m_log.count(QStringLiteral("upload14")), 1);
        QVERIFY(m_account->isSyncing());
        store->maybeSyncToCloud(true); // one at a time, even forced
        QCOMPARE(m_log.count(QStringLiteral("upload14")), 1);
        finishUpload(true);
        QVERIFY(!m_account->isSyncing());
        QCOMPARE(m_account->lastSyncAt(), m_now);

        const QDateTime success = m_now;
        // One second short of the 240 s between background uploads, so the unforced call does
        // nothing while syncNow() goes ahead regardless.
        m_now = success.addSecs(239);
        store->maybeSyncToCloud(false);
        QCOMPARE(m_log.count(QStringLiteral("upload14")), 1);
        store->syncNow();
        QCOMPARE(m_log.count(QStringLiteral("upload14")), 2);
        finishUpload(false);
        QCOMPARE(m_account->lastSyncError(), QStringLiteral("HTTP 500"));
        QCOMPARE(m_account->lastSyncAt(), success); // a failure keeps the last success

        // Counted from the last success: the failed upload at 239 s does not start the 240 s
        // again.
        m_now = success.addSecs(240);
        store->maybeSyncToCloud(false);
        QCOMPARE(m_log.count(QStringLiteral("upload14")), 3);
        finishUpload(true);
        QCOMPARE(m_account->lastSyncError(), std::nullopt);

        // Long past the spacing, and the calls are forced, so only the switched-off sync and then
        // the empty token can be what stops them.
        m_now = m_now.addSecs(600);
        m_account->setSyncEnabled(false);
        store->maybeSyncToCloud(true);
        m_account->setSyncEnabled(true);
        QVERIFY(KeyringWait::setAccessToken(*m_account, QString()));
        store->maybeSyncToCloud(true);
        QCOMPARE(m_log.count(QStringLiteral("upload14")), 3);
    }

    // A locked keyring is not a signed-out user: background sync says why it
    // cannot run, and runs once the token can be read again.
    void backgroundSyncSaysTheKeyringIsLocked()
    {
        m_keyring.items.insert({ CloudAccount::tokenService, CloudAccount::tokenKey }, QStringLiteral("kept"));
        m_keyring.failGet = SecretStore::lockedMessage();
        // Built again after the keyring was set up, so that its first token read meets the lock,
        // and before makeStore(), as the store is given this account.
        m_account = std::make_unique<CloudAccount>(*m_settings, m_keyring);
        // The read has to have ended, or the store might be asked while the state of the token is
        // still unknown.
        QVERIFY(KeyringWait::tokenRead(*m_account));
        m_account->setSyncEnabled(true);
        auto store = makeStore();
        store->maybeSyncToCloud(true);
        // Even a forced call starts no upload without a readable token; the reason goes to the
        // account's error instead.
        QCOMPARE(m_log.count(QStringLiteral("upload14")), 0);
        QVERIFY(m_account->lastSyncError().has_value());
        QVERIFY2(m_account->lastSyncError()->contains(SecretStore::lockedMessage()),
            qPrintable(*m_account->lastSyncError()));

        m_keyring.failGet.reset();
        m_account->retryTokenRead();
        QVERIFY(KeyringWait::tokenRead(*m_account));
        QCOMPARE(m_account->accessToken(), QStringLiteral("kept"));
        // Not forced, yet it may run at once: the refused attempt was no success and so started no
        // spacing.
        store->maybeSyncToCloud(false); // the sync timer's next turn
        QCOMPARE(m_log.count(QStringLiteral("upload14")), 1);
        m_uploads.takeFirst()(CloudSyncClient::SyncResult { 3, 3 });
        QCOMPARE(m_account->lastSyncError(), std::nullopt);
    }

    // A service that stored fewer rows than were sent has not synced them:
    // the last success stays, and the shortfall is the error the banner shows.
    void aShortCountIsNotASync()
    {
        m_account->setSyncEnabled(true);
        QVERIFY(KeyringWait::setAccessToken(*m_account, QStringLiteral("t")));
        auto store = makeStore();
        store->syncNow();
        // Both numbers agree, so this counts as a success and gives the time that has to survive
        // the next upload.
        m_uploads.takeFirst()(CloudSyncClient::SyncResult { 3, 3 });
        const QDateTime success = m_now;
        QCOMPARE(m_account->lastSyncAt(), success);

        m_now = m_now.addSecs(600);
        store->syncNow();
        // One row stored out of three sent. The answer itself carries no error, so the store has
        // to compare the two numbers.
        m_uploads.takeFirst()(CloudSyncClient::SyncResult { 1, 3 });
        QCOMPARE(m_account->lastSyncAt(), success);
        QCOMPARE(m_account->lastSyncError(), QStringLiteral("Uploaded 1 of 3 rows."));
        QVERIFY(!m_account->isSyncing());
    }

    // A token saved while an upload with the one before is still out: that
    // upload's late answer (a 401 above all) is not said of the new token,
    // and an upload with the new token follows, for the page's upload as for
    // background sync.
    void aLateAnswerForAReplacedTokenIsNotTheNewOnes_data()
    {
        QTest::addColumn<bool>("fromThePage");
        QTest::newRow("background sync") << false;
        QTest::newRow("the page's upload") << true;
    }
    void aLateAnswerForAReplacedTokenIsNotTheNewOnes()
    {
        QFETCH(bool, fromThePage);
        QVERIFY(KeyringWait::setAccessToken(*m_account, QStringLiteral("token-a")));
        // Off for the page's upload, which shows that the follow-up with the new token does not
        // depend on background sync there.
        m_account->setSyncEnabled(!fromThePage);
        auto store = makeStore();
        QObject page;
        QList<Result<CloudSyncClient::SyncResult>> reported;
        if (fromThePage)
            QVERIFY(store->uploadNow(&page, [&reported](const auto& result) { reported << result; }));
        else
            store->syncNow();
        QCOMPARE(m_uploadTokens, QStringList { QStringLiteral("token-a") });
        // The first upload is still out with token-a, and its completion is the one waiting in
        // m_uploads.
        QVERIFY(KeyringWait::setAccessToken(*m_account, QStringLiteral("token-b")));
        m_uploads.takeFirst()(Result<CloudSyncClient::SyncResult>::failure(CloudSyncClient::SyncError::unauthorized()));
        QCOMPARE(m_account->lastSyncError(), std::nullopt);
        QVERIFY(reported.isEmpty());
        // Checked without a wait: the outdated answer starts the next upload before its completion
        // returns.
        QCOMPARE(m_uploadTokens, (QStringList { QStringLiteral("token-a"), QStringLiteral("token-b") }));
        // The old answer did not end the sync; the upload with the new token has taken its place.
        QVERIFY(m_account->isSyncing());
        m_uploads.takeFirst()(CloudSyncClient::SyncResult { 4, 4 });
        QVERIFY(!m_account->isSyncing());
        QCOMPARE(m_account->lastSyncAt(), m_now);
        if (fromThePage) {
            // The page asked once and hears once, and what it hears is the result for the new
            // token.
            QCOMPARE(reported.size(), 1);
            QVERIFY(reported.constFirst());
        }
        QVERIFY(m_uploads.isEmpty());
    }

    // The page's upload runs with background sync off, and it and the timer's
    // upload never overlap: one guard serves both.
    void manualUploadSharesTheGuard()
    {
        QVERIFY(KeyringWait::setAccessToken(*m_account, QStringLiteral("t")));
        auto store = makeStore();
        QObject page;
        QList<qint64> reported;
        const auto report = [&reported](const Result<CloudSyncClient::SyncResult>& result) {
            // -2 marks a failure and cannot be mistaken for a number of rows.
            reported << (result ? result->upserted : -2);
        };
        QVERIFY(store->uploadNow(&page, report));
        QVERIFY(m_account->isSyncing());
        // A refused upload returns false and does not call the report, so the caller learns from
        // the return value alone that nothing was started.
        QVERIFY(!store->uploadNow(&page, report));
        m_account->setSyncEnabled(true);
        store->maybeSyncToCloud(true);
        QCOMPARE(m_log.count(QStringLiteral("upload14")), 1);

        m_uploads.takeFirst()(CloudSyncClient::SyncResult { 9, 9 });
        QCOMPARE(reported, QList<qint64> { 9 });
        QVERIFY(!m_account->isSyncing());
        // The page's upload counts as a sync like any other and moves the last success on.
        QCOMPARE(m_account->lastSyncAt(), m_now);

        // The timer's upload now blocks the page's.
        store->maybeSyncToCloud(true);
        QVERIFY(!store->uploadNow(&page, report));
        m_uploads.takeFirst()(Result<CloudSyncClient::SyncResult>::failure(QStringLiteral("HTTP 502")));
        // The failure belonged to the background upload, so the page, which was refused, hears
        // nothing of it.
        QCOMPARE(reported.size(), 1);

        // A page that is gone hears nothing; the account is still updated.
        auto gone = std::make_unique<QObject>();
        QVERIFY(store->uploadNow(gone.get(), report));
        // The context object is destroyed while the upload is out. The report must then be
        // skipped, although the completion still runs for the account.
        gone.reset();
        m_uploads.takeFirst()(Result<CloudSyncClient::SyncResult>::failure(QStringLiteral("HTTP 500")));
        QCOMPARE(reported.size(), 1);
        QCOMPARE(m_account->lastSyncError(), QStringLiteral("HTTP 500"));
        QVERIFY(!m_account->isSyncing());
    }

    // An upload that does not end is the user's to cancel: the spinner
    // stops, the page hears "cancelled", no error is recorded, the transfer
    // is told to stop, and both kinds of upload can run again; a late answer
    // of the cancelled one changes nothing.
    void cancellingAnUploadFreesTheGuard()
    {
        m_account->setSyncEnabled(true);
        QVERIFY(KeyringWait::setAccessToken(*m_account, QStringLiteral("t")));
        auto store = makeStore();
        QObject page;
        QStringList reported;
        const auto report = [&reported](const Result<CloudSyncClient::SyncResult>& result) {
            reported << (result ? QStringLiteral("ok") : result.error());
        };
        QVERIFY(store->uploadNow(&page, report));
        QVERIFY(m_account->isSyncing());
        store->cancelSync();
        QVERIFY(!m_account->isSyncing());
        QCOMPARE(m_log.count(QStringLiteral("cancelUpload")), 1);
        // The page is told before cancelSync() returns, without waiting for the transfer to
        // answer.
        QCOMPARE(reported, QStringList { CloudSyncClient::SyncError::cancelled() });
        QCOMPARE(m_account->lastSyncError(), std::nullopt);

        // The completion of the cancelled upload is still first in m_uploads; this new one is
        // added behind it.
        store->maybeSyncToCloud(true);
        QCOMPARE(m_log.count(QStringLiteral("upload14")), 2);
        QVERIFY(m_account->isSyncing());
        // The late answer of the first upload. It must neither end the second one nor reach the
        // page again.
        m_uploads.takeFirst()(Result<CloudSyncClient::SyncResult>::failure(CloudSyncClient::SyncError::cancelled()));
        QVERIFY(m_account->isSyncing());
        QCOMPARE(reported.size(), 1);
        m_uploads.takeFirst()(CloudSyncClient::SyncResult { 3, 3 });
        QVERIFY(!m_account->isSyncing());
        QCOMPARE(m_account->lastSyncAt(), m_now);

        store->cancelSync(); // nothing under way: nothing to tell
        QCOMPARE(m_log.count(QStringLiteral("cancelUpload")), 1);
    }

    void portScans()
    {
        auto store = makeStore();
        // Without a scan nothing is known about the ports in use, so no port is offered.
        QCOMPARE(store->nextAvailablePort(3000, 3999), std::nullopt); // before the first scan
        QSignalSpy portsChanged(store.get(), &AppStore::localPortsChanged);
        store->refreshPorts(false);
        m_ports.resolve({ { port(3000), port(3002) }, std::nullopt });
        QTRY_COMPARE(portsChanged.count(), 1);
        QCOMPARE(store->lastPortScanAt(), m_now);
        // 3000 and 3002 are in use, so the lowest free port in the range lies between them.
        QCOMPARE(store->nextAvailablePort(3000, 3999), 3001);

        // Unchanged: the scan time is renewed only every 30 s.
        const QDateTime first = m_now;
        m_now = m_now.addSecs(10);
        m_ports.value = [] { return LocalPortScan { { port(3000), port(3002) }, std::nullopt }; };
        // Asked for with progress, so that the end of the scan can be waited for; an unchanged
        // result emits no signal.
        store->refreshPorts(true);
        QTRY_VERIFY(!store->isRefreshingPorts());
        QCOMPARE(store->lastPortScanAt(), first);
        // The completion time moves on with every scan.
        QCOMPARE(store->lastPortScanCompletedAt(), m_now);
        QCOMPARE(portsChanged.count(), 1);
        // Together with the 10 s above this makes 30 s since the recorded scan, so the time is
        // renewed although the ports are the same.
        m_now = m_now.addSecs(20);
        store->refreshPorts(true);
        QTRY_VERIFY(!store->isRefreshingPorts());
        QCOMPARE(store->lastPortScanAt(), m_now);

        m_ports.value = [] { return LocalPortScan { {}, QStringLiteral("lsof failed") }; };
        store->refreshPorts(true);
        QTRY_COMPARE(store->portScanError(), QStringLiteral("lsof failed"));
        // The failed scan lists no ports, which must not be read as all of them being free.
        QCOMPARE(store->nextAvailablePort(3000, 3999), std::nullopt);
    }

    void nextAvailablePort_data()
    {
        QTest::addColumn<QList<qint64>>("used");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<std::optional<int>>("expected");
        QTest::newRow("free start") << QList<qint64> {} << 3000 << 3999 << std::optional<int>(3000);
        QTest::newRow("start used") << QList<qint64> { 3000 } << 3000 << 3999 << std::optional<int>(3001);
        // The end of the range belongs to it: with 80 and 81 both in use, nothing is left.
        QTest::newRow("all used") << QList<qint64> { 80, 81 } << 80 << 81 << std::optional<int>();
        // Ranges that begin at 0, pass 65535 or run backwards give no port. They are not cut to a
        // valid range, although 3000 would be free in the next row.
        QTest::newRow("start 0") << QList<qint64> {} << 0 << 10 << std::optional<int>();
        QTest::newRow("end above range") << QList<qint64> {} << 3000 << 70000 << std::optional<int>();
        QTest::newRow("end below start") << QList<qint64> {} << 10 << 9 << std::optional<int>();
        QTest::newRow("last port") << QList<qint64> {} << 65535 << 65535 << std::optional<int>(65535);
    }
    void nextAvailablePort()
    {
        QFETCH(QList<qint64>, used);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(std::optional<int>, expected);
        LocalPortScan scan;
        for (qint64 n : used)
            scan.ports.append(port(n));
        m_ports.value = [scan] { return scan; };
        auto store = makeStore();
        store->refreshPorts(true);
        // Waits for the first scan, as no port is offered before it.
        QTRY_VERIFY(store->lastPortScanAt().has_value());
        QCOMPARE(store->nextAvailablePort(start, end), expected);
    }

    void stoppingAListener()
    {
        m_ports.value = [] { return LocalPortScan {}; };
        auto store = makeStore();
        m_stop.value = [] { return std::optional(LocalPortError::listenerChanged()); };
        store->stopPort(port(3000));
        QTRY_COMPARE(store->portActionError(), LocalPortError::listenerChanged().description());
        // The ports are scanned again even though the stop failed, since the list may be out of
        // date.
        QTRY_COMPARE(m_ports.calls, 1);

        m_stop.value = [] { return std::optional<LocalPortError>(); };
        store->stopPort(port(3000));
        // Checked without a wait: the error of the earlier attempt is gone when stopPort()
        // returns.
        QCOMPARE(store->portActionError(), std::nullopt);
        QTRY_COMPARE(m_ports.calls, 2);
    }

    // A process that ignores SIGTERM keeps its row: the store says it did
    // not stop and offers to force it.
    void aListenerThatIgnoresTheStopCanBeForced()
    {
        // The port stays in every scan although stopping it reports no error, as when a process
        // ignores the signal.
        m_ports.value = [] { return LocalPortScan { { port(3000) }, std::nullopt }; };
        auto store = makeStore();
        store->refreshPorts(false);
        QTRY_COMPARE(store->localPorts().size(), 1);
        m_stop.value = [] { return std::optional<LocalPortError>(); };
        store->stopPort(port(3000));
        // The stop itself gave no error. The message comes from the port still being listed after
        // the settle time.
        QTRY_VERIFY(store->portActionError().has_value());
        QVERIFY2(
            store->portActionError()->contains(QStringLiteral("did not stop")), qPrintable(*store->portActionError()));
        QCOMPARE(store->unstoppedPort(), port(3000));

        // Takes no argument: it acts on the port that unstoppedPort() holds.
        store->forceStopPort();
        QCOMPARE(m_forced, QList<LocalPort> { port(3000) });
        // Set before the event loop runs again, so the scan that follows the forced stop already
        // finds the port gone.
        m_ports.value = [] { return LocalPortScan {}; };
        QTRY_VERIFY(store->localPorts().isEmpty());
        QCOMPARE(store->portActionError(), std::nullopt);
        QCOMPARE(store->unstoppedPort(), std::nullopt);
    }

    void quittingWritesSettingsAndWaitsForWorkers()
    {
        // Atomic, because a pool thread writes it while the test reads it. It is declared before
        // the store, so it still exists when the worker ends.
        std::atomic<bool> workerDone = false;
        m_agents.value = {};
        auto store = makeStore();
        // A collector that is still reading when the app quits.
        AppStore::Sources slow = sources();
        // The quit wait keeps its default here, as shutdown() has to outlast a collector that
        // takes 1000 ms. The 50 ms that makeStore() sets would be over first.
        AppStore::Timing timing;
        timing.now = [this] { return m_now; };
        slow.collectAgents = [&workerDone] {
            // Runs on a real thread, unlike the fakes, so that there is a worker to wait for.
            return QtConcurrent::run([&workerDone] {
                QThread::msleep(1000);
                workerDone = true;
                return AppStore::AgentCollection {};
            });
        };
        AppStore quitting(*m_settings, *m_account, m_notifier, slow, timing);
        quitting.refreshAgents(true);
        m_settings->setValue(QStringLiteral("usagePollInterval"), 45);
        // The application's quit stops the store at once: the conversations
        // are saved next, and must not wait behind a reader.
        quitting.stop();
        // The collector is still asleep, which shows that stop() returned without waiting for it.
        QVERIFY(!workerDone);
        QSettings onDisk(m_settings->raw().fileName(), QSettings::IniFormat);
        QCOMPARE(onDisk.value(QStringLiteral("usagePollInterval")).toInt(), 45);
        quitting.shutdown();
        // shutdown() does wait: the flag is set by the time it returns.
        QVERIFY(workerDone);
        // Nothing arrives after the quit.
        QTest::qWait(20);
        // The collector did finish, but its result was not taken in: the snapshot still has the
        // time it was created with.
        QCOMPARE(quitting.snapshot().refreshedAt, AgentSnapshot::distantPast());
        quitting.start();
        QCOMPARE(m_log, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestAppStore)
#include "tst_appstore.moc"
