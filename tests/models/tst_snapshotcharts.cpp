/*
 * Checks how an AgentSnapshot is turned into chart points, table rows and cost figures. Small
 * builders fill slices and context rows, snapshotOf wraps them, and the tests pass the result to
 * SnapshotCharts functions and compare the points they return, order included. Two measures run
 * side by side: billable tokens, which feed totals, shares and rows, and Cursor's context fill,
 * which has its own bars and shares. The platform matters throughout, since the same bucket counts
 * differently for Claude and Zevev.
 */
#include "models/snapshotcharts.h"

#include <QTest>

using namespace SnapshotCharts;

namespace {

// The arguments fill TokenBucket by position, so their order has to follow its fields: input,
// output, cache read, cache write, reasoning.
TokenBucket bucket(qint64 input, qint64 output, qint64 cacheRead = 0, qint64 cacheWrite = 0, qint64 reasoning = 0)
{
    return TokenBucket { input, output, cacheRead, cacheWrite, reasoning };
}

// fidelity defaults to Billable, so a test about context-only data has to pass ContextOnly itself.
UsageSlice slice(
    AgentPlatform platform, QMap<QString, TokenBucket> byModel, UsageFidelity fidelity = UsageFidelity::Billable)
{
    UsageSlice result;
    result.platform = platform;
    result.byModel = std::move(byModel);
    result.fidelity = fidelity;
    return result;
}

// The name is the upper-cased id, so cursorContext can tell whether a bar took its label from the
// name or from the id.
AgentSession contextRow(
    const QString& id, std::optional<QString> model, std::optional<qint64> used, std::optional<qint64> limit)
{
    AgentSession row;
    row.id = id;
    row.platform = AgentPlatform::Cursor;
    row.name = id.toUpper();
    row.model = std::move(model);
    row.contextUsed = used;
    row.contextLimit = limit;
    return row;
}

AgentSnapshot snapshotOf(QList<UsageSlice> usage)
{
    AgentSnapshot snapshot;
    snapshot.usage = std::move(usage);
    return snapshot;
}

const QString sonnet = QStringLiteral("claude-sonnet-4-5");
const QString gpt = QStringLiteral("gpt-5.1");

} // namespace

// Lets a QTest data table store a snapshot and QFETCH read it back.
Q_DECLARE_METATYPE(AgentSnapshot)

