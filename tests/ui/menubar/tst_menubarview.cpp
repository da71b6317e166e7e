/*
 * Checks what the menu bar view shows and reports for a given state. A typical test fills a
 * MenuBarState and hands it to view(), which builds a fresh MenuBarView on a fixed clock; the test
 * then reads texts and visibility back through accessors and object names. Clicks are checked
 * through signal spies and the clipboard. Tests of a single card or row build that widget alone.
 * The view under test lives in m_view, so view() has to run before part(), isShown() or click().
 */
#include "ui/components/qvtextlabel.h"
#include "ui/menubar/menuactivitycard.h"
#include "ui/menubar/menuagentrow.h"
#include "ui/menubar/menubarview.h"
#include "ui/menubar/menuchipbutton.h"
#include "ui/menubar/menuiconbutton.h"
#include "ui/menubar/menumorebutton.h"
#include "ui/menubar/menuplanmetercard.h"
#include "ui/menubar/menuportrow.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using DashboardPage = std::optional<SidebarItem>;
using OpenCounts = QMap<AgentPlatform, qint64>;
using namespace Qt::StringLiterals;

namespace {

// The test data and the view's clock share this moment, so texts such as "Updated 12s ago" do not
// depend on when the test runs or how long it takes.
const QDateTime now = QDateTime(QDate(2025, 3, 14), QTime(15, 0));

// The start lies 180 seconds before now, which a row shows as "3m". Folder, model and context
// figures keep their defaults until a test sets them.
AgentSession agent(const QString& id, AgentPlatform platform, AgentStatus status = AgentStatus::Working)
{
    AgentSession a;
    a.id = id;
    a.platform = platform;
    a.name = QStringLiteral("Task ") + id;
    a.status = status;
    a.startedAt = now.addSecs(-180);
    return a;
}

// The slice holds the tokens of one model. Tests that need more, such as homeNote or cutFiles, set
// it on the returned value.
UsageSlice slice(AgentPlatform platform, const QString& model, qint64 input, qint64 output)
{
    UsageSlice s;
    s.platform = platform;
    TokenBucket bucket;
    bucket.input = input;
    bucket.output = output;
    s.byModel.insert(model, bucket);
    return s;
}

// Agents and open counts are passed separately, so a test can have open sessions without a listed
// agent, or a working agent without an open count. The refresh time lies 12 seconds back, which
// gives "Updated 12s ago".
AgentSnapshot snapshotWith(QList<AgentSession> agents, OpenCounts open = {})
{
    AgentSnapshot s = AgentSnapshot::empty();
    s.agents = std::move(agents);
    s.openCounts = std::move(open);
    s.refreshedAt = now.addSecs(-12);
    return s;
}

// The process id is derived from the port, so neighbouring ports get different ones: 5173 gives
// 4000 + 173 = 4173. The folder becomes the last part of cwd, and the row names the server by it.
LocalPort port(qint64 number, const QString& folder)
{
    LocalPort p;
    p.port = number;
    p.pid = 4000 + int(number % 1000);
    p.command = QStringLiteral("node");
    p.address = QStringLiteral("127.0.0.1");
    p.cwd = QStringLiteral("/home/me/code/") + folder;
    return p;
}

// isVisibleTo() asks whether a widget would show once root does, so this also works on a view that
// was never shown. The result follows the object tree, not the position on screen, which is why
// planMeters() sorts its cards by position first.
template <typename T> QList<T*> shown(const QWidget& root)
{
    QList<T*> result;
    for (T* widget : root.findChildren<T*>()) {
        if (widget->isVisibleTo(&root))
            result.append(widget);
    }
    return result;
}

} // namespace

class TestMenuBarView final : public QObject {
    Q_OBJECT

private:
    // Each call of view() replaces this object and deletes the view before it, so a pointer to one
    // of its parts must not be kept across such a call. Calling setState() on the same view keeps
    // the view itself.
    std::unique_ptr<MenuBarView> m_view;

    // The clock goes in before the state, so that any age worked out while the state is applied
    // already counts from now. The resize gives a view that is not shown the size its content asks
    // for.
    MenuBarView& view(const MenuBarState& state)
    {
        m_view = std::make_unique<MenuBarView>();
        m_view->setClock([] { return now; });
        m_view->setState(state);
        m_view->resize(m_view->sizeHint());
        return *m_view;
    }

    // Looks a part up by object name and type. A miss ends the whole test run through qFatal(), so
    // callers can use the result without a null check.
    template <typename T = QWidget> T* part(const char* name) const
    {
        T* widget = m_view->findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no part %s", name);
        return widget;
    }
    // isVisible() would be false for every part until the view itself is shown; isVisibleTo()
    // gives the answer without opening a window.
    bool isShown(const char* name) const { return part(name)->isVisibleTo(m_view.get()); }
    void click(const char* name) const { QTest::mouseClick(part(name), Qt::LeftButton); }

private Q_SLOTS:
    // Runs once before the other tests. QSignalSpy keeps signal arguments as QVariant, so the
    // optional page has to be known to the meta-type system before a spy records it.
    void initTestCase() { qRegisterMetaType<DashboardPage>(); }

