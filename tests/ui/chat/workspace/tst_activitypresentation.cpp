/*
 * Tests how workspace events become text, symbols and tones, and how a pane lists them. Small
 * builders make the events; a data table then checks the presentation functions one payload at a
 * time. The later tests pass lists of events, oldest first, through the hundred-row limit and into
 * a real pane, where they read counters and model rows and click on the list. The pane tests rely
 * on newest-first rows, so a row number counts back from the end of the events passed in.
 */
#include "ui/chat/workspace/activitypresentation.h"
#include "ui/chat/workspace/chatactivityeventmodel.h"
#include "ui/chat/workspace/chatactivityworkspaceview.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QTest>

using namespace Qt::StringLiterals;
using Tone = ActivityPresentation::Tone;

// Registers the event as a metatype so that it can be the type of a data table column and be
// fetched back by the test.
Q_DECLARE_METATYPE(ChatWorkspaceEvent)

namespace {

// The time is fixed to keep results independent of the clock. The default id suits tests that look
// at one event; lists need distinct ids to tell their rows apart.
ChatWorkspaceEvent workspaceEvent(ChatWorkspaceEvent::Payload payload, ChatToolKind kind, const QString& id = u"e"_s)
{
    return { id, QDateTime(QDate(2026, 3, 1), QTime(15, 7)), std::move(payload), kind };
}

ToolCall call(ToolCallStatus status)
{
    return { u"t"_s, u"Bash"_s, u"npm test"_s, status, std::nullopt, std::nullopt };
}

// Ids run from "0" to count - 1 in the order of appending, so an id in a result shows which
// position the event came from.
QList<ChatWorkspaceEvent> numbered(int count)
{
    QList<ChatWorkspaceEvent> events;
    for (int i = 0; i < count; ++i)
        events.append(workspaceEvent(call(ToolCallStatus::Completed), ChatToolKind::Terminal, QString::number(i)));
    return events;
}

} // namespace