class TestSnapshotCharts final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ContextOnly tokens still show up in cursorTokenTotal (10,000) but add nothing to billable
    // totals, shares, stacks or rows. Cursor is preferred at first because neither Claude nor
    // Zevev has a billable token.
    void contextOnlyCursorStaysOutOfBillableFigures()
    {
        UsageSlice cursor = slice(
            AgentPlatform::Cursor, { { QStringLiteral("auto"), bucket(10'000, 0) } }, UsageFidelity::ContextOnly);
        AgentSnapshot snapshot
            = snapshotOf({ slice(AgentPlatform::Claude, {}), slice(AgentPlatform::Zevev, {}), cursor });
        QCOMPARE(billableTotal(snapshot), 0);
        QVERIFY(platformTokenPoints(snapshot).isEmpty());
        QVERIFY(modelSharePoints(snapshot).isEmpty());
        QVERIFY(stackedBucketPoints(snapshot).isEmpty());
        QVERIFY(modelUsageRows(snapshot).isEmpty());
        QCOMPARE(snapshot.cursorTokenTotal(), 10'000);
        QVERIFY(prefersCursorPrimary(snapshot));

        // One billable Claude token is enough to flip the preference, even against 10,000 context
        // tokens.
        snapshot.usage[0].byModel.insert(sonnet, bucket(1, 0));
        QCOMPARE(billableTotal(snapshot), 1);
        QVERIFY(!prefersCursorPrimary(snapshot));
    }

    // The snapshot has no Cursor slice at all: with nothing billable, one working Cursor agent is
    // enough to earn the preference.
    void cursorLeadsWhenOnlyItsAgentWorks()
    {
        AgentSnapshot snapshot = snapshotOf({ slice(AgentPlatform::Claude, {}) });
        QVERIFY(!prefersCursorPrimary(snapshot));
        AgentSession worker;
        worker.id = QStringLiteral("cursor-worker:1");
        worker.platform = AgentPlatform::Cursor;
        worker.status = AgentStatus::Working;
        snapshot.agents.append(worker);
        QVERIFY(prefersCursorPrimary(snapshot));
    }

    void estimatedRawCost_data()
    {
        QTest::addColumn<AgentSnapshot>("snapshot");
        QTest::addColumn<double>("cost"); // -1: absent
        // 1M input, 100K output, 2M cache read and 400K cache write at 3/15/0.3/3.75.
        const UsageSlice claude
            = slice(AgentPlatform::Claude, { { sonnet, bucket(1'000'000, 100'000, 2'000'000, 400'000) } });
        // In millions of tokens: 1 * 3 + 0.1 * 15 + 2 * 0.3 + 0.4 * 3.75 = 3 + 1.5 + 0.6 + 1.5 =
        // 6.6.
        QTest::newRow("one priced slice") << snapshotOf({ claude }) << 6.6;
        // The known 6.6 is not reported as a partial sum; a billable model without a rate makes
        // the whole result absent.
        QTest::newRow("unpriced Zevev model blocks the total")
            << snapshotOf({ claude, slice(AgentPlatform::Zevev, { { QStringLiteral("gpt-5.5-pro"), bucket(10, 1) } }) })
            << -1.0;
        // Zevev bills input plus output, so 50 cache-read tokens come to 0 and the missing rate no
        // longer matters.
        QTest::newRow("Zevev without billable tokens does not block") << snapshotOf(
            { claude, slice(AgentPlatform::Zevev, { { QStringLiteral("gpt-5.5-pro"), bucket(0, 0, 50) } }) })
                                                                      << 6.6;
        QTest::newRow("no tokens anywhere") << snapshotOf({ slice(AgentPlatform::Claude, {}) }) << -1.0;
        // The slice needs billable tokens for its reported cost to count. Both reported entries
        // are summed, even "other", which has no bucket: 6.6 + 0.4 + 1.1 = 8.1.
        UsageSlice cursor = slice(AgentPlatform::Cursor, { { QStringLiteral("auto"), bucket(5, 5) } });
        cursor.reportedRawCostUSDByModel = { { QStringLiteral("auto"), 0.4 }, { QStringLiteral("other"), 1.1 } };
        cursor.reportedRawCostIsComplete = true;
        QTest::newRow("Cursor's reported cost adds up") << snapshotOf({ claude, cursor }) << 8.1;
    }
    void estimatedRawCost()
    {
        QFETCH(AgentSnapshot, snapshot);
        QFETCH(double, cost);
        const std::optional<double> estimate = estimatedRawCostUSD(snapshot);
        QCOMPARE(estimate.has_value(), cost >= 0);
        // Presence is compared first because the estimate may be empty. The costs are sums of
        // doubles, hence the fuzzy comparison.
        if (estimate)
            QVERIFY(qFuzzyCompare(*estimate, cost));
    }

    void cursorContext()
    {
        UsageSlice cursor = slice(AgentPlatform::Cursor, {}, UsageFidelity::ContextOnly);
        // Row a is below its limit and b above it; c has no limit, and d has no used count and a
        // limit of 0. Only a and b yield bars.
        cursor.contextRows = {
            contextRow(QStringLiteral("a"), QStringLiteral(" gpt-5\n"), 150'000, 200'000),
            contextRow(QStringLiteral("b"), QStringLiteral("gpt-5"), 250'000, 200'000),
            contextRow(QStringLiteral("c"), std::nullopt, 5'000, std::nullopt),
            contextRow(QStringLiteral("d"), QStringLiteral("  "), std::nullopt, 0),
        };
        const AgentSnapshot snapshot = snapshotOf({ cursor });
        const QList<ContextBarPoint> bars = contextBars(snapshot);
        QCOMPARE(bars.size(), 2);
        // The bar keeps the model text as it came, spaces and newline included; trimming happens
        // only when shares are grouped.
        QCOMPARE(bars[0],
            (ContextBarPoint {
                QStringLiteral("a"), QStringLiteral("A"), 150'000, 200'000, QStringLiteral(" gpt-5\n") }));
        // Row b is 125% full but counts as 100%: (0.75 + 1) / 2 = 0.875. Without the cap the
        // average would be 1.
        QCOMPARE(averageCursorContextPercent(snapshot), 0.875);
        QVERIFY(hasCursorContext(snapshot));
        const QList<ModelSharePoint> shares = cursorModelSharePoints(snapshot);
        // Trimming merges " gpt-5\n" with "gpt-5": 150,000 + 250,000. A missing or blank model
        // becomes "unknown", and a row without a used count still weighs 1, so c and d give 5,000
        // + 1.
        QCOMPARE(shares,
            (QList<ModelSharePoint> { { AgentPlatform::Cursor, QStringLiteral("gpt-5"), 400'000 },
                { AgentPlatform::Cursor, QStringLiteral("unknown"), 5'001 } }));

        // A used count without a limit gives no percentage, so there is neither a bar nor an
        // average, yet the row still counts as Cursor context.
        const AgentSnapshot withoutLimit = snapshotOf({ [] {
            UsageSlice s;
            s.platform = AgentPlatform::Cursor;
            s.contextRows = { contextRow(QStringLiteral("x"), {}, 10, {}) };
            return s;
        }() });
        QVERIFY(contextBars(withoutLimit).isEmpty());
        QVERIFY(!averageCursorContextPercent(withoutLimit));
        QVERIFY(hasCursorContext(withoutLimit));
        QVERIFY(!hasCursorContext(snapshotOf({ slice(AgentPlatform::Claude, {}) })));
    }

    void modelListsAndStacks()
    {
        QMap<QString, TokenBucket> models;
        // The number is zero-padded, giving claude-m01 to claude-m10 with 100 to 1,000 input
        // tokens, so the expected order by size is easy to read off.
        for (int i = 1; i <= 10; ++i)
            models.insert(QStringLiteral("claude-m%1").arg(i, 2, 10, QLatin1Char('0')), bucket(i * 100, 0));
        models.insert(QStringLiteral("claude-output-only"), bucket(0, 2'000));
        // By size this model would lead the lists. It is missing from stacks and rows but still
        // counts in the platform total below.
        models.insert(QStringLiteral("<synthetic>"), bucket(50'000, 0));
        const UsageSlice claude = slice(AgentPlatform::Claude, models);
        UsageSlice zevev = slice(AgentPlatform::Zevev, { { gpt, bucket(1'000, 0, 900) } });
        const AgentSnapshot snapshot = snapshotOf({ claude, zevev });

        const QList<ModelTokenPoint> stacked = stackedBucketPoints(snapshot);
        // Eight Claude models (the output-only one and m10 down to m04), then Zevev's two counters.
        QCOMPARE(stacked.size(), 8 + 2);
        QCOMPARE(stacked.first(),
            (ModelTokenPoint {
                AgentPlatform::Claude, QStringLiteral("claude-output-only"), BucketKind::Output, 2'000 }));
        QCOMPARE(stacked[7].model, QStringLiteral("claude-m04"));
        // Zevev's input holds its 900 cached tokens: 100 of it is uncached.
        QCOMPARE(stacked[8], (ModelTokenPoint { AgentPlatform::Zevev, gpt, BucketKind::Input, 100 }));
        QCOMPARE(stacked[9].bucket, BucketKind::CacheRead);

        const QList<ModelUsageRow> rows = modelUsageRows(snapshot);
        QCOMPARE(rows.size(), 12); // "<synthetic>" is left out
        QCOMPARE(rows[0].id, QStringLiteral("claude-claude-output-only"));
        // Zevev counts input only (1,000), equal to claude-m10, which was produced first.
        QCOMPARE(rows[1].model, QStringLiteral("claude-m10"));
        QCOMPARE(rows[2].id, QStringLiteral("zevev-gpt-5.1"));
        QCOMPARE(modelSharePoints(snapshot)[2], (ModelSharePoint { AgentPlatform::Zevev, gpt, 1'000 }));

        // The snapshot holds its own copy of the slice, so this change does not reach it. As
        // Claude usage the same bucket bills cache reads on top of input: 1,000 + 900.
        zevev.platform = AgentPlatform::Claude;
        QCOMPARE(modelUsageRows(snapshotOf({ zevev })).first().tokens.billableTotal(AgentPlatform::Claude), 1'900);
        // Claude's total includes "<synthetic>": 5,500 for m01 to m10, 2,000 output and 50,000
        // synthetic make 57,500.
        QCOMPARE(platformTokenPoints(snapshot),
            (QList<PlatformTokenPoint> { { AgentPlatform::Claude, 57'500 }, { AgentPlatform::Zevev, 1'000 } }));
    }

    // A model without a reported cost gets an empty value, not 0. "auto" comes first with 10
    // billable tokens against 2.
    void reportedCostPerRow()
    {
        UsageSlice cursor = slice(AgentPlatform::Cursor,
            { { QStringLiteral("auto"), bucket(5, 5) }, { QStringLiteral("gpt"), bucket(1, 1) } });
        cursor.reportedRawCostUSDByModel = { { QStringLiteral("auto"), 0.25 } };
        const QList<ModelUsageRow> rows = modelUsageRows(snapshotOf({ cursor }));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].reportedRawCostUSD, std::optional(0.25));
        QCOMPARE(rows[1].reportedRawCostUSD, std::nullopt);
    }

    // Absent meters are skipped, while a meter at 0 still gets its point: the last case yields
    // three, ending with "Extra" at 0.
    void meters()
    {
        AgentSnapshot snapshot;
        QVERIFY(meterPoints(snapshot).isEmpty());
        snapshot.planMeters = PlanMeters { std::nullopt, 12.5, std::nullopt };
        QCOMPARE(meterPoints(snapshot), (QList<MeterPoint> { { QStringLiteral("7-day"), 12.5 } }));
        snapshot.planMeters = PlanMeters { 42, 13.4, 0 };
        QCOMPARE(meterPoints(snapshot).size(), 3);
        QCOMPARE(meterPoints(snapshot).last().label, QStringLiteral("Extra"));
    }

    void hourlyPoints()
    {
        // The zone has to be set before any local QDateTime is built, because the day lengths
        // expected below depend on Berlin's clock changes.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // The time of day is not used: the points start at midnight of this date, not at 15:00.
        const QDateTime day(QDate(2025, 3, 7), QTime(15, 0));
        UsageSlice claude = slice(AgentPlatform::Claude, { { sonnet, bucket(3, 0) } });
        claude.hourlyByModel[sonnet] = {
            { QDateTime(QDate(2025, 3, 7), QTime(9, 0)), bucket(2, 0) },
            { QDateTime(QDate(2025, 3, 7), QTime(9, 30)), bucket(1, 0) }, // not an hour start
            { QDateTime(QDate(2025, 3, 8), QTime(9, 0)), bucket(9, 0) }, // another day
        };
        const AgentSnapshot snapshot = snapshotOf({ claude });
        const QList<ModelHourlyUsagePoint> points = hourlyUsagePoints(snapshot, AgentPlatform::Claude, sonnet, day);
        QCOMPARE(points.size(), 24);
        QCOMPARE(points[0].hour, QDateTime(QDate(2025, 3, 7), QTime(0, 0)));
        QCOMPARE(points[9].tokens, bucket(2, 0));
        qint64 total = 0;
        for (const ModelHourlyUsagePoint& point : points)
            total += point.tokens.input;
        // Only the 9:00 entry is counted. Rounding 9:30 down would give 3, and ignoring the date
        // would add 9.
        QCOMPARE(total, 2);

        // Berlin skips from 02:00 to 03:00 on this date, so the day has 23 hours. Without a
        // matching slice the hours are still returned, empty and tagged with the requested
        // platform.
        const QList<ModelHourlyUsagePoint> none
            = hourlyUsagePoints(snapshot, AgentPlatform::Zevev, sonnet, QDateTime(QDate(2025, 3, 30), QTime(12, 0)));
        QCOMPARE(none.size(), 23);
        QVERIFY(std::all_of(none.cbegin(), none.cend(), [](const ModelHourlyUsagePoint& point) {
            return point.platform == AgentPlatform::Zevev && point.tokens == TokenBucket {};
        }));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSnapshotCharts)
#include "tst_snapshotcharts.moc"