    // An empty state has to read as "not known yet" and not as a result: the ports text says
    // scanning rather than none detected, and the cost is a dash rather than zero.
    void beforeTheFirstRefreshEverythingIsQuiet()
    {
        view({});
        const MenuActivityCard* card = m_view->activityCard();
        QCOMPARE(m_view->lastUpdatedText(), QStringLiteral("Collecting activity\u2026"));
        QCOMPARE(card->title(), QStringLiteral("All agents are quiet"));
        QCOMPARE(card->subtitle(), QStringLiteral("Claude, Cursor, and Zevev are standing by"));
        QCOMPARE(card->badgeSymbol(), QStringLiteral("checkmark"));
        QCOMPARE(card->pillText(), QStringLiteral("IDLE"));
        for (const AgentPlatform platform : AgentPlatforms::allCases)
            QCOMPARE(card->platformStatus(platform), QStringLiteral("idle"));
        QCOMPARE(card->metricValue(QStringLiteral("OPEN")), QStringLiteral("0"));
        QCOMPARE(card->metricDetail(QStringLiteral("OPEN")), QStringLiteral("sessions"));
        QCOMPARE(card->metricValue(QStringLiteral("USAGE")), QStringLiteral("0"));
        QCOMPARE(card->metricDetail(QStringLiteral("USAGE")), QStringLiteral("tokens today"));
        QCOMPARE(card->metricValue(QStringLiteral("RAW COST")), QStringLiteral("\u2014"));
        QCOMPARE(card->metricDetail(QStringLiteral("RAW COST")), QStringLiteral("no usage"));

        QVERIFY(!isShown("planSection"));
        QVERIFY(isShown("workingEmpty"));
        QVERIFY(!isShown("workingCount"));
        QVERIFY(!isShown("viewAllChip"));
        QVERIFY(shown<MenuAgentRow>(*m_view).isEmpty());
        QVERIFY(isShown("portsEmpty"));
        QCOMPARE(part<QLabel>("portsEmptyText")->text(), QStringLiteral("Scanning local development ports\u2026"));
        QVERIFY(!isShown("nextPortChip"));
        QVERIFY(isShown("manageChip"));
        QVERIFY(!isShown("footerStatus"));
        QVERIFY(!part<MenuIconButton>("refreshButton")->isBusy());
    }

    // The tile columns hold what a platform's tile reads: working agents take precedence over open
    // sessions, and "idle" stands where there are neither.
    void activityOverview_data()
    {
        QTest::addColumn<QList<AgentSession>>("agents");
        QTest::addColumn<OpenCounts>("open");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QString>("claudeTile");
        QTest::addColumn<QString>("cursorTile");

        // Claude has one working agent and one open session; the tile reads "1 working", not "1
        // open".
        QTest::newRow("one working") << QList { agent(QStringLiteral("a"), AgentPlatform::Claude) }
                                     << OpenCounts { { AgentPlatform::Claude, 1 } } << "1 agent working"
                                     << "Claude"
                                     << "LIVE"
                                     << "1 working"
                                     << "idle";
        // Zevev comes first in the list but second in the subtitle, so the names do not follow the
        // order of the agents. The idle Cursor agent is left out of the count of 2, and its tile
        // shows the open count instead.
        QTest::newRow("claude and zevev working") << QList { agent(QStringLiteral("z"), AgentPlatform::Zevev),
            agent(QStringLiteral("c"), AgentPlatform::Claude),
            agent(QStringLiteral("i"), AgentPlatform::Cursor, AgentStatus::Idle) }
                                                  << OpenCounts { { AgentPlatform::Cursor, 2 } } << "2 agents working"
                                                  << "Claude + Zevev"
                                                  << "LIVE"
                                                  << "1 working"
                                                  << "2 open";
        // Without a working agent the subtitle adds up the open sessions, 1 + 2 = 3, while each
        // tile keeps its own count.
        QTest::newRow("three open, none working")
            << QList<AgentSession> {} << OpenCounts { { AgentPlatform::Claude, 1 }, { AgentPlatform::Cursor, 2 } }
            << "All agents are quiet"
            << "3 sessions ready"
            << "IDLE"
            << "1 open"
            << "2 open";
        // The singular form, "1 session ready". The open session belongs to Zevev, so the Claude
        // and Cursor tiles both stay idle.
        QTest::newRow("one open") << QList<AgentSession> {} << OpenCounts { { AgentPlatform::Zevev, 1 } }
                                  << "All agents are quiet"
                                  << "1 session ready"
                                  << "IDLE"
                                  << "idle"
                                  << "idle";
    }

    void activityOverview()
    {
        QFETCH(QList<AgentSession>, agents);
        QFETCH(OpenCounts, open);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, pill);
        QFETCH(QString, claudeTile);
        QFETCH(QString, cursorTile);

