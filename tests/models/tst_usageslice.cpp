/*
 * Checks how a usage slice adds up its billable tokens and lists its models. Rows give a slice
 * with a bucket of five counters per model, and the test compares both the total and the order of
 * the model names. Which counters count depends on the slice's platform, so the same bucket is
 * tried under two platforms.
 */
#include "models/usageslice.h"

#include <QTest>

namespace {

UsageSlice sliceOf(AgentPlatform platform, const QMap<QString, TokenBucket>& byModel)
{
    UsageSlice slice;
    slice.platform = platform;
    slice.byModel = byModel;
    return slice;
}

QStringList modelNames(const QList<ModelUsage>& models)
{
    QStringList names;
    for (const ModelUsage& usage : models)
        names << usage.model;
    return names;
}

} // namespace

class TestUsageSlice final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void billableTotalAndSortedModels_data()
    {
        QTest::addColumn<UsageSlice>("slice");
        QTest::addColumn<qint64>("billable");
        QTest::addColumn<QStringList>("sorted");

        // The counters add up to 100 for a, 300 for b and 200 for c (150 + 50), 600 in all. The
        // expected order b, c, a differs from the map's key order, so an unsorted list fails.
        QTest::newRow("largest first") << sliceOf(AgentPlatform::Claude,
            { { QStringLiteral("a"), { 100, 0, 0, 0, 0 } }, { QStringLiteral("b"), { 0, 300, 0, 0, 0 } },
                { QStringLiteral("c"), { 0, 0, 150, 50, 0 } } })
                                       << qint64(600)
                                       << QStringList(
                                              { QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a") });
        QTest::newRow("synthetic name counts but is not listed")
            << sliceOf(AgentPlatform::Claude, { { QStringLiteral("<synthetic>"), { 500, 0, 0, 0, 0 } } }) << qint64(500)
            << QStringList();
        // For Zevev only the first two counters are billed: gpt-5.5 gives 10 + 5 = 15, while
        // gpt-5.4 has zeros there and drops out of the list despite the 950 tokens in its other
        // counters.
        QTest::newRow("zevev cache-only model is neither billed nor listed")
            << sliceOf(AgentPlatform::Zevev,
                   { { QStringLiteral("gpt-5.4"), { 0, 0, 900, 0, 50 } },
                       { QStringLiteral("gpt-5.5"), { 10, 5, 900, 0, 50 } } })
            << qint64(15) << QStringList({ QStringLiteral("gpt-5.5") });
        // A Claude slice bills the later counters too, so the bucket that was worth nothing above
        // gives 900 + 50 = 950 here.
        QTest::newRow("same bucket in a claude slice")
            << sliceOf(AgentPlatform::Claude, { { QStringLiteral("gpt-5.4"), { 0, 0, 900, 0, 50 } } }) << qint64(950)
            << QStringList({ QStringLiteral("gpt-5.4") });
        // With a 1 in each of the five counters, the total is 5 only if none is left out. The
        // model with an empty bucket is not listed.
        QTest::newRow("cursor bills all counters") << sliceOf(
            AgentPlatform::Cursor, { { QStringLiteral("auto"), { 1, 1, 1, 1, 1 } }, { QStringLiteral("zero"), {} } })
                                                   << qint64(5) << QStringList({ QStringLiteral("auto") });
        QTest::newRow("empty") << sliceOf(AgentPlatform::Zevev, {}) << qint64(0) << QStringList();
        // The plain sum would pass the qint64 maximum by one, and signed overflow is undefined in
        // C++, so the total has to stop at the maximum.
        QTest::newRow("total saturates") << sliceOf(AgentPlatform::Claude,
            { { QStringLiteral("a"), { std::numeric_limits<qint64>::max(), 0, 0, 0, 0 } },
                { QStringLiteral("b"), { 1, 0, 0, 0, 0 } } })
                                         << std::numeric_limits<qint64>::max()
                                         << QStringList({ QStringLiteral("a"), QStringLiteral("b") });
    }
    void billableTotalAndSortedModels()
    {
        QFETCH(UsageSlice, slice);
        QFETCH(qint64, billable);
        QFETCH(QStringList, sorted);
        QCOMPARE(slice.billableTotal(), billable);
        QCOMPARE(modelNames(slice.modelsSorted()), sorted);
    }

    void fidelityDoesNotChangeTheTotal()
    {
        UsageSlice slice = sliceOf(AgentPlatform::Cursor, { { QStringLiteral("m"), { 7, 0, 0, 0, 0 } } });
        // The total comes from the buckets alone: marking the slice ContextOnly still leaves 7.
        slice.fidelity = UsageFidelity::ContextOnly;
        QCOMPARE(slice.billableTotal(), qint64(7));
    }

    void sortedModelsCarryTheirBuckets()
    {
        // Five different counters, so that a swapped or lost one shows in the comparison. Their
        // sum of 150 puts y before x.
        const TokenBucket big { 10, 20, 30, 40, 50 };
        const UsageSlice slice = sliceOf(
            AgentPlatform::Claude, { { QStringLiteral("x"), { 1, 0, 0, 0, 0 } }, { QStringLiteral("y"), big } });
        const QList<ModelUsage> models = slice.modelsSorted();
        QCOMPARE(models.size(), 2);
        QCOMPARE(models.first(), (ModelUsage { QStringLiteral("y"), big }));
    }
};

QTEST_GUILESS_MAIN(TestUsageSlice)
#include "tst_usageslice.moc"
