/*
 * Checks the texts and numbers that the usage charts draw from: the daily token trend, the donut
 * of models, the plan meters and the context-fill card. The tests build small snapshots or point
 * lists by hand, pass them to UsageCharts functions and compare the returned labels, indexes,
 * states and points. Helpers in the anonymous namespace make slices and sessions with only the
 * needed fields set, and a fixed now replaces the clock.
 */
#include "models/usagecharts.h"

#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

UsageSlice billable(AgentPlatform platform, QMap<QString, TokenBucket> byModel)
{
    UsageSlice slice;
    slice.platform = platform;
    slice.byModel = std::move(byModel);
    return slice;
}

// Makes a session whose name equals its id and whose status is Working, which the empty texts
// below count on. Model and context numbers stay unset unless given.
AgentSession session(const QString& id, AgentPlatform platform, std::optional<QString> model = {},
    std::optional<qint64> used = {}, std::optional<qint64> limit = {})
{
    AgentSession s;
    s.id = id;
    s.name = id;
    s.platform = platform;
    s.status = AgentStatus::Working;
    s.model = std::move(model);
    s.contextUsed = used;
    s.contextLimit = limit;
    return s;
}

// An afternoon time rather than midnight, so that matching by day is told apart from matching by
// exact time.
const QDateTime now(QDate(2026, 12, 13), QTime(15, 0));

} // namespace

// Test columns carry their values through Qt's meta-type system. The macro has to stand outside
// any namespace and before the code that uses the type.
Q_DECLARE_METATYPE(UsageCharts::TrendContent)

