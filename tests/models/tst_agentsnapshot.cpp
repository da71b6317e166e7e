/*
 * Tests AgentSnapshot as a plain value: which agents it lists as working, how it totals Cursor's
 * tokens, and when two snapshots count as the same. Most tests start from fullSnapshot, which
 * fills nearly every part with fixed values, so that two calls give equal but separately built
 * snapshots. The table of mutations then changes one thing at a time in a copy and expects
 * sameContent to notice. Hashes are checked along with equality, since sets of sessions and slices
 * rely on both.
 */
#include "models/agentsnapshot.h"

#include <QSet>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <functional>

namespace {

// Times lie on one fixed day in UTC, so that no result depends on the clock or the zone of the
// machine.
QDateTime at(int hour, int minute = 0) { return QDateTime(QDate(2025, 3, 30), QTime(hour, minute), Qt::UTC); }

// The platform is Claude whatever the id says; a caller that needs another sets it afterwards, as
// fullSnapshot does for its Cursor row.
AgentSession session(const QString& id, AgentStatus status, std::optional<QDateTime> startedAt)
{
    AgentSession s;
    s.id = id;
    s.platform = AgentPlatform::Claude;
    s.name = id;
    s.status = status;
    s.startedAt = startedAt;
    return s;
}

// Reduces sessions to their ids, in order, so that a failed comparison prints something short.
QStringList ids(const QList<AgentSession>& sessions)
{
    QStringList result;
    for (const AgentSession& s : sessions)
        result << s.id;
    return result;
}

AgentSnapshot fullSnapshot()
{
    AgentSnapshot snapshot;
    AgentSession agent = session(QStringLiteral("claude:1"), AgentStatus::Working, at(9));
    agent.cwd = QStringLiteral("/src/app");
    agent.model = QStringLiteral("claude-opus-4-5");
    agent.contextUsed = 1200;
    agent.contextLimit = 200000;
    agent.detail = QStringLiteral("Editing main.cpp");
    snapshot.agents = { agent, session(QStringLiteral("zevev:2"), AgentStatus::Idle, std::nullopt) };
    snapshot.openCounts = { { AgentPlatform::Claude, 1 }, { AgentPlatform::Zevev, 1 } };

    UsageSlice claude;
    claude.platform = AgentPlatform::Claude;
    claude.byModel = { { QStringLiteral("claude-opus-4-5"), { 10, 20, 30, 40, 0 } } };
    // The two hours add up to the model's totals above: 4 + 6 = 10, 5 + 15 = 20, 6 + 24 = 30 and 7
    // + 33 = 40. Keep them in step when changing either.
    claude.hourlyByModel
        = { { QStringLiteral("claude-opus-4-5"), { { at(8), { 4, 5, 6, 7, 0 } }, { at(9), { 6, 15, 24, 33, 0 } } } } };
    UsageSlice cursor;
    cursor.platform = AgentPlatform::Cursor;
    cursor.fidelity = UsageFidelity::ContextOnly;
    // 100 + 5 gives the 105 tokens that the test of cursorTokenTotal expects.
    cursor.byModel = { { QStringLiteral("auto"), { 100, 0, 0, 0, 5 } } };
    AgentSession row = session(QStringLiteral("cursor:c1"), AgentStatus::Working, at(10));
    row.platform = AgentPlatform::Cursor;
    row.contextUsed = 5000;
    cursor.contextRows = { row };
    cursor.reportedRawCostUSDByModel = { { QStringLiteral("auto"), 0.4 }, { QStringLiteral("gpt"), 1.1 } };
    cursor.reportedRawCostIsComplete = true;
    snapshot.usage = { claude, cursor };

    // The third meter, `extra`, is left absent; the NaN row of the mutations fills it.
    snapshot.planMeters = PlanMeters { 42.0, 7.5, std::nullopt };
    snapshot.cursorPlanMeters
        = CursorPlanMeters { 12.5, QStringLiteral("You've used 12% of your plan"), 2000, std::nullopt, 18000 };
    snapshot.refreshedAt = at(10, 30);
    return snapshot;
}

using Mutation = std::function<void(AgentSnapshot&)>;

} // namespace

// Lets the function type be a column of a test table. The macro has to stand at global scope,
// hence outside the unnamed namespace.
Q_DECLARE_METATYPE(Mutation)