class TestActivityPresentation final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // For tool calls and activity groups the symbol follows the tool kind, while file changes,
    // approvals and errors have symbols of their own. In this table the rows of kind Activity are
    // exactly the ones expected not to open, whatever their payload.
    void presentsEachPayload_data()
    {
        QTest::addColumn<ChatWorkspaceEvent>("event");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<Tone>("tone");
        QTest::addColumn<bool>("opens");

        const auto terminal = ChatToolKind::Terminal;
        QTest::newRow("pending call") << workspaceEvent(call(ToolCallStatus::Pending), terminal) << u"Bash"_s
                                      << u"Pending"_s << u"terminal"_s << u"npm test"_s << Tone::Secondary << true;
        QTest::newRow("approved call") << workspaceEvent(call(ToolCallStatus::Approved), terminal) << u"Bash"_s
                                       << u"Approved"_s << u"terminal"_s << u"npm test"_s << Tone::Green << true;
        QTest::newRow("denied call") << workspaceEvent(call(ToolCallStatus::Denied), terminal) << u"Bash"_s
                                     << u"Denied"_s << u"terminal"_s << u"npm test"_s << Tone::Red << true;
        // Uses the Browser kind to show that the symbol comes from the kind and not from the tool
        // name, which is still "Bash".
        QTest::newRow("running call") << workspaceEvent(call(ToolCallStatus::Running), ChatToolKind::Browser)
                                      << u"Bash"_s << u"Running"_s << u"globe"_s << u"npm test"_s << Tone::Working
                                      << true;
        QTest::newRow("completed call") << workspaceEvent(call(ToolCallStatus::Completed), terminal) << u"Bash"_s
                                        << u"Done"_s << u"terminal"_s << u"npm test"_s << Tone::Green << true;
        QTest::newRow("failed call") << workspaceEvent(call(ToolCallStatus::Failed), ChatToolKind::Activity)
                                     << u"Bash"_s << u"Failed"_s << u"checklist"_s << u"npm test"_s << Tone::Red
                                     << false;
        // The title is the last part of the path, spaces included, and the detail keeps the whole
        // path.
        QTest::newRow("file created") << workspaceEvent(
            FileChange { u"src/new file.cpp"_s, u"created"_s, std::nullopt }, ChatToolKind::Files)
                                      << u"new file.cpp"_s << u"Created"_s << u"plus"_s << u"src/new file.cpp"_s
                                      << Tone::Green << true;
        // The capital in "Deleted", against the lower case "created" above, shows that either
        // spelling of a change word finds its symbol and tone.
        QTest::newRow("file deleted") << workspaceEvent(FileChange { u"/abs/old.txt"_s, u"Deleted"_s, std::nullopt },
            ChatToolKind::Files) << u"old.txt"_s
                                      << u"Deleted"_s << u"minus"_s << u"/abs/old.txt"_s << Tone::Red << true;
        // Status text is recased word by word: "mODIFIED by agent" becomes "Modified By Agent".
        // The extra words do not stop the change from getting the pencil.
        QTest::newRow("file two words") << workspaceEvent(
            FileChange { u"a.md"_s, u"mODIFIED by agent"_s, std::nullopt }, ChatToolKind::Files)
                                        << u"a.md"_s << u"Modified By Agent"_s << u"pencil"_s << u"a.md"_s
                                        << Tone::Green << true;
        QTest::newRow("approval waiting")
            << workspaceEvent(PermissionRequest { u"p"_s, u"Bash"_s, u"rm -rf build"_s, std::nullopt }, terminal)
            << u"Approve Bash"_s << u"Needs approval"_s << u"checkmark.shield"_s << u"rm -rf build"_s << Tone::Orange
            << true;
        // An answered request is green whichever way it was answered, so only the status text
        // tells a denial from an approval. A denied tool call, by contrast, is red.
        QTest::newRow("approval denied") << workspaceEvent(
            PermissionRequest { u"p"_s, u"Bash"_s, u"rm"_s, ApprovalResponse::Denied }, terminal)
                                         << u"Approve Bash"_s << u"Denied"_s << u"checkmark.shield"_s << u"rm"_s
                                         << Tone::Green << true;
        QTest::newRow("approval approved")
            << workspaceEvent(
                   PermissionRequest { u"p"_s, u"Edit"_s, u"a"_s, ApprovalResponse::Approved }, ChatToolKind::Files)
            << u"Approve Edit"_s << u"Approved"_s << u"checkmark.shield"_s << u"a"_s << Tone::Green << true;
        // A question or a plan is answered or reviewed, not approved.
        PermissionRequest question { u"q"_s, u"AskUserQuestion"_s, u"AskUserQuestion (questions)"_s, std::nullopt };
        question.questions = { AgentQuestion { u"Which database?"_s, u"Database"_s } };
        QTest::newRow("question waiting")
            << workspaceEvent(question, ChatToolKind::Activity) << u"Answer questions"_s << u"Needs your answer"_s
            << u"checkmark.shield"_s << u"AskUserQuestion (questions)"_s << Tone::Orange << false;
        // The builder took its payload by value, so the waiting row above holds its own copy and
        // keeps its empty response when this object changes.
        question.response = ApprovalResponse::Approved;
        QTest::newRow("question answered")
            << workspaceEvent(question, ChatToolKind::Activity) << u"Answer questions"_s << u"Answered"_s
            << u"checkmark.shield"_s << u"AskUserQuestion (questions)"_s << Tone::Green << false;
        PermissionRequest plan { u"pl"_s, u"ExitPlanMode"_s, u"ExitPlanMode (plan)"_s, std::nullopt };
        plan.plan = u"# Plan"_s;
        QTest::newRow("plan waiting") << workspaceEvent(plan, ChatToolKind::Activity) << u"Review plan"_s
                                      << u"Plan to review"_s << u"checkmark.shield"_s << u"ExitPlanMode (plan)"_s
                                      << Tone::Orange << false;
        // The lines of a group are joined into one detail string with a middle dot between them. A
        // finished group stays Secondary, unlike a completed call, which is green.
        QTest::newRow("activity group") << workspaceEvent(
            ChatActivity { u"a"_s, { u"Read 3 files"_s, u"Ran tests"_s }, std::nullopt }, ChatToolKind::Git)
                                        << u"Agent activity"_s << u"Done"_s << u"arrow.triangle.branch"_s
                                        << u"Read 3 files \u00B7 Ran tests"_s << Tone::Secondary << true;
        // U+202E makes the text after it run right to left, so "txt.sh" would be displayed as
        // "hs.txt". Expecting the code point spelled out keeps the command readable in its real
        // order.
        QTest::newRow("bidi override in a command")
            << workspaceEvent(ToolCall { u"t"_s, u"Bash"_s, u"cat \u202Etxt.sh"_s, ToolCallStatus::Completed,
                                  std::nullopt, std::nullopt },
                   terminal)
            << u"Bash"_s << u"Done"_s << u"terminal"_s << u"cat <U+202E>txt.sh"_s << Tone::Green << true;
        // Invisible characters are replaced where they stand and the rest is kept: the escape
        // character turns into <U+001B>, padded to four digits, and the "[2J" that followed it
        // remains as plain text.
        QTest::newRow("escape and zero width in an approval")
            << workspaceEvent(
                   PermissionRequest { u"p"_s, u"Bash"_s, u"rm\u200B -rf \x1b[2J/"_s, std::nullopt }, terminal)
            << u"Approve Bash"_s << u"Needs approval"_s << u"checkmark.shield"_s << u"rm<U+200B> -rf <U+001B>[2J/"_s
            << Tone::Orange << true;
        QTest::newRow("error") << workspaceEvent(
            ChatWorkspaceEvent::Error { u"rate limited"_s }, ChatToolKind::Activity)
                               << u"Agent error"_s << u"Failed"_s << u"exclamationmark.triangle.fill"_s
                               << u"rate limited"_s << Tone::Orange << false;
    }

    void presentsEachPayload()
    {
        QFETCH(ChatWorkspaceEvent, event);
        QTEST(ActivityPresentation::title(event), "title");
        QTEST(ActivityPresentation::status(event), "status");
        QTEST(ActivityPresentation::symbol(event), "symbol");
        QTEST(ActivityPresentation::detail(event), "detail");
        QTEST(ActivityPresentation::tone(event), "tone");
        QTEST(ActivityPresentation::opens(event), "opens");
    }

    // Of ids 0 to 149 the newest hundred remain, in reverse order: 149 comes first and 50 last. A
    // list below the limit is reversed too, so three events start with id 2.
    void listsTheNewestHundred()
    {
        const QList<ChatWorkspaceEvent> events = numbered(150);
        const QList<ChatWorkspaceEvent> rows = ActivityPresentation::listed(events);
        QCOMPARE(rows.size(), 100);
        QCOMPARE(rows.first().id, u"149"_s);
        QCOMPARE(rows.last().id, u"50"_s);
        QCOMPARE(ActivityPresentation::listed(numbered(3)).first().id, u"2"_s);
    }

    void paneCountsAndLists()
    {
        ChatActivityWorkspaceView pane;
        // Stays attached to the model for the whole test, so each later setEvents call is also
        // checked for consistent row signals and indexes.
        QAbstractItemModelTester tester(pane.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(pane.showsEmptyState());
        QCOMPARE(pane.counters(), (QList<qsizetype> { 0, 0, 0 }));

        QList<ChatWorkspaceEvent> events = numbered(150);
        events.append(workspaceEvent(
            PermissionRequest { u"p"_s, u"Bash"_s, u"x"_s, std::nullopt }, ChatToolKind::Terminal, u"approval"_s));
        events.append(
            workspaceEvent(FileChange { u"a"_s, u"modified"_s, std::nullopt }, ChatToolKind::Files, u"file"_s));
        events.append(workspaceEvent(ChatWorkspaceEvent::Error { u"x"_s }, ChatToolKind::Activity, u"error"_s));
        pane.setEvents(events, 7);
        QVERIFY(!pane.showsEmptyState());
        // The first counter is the 150 tool calls. The 7 is the second argument of setEvents
        // handed through; it is not counted from the events, which hold a single file change.
        QCOMPARE(pane.counters(), (QList<qsizetype> { 150, 7, 1 }));
        // The total covers all 150 + 3 events, although the model below exposes no more than a
        // hundred rows.
        QCOMPARE(pane.totalText(), u"153 events"_s);
        QCOMPARE(pane.model()->rowCount(), 100);

        // A state change of a listed event updates its row in place.
        events[151] = workspaceEvent(FileChange { u"a"_s, u"deleted"_s, std::nullopt }, ChatToolKind::Files, u"file"_s);
        pane.setEvents(events, 7);
        // The changed event has index 151 of 0 to 152. With the newest first, the error at 152
        // takes row 0 and the file change takes row 1.
        QCOMPARE(pane.model()->index(1).data(ChatActivityEventModel::StatusRole).toString(), u"Deleted"_s);
        pane.setEvents({}, 0);
        QVERIFY(pane.showsEmptyState());
    }

    void onlyRowsWithAPaneOpen()
    {
        ChatActivityWorkspaceView pane;
        pane.resize(420, 600);
        const QList<ChatWorkspaceEvent> events { workspaceEvent(
                                                     call(ToolCallStatus::Completed), ChatToolKind::Terminal, u"t"_s),
            workspaceEvent(ChatWorkspaceEvent::Error { u"x"_s }, ChatToolKind::Activity, u"error"_s) };
        pane.setEvents(events, 0);
        pane.show();
        // The clicks below need a laid out list, since their positions come from the visual
        // rectangles of its rows.
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QList<QString> opened;
        connect(&pane, &ChatActivityWorkspaceView::openRequested, this,
            [&](const ChatWorkspaceEvent& e) { opened.append(e.id); });
        QListView* list = pane.listView();
        // Row 0 is the error, which was appended last, and row 1 is the tool call. Both are
        // clicked, but only the call may emit openRequested, so its id is the single one
        // collected. The clicks go to the viewport because visualRect uses viewport coordinates.
        for (int row = 0; row < 2; ++row)
            QTest::mouseClick(
                list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        QCOMPARE(opened, QList<QString> { u"t"_s });
    }
};

// The pane is a widget and needs a full application object, so the main function without a GUI
// would not do here.
QTEST_MAIN(TestActivityPresentation)
#include "tst_activitypresentation.moc"
