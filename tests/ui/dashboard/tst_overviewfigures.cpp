/*
 * Pins the exact texts and numbers that the OverviewFigures functions derive from an
 * AgentSnapshot. Most tests are table-driven: a _data() slot builds snapshots, and the slot of the
 * same name fetches each row and compares the results with the expected strings. The helpers at
 * the top build minimal slices and sessions, so a row sets little beyond the fields that matter to
 * it. Where a figure depends on the day, the current time is passed in as a fixed date, which
 * keeps results independent of the clock.
 */
#include "models/agentsnapshot.h"
#include "models/dailyusagepoint.h"
#include "support/datehelpers.h"
#include "ui/dashboard/overviewfigures.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace OverviewFigures;

namespace {

// Puts all tokens in the first TokenBucket field, so the platform's total equals the input
// argument. The model name has no price, so a snapshot built from this slice shows a dash as its
// raw cost.
UsageSlice slice(AgentPlatform platform, qint64 input, UsageFidelity fidelity = UsageFidelity::Billable)
{
    UsageSlice s;
    s.platform = platform;
    s.fidelity = fidelity;
    s.byModel.insert(u"unpriced-model"_s, TokenBucket { input, 0, 0, 0, 0 });
    return s;
}

// A Cursor slice with no tokens whose live sessions fill `percent` of their context.
UsageSlice cursorContext(qint64 used, qint64 limit)
{
    UsageSlice s;
    s.platform = AgentPlatform::Cursor;
    AgentSession row;
    row.id = u"cursor:1"_s;
    row.platform = AgentPlatform::Cursor;
    row.contextUsed = used;
    row.contextLimit = limit;
    // With no byModel entry the token total stays zero, and the usage figure falls back to the
    // context fill, for example 50 of 100 as 50%.
    s.contextRows = { row };
    return s;
}

// The id doubles as the name, which agentTexts() relies on when it checks the accessible name.
AgentSession working(const QString& id, AgentPlatform platform)
{
    AgentSession s;
    s.id = id;
    s.platform = platform;
    s.name = id;
    s.status = AgentStatus::Working;
    return s;
}

} // namespace

