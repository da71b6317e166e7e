/*
 * Checks that usage logs on disk become sync rows, one for each day, platform and model with
 * entries in the period. The test writes Claude and Zevev logs into a temporary home, then
 * compares the builder's rows, order included, with a hand-written list.
 */
#include "collectors/syncrowbuilder.h"
#include "collectors/usageaggregator.h"
#include "support/usagelogfixtures.h"

#include <QTemporaryDir>
#include <QTest>

using namespace UsageLogFixtures;

namespace {

QDateTime at(int day, int hour, int minute = 0) { return QDateTime(QDate(2025, 3, day), QTime(hour, minute)); }

SyncUsageDayRow row(const char* day, const char* platform, const QString& model, qint64 input, qint64 output,
    qint64 cacheRead, qint64 cacheWrite, qint64 reasoning, qint64 billable)
{
    // Filled by position, so two swapped counters would still compile; the closing label is the
    // same for each expected row.
    return SyncUsageDayRow { QString::fromLatin1(day), QString::fromLatin1(platform), model, input, output, cacheRead,
        cacheWrite, reasoning, billable, QStringLiteral("billable") };
}

} // namespace

class TestSyncRowBuilder final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // at() builds local times, so the zone is fixed before a test makes one.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void rowsPerDayPlatformAndModel()
    {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        const QString sonnet = QStringLiteral("claude-sonnet-4-5");
        const QString synthetic = QStringLiteral("<synthetic>");
        writeFile(home.filePath(QStringLiteral(".claude/projects/p/s.jsonl")),
            lines({
                claudeLine(at(4, 12), sonnet, 1, 1), // before the period
                claudeLine(at(5, 23, 30), sonnet, 10, 5, 100, 50), // late evening, local date
                claudeLine(at(5, 23, 40), synthetic, 0, 0),
                claudeLine(at(7, 9), sonnet, 3, 4),
            }));
        writeFile(home.filePath(QStringLiteral(".zevev/sessions/rollout-a.jsonl")),
            lines({
                zevevTurnContext(at(7, 8), QStringLiteral("gpt-5.1")),
                zevevTokenCount(at(7, 9), 100, 20, 80, 0, 7),
            }));
        UsageAggregator aggregator([] { return at(7, 15); });
        SyncRowBuilder builder(aggregator);

        // Billable differs by platform: Claude adds both cache counts (10 + 5 + 100 + 50 = 165),
        // Zevev takes input and output alone (100 + 20 = 120). The all-zero synthetic reply still
        // gets a row, sorted first as '<' precedes 'c'.
        const QList<SyncUsageDayRow> expected {
            row("2025-03-05", "claude", synthetic, 0, 0, 0, 0, 0, 0),
            row("2025-03-05", "claude", sonnet, 10, 5, 100, 50, 0, 165),
            row("2025-03-07", "claude", sonnet, 3, 4, 0, 0, 0, 7),
            row("2025-03-07", "zevev", QStringLiteral("gpt-5.1"), 100, 20, 80, 0, 7, 120),
        };
        // Three days ending on the 7th cover the 5th to the 7th; the 6th has no entries and so no
        // row.
        QCOMPARE(builder.buildSyncRowsAsync(3).result(), expected);
        // Below one day: today alone.
        QCOMPARE(builder.buildSyncRowsAsync(0).result(), expected.mid(2));
    }
};

QTEST_GUILESS_MAIN(TestSyncRowBuilder)
#include "tst_syncrowbuilder.moc"