        MenuBarState state;
        state.snapshot = snapshotWith(agents, open);
        view(state);
        const MenuActivityCard* card = m_view->activityCard();
        QCOMPARE(m_view->lastUpdatedText(), QStringLiteral("Updated 12s ago"));
        QCOMPARE(card->title(), title);
        QCOMPARE(card->subtitle(), subtitle);
        QCOMPARE(card->pillText(), pill);
        // The badge has no column of its own because it goes with the pill: a bolt for LIVE, a
        // checkmark for IDLE.
        QCOMPARE(card->badgeSymbol(),
            pill == QLatin1String("LIVE") ? QStringLiteral("bolt.fill") : QStringLiteral("checkmark"));
        QCOMPARE(card->platformStatus(AgentPlatform::Claude), claudeTile);
        QCOMPARE(card->platformStatus(AgentPlatform::Cursor), cursorTile);
        qint64 total = 0;
        for (const qint64 n : open)
            total += n;
        // OPEN is the sum of the open counts alone. In the row with Claude and Zevev working it is
        // 2, both from Cursor, although two other agents are working.
        QCOMPARE(card->metricValue(QStringLiteral("OPEN")), QString::number(total));
    }

    // In the first row the cost is 1 million at 3 plus 0.1 million at 15, 3.00 + 1.50 = 4.50, and
    // the usage is 1,000,000 + 100,000 = 1.1M.
    void usageAndCost_data()
    {
        QTest::addColumn<QList<UsageSlice>>("usage");
        QTest::addColumn<QString>("usageValue");
        QTest::addColumn<QString>("usageDetail");
        QTest::addColumn<QString>("costValue");
        QTest::addColumn<QString>("costDetail");

        // 1,000,000 input and 100,000 output tokens of a model priced 3 / 15 per million.
        QTest::newRow("priced tokens") << QList { slice(AgentPlatform::Claude, QStringLiteral("claude-sonnet-4-5"),
            1000000, 100000) } << "1.1M"
                                       << "tokens today"
                                       << "~$4.50"
                                       << "today";
        // One unpriced model withholds the whole cost: the Claude tokens have a price, yet no
        // partial sum is shown. The usage still counts both slices, 1000 + 500 = 1.5K.
        QTest::newRow("a model without a price")
            << QList { slice(AgentPlatform::Claude, QStringLiteral("claude-sonnet-4-5"), 1000, 0),
                   slice(AgentPlatform::Zevev, QStringLiteral("mystery-model"), 500, 0) }
            << "1.5K"
            << "tokens today"
            << "\u2014"
            << "incomplete";

        // This slice has no tokens, just a session's context fill. The usage metric then switches
        // from tokens to a percentage, 456 of 1000 = 45.6, rounded to 46%, and the cost has
        // nothing to work from.
        UsageSlice context;
        context.platform = AgentPlatform::Cursor;
        context.fidelity = UsageFidelity::ContextOnly;
        AgentSession row = agent(QStringLiteral("ctx"), AgentPlatform::Cursor);
        row.contextUsed = 456;
        row.contextLimit = 1000;
        context.contextRows = { row };
        QTest::newRow("only context fill") << QList { context } << "46%"
                                           << "avg context"
                                           << "\u2014"
                                           << "no usage";
    }

    void usageAndCost()
    {
        QFETCH(QList<UsageSlice>, usage);
        MenuBarState state;
        state.snapshot = snapshotWith({});
        state.snapshot.usage = usage;
        view(state);
        const MenuActivityCard* card = m_view->activityCard();
        QTEST(card->metricValue(QStringLiteral("USAGE")), "usageValue");
        QTEST(card->metricDetail(QStringLiteral("USAGE")), "usageDetail");
        QTEST(card->metricValue(QStringLiteral("RAW COST")), "costValue");
        QTEST(card->metricDetail(QStringLiteral("RAW COST")), "costDetail");
        // A cost left out says why where the pointer rests.
        const bool unpriced = QByteArray(QTest::currentDataTag()) == "a model without a price";
        // Compared with a flag rather than just verified, so the other rows also prove that the
        // note is absent when it does not apply.
        QCOMPARE(
            card->metricToolTip(QStringLiteral("RAW COST")).contains(u"Zevev: no price for mystery-model"), unpriced);
    }

    // What the cost leaves out is named on the card itself, in a line that
    // fits the popover's width; the full notes are its tooltip and what a
    // screen reader hears.
    void costNamesWhatItLeavesOut_data()
    {
        // "shown" is the exact text of the line, empty when the line must be hidden. "inFull" is
        // just a piece that the tooltip and the accessible description have to contain.
        QTest::addColumn<QList<UsageSlice>>("usage");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("inFull");

        const UsageSlice priced = slice(AgentPlatform::Claude, u"claude-sonnet-4-5"_s, 1000, 0);
        QTest::newRow("nothing left out") << QList { priced } << QString() << QString();
        // Two slices each add an unpriced model, and the second also has a folder note. The line
        // joins the models with a comma and sets the folder off with a middle dot; the path and
        // the variable name are left to the tooltip.
        UsageSlice astra = slice(AgentPlatform::Zevev, u"gpt-6.4-astra"_s, 500, 0);
        astra.homeNote = u"/home/dev/.zevev does not exist (ZEVEV_HOME)"_s;
        QTest::newRow("models without a price")
            << QList { slice(AgentPlatform::Claude, u"claude-opus-5-6"_s, 1000, 0), astra }
            << u"No price for claude-opus-5-6, gpt-6.4-astra \u00B7 Zevev folder not found"_s
            << u"Zevev: no price for gpt-6.4-astra"_s;
        // The line gives the number of files, here 2, without their paths. The expected tooltip
        // piece names the second file, which proves that the list does not stop at the first.
        UsageSlice cut = slice(AgentPlatform::Zevev, u"gpt-5.1-zevev"_s, 500, 0);
        cut.cutFiles = { u"/home/dev/.zevev/sessions/2026/12/01/rollout-a.jsonl.zst"_s,
            u"/home/dev/.zevev/sessions/2026/12/01/rollout-b.jsonl.zst"_s };
        QTest::newRow("files cut short, the cost still shown")
            << QList { priced, cut } << u"2 files cut short"_s
            << u"Zevev: /home/dev/.zevev/sessions/2026/12/01/rollout-b.jsonl.zst decompresses to over 1000 times its size"_s;
        // The model has a price, so the folder note alone is enough to bring the line up.
        UsageSlice moved = priced;
        moved.homeNote = u"/home/dev/moved does not exist (CLAUDE_CONFIG_DIR)"_s;
        QTest::newRow("a moved folder") << QList { moved } << u"Claude folder not found"_s
                                        << u"Claude: /home/dev/moved does not exist (CLAUDE_CONFIG_DIR)"_s;
        // A name is shown as the snapshot command prints it: a line feed does
        // not split the line, a right-to-left override does not turn it around.
        QTest::newRow("a model name with controls")
            << QList { slice(AgentPlatform::Zevev, u"gpt-\u202Eevil\nname"_s, 500, 0) }
            << u"No price for gpt-\\u202Eevil\\nname"_s << u"Zevev: no price for gpt-\\u202Eevil\\nname"_s;
        // The name has 7 + 300 = 307 characters. The line keeps the first 47 and adds an ellipsis,
        // 48 in all.
        const QString longName = u"claude-"_s + QString(300, u'x');
        QTest::newRow("a model name longer than the popover")
            << QList { slice(AgentPlatform::Claude, longName, 1000, 0) }
            << u"No price for "_s + longName.left(47) + u"\u2026"_s << u"Claude: no price for claude-xxx"_s;
    }
    void costNamesWhatItLeavesOut()
    {
        QFETCH(QList<UsageSlice>, usage);
        QFETCH(QString, shown);
        QFETCH(QString, inFull);
        MenuBarState state;
        state.snapshot = snapshotWith({});
        state.snapshot.usage = usage;
        view(state);
        // Unlike most tests here, this one needs the view on screen: it uses isVisible() and
        // compares geometry, which is settled once the layout has run.
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        const MenuActivityCard* card = m_view->activityCard();
        const auto* line = card->findChild<QLabel*>(u"costLeftOut"_s);
        QVERIFY(line);
        QCOMPARE(line->isVisible(), !shown.isEmpty());
        // A hidden line has no text, place or tooltip worth comparing, so the row ends here.
        if (shown.isEmpty())
            return;
        QCOMPARE(line->text(), shown);
        // Inside the card, whatever the names' length.
        const QRect inCard(line->mapTo(card, QPoint()), line->size());
        // The label's rectangle is mapped into the card's coordinates first, since its own
        // position counts from its direct parent. The message gives both widths, which tells a
        // line that is too long from one that is misplaced.
        QVERIFY2(card->rect().contains(inCard), qPrintable(u"%1 in %2"_s.arg(inCard.width()).arg(card->width())));
        // 396 is the widest frame that the rows of frameFollowsTheScreen() allow, so a long name
        // must not push the view past it.
        QVERIFY(m_view->width() <= 396);
        QVERIFY2(line->toolTip().contains(inFull), qPrintable(line->toolTip()));
        QVERIFY(line->accessibleDescription().contains(inFull));
    }

    void planMeters_data()
    {
        // "cursorLeads" is an input, not a result: the test turns it into Cursor tokens for today.
        // The ids are listed in the expected reading order, with the details in the same order.
        QTest::addColumn<std::optional<PlanMeters>>("claude");
        QTest::addColumn<std::optional<CursorPlanMeters>>("cursor");
        QTest::addColumn<bool>("cursorLeads");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("details");

        QTest::newRow("none") << std::optional<PlanMeters>() << std::optional<CursorPlanMeters>() << false
                              << QStringList {} << QStringList {};
        // An unset value gives no card at all rather than one at zero, so a single id is expected.
        QTest::newRow("five-hour only") << std::optional(PlanMeters { 42.4, std::nullopt, std::nullopt })
                                        << std::optional<CursorPlanMeters>() << false << QStringList { u"claude-5h"_s }
                                        << QStringList { u"window"_s };
        // The detail is worked out from the cents, 1234 becoming "$12.34 left". With three Claude
        // values set, all four cards appear, Claude's first.
        CursorPlanMeters cycle;
        cycle.totalPercentUsed = 30;
        cycle.remainingCents = 1234;
        QTest::newRow("claude first") << std::optional(PlanMeters { 10, 20, 30 }) << std::optional(cycle) << false
                                      << QStringList { u"claude-5h"_s, u"claude-7d"_s, u"claude-extra"_s,
                                             u"cursor-cycle"_s }
                                      << QStringList { u"window"_s, u"window"_s, u"allowance"_s, u"$12.34 left"_s };
        // Without a remaining amount the detail falls back to "billing cycle". The Cursor tokens
        // that this row adds move its card ahead of Claude's.
        CursorPlanMeters noRemaining;
        noRemaining.totalPercentUsed = 5;
        QTest::newRow("cursor leads") << std::optional(PlanMeters { 10, std::nullopt, std::nullopt })
                                      << std::optional(noRemaining) << true
                                      << QStringList { u"cursor-cycle"_s, u"claude-5h"_s }
                                      << QStringList { u"billing cycle"_s, u"window"_s };
        // The percentage decides whether there is a card: a remaining amount alone leaves the
        // whole plan section hidden.
        CursorPlanMeters noPercent;
        noPercent.remainingCents = 100;
        QTest::newRow("cursor without a percentage")
            << std::optional<PlanMeters>() << std::optional(noPercent) << false << QStringList {} << QStringList {};
    }

    void planMeters()
    {
        QFETCH(std::optional<PlanMeters>, claude);
        QFETCH(std::optional<CursorPlanMeters>, cursor);
        QFETCH(bool, cursorLeads);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, details);

        MenuBarState state;
        state.snapshot = snapshotWith({});
        state.snapshot.planMeters = claude;
        state.snapshot.cursorPlanMeters = cursor;
        // Cursor leads when only Cursor has tokens today.
        if (cursorLeads)
            state.snapshot.usage = { slice(AgentPlatform::Cursor, QStringLiteral("auto"), 100, 0) };
        view(state);

        QCOMPARE(isShown("planSection"), !ids.isEmpty());
        // The cards get their final x and y once the shown view has been laid out, and the sort
        // below depends on them.
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        // Reading order of the grid: by row, then by column.
        QList<MenuPlanMeterCard*> ordered = shown<MenuPlanMeterCard>(*m_view);
        // Comparing the pairs sorts by y first and uses x within a row, which reads the grid from
        // left to right and from top to bottom.
        std::sort(ordered.begin(), ordered.end(),
            [](const QWidget* a, const QWidget* b) { return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x()); });
        QStringList shownIds;
        QStringList shownDetails;
        for (const MenuPlanMeterCard* card : ordered) {
            shownIds << card->meter().id;
            shownDetails << card->meter().detail;
        }
        QCOMPARE(shownIds, ids);
        QCOMPARE(shownDetails, details);
        if (ordered.size() >= 3) {
            // Two per row: the third card starts the second row on the left.
            QCOMPARE(ordered.at(2)->x(), ordered.at(0)->x());
            QVERIFY(ordered.at(2)->y() > ordered.at(0)->y());
        }
    }

    // The bar is measured at a width of 100, so "fill" can be read as a percentage and as pixels
    // alike.
    void planMeterFigures_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<qreal>("fill");

        const QColor claude = QVTheme::claude();
        // The text rounds up to 75%, yet the colour stays Claude's: the threshold is compared with
        // the exact value, 74.6, not with the rounded one.
        QTest::newRow("below orange") << 74.6 << "75%" << claude << 74.6;
        QTest::newRow("orange at 75") << 75.0 << "75%" << QVPalette::orange() << 75.0;
        QTest::newRow("red at 90") << 90.0 << "90%" << QVPalette::red() << 90.0;
        // Text and fill both stop at 100, so a plan that is overdrawn does not draw outside its
        // bar.
        QTest::newRow("over 100") << 140.0 << "100%" << QVPalette::red() << 100.0;
        // 0.6% of 100 would be 0.6 px; the fill is raised to 3 px so that it can be seen. This
        // holds for values above zero, as the next two rows show.
        QTest::newRow("a sliver shows a stub") << 0.6 << "1%" << claude << 3.0;
        QTest::newRow("zero is empty") << 0.0 << "0%" << claude << 0.0;
        QTest::newRow("negative is empty") << -5.0 << "0%" << claude << 0.0;
    }

    void planMeterFigures()
    {
        QFETCH(double, percent);
        QFETCH(qreal, fill);
        MenuPlanMeterCard card;
        card.setMeter({ QStringLiteral("claude-5h"), QStringLiteral("Claude \u00B7 5h"), QStringLiteral("window"),
            percent, QVTheme::claude() });
        QTEST(card.percentText(), "text");
        QTEST(card.color(), "color");
        QCOMPARE(MenuPlanMeterCard::barFillWidth(percent, 100), fill);
    }

    void planMeterAccessibleName()
    {
        MenuPlanMeterCard card;
        card.setMeter({ QStringLiteral("claude-5h"), QStringLiteral("Claude \u00B7 5h"), QStringLiteral("window"), 42.5,
            QVTheme::claude() });
        // The spoken figure is rounded like the visible one, 42.5 to 43, and the parts follow in
        // the order title, percentage, detail.
        QCOMPARE(card.accessibleName(), QStringLiteral("Claude \u00B7 5h, 43 percent used, window"));
    }

    // "more" is the text for the agents beyond the four rows, 7 - 4 = 3 in the last case, and is
    // empty when the extra row must be hidden.
    void workingAgentsAreCappedAtFour_data()
    {
        QTest::addColumn<int>("working");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("more");

        QTest::newRow("four") << 4 << 4 << QString();
        QTest::newRow("five") << 5 << 4 << "+1 more working";
        QTest::newRow("seven") << 7 << 4 << "+3 more working";
    }

    void workingAgentsAreCappedAtFour()
    {
        QFETCH(int, working);
        QFETCH(int, rows);
        QFETCH(QString, more);
        QList<AgentSession> agents;
        for (int i = 0; i < working; ++i) {
            AgentSession a = agent(QString::number(i), AgentPlatform::Claude);
            a.startedAt = now.addSecs(-60 * (i + 1)); // newest first
            agents << a;
        }
        // This agent must turn up neither in the rows nor in the count; with four working it would
        // otherwise bring up the "more" row.
        agents << agent(QStringLiteral("idle"), AgentPlatform::Claude, AgentStatus::Idle);
        MenuBarState state;
        state.snapshot = snapshotWith(agents);
        view(state);

        const QList<MenuAgentRow*> shownRows = shown<MenuAgentRow>(*m_view);
        QCOMPARE(shownRows.size(), rows);
        for (int i = 0; i < rows; ++i)
            QCOMPARE(shownRows.at(i)->agent().id, QString::number(i));
        // The count gives all working agents, 7 in the last case, and not the 4 rows that are
        // shown.
        QCOMPARE(part<QLabel>("workingCount")->text(), QString::number(working));
        QVERIFY(isShown("viewAllChip"));
        QVERIFY(!isShown("workingEmpty"));
        QCOMPARE(isShown("workingMore"), !more.isEmpty());
        if (!more.isEmpty())
            QCOMPARE(part<MenuMoreButton>("workingMore")->title(), more);
    }

    void agentRowTexts_data()
    {
        QTest::addColumn<AgentSession>("agent");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("age");

        // Of the folder's path just the last part is shown, and the model loses its "claude-"
        // prefix. The context is 680 of 1000, 68%.
        AgentSession full = agent(QStringLiteral("full"), AgentPlatform::Claude);
        full.cwd = QStringLiteral("/Users/me/code/shop");
        full.model = QStringLiteral("claude-sonnet-4-5");
        full.contextUsed = 680;
        full.contextLimit = 1000;
        QTest::newRow("folder and model") << full << "Claude \u00B7 shop \u00B7 sonnet-4-5"
                                          << "68% ctx"
                                          << "3m";

        // Without a folder the model follows the platform directly, with no empty place between
        // the dots. An unset start gives a dash for the age.
        AgentSession bare = agent(QStringLiteral("bare"), AgentPlatform::Zevev);
        bare.startedAt.reset();
        bare.model = QStringLiteral("gpt-5-zevev");
        QTest::newRow("model only, no start") << bare << "Zevev \u00B7 5-zevev" << QString() << "\u2014";

        // "/" has no last part to show, so the folder is left out. A context limit of 0 gives no
        // percentage, as there is nothing to divide by.
        AgentSession nothing = agent(QStringLiteral("none"), AgentPlatform::Cursor);
        nothing.model = QString();
        nothing.cwd = QStringLiteral("/");
        nothing.contextUsed = 0;
        nothing.contextLimit = 0;
        QTest::newRow("no limit") << nothing << "Cursor" << QString() << "3m";

        // The model's name comes from the agent's log: nothing in it may turn the line around or hide.
        AgentSession turned = agent(QStringLiteral("turned"), AgentPlatform::Claude);
        turned.model = QStringLiteral("claude-\u202Eopus\u2066x\u2069\u200E\u061C\u200D");
        QTest::newRow("model with bidi and invisible characters")
            << turned << "Claude \u00B7 \\u202Eopus\\u2066x\\u2069\\u200E\\u061C\\u200D" << QString() << "3m";

        // 1500 of 1000 would be 150%; the text stops at 100%.
        AgentSession over = agent(QStringLiteral("over"), AgentPlatform::Cursor);
        over.contextUsed = 1500;
        over.contextLimit = 1000;
        QTest::newRow("over the limit") << over << "Cursor"
                                        << "100% ctx"
                                        << "3m";
    }

    void agentRowTexts()
    {
        // This local variable hides the agent() helper for the rest of the function.
        QFETCH(AgentSession, agent);
        MenuAgentRow row;
        // A row has no clock of its own in this test; it is given the moment that its age counts
        // to.
        row.setAgent(agent, now);
        QTEST(row.secondaryText(), "secondary");
        QTEST(row.contextText(), "context");
        QTEST(row.ageText(), "age");
        QCOMPARE(row.accessibleName(),
            AgentPlatforms::displayName(agent.platform) + QStringLiteral(" agent ") + agent.name
                + QStringLiteral(", working"));
    }

    void localServers_data()
    {
        QTest::addColumn<int>("servers");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("more");
        QTest::addColumn<QString>("empty");

        // QTestData checks the type of a streamed value against its column, so a bare std::nullopt
        // would not fit here. The typed empty optional does.
        const std::optional<QString> noError;
        // This row and the next differ just in whether a scan time is set, and that alone decides
        // between "scanning" and "none detected".
        QTest::newRow("not scanned yet") << 0 << noError << false << 0 << QString()
                                         << "Scanning local development ports\u2026";
        QTest::newRow("scanned, nothing")
            << 0 << noError << true << 0 << QString() << "No development servers detected";
        QTest::newRow("three") << 3 << noError << true << 3 << QString() << QString();
        // Three rows are shown at most, and the rest is counted: 5 - 3 = 2.
        QTest::newRow("five") << 5 << noError << true << 3 << "+2 more servers" << QString();
        // With an error there are no port rows and no empty text either, so the message stands
        // alone, while the count of the known servers stays visible.
        QTest::newRow("error hides known ports")
            << 2 << std::optional(QStringLiteral("lsof failed")) << true << 0 << QString() << QString();
    }

    void localServers()
    {
        QFETCH(int, servers);
        QFETCH(std::optional<QString>, error);
        QFETCH(bool, scanned);
        QFETCH(int, rows);
        QFETCH(QString, more);
        QFETCH(QString, empty);

        MenuBarState state;
        // The ports run up from 5173 and the folders from shop0, so the first row's texts are
        // known whatever the number of servers.
        for (int i = 0; i < servers; ++i)
            state.developmentPorts << port(5173 + i, QStringLiteral("shop") + QString::number(i));
        state.portScanError = error;
        if (scanned)
            state.lastPortScanAt = now;
        view(state);

        const QList<MenuPortRow*> shownRows = shown<MenuPortRow>(*m_view);
        QCOMPARE(shownRows.size(), rows);
        if (rows > 0) {
            QCOMPARE(shownRows.first()->hostText(), QStringLiteral("localhost:5173"));
            QCOMPARE(shownRows.first()->accessibleName(), QStringLiteral("Open shop0 at localhost port 5173"));
        }
        QCOMPARE(isShown("portsCount"), servers > 0);
        QCOMPARE(isShown("portScanError"), error.has_value());
        if (error)
            QCOMPARE(part<QVTextLabel>("portScanErrorText")->text(), *error);
        QCOMPARE(isShown("portsMore"), !more.isEmpty());
        if (!more.isEmpty())
            QCOMPARE(part<MenuMoreButton>("portsMore")->title(), more);
        QCOMPARE(isShown("portsEmpty"), !empty.isEmpty());
        if (!empty.isEmpty())
            QCOMPARE(part<QLabel>("portsEmptyText")->text(), empty);
        // The way to the ports page stays open in each row, including the ones with an error or
        // without a server.
        QVERIFY(isShown("manageChip"));
    }

    // Follows one chip through copy, confirmation, a change of port and the loss of the port. The
    // steps build on each other, so their order matters.
    void copyingTheNextFreePort()
    {
        MenuBarState state;
        state.lastPortScanAt = now;
        state.nextFreePort = 3000;
        view(state);
        // The pointer stays good to the end because later states go to the same view through
        // setState(); another call of view() would delete the chip.
        auto* chip = part<MenuChipButton>("nextPortChip");
        QVERIFY(isShown("nextPortChip"));
        QCOMPARE(chip->title(), QStringLiteral("Free :3000"));
        QCOMPARE(chip->toolTip(), QStringLiteral("Copy PORT=3000"));

        QTest::mouseClick(chip, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("PORT=3000"));
        QCOMPARE(chip->title(), QStringLiteral("Copied"));
        QCOMPARE(chip->symbol(), QStringLiteral("checkmark"));
        QCOMPARE(chip->tint(), QVTheme::working());

        // A scan takes the port meanwhile: the chip offers the next one at once.
        state.nextFreePort = 3001;
        m_view->setState(state);
        // The confirmation belongs to the copied port and not to the chip: 3000 was copied, so an
        // offer of 3001 has to show its own title even while that confirmation is running.
        QCOMPARE(chip->title(), QStringLiteral("Free :3001"));

        // The confirmation of 3000 ends by itself and leaves a later copy alone.
        QTest::mouseClick(chip, Qt::LeftButton);
        QCOMPARE(chip->title(), QStringLiteral("Copied"));
        // Polls for up to 5 seconds and goes on as soon as the confirmation has ended, so the test
        // does not rely on its exact length.
        QTRY_COMPARE_WITH_TIMEOUT(m_view->copiedPort(), std::nullopt, 5000);
        QCOMPARE(chip->title(), QStringLiteral("Free :3001"));

        // Without a free port the chip is hidden rather than left with its last number.
        state.nextFreePort.reset();
        m_view->setState(state);
        QVERIFY(!isShown("nextPortChip"));
    }

    // The rows run from the weakest case to the strongest: nothing, sync on, sync failing, store
    // error. Where the text is empty, the invalid QColor is a filler and is not compared.
    void footerStatus_data()
    {
        QTest::addColumn<std::optional<QString>>("lastError");
        QTest::addColumn<bool>("syncEnabled");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<std::optional<QString>>("syncError");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");

        const std::optional<QString> none;
        const std::optional<QString> boom(QStringLiteral("upload failed"));
        QTest::newRow("sync off") << none << false << true << none << QString() << QColor();
        // The sync error is set but must not show, because sync does not count while the user is
        // signed out.
        QTest::newRow("on but signed out") << none << true << false << boom << QString() << QColor();
        QTest::newRow("on") << none << true << true << none << "Cloud sync is on" << QVPalette::secondary();
        QTest::newRow("failing") << none << true << true << boom << "Cloud sync needs attention" << QVPalette::red();
        // All sources are set at once; the store's error is shown with its own text, whereas a
        // sync error gets a fixed sentence.
        QTest::newRow("store error wins")
            << std::optional(QStringLiteral("Disk full")) << true << true << boom << "Disk full" << QVPalette::red();
    }

    void footerStatus()
    {
        QFETCH(std::optional<QString>, lastError);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        MenuBarState state;
        state.lastError = lastError;
        QFETCH(bool, syncEnabled);
        QFETCH(bool, signedIn);
        QFETCH(std::optional<QString>, syncError);
        state.syncEnabled = syncEnabled;
        state.isSignedIn = signedIn;
        state.lastSyncError = syncError;
        view(state);
        QCOMPARE(isShown("footerStatus"), !text.isEmpty());
        if (!text.isEmpty()) {
            auto* label = part<QVTextLabel>("footerStatusText");
            QCOMPARE(label->text(), text);
            QCOMPARE(label->color(), color);
        }
    }

    // Ports and activity refresh separately. Either flag alone keeps the button busy, and it comes
    // to rest when both are off.
    void refreshButtonSpinsWhileRefreshing()
    {
        MenuBarState state;
        state.isRefreshingPorts = true;
        view(state);
        QVERIFY(part<MenuIconButton>("refreshButton")->isBusy());
        state.isRefreshingPorts = false;
        state.isRefreshing = true;
        m_view->setState(state);
        QVERIFY(part<MenuIconButton>("refreshButton")->isBusy());
        state.isRefreshing = false;
        m_view->setState(state);
        QVERIFY(!part<MenuIconButton>("refreshButton")->isBusy());
    }

    void buttonsReportWhatTheUserAsksFor()
    {
        MenuBarState state;
        QList<AgentSession> agents;
        // Five agents and four ports are each one more than the view lists, so both "more" rows
        // exist and can be clicked. A single Cursor agent makes the clicked row recognizable by
        // its platform.
        for (int i = 0; i < 5; ++i)
            agents << agent(QString::number(i), i == 0 ? AgentPlatform::Cursor : AgentPlatform::Claude);
        agents[0].startedAt = now; // newest, so first
        state.snapshot = snapshotWith(agents);
        for (int i = 0; i < 4; ++i)
            state.developmentPorts << port(5173 + i, QStringLiteral("web") + QString::number(i));
        state.lastPortScanAt = now;
        view(state);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));

        QSignalSpy refresh(m_view.get(), &MenuBarView::refreshRequested);
        QSignalSpy dashboard(m_view.get(), &MenuBarView::openDashboardRequested);
        QSignalSpy focus(m_view.get(), &MenuBarView::agentActivationRequested);
        QSignalSpy url(m_view.get(), &MenuBarView::urlOpenRequested);
        QSignalSpy quit(m_view.get(), &MenuBarView::quitRequested);

        click("refreshButton");
        QCOMPARE(refresh.size(), 1);

        // An empty page asks for the dashboard without naming a section; the chips and "more" rows
        // name the one they belong to.
        const std::pair<const char*, DashboardPage> pages[] = {
            { "openDashboardButton", std::nullopt },
            { "viewAllChip", SidebarItem::Agents },
            { "workingMore", SidebarItem::Agents },
            { "manageChip", SidebarItem::Ports },
            { "portsMore", SidebarItem::Ports },
            { "openDashboardRow", std::nullopt },
        };
        for (const auto& [name, page] : pages) {
            click(name);
            // Checked before takeFirst(), which must not be called on an empty list. Taking the
            // entry out empties the spy again, so the next button cannot pass on an earlier click.
            QVERIFY2(!dashboard.isEmpty(), name);
            QCOMPARE(dashboard.takeFirst().at(0).value<DashboardPage>(), page);
        }

        QTest::mouseClick(shown<MenuAgentRow>(*m_view).first(), Qt::LeftButton);
        QCOMPARE(focus.size(), 1);
        QCOMPARE(focus.first().at(0).value<AgentPlatform>(), AgentPlatform::Cursor);

        // The second row belongs to port 5173 + 1 = 5174, which shows that the address comes from
        // the clicked row.
        QTest::mouseClick(shown<MenuPortRow>(*m_view).at(1), Qt::LeftButton);
        QCOMPARE(url.size(), 1);
        QCOMPARE(url.first().at(0).toUrl(), QUrl(QStringLiteral("http://localhost:5174")));

        click("quitButton");
        QCOMPARE(quit.size(), 1);
    }

    // The height is the screen's less 48, kept between 360 and 740: 775 - 48 = 727 for the laptop.
    // The width stays between 320 and 396.
    void frameFollowsTheScreen_data()
    {
        QTest::addColumn<std::optional<QRect>>("visible");
        QTest::addColumn<QSize>("limits");

        // Without a screen to measure, the largest frame is used.
        QTest::newRow("no screen") << std::optional<QRect>() << QSize(396, 740);
        QTest::newRow("laptop") << std::optional(QRect(0, 25, 1280, 775)) << QSize(396, 727);
        QTest::newRow("narrow") << std::optional(QRect(0, 0, 300, 500)) << QSize(320, 452);
        // 789 - 48 = 741, one more than allowed, so this row tests the upper bound itself.
        QTest::newRow("tall") << std::optional(QRect(0, 0, 1920, 789)) << QSize(396, 740);
        // 300 - 48 = 252 is raised to 360, so the frame may be taller than the screen it is on.
        QTest::newRow("short") << std::optional(QRect(0, 0, 800, 300)) << QSize(396, 360);
    }

    void frameFollowsTheScreen()
    {
        QFETCH(std::optional<QRect>, visible);
        QTEST(MenuBarView::frameLimits(visible), "limits");
    }

    // From the keyboard alone: Return presses the focused control as Space does.
    void returnPressesTheFocusedControl_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void returnPressesTheFocusedControl()
    {
        QFETCH(int, key);
        MenuBarView& shown = view(MenuBarState {});
        shown.show();
        // A widget gets the keyboard focus just when its window is active, so the wait has to come
        // before setFocus().
        QVERIFY(QTest::qWaitForWindowActive(&shown));
        QSignalSpy refresh(&shown, &MenuBarView::refreshRequested);
        QWidget* button = part("refreshButton");
        button->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key(key));
        // The wait leaves room for a press that is reported after the key event has returned, and
        // the count of 1 rules out a key that presses twice.
        QTRY_COMPARE(refresh.count(), 1);
    }

    // The state holds more than the small frame can fit: nine agents, nine servers and three plan
    // cards.
    void popoverNeverExceedsItsLimits()
    {
        MenuBarState state;
        QList<AgentSession> agents;
        for (int i = 0; i < 9; ++i)
            agents << agent(QString::number(i), AgentPlatform::Claude);
        state.snapshot = snapshotWith(agents);
        state.snapshot.planMeters = PlanMeters { 10, 20, 30 };
        for (int i = 0; i < 9; ++i)
            state.developmentPorts << port(5173 + i, QStringLiteral("app") + QString::number(i));
        view(state);
        // These are the smallest limits in the rows of frameFollowsTheScreen(). The content is
        // larger, so the size hint has to equal them exactly.
        m_view->setFrameLimits(QSize(320, 360));
        QCOMPARE(m_view->sizeHint(), QSize(320, 360));
        m_view->setFrameLimits(QSize(396, 2000));
        // With room to spare the content sets the height, and the hint does not grow to the limit;
        // the width still takes all of its 396.
        QVERIFY(m_view->sizeHint().height() < 2000);
        QCOMPARE(m_view->sizeHint().width(), 396);
    }
};

QTEST_MAIN(TestMenuBarView)
#include "tst_menubarview.moc"
