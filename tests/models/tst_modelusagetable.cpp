/*
 * Checks how per-model usage rows are totalled, priced, sorted, cut and turned into text, and how
 * the hourly view picks and labels its bars. Free functions are tested directly, and
 * ModelUsageTableModel is filled through setRows and read through its roles. Several tests pick
 * fixture() rows by index, so their order is part of the tests. One rule runs through many of the
 * numbers: Zevev's input already includes cached tokens, while Claude's does not.
 */
#include "models/modelusagetable.h"
#include "models/modelusagetablemodel.h"
#include "models/tokencost.h"
#include "models/usagecharts.h"
#include "support/datehelpers.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace Qt::StringLiterals;
using ModelUsageTable::SortKey;
using ModelUsageTable::SortState;

namespace {

// The id is the platform's raw value, a hyphen and the model, hence doubled forms such as
// claude-claude-sonnet-4-5. Tokens are given as input, output, cache read, cache write, reasoning.
// Without a reported cost, the cost has to come from a price list or stays unknown.
ModelUsageRow row(
    AgentPlatform platform, const QString& model, TokenBucket tokens, std::optional<double> reported = std::nullopt)
{
    return ModelUsageRow { AgentPlatforms::rawValue(platform) + u'-' + model, platform, model, tokens, reported };
}

QStringList ids(const QList<ModelUsageRow>& rows)
{
    QStringList result;
    for (const ModelUsageRow& r : rows)
        result.append(r.id);
    return result;
}

// In the snapshot's order: by billable total, largest first.
QList<ModelUsageRow> fixture()
{
    // The two rows of 1500 tie, which is what shows whether a sort is stable. The Zevev row counts
    // 1000 + 500; its 600 and 500 cached tokens are already in the input.
    return {
        row(AgentPlatform::Claude, u"claude-sonnet-4-5"_s, { 1000, 1000, 0, 0, 0 }), // 2000, ~$0.018
        row(AgentPlatform::Cursor, u"auto"_s, { 1500, 0, 0, 0, 0 }), // 1500, unknown
        row(AgentPlatform::Zevev, u"gpt-5.1"_s, { 1000, 500, 600, 500, 0 }), // 1500
        row(AgentPlatform::Cursor, u"gpt-5"_s, { 100, 0, 0, 0, 0 }, 0.0), // 100, reported 0
        row(AgentPlatform::Claude, u"claude-unknown-model"_s, { 50, 0, 0, 0, 0 }), // 50, no price
    };
}

} // namespace