class TestUsageCharts final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modelNamesLoseEveryPrefix_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("shown");
        QTest::newRow("claude") << u"claude-sonnet-4-5"_s << u"sonnet-4-5"_s;
        QTest::newRow("gpt") << u"gpt-5"_s << u"5"_s;
        // Prefixes are removed wherever they occur: the name loses "claude-" twice and "gpt-"
        // once, which leaves "my-x-".
        QTest::newRow("both, not only leading") << u"my-claude-gpt-x-claude-"_s << u"my-x-"_s;
        QTest::newRow("neither") << u"auto"_s << u"auto"_s;
    }
    void modelNamesLoseEveryPrefix()
    {
        QFETCH(QString, model);
        QFETCH(QString, shown);
        QCOMPARE(UsageCharts::displayModelName(model), shown);
    }

    void trendContentAndSubtitle_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<qint64>("tokens"); // on the last day, Cursor only
        QTest::addColumn<bool>("loading");
        QTest::addColumn<UsageCharts::TrendContent>("content");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("stateText");
        const QString loadingText = u"Loading token history\u2026"_s;
        const QString longText = u"Tokens by day \u00b7 Cursor (account) + Claude/Zevev (local) \u00b7 click a day"_s;
        using T = UsageCharts::TrendContent;
        // Two questions choose the state: whether there are points at all, and whether they hold
        // tokens. Loading then picks between a waiting state and a final one, but only while there
        // is nothing to draw.
        QTest::newRow("no points, loading") << 0 << 0LL << true << T::LoadingState << loadingText << loadingText;
        QTest::newRow("no points") << 0 << 0LL << false << T::NoHistory << longText << u"No token history yet"_s;
        QTest::newRow("14 zeros, loading") << 14 << 0LL << true << T::LoadingPlaceholder << loadingText << loadingText;
        QTest::newRow("14 zeros, loaded")
            << 14 << 0LL << false << T::NoTokens << longText << u"No tokens recorded in the last 14 days"_s;
        QTest::newRow("tokens while still loading") << 14 << 5LL << true << T::Chart << longText << QString();
        QTest::newRow("tokens") << 14 << 1LL << false << T::Chart << longText << QString();
    }
    void trendContentAndSubtitle()
    {
        QFETCH(int, days);
        QFETCH(qint64, tokens);
        QFETCH(bool, loading);
        QList<DailyUsagePoint> points;
        // Runs from the oldest day to today, so the last point is today's and the only one that
        // can hold tokens. With days at 0 the list stays empty.
        for (int i = days - 1; i >= 0; --i)
            points.append(
                DailyUsagePoint { QDateTime(now.date().addDays(-i), QTime(0, 0)), 0, 0, i == 0 ? tokens : 0 });
        QTEST(UsageCharts::trendContent(points, loading), "content");
        QTEST(UsageCharts::trendSubtitle(points, loading), "subtitle");
        QTEST(UsageCharts::trendStateText(UsageCharts::trendContent(points, loading)), "stateText");
    }

    void trendMarksTheSelectedDayOnlyInside()
    {
        QList<DailyUsagePoint> points;
        for (int i = 13; i >= 0; --i)
            points.append(DailyUsagePoint { QDateTime(now.date().addDays(-i), QTime(0, 0)), 1, 0, 0 });
        // The points lie at midnight while now is 15:00, so the match goes by calendar day.
        // Thirteen days back plus an hour is 16:00 on 30 November, still index 0; twenty days back
        // lies before the first point and gives no index.
        QCOMPARE(UsageCharts::trendIndexOfDay(points, now), 13);
        QCOMPARE(UsageCharts::trendIndexOfDay(points, now.addDays(-13).addSecs(3600)), 0);
        QCOMPARE(UsageCharts::trendIndexOfDay(points, now.addDays(-20)), std::nullopt);
    }

    void donutCutsToEightAndCountsEverything()
    {
        QMap<QString, TokenBucket> models;
        // The totals run from 100 to 1200 and the numbers in the names are padded to two digits,
        // so m01 to m12 sort the same way by name as by size. The largest has to come first in the
        // result, which map order alone would not give.
        for (int i = 1; i <= 12; ++i)
            models.insert(
                u"claude-m%1"_s.arg(QString::number(i).rightJustified(2, u'0')), TokenBucket { i * 100, 0, 0, 0, 0 });
        AgentSnapshot snapshot;
        snapshot.usage = { billable(AgentPlatform::Claude, models) };
        const UsageCharts::Donut d = UsageCharts::donut(snapshot, now, now);
        QCOMPARE(d.slices.size(), 8);
        QCOMPARE(d.slices.constFirst().model, u"claude-m12"_s);
        QCOMPARE(d.centreValue, u"7.8K"_s); // 100 + … + 1200, not only the drawn slices
        QCOMPARE(d.centreCaption, u"today"_s);
        QCOMPARE(d.subtitle, u"Top billable models \u00b7 Today"_s);
        QVERIFY(!d.contextMode);
    }

    void donutFallsBackToCursorContext()
    {
        // The slice holds no token buckets, only context rows, so the donut switches to those and
        // its centre counts models instead of tokens.
        UsageSlice cursor;
        cursor.platform = AgentPlatform::Cursor;
        cursor.fidelity = UsageFidelity::ContextOnly;
        cursor.contextRows = { session(u"a"_s, AgentPlatform::Cursor, u"gpt-5"_s, 5000, 200000),
            session(u"b"_s, AgentPlatform::Cursor, u"claude-4.5"_s, 9000, 200000) };
        AgentSnapshot snapshot;
        snapshot.usage = { cursor };
        const UsageCharts::Donut d = UsageCharts::donut(snapshot, now, now);
        QVERIFY(d.contextMode);
        QCOMPARE(d.slices.size(), 2);
        QCOMPARE(d.subtitle, u"Cursor models by context fill (not billed)"_s);
        QCOMPARE(d.centreValue, u"2"_s);
        QCOMPARE(d.centreCaption, u"models"_s);
    }

    // The donut's legend tells its models apart: a shortened name that two
    // slices share names its platform too, and the full name when even that
    // is shared.
    void donutLegendNamesAreDistinct_data()
    {
        QTest::addColumn<QList<ModelSharePoint>>("slices");
        QTest::addColumn<QStringList>("names");
        using P = AgentPlatform;
        QTest::newRow("distinct names stay short") << QList<ModelSharePoint> { { P::Claude, u"claude-sonnet-4-5"_s, 9 },
            { P::Zevev, u"gpt-5.1"_s, 5 } } << QStringList { u"sonnet-4-5"_s, u"5.1"_s };
        // Only the clashing pair takes the platform's name; "auto" has no rival and stays as it
        // is.
        QTest::newRow("same model on two platforms")
            << QList<ModelSharePoint> { { P::Claude, u"claude-sonnet-4-5"_s, 9 },
                   { P::Cursor, u"claude-sonnet-4-5"_s, 7 }, { P::Cursor, u"auto"_s, 1 } }
            << QStringList { u"Claude \u00b7 sonnet-4-5"_s, u"Cursor \u00b7 sonnet-4-5"_s, u"auto"_s };
        // Both names shorten to "sonnet-4-5" and both slices belong to Claude, so the platform
        // would not tell them apart and the full names are used.
        QTest::newRow("same short name on one platform")
            << QList<ModelSharePoint> { { P::Claude, u"claude-sonnet-4-5"_s, 9 }, { P::Claude, u"sonnet-4-5"_s, 3 } }
            << QStringList { u"claude-sonnet-4-5"_s, u"sonnet-4-5"_s };
    }
    void donutLegendNamesAreDistinct()
    {
        QFETCH(QList<ModelSharePoint>, slices);
        QFETCH(QStringList, names);
        QCOMPARE(UsageCharts::legendNames(slices), names);
    }

    void donutEmptyTextDependsOnDayAndCursorWork()
    {
        AgentSnapshot snapshot;
        // The session has neither a model nor context numbers, so the donut has no slice to draw,
        // and the text for today names the waiting Cursor agents.
        snapshot.agents = { session(u"k"_s, AgentPlatform::Cursor) };
        QCOMPARE(UsageCharts::donut(snapshot, now, now).emptyText,
            u"Working Cursor agents have no model/context samples yet"_s);
        const QDateTime past(QDate(2026, 12, 10), QTime(0, 0));
        const QLocale before;
        // The dated text follows the default locale, so it is set to US English here. The guard
        // restores the old one even when a QCOMPARE fails and returns early, which keeps later
        // tests unaffected.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
        QCOMPARE(UsageCharts::donut(snapshot, past, now).emptyText, u"No model usage for Thu Dec 10"_s);
        snapshot.agents = { session(u"c"_s, AgentPlatform::Claude) };
        QCOMPARE(UsageCharts::donut(snapshot, now, now).emptyText, u"No model usage for Today"_s);
    }

    void planMetersPutCursorFirst_data()
    {
        QTest::addColumn<std::optional<double>>("cursorPercent");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<bool>("claudeMeters");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("cursor only, no message") << std::optional<double>(12) << std::optional<QString>() << false
                                                 << QStringList { u"Cursor cycle"_s } << u"Percent used"_s;
        QTest::newRow("message without percent")
            << std::optional<double>() << std::optional<QString>(u"You've used 80%"_s) << true
            << QStringList { u"5-hour"_s, u"7-day"_s } << u"You've used 80%"_s;
        // An optional that holds an empty string still counts as a message, so the subtitle
        // becomes empty; only an unset one brings up "Percent used".
        QTest::newRow("empty message is still the subtitle")
            << std::optional<double>(5) << std::optional<QString>(QString()) << true
            << QStringList { u"Cursor cycle"_s, u"5-hour"_s, u"7-day"_s } << QString();
        QTest::newRow("nothing") << std::optional<double>() << std::optional<QString>() << false << QStringList {}
                                 << u"Percent used"_s;
    }
    void planMetersPutCursorFirst()
    {
        QFETCH(std::optional<double>, cursorPercent);
        QFETCH(std::optional<QString>, message);
        QFETCH(bool, claudeMeters);
        AgentSnapshot snapshot;
        if (cursorPercent || message) {
            CursorPlanMeters meters;
            meters.totalPercentUsed = cursorPercent;
            meters.displayMessage = message;
            snapshot.cursorPlanMeters = meters;
        }
        // The third meter stays unset and must give no label, so this part adds just "5-hour" and
        // "7-day".
        if (claudeMeters)
            snapshot.planMeters = PlanMeters { 42.6, 10, std::nullopt };
        QStringList labels;
        for (const MeterPoint& point : UsageCharts::planMeterPoints(snapshot))
            labels.append(point.label);
        QTEST(labels, "labels");
        QTEST(UsageCharts::planMetersSubtitle(snapshot), "subtitle");
    }

    void percentAndContextTexts()
    {
        QCOMPARE(UsageCharts::percentLabel(42.6), u"43%"_s);
        QCOMPARE(UsageCharts::percentLabel(100), u"100%"_s);
        QCOMPARE(UsageCharts::percentLabel(2.5), u"2%"_s); // printf's ties go to even
        // The fill is capped: 250,000 of 200,000 would be 125% but gives 100. A limit of 0 gives 0
        // instead of a division by zero. The annotation is not capped and shows both numbers.
        QCOMPARE(UsageCharts::contextFillPercent(250'000, 200'000), 100.0);
        QCOMPARE(UsageCharts::contextFillPercent(50, 200), 25.0);
        QCOMPARE(UsageCharts::contextFillPercent(50, 0), 0.0);
        QCOMPARE(UsageCharts::contextAnnotation(250'000, 200'000), u"250.0K/200.0K"_s);
    }

    void contextEmptyTextCountsWorkingCursorAgents()
    {
        AgentSnapshot snapshot;
        QCOMPARE(UsageCharts::contextEmptyText(snapshot), u"No working Cursor agents"_s);
        // Four agents are working, but the Claude one is not counted, hence 3.
        snapshot.agents = { session(u"a"_s, AgentPlatform::Cursor), session(u"b"_s, AgentPlatform::Cursor),
            session(u"c"_s, AgentPlatform::Claude), session(u"d"_s, AgentPlatform::Cursor) };
        QCOMPARE(UsageCharts::contextEmptyText(snapshot), u"3 working \u00b7 context fill not reported yet"_s);
    }

    void cursorContextCardOnlyToday()
    {
        // Midnight and 15:00 fall on the same day, so the card shows although the two times
        // differ; one day earlier it does not.
        QVERIFY(UsageCharts::showsCursorContext(QDateTime(now.date(), QTime(0, 0)), now));
        QVERIFY(!UsageCharts::showsCursorContext(QDateTime(now.date().addDays(-1), QTime(0, 0)), now));
    }
};

QTEST_GUILESS_MAIN(TestUsageCharts)
#include "tst_usagecharts.moc"
