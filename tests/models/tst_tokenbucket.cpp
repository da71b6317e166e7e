/*
 * Checks the arithmetic, naming and text form of TokenBucket, a set of five signed 64-bit token
 * counters. The billable total depends on the platform, and sums stop at the ends of the qint64
 * range instead of wrapping. BucketKinds links each counter to an enum value, a raw string and a
 * display name, and the tests fix that order.
 */
#include "models/tokenbucket.h"

#include <QTest>

#include <limits>

namespace {
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
}

class TestTokenBucket final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void billableTotal_data()
    {
        QTest::addColumn<TokenBucket>("bucket");
        QTest::addColumn<AgentPlatform>("platform");
        QTest::addColumn<qint64>("billable");
        // Each counter fills its own decimal place, so the total shows which ones were added: 21
        // is input and output, 54321 is all five.
        const TokenBucket all { 1, 20, 300, 4000, 50000 };
        QTest::newRow("zevev counts input and output only") << all << AgentPlatform::Zevev << qint64(21);
        QTest::newRow("claude counts all five") << all << AgentPlatform::Claude << qint64(54321);
        QTest::newRow("cursor counts all five") << all << AgentPlatform::Cursor << qint64(54321);
        const TokenBucket cacheOnly { 0, 0, 900, 0, 50 };
        QTest::newRow("zevev cache and reasoning only") << cacheOnly << AgentPlatform::Zevev << qint64(0);
        QTest::newRow("claude cache and reasoning only") << cacheOnly << AgentPlatform::Claude << qint64(950);
        // The counters exceed the range by 7: kMax - 5 + 12. The result stays at kMax, where plain
        // signed addition would overflow.
        QTest::newRow("claude saturates") << TokenBucket { kMax - 5, 3, 3, 3, 3 } << AgentPlatform::Claude << kMax;
        QTest::newRow("zevev saturates") << TokenBucket { kMax, kMax, 0, 0, 0 } << AgentPlatform::Zevev << kMax;
    }
    void billableTotal()
    {
        QFETCH(TokenBucket, bucket);
        QFETCH(AgentPlatform, platform);
        QFETCH(qint64, billable);
        QCOMPARE(bucket.billableTotal(platform), billable);
    }

    void addSaturatesEachCounter()
    {
        TokenBucket bucket { 10, kMax - 1, 5, 0, 7 };
        bucket.add(TokenBucket { 1, 2, kMax, 3, 0 });
        QCOMPARE(bucket, (TokenBucket { 11, kMax, kMax, 3, 7 }));
        // The bucket is added to itself, so the argument changes while add runs. Each counter must
        // still double exactly once: 11 to 22, 3 to 6, 7 to 14, with the full ones staying at
        // kMax.
        bucket.add(bucket);
        QCOMPARE(bucket, (TokenBucket { 22, kMax, kMax, 6, 14 }));
        // Clamping works at both ends, and subtracting a negative can reach the upper one.
        QCOMPARE(
            TokenBucket::saturatingAdd(std::numeric_limits<qint64>::min(), -1), std::numeric_limits<qint64>::min());
        QCOMPARE(
            TokenBucket::saturatingSubtract(std::numeric_limits<qint64>::min(), 1), std::numeric_limits<qint64>::min());
        QCOMPARE(TokenBucket::saturatingSubtract(kMax, -1), kMax);
        // Subtraction clamps at the qint64 limits, not at zero, so a caller that needs a
        // non-negative count has to ensure that itself.
        QCOMPARE(TokenBucket::saturatingSubtract(5, 7), qint64(-2));
    }

    void kindsSelectTheirCounter()
    {
        const TokenBucket bucket { 1, 2, 3, 4, 5 };
        QStringList names;
        qint64 expected = 1;
        for (const BucketKind kind : BucketKinds::allCases) {
            // The counters hold 1 to 5 in field order, so this checks both that a kind picks its
            // own counter and that allCases keeps that order.
            QCOMPARE(bucket.value(kind), expected++);
            QCOMPARE(BucketKinds::fromRawValue(BucketKinds::rawValue(kind)), kind);
            names << BucketKinds::displayName(kind);
        }
        QCOMPARE(names,
            QStringList({ QStringLiteral("Input"), QStringLiteral("Output"), QStringLiteral("Cache read"),
                QStringLiteral("Cache write"), QStringLiteral("Reasoning") }));
        QCOMPARE(BucketKinds::rawValue(BucketKind::CacheWrite), QStringLiteral("cacheWrite"));
        // Raw values are case-sensitive; an unknown string gives nullopt.
        QCOMPARE(BucketKinds::fromRawValue(u"CacheWrite"), std::nullopt);
    }

    void summary_data()
    {
        QTest::addColumn<TokenBucket>("bucket");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << TokenBucket {} << QStringLiteral("0");
        // Zero counters are left out and the rest joined by a middle dot. Values from the
        // thousands up are shortened to one decimal, so 5,000,000 reads 5.0M, while 34 stays as it
        // is.
        QTest::newRow("some counters") << TokenBucket { .input = 1'200, .output = 34, .cacheWrite = 5'000'000 }
                                       << QStringLiteral("in 1.2K \u00b7 out 34 \u00b7 write 5.0M");
        QTest::newRow("only reasoning") << TokenBucket { .reasoning = 7 } << QStringLiteral("reason 7");
        QTest::newRow("all, in order") << TokenBucket {
            .input = 1, .output = 2, .cacheRead = 3'500, .cacheWrite = 4, .reasoning = 5
        } << QStringLiteral("in 1 \u00b7 out 2 \u00b7 cache 3.5K \u00b7 write 4 \u00b7 reason 5");
        // The sign is tested, not just non-zero: -5 disappears like a 0 would.
        QTest::newRow("negative counters are left out")
            << TokenBucket { .input = -5, .output = 10 } << QStringLiteral("out 10");
    }
    void summary()
    {
        QFETCH(TokenBucket, bucket);
        QFETCH(QString, text);
        QCOMPARE(bucket.summary(), text);
    }
};

QTEST_GUILESS_MAIN(TestTokenBucket)
#include "tst_tokenbucket.moc"