class TestModelUsageTable final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A click on the current column turns its direction round; a click on another column starts
    // ascending. Model is clicked while Cost is descending, which shows that the direction is not
    // carried over.
    void headerClicksFollowTheStateMachine()
    {
        SortState s;
        QCOMPARE(s, (SortState { SortKey::Total, false }));
        s.click(SortKey::Total);
        QCOMPARE(s, (SortState { SortKey::Total, true }));
        s.click(SortKey::Cost);
        QCOMPARE(s, (SortState { SortKey::Cost, true }));
        s.click(SortKey::Cost);
        QCOMPARE(s, (SortState { SortKey::Cost, false }));
        s.click(SortKey::Model);
        QCOMPARE(s, (SortState { SortKey::Model, true }));
    }

    void sortsStablyByEachKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("order");
        const QString sonnet = u"claude-claude-sonnet-4-5"_s, autoRow = u"cursor-auto"_s, zevev = u"zevev-gpt-5.1"_s,
                      gpt5 = u"cursor-gpt-5"_s, unknown = u"claude-claude-unknown-model"_s;
        QTest::newRow("total descending, ties keep order")
            << int(SortKey::Total) << false << QStringList { sonnet, autoRow, zevev, gpt5, unknown };
        // Not the reverse of the row above: autoRow and zevev, both 1500, keep their order in
        // either direction, which a reversed list would not do.
        QTest::newRow("total ascending, ties keep order")
            << int(SortKey::Total) << true << QStringList { unknown, gpt5, autoRow, zevev, sonnet };
        // An unknown cost ranks below a known zero. autoRow has no reported cost and unknown has
        // no price, so they come first, in the order of the fixture, and then the reported 0.
        QTest::newRow("cost ascending: unknown first, reported 0 above them")
            << int(SortKey::Cost) << true << QStringList { autoRow, unknown, gpt5, zevev, sonnet };
        QTest::newRow("cost descending: unknown last")
            << int(SortKey::Cost) << false << QStringList { sonnet, zevev, gpt5, autoRow, unknown };
        // Compares the model names, not the ids: auto, claude-sonnet-4-5, claude-unknown-model,
        // gpt-5, gpt-5.1. A name that begins another comes first.
        QTest::newRow("model ascending, plain code units")
            << int(SortKey::Model) << true << QStringList { autoRow, sonnet, unknown, gpt5, zevev };
        QTest::newRow("cache read descending, zeros keep order")
            << int(SortKey::CacheRead) << false << QStringList { zevev, sonnet, autoRow, gpt5, unknown };
    }
    void sortsStablyByEachKey()
    {
        QFETCH(int, key);
        QFETCH(bool, ascending);
        QTEST(ids(ModelUsageTable::sorted(fixture(), SortState { SortKey(key), ascending })), "order");
    }

    void measuresOfARow()
    {
        const QList<ModelUsageRow> rows = fixture();
        // Zevev: input + output only, and never a negative uncached count.
        QCOMPARE(ModelUsageTable::rowTotal(rows.at(2)), 1500);
        // Uncached input is 1000 - 600 - 500 = -100, held at 0, which is why the sum below has no
        // input term. Rates are per million tokens, hence the division by 1e6, and are read from
        // TokenCost so that a new price does not break the test.
        const std::optional<double> zevevCost = ModelUsageTable::rowCost(rows.at(2));
        QVERIFY(zevevCost);
        const TokenCost::Rate rate = *TokenCost::zevevRate(u"gpt-5.1"_s);
        QCOMPARE(*zevevCost, (500 * rate.output + 600 * rate.cacheRead + 500 * rate.cacheWrite) / 1e6);
        QCOMPARE(ModelUsageTable::costText(rows.at(1)), u"\u2014"_s);
        // A reported cost of 0 is known and shown as an amount; a missing one becomes the dash.
        QCOMPARE(ModelUsageTable::costText(rows.at(3)), u"~$0.0000"_s);
        QCOMPARE(ModelUsageTable::costText(rows.at(4)), u"\u2014"_s);
        QCOMPARE(ModelUsageTable::tokenText(0), u"\u2014"_s);
        QCOMPARE(ModelUsageTable::accessibilityLabel(rows.at(1)), u"Cursor auto, 1.5K tokens"_s);
        QVERIFY(ModelUsageTable::accessibilityLabel(rows.at(0))
                    .startsWith(u"Claude claude-sonnet-4-5, 2.0K tokens, estimated raw cost $"_s));
    }

    // The compact form cuts to 8 rows, but the subtitle gets the full count of 11, so a reader
    // learns that more exist.
    void compactKeepsEightAndCountsAll()
    {
        QList<ModelUsageRow> rows;
        for (int i = 0; i < 11; ++i)
            rows.append(row(AgentPlatform::Claude, u"m%1"_s.arg(i), { 100 - i, 0, 0, 0, 0 }));
        QCOMPARE(ModelUsageTable::visibleRows(rows, {}, true).size(), 8);
        QCOMPARE(ModelUsageTable::visibleRows(rows, {}, false).size(), 11);
        QCOMPARE(ModelUsageTable::compactSubtitle(rows.size(), u"Today"_s), u"11 billable models \u00b7 Today"_s);
        QCOMPARE(ModelUsageTable::emptyText(false, u"Yesterday"_s), u"No billable model usage for Yesterday"_s);
        QCOMPARE(ModelUsageTable::emptyText(true, u"Today"_s),
            u"No Claude/Zevev billable models \u2014 see Cursor context on Overview"_s);
    }

    // Counters at zero get no segment. With 1 input token in 10,000,000 the share of a bar 100
    // wide is 0.00001, raised to 2; output then starts at 2 + 1 = 3 and keeps its own share,
    // 99.99999.
    void mixBarSegments()
    {
        using S = ModelUsageTable::MixSegment;
        const auto claude = AgentPlatform::Claude;
        QCOMPARE(ModelUsageTable::mixSegments(claude, { 0, 500, 0, 0, 0 }, 100),
            (QList<S> { { BucketKind::Output, 0, 100 } }));
        // One token among millions still shows, 2 wide, 1 apart.
        QCOMPARE(ModelUsageTable::mixSegments(claude, { 1, 9'999'999, 0, 0, 0 }, 100),
            (QList<S> { { BucketKind::Input, 0, 2 }, { BucketKind::Output, 3, 99.99999 } }));
        QVERIFY(ModelUsageTable::mixSegments(claude, {}, 100).isEmpty());
    }

    // Zevev's input holds its cached input: uncached input and cache read
    // are parts of the whole, each counted once, in the bar, the Mix cell
    // and the token mix chart alike.
    void zevevMixCountsCachedInputOnce_data()
    {
        using S = ModelUsageTable::MixSegment;
        QTest::addColumn<AgentPlatform>("platform");
        QTest::addColumn<TokenBucket>("tokens");
        QTest::addColumn<QList<S>>("segments"); // in a bar 100 wide
        QTest::addColumn<QString>("mix");
        // 8,500,000 - 8,050,000 = 450,000 uncached input, and with 500,000 output and 8,050,000
        // cache read the whole is 9,000,000. Input is 5 wide, output starts at 5 + 1 = 6, and
        // cache read starts one gap after output ends.
        QTest::newRow("zevev, mostly cached")
            << AgentPlatform::Zevev << TokenBucket { 8'500'000, 500'000, 8'050'000, 0, 0 }
            << QList<S> { { BucketKind::Input, 0, 5 }, { BucketKind::Output, 6, 100.0 * 500 / 9000 },
                   { BucketKind::CacheRead, 7 + 100.0 * 500 / 9000, 100.0 * 8050 / 9000 } }
            << u"Input 5%, Output 6%, Cache read 89%"_s;
        QTest::newRow("zevev, all cached") << AgentPlatform::Zevev << TokenBucket { 50, 0, 50, 0, 0 }
                                           << QList<S> { { BucketKind::CacheRead, 0, 100 } } << u"Cache read 100%"_s;
        // 40 - 50 would be negative, so input counts as 0 and drops out. The whole is 20 + 50 =
        // 70, which gives 29% and 71%.
        QTest::newRow("zevev, cached beyond input")
            << AgentPlatform::Zevev << TokenBucket { 40, 20, 50, 0, 0 }
            << QList<S> { { BucketKind::Output, 0, 100.0 * 20 / 70 },
                   { BucketKind::CacheRead, 1 + 100.0 * 20 / 70, 100.0 * 50 / 70 } }
            << u"Output 29%, Cache read 71%"_s;
        // The same tokens as in the Zevev row with everything cached, but here 50 and 50 are
        // separate parts of 100.
        QTest::newRow("claude input is uncached already")
            << AgentPlatform::Claude << TokenBucket { 50, 0, 50, 0, 0 }
            << QList<S> { { BucketKind::Input, 0, 50 }, { BucketKind::CacheRead, 51, 50 } }
            << u"Input 50%, Cache read 50%"_s;
    }
    void zevevMixCountsCachedInputOnce()
    {
        QFETCH(AgentPlatform, platform);
        QFETCH(TokenBucket, tokens);
        QFETCH(QList<ModelUsageTable::MixSegment>, segments);
        QFETCH(QString, mix);
        const QList<ModelUsageTable::MixSegment> actual = ModelUsageTable::mixSegments(platform, tokens, 100);
        QCOMPARE(actual.size(), segments.size());
        for (qsizetype i = 0; i < actual.size(); ++i) {
            QCOMPARE(actual[i].kind, segments[i].kind);
            // Positions come from divisions, so they are compared in thousandths and not bit by
            // bit.
            QCOMPARE(qRound64(actual[i].x * 1000), qRound64(segments[i].x * 1000));
            QCOMPARE(qRound64(actual[i].width * 1000), qRound64(segments[i].width * 1000));
        }
        ModelUsageTableModel model(false);
        model.setRows({ row(platform, u"m"_s, tokens) });
        QCOMPARE(model.index(0, ModelUsageTableModel::Mix).data(Qt::AccessibleTextRole).toString(), mix);
    }

    // A bar on its way between two mixes: segments move and resize, a counter present at one end only
    // grows from (or shrinks to) no width where it starts.
    void mixBarSegmentsBetween_data()
    {
        using S = ModelUsageTable::MixSegment;
        QTest::addColumn<QList<S>>("from");
        QTest::addColumn<QList<S>>("to");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QList<S>>("expected");
        const QList<S> half { { BucketKind::Input, 0, 50 }, { BucketKind::Output, 51, 49 } };
        const QList<S> wide { { BucketKind::Input, 0, 80 }, { BucketKind::Output, 81, 19 } };
        QTest::newRow("start") << half << wide << 0.0 << half;
        QTest::newRow("end") << half << wide << 1.0 << wide;
        // Position and width move in a straight line: input is 50 + 0.25 * 30 = 57.5 wide; output
        // starts at 51 + 7.5 = 58.5 and is 49 - 7.5 = 41.5 wide.
        QTest::newRow("quarter way") << half << wide << 0.25
                                     << QList<S> { { BucketKind::Input, 0, 57.5 }, { BucketKind::Output, 58.5, 41.5 } };
        const QList<S> output { { BucketKind::Output, 0, 100 } };
        // Input is absent at the start, so it grows from no width at 0 and has reached 25, half of
        // 50. Output is half way from 0 to 51 and from 100 to 49.
        QTest::newRow("input arrives at the front")
            << output << half << 0.5 << QList<S> { { BucketKind::Input, 0, 25 }, { BucketKind::Output, 25.5, 74.5 } };
        // Output is absent at the end, so it heads for no width one gap after input, at 101: half
        // way there from 51 is 76, and half of 49 is 24.5.
        QTest::newRow("output leaves after input")
            << half << QList<S> { { BucketKind::Input, 0, 100 } } << 0.5
            << QList<S> { { BucketKind::Input, 0, 75 }, { BucketKind::Output, 76, 24.5 } };
        QTest::newRow("empty bar fills") << QList<S> {} << output << 0.5 << QList<S> { { BucketKind::Output, 0, 50 } };
    }
    void mixBarSegmentsBetween()
    {
        using S = ModelUsageTable::MixSegment;
        QFETCH(QList<S>, from);
        QFETCH(QList<S>, to);
        QFETCH(double, progress);
        QFETCH(QList<S>, expected);
        QCOMPARE(ModelUsageTable::mixSegmentsBetween(from, to, progress), expected);
    }

    void tableModelSortsAndCuts()
    {
        ModelUsageTableModel model(true);
        // Watches the model from before the first setRows and reports broken index or signal rules
        // as test failures, for filling, sorting and emptying alike.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<ModelUsageRow> rows = fixture();
        for (int i = 0; i < 6; ++i)
            rows.append(row(AgentPlatform::Claude, u"extra-%1"_s.arg(i), { 10 + i, 0, 0, 0, 0 }));
        model.setRows(rows);
        QCOMPARE(model.rowCount(), 8);
        QCOMPARE(model.allRowCount(), 11);
        QCOMPARE(model.index(0, ModelUsageTableModel::Model).data().toString(), u"sonnet-4-5"_s);
        QCOMPARE(model.index(1, ModelUsageTableModel::Cost).data().toString(), u"\u2014"_s);
        QCOMPARE(model.index(1, ModelUsageTableModel::Cost).data(ModelUsageTableModel::KnownRole).toBool(), false);
        model.clickHeader(ModelUsageTableModel::Platform); // does not sort
        QCOMPARE(model.sortState(), SortState {});
        model.clickHeader(ModelUsageTableModel::Total);
        QCOMPARE(model.sortState(), (SortState { SortKey::Total, true }));
        // Before the click the 8 visible rows ended at extra-3, so extra-0 with its 10 tokens was
        // cut. It comes first now because sorting works on all 11 rows and the cut follows.
        QCOMPARE(model.rowAt(0).model, u"extra-0"_s);
        model.clickHeader(ModelUsageTableModel::Mix);
        QCOMPARE(model.sortState(), (SortState { SortKey::Total, true }));
        model.setRows({});
        QCOMPARE(model.rowCount(), 0);
    }

    // A screen reader moving along a row hears each cell's own value; the
    // first cell names the whole row.
    void cellsReadTheirOwnValues_data()
    {
        // Row numbers are positions in fixture(), which the default sort leaves in place. Zeros
        // are spoken as 0 where tokenText gives a dash, and the three cost rows cover unknown,
        // reported and unpriced. In the mix row 500 + 600 + 500 = 1600, so 31.25%, 37.5% and
        // 31.25% round to 31, 38 and 31.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        using M = ModelUsageTableModel;
        QTest::newRow("platform names the row") << 1 << int(M::Platform) << u"Cursor auto, 1.5K tokens"_s;
        QTest::newRow("model, full name") << 0 << int(M::Model) << u"claude-sonnet-4-5"_s;
        QTest::newRow("total") << 2 << int(M::Total) << u"1.5K"_s;
        QTest::newRow("input") << 2 << int(M::Input) << u"1.0K"_s;
        QTest::newRow("output") << 2 << int(M::Output) << u"500"_s;
        QTest::newRow("cache read") << 2 << int(M::CacheRead) << u"600"_s;
        QTest::newRow("cache write") << 2 << int(M::CacheWrite) << u"500"_s;
        QTest::newRow("no reasoning") << 2 << int(M::Reasoning) << u"0"_s;
        QTest::newRow("unknown cost") << 1 << int(M::Cost) << u"No estimate"_s;
        QTest::newRow("reported cost") << 3 << int(M::Cost) << u"about $0.0000"_s;
        QTest::newRow("model without a price") << 4 << int(M::Cost) << u"No list price for claude-unknown-model"_s;
        // Zevev's input (1,000) holds its cache read and write: nothing of it is uncached.
        QTest::newRow("mix") << 2 << int(M::Mix) << u"Output 31%, Cache read 38%, Cache write 31%"_s;
    }
    void cellsReadTheirOwnValues()
    {
        // This variable hides the row() helper, which therefore cannot be called in this function.
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, text);
        ModelUsageTableModel model(false);
        model.setRows(fixture());
        QCOMPARE(model.index(row, column).data(Qt::AccessibleTextRole).toString(), text);
        // A cost that cannot be given says why where the pointer rests.
        if (column == ModelUsageTableModel::Cost && text.startsWith(u"No list price"))
            QCOMPARE(model.index(row, column).data(Qt::ToolTipRole).toString(), text);
    }

    // A model's name comes from an agent's log: a bidirectional, invisible
    // or control character in it is shown as an escape in its cell, in the
    // cost's "No list price" tooltip and in what a screen reader hears, so
    // it cannot turn the text after it around or hide in the name.
    void modelNamesAreShownEscaped_data()
    {
        // Expected texts hold a real backslash and letters in place of the character. shown also
        // lacks any claude- or gpt- prefix, which the Model cell drops, while escaped is the whole
        // name.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown"); // in the Model cell
        QTest::addColumn<QString>("escaped"); // the whole name, as the tooltip holds it
        QTest::newRow("right-to-left override")
            << u"claude-opus\u202E5-4"_s << u"opus\\u202E5-4"_s << u"claude-opus\\u202E5-4"_s;
        QTest::newRow("zero-width space") << u"gpt-\u200Bastra"_s << u"\\u200Bastra"_s << u"gpt-\\u200Bastra"_s;
        QTest::newRow("escape and line feed")
            << u"model\u001b[2J\nx"_s << u"model\\x1b[2J\\nx"_s << u"model\\x1b[2J\\nx"_s;
        QTest::newRow("combining grapheme joiner and variation selector")
            << u"claude-unknown\u034F\uFE0F"_s << u"unknown\\u034F\\uFE0F"_s << u"claude-unknown\\u034F\\uFE0F"_s;
        QTest::newRow("plain") << u"claude-unknown-model"_s << u"unknown-model"_s << u"claude-unknown-model"_s;
    }
    void modelNamesAreShownEscaped()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(QString, escaped);
        ModelUsageTableModel model(false);
        // The names in the table have no list price under Claude; a priced one would fail the two
        // cost checks below.
        model.setRows({ row(AgentPlatform::Claude, name, { 50, 0, 0, 0, 0 }) });
        using M = ModelUsageTableModel;
        QCOMPARE(model.index(0, M::Model).data().toString(), shown);
        QCOMPARE(model.index(0, M::Model).data(Qt::AccessibleTextRole).toString(), escaped);
        QCOMPARE(model.index(0, M::Cost).data(Qt::ToolTipRole).toString(), u"No list price for "_s + escaped);
        QCOMPARE(model.index(0, M::Cost).data(Qt::AccessibleTextRole).toString(), u"No list price for "_s + escaped);
        QVERIFY(!model.index(0, M::Platform).data(Qt::AccessibleTextRole).toString().contains(u'\u202E'));
    }

    // A model's name comes from a log line and may be megabytes long: every
    // text that shows it (the table's cells, its tooltip, the hourly sheet,
    // the charts) keeps its start and its end, not the whole of it.
    void veryLongModelNamesAreBounded()
    {
        const QString name = u"claude-\u202Ehead"_s + QString(1 << 20, u'a') + u"-tail"_s;
        ModelUsageTableModel model(false);
        model.setRows({ row(AgentPlatform::Claude, name, { 50, 0, 0, 0, 0 }) });
        using M = ModelUsageTableModel;
        const QStringList texts { model.index(0, M::Model).data().toString(),
            model.index(0, M::Model).data(Qt::AccessibleTextRole).toString(),
            model.index(0, M::Cost).data(Qt::ToolTipRole).toString(),
            model.index(0, M::Cost).data(Qt::AccessibleTextRole).toString(),
            model.index(0, M::Platform).data(Qt::AccessibleTextRole).toString(),
            HourlyUsage::accessibilityLabel(name, QDateTime(QDate(2026, 7, 2), QTime(0, 0)), QLocale::c()),
            UsageCharts::bucketRowLabel(AgentPlatform::Claude, name),
            UsageCharts::accessibleModelName(AgentPlatform::Claude, name),
            UsageCharts::legendNames({ ModelSharePoint { AgentPlatform::Claude, name, 1 },
                                         ModelSharePoint { AgentPlatform::Claude, name, 2 } })
                .first() };
        // The letters before -tail prove that the real end is kept, and "left out" is the mark
        // that something is missing in between. Failure messages take only the first characters,
        // for the text could be a megabyte.
        for (const QString& text : texts) {
            QVERIFY2(text.size() < 1000, qPrintable(text.left(100)));
            QVERIFY2(text.contains(u"\\u202Ehead"_s) && text.contains(u"aaa-tail"_s), qPrintable(text.left(100)));
            QVERIFY2(text.contains(u"left out"_s), qPrintable(text.left(300)));
        }
    }

    void hourlyFocusIsTheBarUnderThePointer_data()
    {
        QTest::addColumn<QTime>("at");
        QTest::addColumn<int>("index");
        // A bar covers its hour from the start on, so the time is rounded down: 10:40 stays at bar
        // 10 although 11:00 is nearer.
        QTest::newRow("10:40 is the 10:00 bar") << QTime(10, 40) << 10;
        QTest::newRow("10:30") << QTime(10, 30) << 10;
        QTest::newRow("start of an hour") << QTime(11, 0) << 11;
        QTest::newRow("last minute of the day") << QTime(23, 59, 59) << 23;
        QTest::newRow("midnight") << QTime(0, 0) << 0;
    }
    void hourlyFocusIsTheBarUnderThePointer()
    {
        QFETCH(QTime, at);
        QFETCH(int, index);
        // The expected index equals the hour only where the day has 24 hours; a date with a clock
        // change would shift the later bars.
        const QDateTime day(QDate(2026, 7, 2), QTime(0, 0));
        QList<ModelHourlyUsagePoint> points;
        for (const QDateTime& hour : DateHelpers::hourStarts(day))
            points.append(ModelHourlyUsagePoint { hour, AgentPlatform::Claude, {} });
        QCOMPARE(HourlyUsage::focusedIndex(points, QDateTime(day.date(), at)), index);
        // The day is half open: the next midnight and the second before the first bar belong to no
        // bar.
        QCOMPARE(HourlyUsage::focusedIndex(points, day.addDays(1)), std::nullopt);
        QCOMPARE(HourlyUsage::focusedIndex(points, day.addSecs(-1)), std::nullopt);
    }

    void hourlyDaysFollowTheClockChange()
    {
        // Zones with a daylight-saving change; the test's zone is the process's.
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // The C library can keep the old zone until tzset rereads TZ, here and again after the
        // variable is restored.
        tzset();
        const QList<QDateTime> spring = DateHelpers::hourStarts(QDateTime(QDate(2026, 3, 29), QTime(12, 0)));
        const QList<QDateTime> autumn = DateHelpers::hourStarts(QDateTime(QDate(2026, 10, 25), QTime(12, 0)));
        QList<ModelHourlyUsagePoint> points;
        for (const QDateTime& hour : autumn)
            points.append(ModelHourlyUsagePoint { hour, AgentPlatform::Claude, {} });
        // The repeated hour: 02:30 after the change is the fourth bar.
        const QDateTime secondTwoThirty = autumn.at(3).addSecs(1800);
        // Bars run 00:00, 01:00, 02:00 summer time, 02:00 winter time, so the repeated hour has
        // index 3. This must be worked out while the zone is still Berlin.
        const std::optional<int> focused = HourlyUsage::focusedIndex(points, secondTwoThirty);
        // TZ is put back before the first check, because a failed QCOMPARE leaves the function and
        // later tests would run in Berlin time. A null value means TZ was not set, which differs
        // from set but empty.
        if (saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        tzset();
        // The March day skips the hour from 02:00 and has 23 bars; the October day has that hour
        // twice and 25 bars.
        QCOMPARE(spring.size(), 23);
        QCOMPARE(autumn.size(), 25);
        QCOMPARE(focused, 3);
    }

    void hourlyTexts()
    {
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        const QDateTime day(QDate(2025, 12, 12), QTime(0, 0));
        QCOMPARE(HourlyUsage::formattedDay(day, us), u"Friday, December 12, 2025"_s);
        QCOMPARE(HourlyUsage::hourLabel(day.addSecs(15 * 3600), us), u"3 PM"_s);
        QCOMPARE(HourlyUsage::accessibilityLabel(u"claude-opus-4-1"_s, day, us),
            u"Hourly token usage for claude-opus-4-1 on Friday, December 12, 2025"_s);
        // For Zevev cached tokens are part of the input, so 500 of them beside an input of 0 add
        // up to no usage; for Claude they count by themselves.
        QVERIFY(!HourlyUsage::hasUsage({ { day, AgentPlatform::Zevev, { 0, 0, 500, 0, 0 } } }));
        QVERIFY(HourlyUsage::hasUsage({ { day, AgentPlatform::Claude, { 0, 0, 500, 0, 0 } } }));
    }
};

QTEST_GUILESS_MAIN(TestModelUsageTable)
#include "tst_modelusagetable.moc"