class TestOverviewFigures final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void printfRounding_data()
    {
        // The halves used here are exact in binary, so they are true ties and go to the even
        // neighbour: 12.5 gives 12, 13.5 gives 14 and -2.5 gives -2. A round-half-up version would
        // fail on 12.5 and 0.5.
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("tie to even below") << 12.5 << u"12"_s;
        QTest::newRow("tie to even above") << 13.5 << u"14"_s;
        QTest::newRow("ordinary") << 42.3 << u"42"_s;
        QTest::newRow("0.5") << 0.5 << u"0"_s;
        QTest::newRow("negative") << -2.5 << u"-2"_s;
    }
    void printfRounding()
    {
        QFETCH(double, value);
        QTEST(printfFixed(value, 0), "text");
    }

    void summary_data()
    {
        QTest::addColumn<AgentSnapshot>("snapshot");
        QTest::addColumn<QStringList>("expected"); // working, detail, usage value, usage caption, raw cost, plan

        AgentSnapshot empty;
        QTest::newRow("nothing") << empty
                                 << QStringList { u"0"_s, u"0 sessions open"_s, u"0"_s, u"tokens"_s, u"—"_s,
                                        u"Plan usage|—|No meter available"_s };
        // The Cursor meters are present but hold no percentage, so the plan figure moves on to the
        // Claude meters. There the first value, 37.6, is shown as 38%, and the higher 90 is not
        // chosen. The 1234 tokens are shortened to 1.2K.
        AgentSnapshot one;
        one.openCounts.insert(AgentPlatform::Claude, 1);
        one.agents = { working(u"a"_s, AgentPlatform::Claude) };
        one.usage = { slice(AgentPlatform::Claude, 1234) };
        one.cursorPlanMeters = CursorPlanMeters {};
        one.planMeters = PlanMeters { 37.6, 90, std::nullopt };
        QTest::newRow("one session, Cursor meter without a percentage")
            << one
            << QStringList { u"1"_s, u"1 sessions open"_s, u"1.2K"_s, u"tokens"_s, u"—"_s,
                   u"Claude plan|38%|Five-hour window"_s };
        // Both plans have a percentage here, and Cursor's 71.5 is shown as 72% in preference to
        // Claude's 10. The context row carries no Working status, so the working count stays 0.
        AgentSnapshot context;
        context.usage = { cursorContext(50, 100) };
        context.cursorPlanMeters = CursorPlanMeters { 71.5, std::nullopt, std::nullopt, std::nullopt, std::nullopt };
        context.planMeters = PlanMeters { 10, std::nullopt, std::nullopt };
        QTest::newRow("only Cursor context; Cursor's meter wins")
            << context
            << QStringList { u"0"_s, u"0 sessions open"_s, u"50%"_s, u"avg context · live"_s, u"—"_s,
                   u"Cursor plan|72%|Current billing cycle"_s };
    }
    void summary()
    {
        QFETCH(AgentSnapshot, snapshot);
        // The three plan texts are joined with bars so that one string list can cover the whole
        // summary. A failure then shows all the figures side by side.
        const Metric plan = planMetric(snapshot);
        QTEST((QStringList { QString::number(workingCount(snapshot)), workingDetail(snapshot), usageHeroValue(snapshot),
                  usageHeroCaption(snapshot), rawCostValue(snapshot),
                  plan.label + u'|' + plan.value + u'|' + plan.detail }),
            "expected");
    }

    // What the headline cost leaves out is said under it, not only in its tooltip.
    void rawCostDetailSaysWhatIsLeftOut_data()
    {
        QTest::addColumn<AgentSnapshot>("snapshot");
        QTest::addColumn<QString>("detail");
        AgentSnapshot whole;
        UsageSlice priced;
        priced.platform = AgentPlatform::Claude;
        priced.byModel.insert(u"claude-sonnet-4-5"_s, TokenBucket { 1234, 0, 0, 0, 0 });
        whole.usage = { priced };
        QTest::newRow("nothing left out") << whole << u"Cursor reported · others estimated"_s;
        // The priced slice is copied and only the file list changes, so any difference in the
        // detail text comes from that list.
        AgentSnapshot cut = whole;
        cut.usage[0].cutFiles = { u"/h/.zevev/sessions/rollout-a.jsonl.zst"_s };
        QTest::newRow("a file cut short") << cut << u"1 file cut short"_s;
        // This starts again from the whole snapshot, not from the cut one. The single file cut
        // short therefore comes from truncatedFiles, which shows that it is counted under the same
        // wording as cutFiles.
        AgentSnapshot unreadable = whole;
        unreadable.usage[0].unreadableFiles.insert(u"/h/a.jsonl"_s, u"Permission denied"_s);
        unreadable.usage[0].truncatedFiles = { u"/h/b.jsonl.zst"_s };
        QTest::newRow("files cut short and unreadable") << unreadable << u"1 file cut short · 1 file unreadable"_s;
    }
    void rawCostDetailSaysWhatIsLeftOut()
    {
        QFETCH(AgentSnapshot, snapshot);
        QTEST(rawCostDetail(snapshot), "detail");
    }

    // A platform's cost, or why it has none: a model without a price is
    // named in the label's tooltip, as is a file cut short.
    void platformCostSaysWhyItIsMissing_data()
    {
        QTest::addColumn<UsageSlice>("slice");
        QTest::addColumn<QString>("text"); // empty: no label
        QTest::addColumn<QString>("note"); // a line the tooltip holds
        // One million input tokens give $2.50, so the expected text follows from a list price of
        // 2.50 per million. A price change for this model means updating this row and the one for
        // the cut file.
        UsageSlice priced;
        priced.platform = AgentPlatform::Zevev;
        priced.byModel.insert(u"gpt-5.4"_s, TokenBucket { 1'000'000, 0, 0, 0, 0 });
        QTest::newRow("priced") << priced << u"~$2.50"_s << u"list-price"_s;
        // One unpriced model is enough to replace the platform's whole amount with "no price",
        // even though the million priced tokens are still in the slice. No partial sum is shown.
        UsageSlice unpriced = priced;
        unpriced.byModel.insert(u"gpt-9-nova"_s, TokenBucket { 10, 0, 0, 0, 0 });
        QTest::newRow("a model without a price") << unpriced << u"no price"_s << u"no price for gpt-9-nova"_s;
        // The model name holds a real direction override and a real line break, while the expected
        // note holds their escapes as plain text. Without the escaping, a name could reorder or
        // split the tooltip.
        UsageSlice controls = priced;
        controls.byModel.insert(u"gpt-\u202Eevil\nname"_s, TokenBucket { 10, 0, 0, 0, 0 });
        QTest::newRow("a model named with controls")
            << controls << u"no price"_s << u"no price for gpt-\\u202Eevil\\nname"_s;
        // A cut file does not hide the cost: the amount stays at $2.50 and the tooltip gains a
        // line naming the file.
        UsageSlice cut = priced;
        cut.cutFiles = { u"/h/.zevev/sessions/rollout-a.jsonl.zst"_s };
        QTest::newRow("a file cut short")
            << cut << u"~$2.50"_s
            << u"/h/.zevev/sessions/rollout-a.jsonl.zst decompresses to over 1000 times its size; the rest of it was skipped"_s;
        UsageSlice moved;
        moved.platform = AgentPlatform::Claude;
        moved.homeNote = u"/h/moved does not exist (CLAUDE_CONFIG_DIR)"_s;
        QTest::newRow("a moved folder that is not there")
            << moved << u"no usage read"_s << u"/h/moved does not exist (CLAUDE_CONFIG_DIR)"_s;
        // Zero tokens and no note mean no label at all, so an unpriced model without usage is not
        // reported as missing a price.
        QTest::newRow("nothing") << slice(AgentPlatform::Claude, 0) << QString() << QString();
    }
    // The note column also steers the headline check: "list-price" and empty notes expect an empty
    // headline tooltip, while any other note must appear there behind the platform's display name.
    void platformCostSaysWhyItIsMissing()
    {
        QFETCH(UsageSlice, slice);
        QFETCH(QString, text);
        QFETCH(QString, note);
        AgentSnapshot snapshot;
        snapshot.usage = { slice };
        // The optional is flattened to an empty string, so a missing label and an empty one
        // compare equal here.
        QCOMPARE(platformCostText(snapshot, slice.platform).value_or(QString()), text);
        if (!note.isEmpty())
            QVERIFY2(platformCostToolTip(snapshot, slice.platform).contains(note),
                qPrintable(platformCostToolTip(snapshot, slice.platform)));
        // The headline cost names the same, after the platform.
        if (note == u"list-price"_s || note.isEmpty())
            QCOMPARE(rawCostToolTip(snapshot), QString());
        else
            QVERIFY2(rawCostToolTip(snapshot).contains(AgentPlatforms::displayName(slice.platform) + u": "_s + note),
                qPrintable(rawCostToolTip(snapshot)));
    }

    void usageDetailNamesTheDay()
    {
        // Passing now as an argument lets the test move the selected day back by one and get
        // "yesterday" whatever the real date is.
        const QDateTime now(QDate(2026, 12, 9), QTime(15, 0));
        AgentSnapshot snapshot;
        QCOMPARE(usageDetail(snapshot, now, now), u"tokens · today"_s);
        snapshot.usage = { cursorContext(1, 2) };
        QCOMPARE(usageDetail(snapshot, now.addDays(-1), now), u"avg context · live · yesterday"_s);
    }

    void platformRows_data()
    {
        QTest::addColumn<AgentSnapshot>("snapshot");
        // The platform travels as an int and is cast back to AgentPlatform in platformRows().
        QTest::addColumn<int>("platform");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<double>("share");

        AgentSnapshot none;
        QTest::newRow("no slice") << none << int(AgentPlatform::Claude) << u"—"_s << u"0 open · no usage captured"_s
                                  << 0.0;
        // 125 of 1000 tokens is a share of 0.125. The caption rounds 12.5 up to 13%, unlike
        // trendDelta(), where the same 12.5 prints as 12, so the two roundings must not be merged.
        AgentSnapshot shared;
        shared.usage = { slice(AgentPlatform::Claude, 875), slice(AgentPlatform::Zevev, 125) };
        shared.openCounts.insert(AgentPlatform::Zevev, 2);
        QTest::newRow("an eighth, half away from zero")
            << shared << int(AgentPlatform::Zevev) << u"125"_s << u"2 open · 13% of usage"_s << 0.125;
        // The fill is shown as the value, but the share stays 0 because context use adds no tokens
        // to the total.
        AgentSnapshot context;
        context.usage = { cursorContext(42, 100) };
        QTest::newRow("Cursor context fill")
            << context << int(AgentPlatform::Cursor) << u"42%"_s << u"0 open · average context fill"_s << 0.0;
        // The context belongs to the Cursor slice, so another platform asked about in the same
        // snapshot still reports no usage.
        QTest::newRow("Zevev with Cursor context")
            << context << int(AgentPlatform::Zevev) << u"—"_s << u"0 open · no usage captured"_s << 0.0;
        // These tokens appear in the platform's value but do not count as billable. The expected
        // share of 300.0 is the 300 tokens over a divisor of 1, which also avoids dividing by
        // zero.
        AgentSnapshot estimated;
        estimated.usage = { slice(AgentPlatform::Claude, 300, UsageFidelity::ContextOnly) };
        QTest::newRow("tokens of a day without billable total")
            << estimated << int(AgentPlatform::Claude) << u"300"_s << u"0 open · 30000% of usage"_s << 300.0;
    }
    void platformRows()
    {
        QFETCH(AgentSnapshot, snapshot);
        QFETCH(int, platform);
        const auto p = AgentPlatform(platform);
        QTEST(platformValue(snapshot, p, tokenTotal(snapshot, p)), "value");
        QTEST(platformCaptionRow(snapshot, p), "caption");
        QTEST(share(snapshot, p), "share");
    }

    void trendDelta_data()
    {
        QTest::addColumn<qint64>("yesterday");
        QTest::addColumn<qint64>("today");
        QTest::addColumn<bool>("selectToday");
        QTest::addColumn<QString>("delta");

        // The change is measured against yesterday: (9 - 8) / 8 is 12.5%, and the tie goes to the
        // even 12.
        QTest::newRow("12.5 % prints as 12") << qint64(8) << qint64(9) << true << u"↑12%"_s;
        QTest::newRow("doubled") << qint64(1000) << qint64(2000) << true << u"↑100%"_s;
        QTest::newRow("down") << qint64(1000) << qint64(250) << true << u"↓75%"_s;
        // A rise of 4 on 1000 is 0.4%, too small to show, so no delta is returned instead of an
        // arrow with 0%.
        QTest::newRow("below one percent") << qint64(1000) << qint64(1004) << true << QString();
        // With nothing yesterday there is no base to divide by, so the result is empty however
        // large today is.
        QTest::newRow("nothing yesterday") << qint64(0) << qint64(500) << true << QString();
        QTest::newRow("a past day selected") << qint64(8) << qint64(9) << false << QString();
    }
    void trendDelta()
    {
        QFETCH(qint64, yesterday);
        QFETCH(qint64, today);
        QFETCH(bool, selectToday);
        const QDateTime now(QDate(2026, 12, 9), QTime(15, 0));
        const QDateTime start = DateHelpers::startOfDay(now);
        // The points run from oldest to newest. Today's count is split over two fields, for
        // example 9 into 4 and 5, so the expected results hold only if the fields of a point are
        // added up. Taking the remainder by subtraction keeps odd totals intact.
        const QList<DailyUsagePoint> trend { { start.addDays(-2), 5, 0, 0 }, { start.addDays(-1), yesterday, 0, 0 },
            { start, today / 2, today - today / 2, 0 } };
        AgentSnapshot snapshot;
        // The ten billable tokens are there because a snapshot without them yields no delta, as
        // the last check in this test shows. Their number does not enter the percentage, which
        // comes from the trend.
        snapshot.usage = { slice(AgentPlatform::Claude, 10) };
        const QDateTime selected = selectToday ? now : now.addDays(-1);
        // The namespace has to be spelled out because the test slot has the same name and would
        // hide the function.
        QTEST(OverviewFigures::trendDelta(snapshot, trend, selected, now).value_or(QString()), "delta");
        QCOMPARE(sparklinePoints(trend), (QList<qint64> { 5, yesterday, today }));
        // Without billable tokens there is no change to tell.
        QVERIFY(!OverviewFigures::trendDelta(AgentSnapshot {}, trend, now, now));
    }

    void agentTexts_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<QStringList>("parts");

        // The "claude-" prefix is dropped, and the folder is the last part of the path even with a
        // trailing slash.
        QTest::newRow("claude prefix") << u"claude-sonnet-4"_s << u"/Users/dev/projects/api/"_s
                                       << QStringList { u"· sonnet-4"_s, u"· api"_s };
        QTest::newRow("gpt prefix") << u"gpt-5-zevev"_s << QString() << QStringList { u"· 5-zevev"_s };
        // The prefix text is removed inside a name too, giving "my-model". The root path has no
        // last part, so it is shown as "/".
        QTest::newRow("inside the name") << u"my-claude-model"_s << u"/"_s << QStringList { u"· my-model"_s, u"· /"_s };
        QTest::newRow("case-sensitive") << u"Claude-x"_s << QString() << QStringList { u"· Claude-x"_s };
        // A model name that is only the prefix still yields its part, with nothing after the
        // separator.
        QTest::newRow("nothing left") << u"gpt-"_s << QString() << QStringList { u"· "_s };
        // Direction marks and the zero-width space come out as visible escapes, so a model name
        // cannot change how the rest of the row is read.
        QTest::newRow("bidi and invisible characters")
            << u"claude-\u202Eopus\u2067x\u2069\u200F\u061C\u200B"_s << QString()
            << QStringList { u"· \\u202Eopus\\u2067x\\u2069\\u200F\\u061C\\u200B"_s };
    }
    void agentTexts()
    {
        QFETCH(QString, model);
        QFETCH(QString, cwd);
        AgentSession agent = working(u"Refactor parser"_s, AgentPlatform::Cursor);
        agent.model = model;
        // With an empty column cwd keeps its default, and the expected list then has no folder
        // part.
        if (!cwd.isEmpty())
            agent.cwd = cwd;
        QTEST(agentDetailParts(agent), "parts");
        // The accessible name is built from the platform and the session name, so it stays the
        // same for every row, whatever the model or folder.
        QCOMPARE(agentAccessibleName(agent), u"Cursor agent Refactor parser, click to focus"_s);
    }

    void viewAll()
    {
        // These two values mark the boundary: up to five agents need no link, and the sixth brings
        // it up with the full count.
        QVERIFY(!viewAllText(5));
        QCOMPARE(viewAllText(6), u"View all 6 agents"_s);
    }
};

QTEST_MAIN(TestOverviewFigures)
#include "tst_overviewfigures.moc"