class TestAgentSnapshot final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void workingAgentsLatestStartFirst()
    {
        AgentSnapshot snapshot;
        snapshot.agents = {
            session(QStringLiteral("X"), AgentStatus::Idle, at(10)),
            session(QStringLiteral("Y"), AgentStatus::Working, at(9)),
            session(QStringLiteral("Z"), AgentStatus::Working, std::nullopt),
            session(QStringLiteral("W"), AgentStatus::Working, at(11)),
            session(QStringLiteral("V"), AgentStatus::Working, at(9)),
            session(QStringLiteral("U"), AgentStatus::Unknown, at(12)),
            session(QStringLiteral("T"), AgentStatus::Working, std::nullopt),
        };
        // X and U are not working and drop out, though U has the latest start of all. W (11:00)
        // comes first, then Y and V, which tie at 9:00 and keep their order in the list; Z and T
        // have no start and go last, again in list order.
        QCOMPARE(ids(snapshot.workingAgents()),
            QStringList({ QStringLiteral("W"), QStringLiteral("Y"), QStringLiteral("V"), QStringLiteral("Z"),
                QStringLiteral("T") }));
    }

    void emptySnapshot()
    {
        const AgentSnapshot empty = AgentSnapshot::empty();
        QCOMPARE(empty.refreshedAt.toString(Qt::ISODate), QStringLiteral("0001-01-01T00:00:00Z"));
        QCOMPARE(empty.refreshedAt, AgentSnapshot::distantPast());
        QVERIFY(empty.agents.isEmpty() && empty.openCounts.isEmpty() && empty.usage.isEmpty());
        QVERIFY(!empty.planMeters && !empty.cursorPlanMeters);
        QVERIFY(empty.workingAgents().isEmpty());
        QCOMPARE(empty.cursorTokenTotal(), qint64(0));
    }

    void cursorTokenTotalUsesTheFirstCursorSlice()
    {
        AgentSnapshot snapshot = fullSnapshot();
        QCOMPARE(snapshot.cursorTokenTotal(), qint64(105)); // context-only fidelity still counts
        UsageSlice second;
        second.platform = AgentPlatform::Cursor;
        second.byModel = { { QStringLiteral("auto"), { 1000, 0, 0, 0, 0 } } };
        snapshot.usage.append(second);
        // The second Cursor slice is not added: the total stays 105 and does not become 1105.
        QCOMPARE(snapshot.cursorTokenTotal(), qint64(105));
        // Index 1 is the first Cursor slice, after Claude's at 0. With it gone, the appended slice
        // becomes the first and its 1000 counts.
        snapshot.usage.removeAt(1);
        QCOMPARE(snapshot.cursorTokenTotal(), qint64(1000));
        snapshot.usage.clear();
        QCOMPARE(snapshot.cursorTokenTotal(), qint64(0));
    }

    void onlyTheRefreshTimeIsIgnored()
    {
        AgentSnapshot a = fullSnapshot();
        AgentSnapshot b = fullSnapshot();
        b.refreshedAt = a.refreshedAt.addSecs(120);
        QVERIFY(a.sameContent(b));
        // A default snapshot has the same content as empty(), whatever its refresh time is.
        QVERIFY(AgentSnapshot::empty().sameContent(AgentSnapshot {}));
    }

    void anyFieldChangeIsSeen_data()
    {
        QTest::addColumn<Mutation>("mutate");
        QTest::newRow("meter 42 to 42.5") << Mutation([](AgentSnapshot& s) { s.planMeters->fiveHour = 42.5; });
        QTest::newRow("meter goes absent") << Mutation([](AgentSnapshot& s) { s.planMeters->sevenDay.reset(); });
        QTest::newRow("plan meters absent") << Mutation([](AgentSnapshot& s) { s.planMeters.reset(); });
        QTest::newRow("session detail") << Mutation(
            [](AgentSnapshot& s) { s.agents[0].detail = QStringLiteral("Reading"); });
        // This session had no start before, so the change is from absent to present.
        QTest::newRow("session start") << Mutation([](AgentSnapshot& s) { s.agents[1].startedAt = at(1); });
        QTest::newRow("session order") << Mutation([](AgentSnapshot& s) { s.agents.swapItemsAt(0, 1); });
        // fullSnapshot has no entry for Cursor, so this adds one with the count 0: an explicit
        // zero is not the same as a missing key.
        QTest::newRow("open count") << Mutation([](AgentSnapshot& s) { s.openCounts[AgentPlatform::Cursor] = 0; });
        QTest::newRow("one hourly bucket") << Mutation(
            [](AgentSnapshot& s) { s.usage[0].hourlyByModel[QStringLiteral("claude-opus-4-5")][at(8)].reasoning = 1; });
        // The counts stay the same and only their hour changes from 8 to 7, so a comparison of
        // sums alone would miss it.
        QTest::newRow("hour moved") << Mutation([](AgentSnapshot& s) {
            auto& hours = s.usage[0].hourlyByModel[QStringLiteral("claude-opus-4-5")];
            hours.insert(at(7), hours.take(at(8)));
        });
        QTest::newRow("fidelity") << Mutation([](AgentSnapshot& s) { s.usage[1].fidelity = UsageFidelity::Billable; });
        QTest::newRow("context row") << Mutation(
            [](AgentSnapshot& s) { s.usage[1].contextRows[0].contextUsed = 5001; });
        QTest::newRow("reported cost") << Mutation(
            [](AgentSnapshot& s) { s.usage[1].reportedRawCostUSDByModel[QStringLiteral("gpt")] = 1.2; });
        QTest::newRow("cost complete flag")
            << Mutation([](AgentSnapshot& s) { s.usage[1].reportedRawCostIsComplete = false; });
        QTest::newRow("cursor message") << Mutation(
            [](AgentSnapshot& s) { s.cursorPlanMeters->displayMessage.reset(); });
        QTest::newRow("cursor limit") << Mutation([](AgentSnapshot& s) { s.cursorPlanMeters->limitCents = 0; });
        // NaN is unequal to everything, itself included, so a snapshot that holds one differs even
        // from itself.
        QTest::newRow("NaN meter never equals itself")
            << Mutation([](AgentSnapshot& s) { s.planMeters->extra = std::nan(""); });
    }
    void anyFieldChangeIsSeen()
    {
        QFETCH(Mutation, mutate);
        const AgentSnapshot original = fullSnapshot();
        AgentSnapshot changed = original;
        mutate(changed);
        // Checked in both directions, because the comparison has to be symmetric.
        QVERIFY(!original.sameContent(changed));
        QVERIFY(!changed.sameContent(original));
        // Each optional is tested before it is read, since one of the rows removes planMeters
        // altogether.
        const bool nan = changed.planMeters && changed.planMeters->extra && std::isnan(*changed.planMeters->extra);
        QCOMPARE(changed.sameContent(changed), !nan);
    }

    void equalValuesHashAlike()
    {
        const AgentSnapshot a = fullSnapshot();
        AgentSnapshot b = fullSnapshot();
        // Built in another order: maps compare by content, not by history.
        b.openCounts.clear();
        b.openCounts.insert(AgentPlatform::Zevev, 1);
        b.openCounts.insert(AgentPlatform::Claude, 1);
        QVERIFY(a.sameContent(b));

        const QSet<AgentSession> sessions { a.agents[0], b.agents[0], a.agents[1] };
        // The first sessions of `a` and `b` are equal and fall together, so three entries leave
        // two. This works only if equal sessions also have equal hashes; the four slices below
        // likewise leave two.
        QCOMPARE(sessions.size(), 2);
        const QSet<UsageSlice> slices { a.usage[0], b.usage[0], a.usage[1], b.usage[1] };
        QCOMPARE(slices.size(), 2);
        QCOMPARE(qHash(*a.planMeters), qHash(*b.planMeters));
        QCOMPARE(qHash(*a.cursorPlanMeters), qHash(*b.cursorPlanMeters));
        // The same instant in another zone is the same date.
        AgentSession berlin = a.agents[0];
        // 9:00 UTC becomes 11:00 in Berlin, as summer time began there earlier that day. The hash
        // must therefore come from the instant and not from the local clock time.
        berlin.startedAt = berlin.startedAt->toTimeZone(QTimeZone("Europe/Berlin"));
        QCOMPARE(berlin, a.agents[0]);
        QCOMPARE(qHash(berlin), qHash(a.agents[0]));
    }
};

// The tests handle plain values only, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestAgentSnapshot)
#include "tst_agentsnapshot.moc"
