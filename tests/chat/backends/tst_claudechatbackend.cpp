/*
 * Tests the chat backend at two levels. The static functions are fed stream-json lines or answers
 * directly: a LineState carries what earlier lines left behind, mapLine turns the next line into
 * events and replies, and the results are compared as short texts. The tests that create a backend
 * let it start a fake agent, whose behaviour is picked by setMode() before the first send(),
 * record each turn's events and then read the fake's log to see what reached its command line and
 * stdin. The mode and the log are shared through one harness that is reset before each test, so a
 * mode must be set inside the test that needs it.
 */
#include "chat/backends/claudechatbackend.h"
#include "chat/clidiscovery.h"
#include "support/chattestsupport.h"
#include "support/fakeagentharness.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>

using ChatTestSupport::json;
using ChatTestSupport::processGone;
using ChatTestSupport::strings;
using ChatTestSupport::texts;

namespace {

// QJsonObject keeps its keys sorted, so equal objects give equal text whatever order they were
// built in. That is why expected strings in this file list keys alphabetically, as in 'message',
// 'parent_tool_use_id', 'type', and not in the order a reader might expect on the wire.
QString compactJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Tables write JSON with single quotes.
QString singleQuoted(QString json) { return json.replace(u'"', u'\''); }

// The stdin lines the fake received, as objects.
QList<QJsonObject> stdinMessages(const QList<QJsonObject>& log)
{
    // A log record holds the received line as a string under "stdin", so it has to be parsed a
    // second time here. Records without that key, such as the one with the arguments, are passed
    // over, and the log's order is kept: callers rely on at(0) being the first message and at(1)
    // the second.
    QList<QJsonObject> messages;
    for (const QJsonObject& record : log) {
        if (record.contains(QLatin1String("stdin")))
            messages.append(json(record.value(QLatin1String("stdin")).toString().toUtf8().constData()));
    }
    return messages;
}

// Gives one argument list per record that has "argv". The tests read the number of entries as the
// number of times the fake was started: one entry after two turns means that the process was
// reused, two mean that it was started again.
QList<QStringList> argvs(const QList<QJsonObject>& log)
{
    QList<QStringList> result;
    for (const QJsonObject& record : log) {
        if (record.contains(QLatin1String("argv")))
            result.append(strings(record.value(QLatin1String("argv"))));
    }
    return result;
}

} // namespace

// Qt Test runs each private slot once for every row of its "_data" partner, and calls init()
// before each of those runs. Nothing but m_fakes is held between them, so rows can be added or
// reordered without touching the others.
class TestClaudeChatBackend final : public QObject {
    Q_OBJECT
private:
    // Supplies the discovery that leads a backend to the fake program, the project folder used by
    // session() and the log of what the fake received. It is the one member, shared by all the
    // tests.
    FakeAgentHarness m_fakes;

    // Builds a new value on each call, yet the calls mean the same conversation, because the id is
    // "c1" each time and the tests look up processes by that id. No provider session id is set: a
    // test that wants a resume fills it in on its own copy.
    ChatSession session(ChatMode mode = ChatMode::Agent) const
    {
        ChatSession s;
        s.id = QStringLiteral("c1");
        s.platform = AgentPlatform::Claude;
        s.projectURL = QUrl::fromLocalFile(m_fakes.path());
        s.mode = mode;
        return s;
    }

private Q_SLOTS:
    // When a check fails in initTestCase(), Qt Test does not go on to the test functions, so no
    // test runs against a harness that was not set up.
    void initTestCase() { QVERIFY(m_fakes.setUp()); }
    // Runs before each data row as well as each plain test. Tests that count log records from the
    // start, or expect no log file, depend on it, and so do those that set no mode and expect the
    // ordinary conversation.
    void init() { m_fakes.reset(); }

    // The "tail" column is what must follow the eight arguments common to all modes. Rows
    // therefore differ in the permission mode and in whether a session is resumed, and nothing
    // else.
    void commandLine_data()
    {
        QTest::addColumn<ChatMode>("mode");
        QTest::addColumn<QString>("resume");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("ask plans") << ChatMode::Ask << QString() << texts({ "--permission-mode", "plan" });
        QTest::newRow("agent asks by default")
            << ChatMode::Agent << QString() << texts({ "--permission-mode", "default" });
        // Plan gives the same permission mode as Ask in the first row. The resume pair comes after
        // the mode, an order that aProcessThatExitsIsResumedNextTurn() also depends on when it
        // reads the last two arguments of a run.
        QTest::newRow("resumed") << ChatMode::Plan << QStringLiteral("sess-1")
                                 << texts({ "--permission-mode", "plan", "--resume", "sess-1" });
    }
    void commandLine()
    {
        QFETCH(ChatMode, mode);
        QFETCH(QString, resume);
        QFETCH(QStringList, tail);
        const QStringList arguments = ClaudeChatBackend::commandLine(mode, resume);
        // The fixed part counts eight entries because options and their values are separate
        // arguments: two formats with a value each make four, then two plain flags, then the
        // prompt tool and its value. A new fixed argument moves the start of the tail, here and in
        // conversationWithTheFakeAgent(), which also cuts at 8.
        QCOMPARE(arguments.mid(0, 8),
            texts({ "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
                "--include-partial-messages", "--permission-prompt-tool", "stdio" }));
        // Comparing the whole remainder, not just its start, also shows that an empty resume id
        // adds no "--resume" at all: the first two rows end right after the permission mode.
        QCOMPARE(arguments.mid(8), tail);
    }

    // Each row feeds its lines, in order, to one runtime's state.
    void mapLine_data()
    {
        // Lines are written with single quotes and read through json(). The expected events are
        // the short texts made by describe(). For a tool call they give its id, tool name, display
        // text, status, an optional text ("-" when there is none) and kind, with "under" and the
        // parent call's id at the end for a sub-agent's call.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("replies");
        // Replies default to an empty list, and mapLine() compares that column for each row. A row
        // that gives no replies therefore also asserts that nothing is written back to the agent
        // for its lines.
        auto row = [](const char* tag, std::initializer_list<const char*> lines,
                       std::initializer_list<const char*> events, std::initializer_list<const char*> replies = {}) {
            QTest::newRow(tag) << texts(lines) << texts(events) << texts(replies);
        };
        // The session id is reported as an event as soon as a line brings it, without waiting for
        // the turn's result. The next row has the same line without an id and expects silence, not
        // an event with an empty id.
        row("system line with a session", { "{'type':'system','subtype':'init','session_id':'s-1'}" },
            { "session:s-1" });
        row("system line without a session", { "{'type':'system','subtype':'init'}" }, {});
        // Three kinds of delta come in and two events go out. The input_json_delta carries a
        // fragment of a tool's input, here a lone brace that cannot be parsed by itself, so it is
        // dropped; the call is reported from the whole assistant line instead.
        row("text and thinking deltas",
            { "{'type':'stream_event','event':{'delta':{'type':'thinking_delta','thinking':'hm'}}}",
                "{'type':'stream_event','event':{'delta':{'type':'text_delta','text':'Hi'}}}",
                "{'type':'stream_event','event':{'delta':{'type':'input_json_delta','partial_json':'{'}}}" },
            { "thinking:hm", "text:Hi" });
        // The deltas "Hel" and "lo" already add up to "Hello", the text of the assistant line that
        // follows. What remains after the streamed part is empty, so no third event appears;
        // without this comparison the user would see the answer twice.
        row("whole message after its deltas adds nothing",
            { "{'type':'stream_event','event':{'index':0,'delta':{'type':'text_delta','text':'Hel'}}}",
                "{'type':'stream_event','event':{'index':0,'delta':{'type':'text_delta','text':'lo'}}}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'Hello'}]}}" },
            { "text:Hel", "text:lo" });
        // Here the stream stopped at "Hel". That is a prefix of the final "Hello", so just the
        // missing "lo" is sent, and the pieces joined together give the final text once.
        row("whole message completes a partial stream",
            { "{'type':'stream_event','event':{'index':0,'delta':{'type':'text_delta','text':'Hel'}}}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'Hello'}]}}" },
            { "text:Hel", "text:lo" });
        // "Helo" is not a prefix of "Hello": they part at the fourth letter. Appending cannot
        // repair that, so the event carries the full final text and names the streamed text that
        // it takes the place of.
        row("final text wins when it differs",
            { "{'type':'stream_event','event':{'index':0,'delta':{'type':'text_delta','text':'Helo'}}}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'Hello'}]}}" },
            { "text:Helo", "text:Hello (replaces Helo)" });
        // Whole blocks are set against streamed ones in the order they arrived. The first
        // assistant line uses up index 0 ("plan") and index 1 ("A"), so the second line's "B" has
        // to meet index 2. Were it matched with the first streamed text again, "B" would be taken
        // for a changed "A" and replace it.
        row("blocks matched in order",
            { "{'type':'stream_event','event':{'index':0,'delta':{'type':'thinking_delta','thinking':'plan'}}}",
                "{'type':'stream_event','event':{'index':1,'delta':{'type':'text_delta','text':'A'}}}",
                "{'type':'stream_event','event':{'type':'content_block_start','index':2}}",
                "{'type':'stream_event','event':{'index':2,'delta':{'type':'text_delta','text':'B'}}}",
                "{'type':'assistant','message':{'content':[{'type':'thinking','thinking':'plan'},{'type':'text','text':"
                "'A'}]}}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'B'}]}}" },
            { "thinking:plan", "text:A", "text:B" });
        // With nothing streamed before, the whole blocks are the first news of their content and
        // are sent in full. A block of a type without a mapping, the image here, is skipped and
        // does not disturb its neighbours.
        row("whole message without deltas",
            { "{'type':'assistant','message':{'content':[{'type':'thinking','thinking':'t'},{'type':'text','text':'x'},"
              "{'type':'image'}]}}" },
            { "thinking:t", "text:x" });
        // A tool_use line says that the agent is making a call, not that it wants leave for it, so
        // the call starts as running and no permission event follows. The input's file path
        // becomes the display text, and the tool's name leads to the "files" kind.
        row("tool use is a call, not a question",
            { "{'type':'assistant','message':{'content':[{'type':'tool_use','id':'tu1','name':'Read','input':{'file_"
              "path':'/a'}}]}}" },
            { "start:tu1|Read|Read \u2192 /a|running|-|files" });
        // A missing id is replaced by a generated one, which differs from run to run and is
        // therefore expected as "<uuid>". The missing name falls back to "tool", which serves as
        // display text too and belongs to the "activity" kind.
        row("tool use without id or name", { "{'type':'assistant','message':{'content':[{'type':'tool_use'}]}}" },
            { "start:<uuid>|tool|tool|running|-|activity" });
        // Result content comes in two shapes: a list of text parts, joined without a separator
        // ("a" and "b" give "ab"), or a plain string. The is_error flag turns completed into
        // failed. The third result names no call, so there is nothing to update and it is dropped.
        row("tool results",
            { "{'type':'user','message':{'content':[{'type':'tool_result','tool_use_id':'tu1','content':[{'type':'text'"
              ",'text':'a'},{'type':'text','text':'b'}]},{'type':'tool_result','tool_use_id':'tu2','content':'no such "
              "file','is_error':true},{'type':'tool_result','content':'no id'}]}}" },
            { "update:tu1|completed|ab", "update:tu2|failed|no such file" });
        // The result line carries a session id too, but gives no session event, just the end of
        // the turn. The id is still taken into the state, as stateKeptBetweenLines() checks.
        row("result ends the turn", { "{'type':'result','subtype':'success','session_id':'s-2'}" }, { "complete" });
        // A failed turn gives two events, the error first and then the end. A consumer that stops
        // reading at "complete" would miss the reason if the order were turned round.
        row("error result",
            { "{'type':'result','subtype':'error_during_execution','is_error':true,'result':'rate limited'}" },
            { "error:rate limited", "complete" });
        // This line has no is_error flag and no result text. The subtype alone marks the failure,
        // and it is put in the message in brackets so that the user is told something more
        // definite than that an error occurred.
        row("error result without text", { "{'type':'result','subtype':'error_max_turns'}" },
            { "error:Claude reported an error (error_max_turns)", "complete" });
        // The handshake is answered on the wire and stays invisible in the chat: one reply, no
        // events. The reply repeats the request's id, by which the agent can tell what is being
        // answered.
        row("initialize is answered",
            { "{'type':'control_request','request_id':'r1','request':{'subtype':'initialize'}}" }, {},
            { "{'response':{'request_id':'r1','response':{},'subtype':'success'},'type':'control_response'}" });
        // Two variations in one line: the request id sits inside "request" instead of beside it,
        // and the input is called "tool_input". There is no tool_use_id either, so the request's
        // id r2 also serves as the call's id, and both events show it.
        row("permission with the id inside the request",
            { "{'type':'control_request','request':{'subtype':'can_use_tool','request_id':'r2','tool_name':'Bash','"
              "tool_input':{'command':'rm -rf x'}}}" },
            { "start:r2|Bash|rm -rf x|pending|-|terminal", "permission:r2|Bash|rm -rf x" });
        // The subtype "permission" is handled as "can_use_tool" is. With no tool name or input
        // given, the same fallbacks apply as for a tool use without a name, so the user is still
        // asked and the agent can still be answered.
        row("permission subtype", { "{'type':'control_request','request_id':'r3','request':{'subtype':'permission'}}" },
            { "start:r3|tool|tool|pending|-|activity", "permission:r3|tool|tool" });
        // A call the agent asks about waits for the answer, whichever line
        // comes first.
        row("a tool use waits for its permission",
            { "{'type':'assistant','message':{'content':[{'type':'tool_use','id':'tu1','name':'Bash','input':{'command'"
              ":'make'}}]}}",
                "{'type':'control_request','request_id':'r1','request':{'subtype':'can_use_tool','tool_name':'Bash','"
                "tool_use_id':'tu1','input':{'command':'make'}}}" },
            { "start:tu1|Bash|make|running|-|terminal", "start:tu1|Bash|make|pending|-|terminal",
                "permission:r1|Bash|make" });
        // The request comes first and already creates the call tu1 as pending. When the tool use
        // line follows, it must find that r1 is still open and report pending again; taking it for
        // an ordinary call would show it as running while the agent waits. The permission event
        // keeps the request's id, since that is what an answer has to name.
        row("a tool use reported after its permission request",
            { "{'type':'control_request','request_id':'r1','request':{'subtype':'can_use_tool','tool_name':'Bash','"
              "tool_use_id':'tu1','input':{'command':'make'}}}",
                "{'type':'assistant','message':{'content':[{'type':'tool_use','id':'tu1','name':'Bash','input':{'"
                "command':'make'}}]}}" },
            { "start:tu1|Bash|make|pending|-|terminal", "permission:r1|Bash|make",
                "start:tu1|Bash|make|pending|-|terminal" });
        // The first cancel removes r1 and is reported. The second finds no such request and gives
        // nothing, so a repeated line cannot withdraw the same question twice. The next row covers
        // an id that was never asked about, with the same silence.
        row("a request the agent withdraws",
            { "{'type':'control_request','request_id':'r1','request':{'subtype':'can_use_tool','tool_name':'Bash','"
              "tool_use_id':'tu1','input':{'command':'make'}}}",
                "{'type':'control_cancel_request','request_id':'r1'}",
                "{'type':'control_cancel_request','request_id':'r1'}" },
            { "start:tu1|Bash|make|pending|-|terminal", "permission:r1|Bash|make", "withdrawn:r1" });
        row("withdrawing a request never asked", { "{'type':'control_cancel_request','request_id':'r9'}" }, {});
        // Without an id no answer could be matched to the request, so the user is not asked a
        // question whose answer would lead nowhere. There is no reply for the same reason.
        row("control request without an id", { "{'type':'control_request','request':{'subtype':'can_use_tool'}}" }, {});
        // A subtype that is not handled still has an id, so it is answered with an error that
        // names the subtype. The agent learns the outcome at once, and the chat shows nothing.
        row("unknown control request gets an error",
            { "{'type':'control_request','request_id':'r4','request':{'subtype':'hook_callback'}}" }, {},
            { "{'response':{'error':'Unsupported control request: "
              "hook_callback','request_id':'r4','subtype':'error'},'type':'control_response'}" });
        // A type without a mapping and an object with no type at all are both passed over without
        // an event, an error or a reply, so one strange line does not end a turn.
        row("unknown and raw-looking lines", { "{'type':'rate_limit'}", "{'no':'type'}" }, {});
        // "prompt" stands for a prompt written to the agent; each row starts
        // with one open. A turn the agent runs for the user ends at a result
        // without "origin"; "own:" marks the events of a turn it runs on its
        // own, which only a notification between turns starts.
        row("a background task's turn before the prompt is taken",
            { "{'type':'system','subtype':'task_notification','task_id':'b1','status':'completed','session_id':'s-1'}",
                "{'type':'system','subtype':'init','session_id':'s-1'}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'Build done.'}]}}",
                "{'type':'result','subtype':'success','result':'Build done.','session_id':'s-1','origin':{'kind':'"
                "task-notification'}}",
                "{'type':'system','subtype':'init','session_id':'s-1'}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'Answer'}]}}",
                "{'type':'result','subtype':'success','result':'Answer','session_id':'s-1','user_message_uuids':['u1']"
                ",'queued_turn_count':0}" },
            { "session:s-1", "session:s-1", "text:Build done.", "own turn ended", "session:s-1", "text:Answer",
                "complete" });
        // The first result has an origin, so it closes the waiting turn with "own turn ended" and
        // leaves the prompt open; the second has none and gives "complete". The empty result text
        // adds no text event. The session is reported at each init line, even though the id has
        // not changed.
        row("an empty waiting turn on a resume",
            { "{'type':'system','subtype':'init','session_id':'s-1'}",
                "{'type':'result','subtype':'success','result':'','session_id':'s-1','origin':{'kind':'task-"
                "notification'}}",
                "{'type':'system','subtype':'init','session_id':'s-1'}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'Answer'}]}}",
                "{'type':'result','subtype':'success','session_id':'s-1'}" },
            { "session:s-1", "own turn ended", "session:s-1", "text:Answer", "complete" });
        // Index 0 is used twice, once in each turn. The first whole text completes "BGRESUME:
        // lint" with " finished". After that turn's result the streamed blocks must be forgotten,
        // or "Answer" would be set against the background text and come out as a replacement of
        // it.
        row("a waiting turn with text on a resume",
            { "{'type':'system','subtype':'init','session_id':'s-1'}",
                "{'type':'stream_event','event':{'index':0,'delta':{'type':'text_delta','text':'BGRESUME: lint'}}}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'BGRESUME: lint finished'}]}}",
                "{'type':'result','subtype':'success','result':'BGRESUME: lint finished','session_id':'s-1','origin':{"
                "'kind':'task-notification'}}",
                "{'type':'system','subtype':'init','session_id':'s-1'}",
                "{'type':'stream_event','event':{'index':0,'delta':{'type':'text_delta','text':'Answer'}}}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'Answer'}]}}",
                "{'type':'result','subtype':'success','session_id':'s-1'}" },
            { "session:s-1", "text:BGRESUME: lint", "text: finished", "own turn ended", "session:s-1", "text:Answer",
                "complete" });
        // The failure text travels inside the background turn's end and there is no separate
        // "error:" event, which would read as a failure of the user's prompt. The prompt stays
        // open and completes normally two lines later.
        row("a failed background turn fails only itself",
            { "{'type':'system','subtype':'task_notification'}",
                "{'type':'result','subtype':'error_during_execution','is_error':true,'result':'overloaded','origin':{"
                "'kind':'task-notification'}}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'Answer'}]}}",
                "{'type':'result','subtype':'success'}" },
            { "own turn ended:overloaded", "text:Answer", "complete" });
        // As Claude 2.1.178 writes it: the sub-agent's task starts, works,
        // ends, and the main agent answers in the same turn.
        row("a foreground sub-agent",
            { "{'type':'system','subtype':'init','session_id':'s-1'}",
                "{'type':'assistant','message':{'content':[{'type':'tool_use','id':'t1','name':'Task','input':{'"
                "description':'Find the flag','prompt':'Search.','subagent_type':'general-purpose'}}]},'parent_tool_"
                "use_id':null}",
                "{'type':'system','subtype':'task_started','task_id':'a1','tool_use_id':'t1','description':'Find the "
                "flag','task_type':'local_agent'}",
                "{'type':'assistant','message':{'content':[{'type':'tool_use','id':'g1','name':'Grep','input':{'"
                "pattern':'flag'}}]},'parent_tool_use_id':'t1'}",
                "{'type':'user','message':{'content':[{'type':'tool_result','tool_use_id':'g1','content':'a:3'}]},'"
                "parent_tool_use_id':'t1'}",
                "{'type':'system','subtype':'task_updated','task_id':'a1','patch':{'status':'completed'}}",
                "{'type':'system','subtype':'task_notification','task_id':'a1','tool_use_id':'t1','status':'"
                "completed','summary':'Found it'}",
                "{'type':'user','message':{'content':[{'type':'tool_result','tool_use_id':'t1','content':[{'type':'"
                "text','text':'In a:3.'}]}]},'parent_tool_use_id':null}",
                "{'type':'stream_event','event':{'index':0,'delta':{'type':'text_delta','text':'The answer is 42.'}},"
                "'parent_tool_use_id':null}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'The answer is 42.'}]},'parent_tool_"
                "use_id':null}",
                "{'type':'result','subtype':'success','result':'The answer is 42.','session_id':'s-1'}" },
            { "session:s-1", "start:t1|Task|Find the flag|running|-|activity",
                "start:g1|Grep|Grep \u2192 /flag/|running|-|files|under t1", "update:g1|completed|a:3",
                "update:t1|completed|In a:3.", "text:The answer is 42.", "complete" });
        // The notification arrives while the prompt's turn is open, so it starts nothing and no
        // event is marked "own:". Its single trace is the session id it carries. The call b1
        // completed long before, when the command was put in the background, so the end of the
        // task does not update it again.
        row("a background command that ends mid-turn",
            { "{'type':'assistant','message':{'content':[{'type':'tool_use','id':'b1','name':'Bash','input':{'"
              "command':'make test','run_in_background':true}}]}}",
                "{'type':'user','message':{'content':[{'type':'tool_result','tool_use_id':'b1','content':'Running in "
                "the background with ID: bash_1'}]}}",
                "{'type':'system','subtype':'task_started','task_id':'bash_1','tool_use_id':'b1','task_type':'local_"
                "bash'}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'Started.'}]}}",
                "{'type':'system','subtype':'task_notification','task_id':'bash_1','status':'completed','session_id':"
                "'s-1'}",
                "{'type':'stream_event','event':{'type':'message_start'}}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'Tests passed.'}]}}",
                "{'type':'result','subtype':'success','session_id':'s-1'}" },
            { "start:b1|Bash|make test|running|-|terminal",
                "update:b1|completed|Running in the background with ID: bash_1", "text:Started.", "session:s-1",
                "text:Tests passed.", "complete" });
        // The first result leaves no prompt open. The notification itself gives no event, but the
        // init line after it opens the agent's own turn. Because that turn stands alone, its
        // result is a plain "own:complete", unlike the "own turn ended" of a turn that runs inside
        // an open prompt. Events after "prompt" lose the mark again.
        row("the main agent's task between turns starts a turn of its own",
            { "{'type':'result','subtype':'success'}",
                "{'type':'system','subtype':'task_notification','task_id':'bash_1','status':'completed'}",
                "{'type':'system','subtype':'init','session_id':'s-1'}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'Build done.'}]}}",
                "{'type':'result','subtype':'success','session_id':'s-1','origin':{'kind':'task-notification'}}",
                "prompt", "{'type':'system','subtype':'init','session_id':'s-1'}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'Answer'}]}}",
                "{'type':'result','subtype':'success'}" },
            { "complete", "own:session:s-1", "own:text:Build done.", "own:complete", "session:s-1", "text:Answer",
                "complete" });
        // The task_started line records that bash_9 belongs to a sub-agent. Its notification
        // therefore does not prepare a turn, and the notification and the init line after it give
        // no event, not even for their session ids. Compare the row above, where an init line
        // after a notification does open a turn.
        row("a sub-agent's task between turns starts nothing",
            { "{'type':'system','subtype':'task_started','task_id':'bash_9','tool_use_id':'g2','owned_by_subagent':"
              "true}",
                "{'type':'result','subtype':'success'}",
                "{'type':'system','subtype':'task_notification','task_id':'bash_9','status':'completed','session_id':"
                "'s-1'}",
                "{'type':'system','subtype':'init','session_id':'s-1'}", "prompt",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'Answer'}]}}",
                "{'type':'result','subtype':'success'}" },
            { "complete", "text:Answer", "complete" });
        // After the notification a turn of the agent's own is possible but not begun. The prompt
        // comes before any line of such a turn, so the init line that follows counts for the
        // prompt. Holding on to the expectation would mark the user's answer as "own:" and leave
        // the prompt without an end.
        row("a notification that no turn follows leaves the next prompt its answer",
            { "{'type':'result','subtype':'success'}",
                "{'type':'system','subtype':'task_notification','task_id':'bash_1','status':'completed'}", "prompt",
                "{'type':'system','subtype':'init','session_id':'s-1'}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'Answer'}]}}",
                "{'type':'result','subtype':'success'}" },
            { "complete", "session:s-1", "text:Answer", "complete" });
        // Once the own turn has begun, writing a prompt does not take it over: "own02" and the
        // whole text are still "own:". The streamed pieces must survive the prompt as well, since
        // they add up to the whole text and nothing is repeated. The prompt's turn begins only
        // after the result with an origin.
        row("a prompt written while the agent's own turn streams",
            { "{'type':'result','subtype':'success'}",
                "{'type':'system','subtype':'task_notification','task_id':'bash_1','status':'completed'}",
                "{'type':'system','subtype':'init','session_id':'s-1'}",
                "{'type':'stream_event','event':{'index':0,'delta':{'type':'text_delta','text':'own00 own01 '}}}",
                "prompt", "{'type':'stream_event','event':{'index':0,'delta':{'type':'text_delta','text':'own02'}}}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'own00 own01 own02'}]}}",
                "{'type':'result','subtype':'success','session_id':'s-1','origin':{'kind':'task-notification'}}",
                "{'type':'system','subtype':'init','session_id':'s-1'}",
                "{'type':'stream_event','event':{'index':0,'delta':{'type':'text_delta','text':'Answer'}}}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'Answer'}]}}",
                "{'type':'result','subtype':'success'}" },
            { "complete", "own:session:s-1", "own:text:own00 own01 ", "own:text:own02", "own:complete", "session:s-1",
                "text:Answer", "complete" });
        // Prose for the user arrives as thinking; the assistant line lists
        // its indexes, and it becomes answer text in its place.
        row("narration streamed as thinking",
            { "{'type':'stream_event','event':{'index':0,'delta':{'type':'thinking_delta','thinking':'plan'}}}",
                "{'type':'assistant','message':{'content':[{'type':'thinking','thinking':'plan'}]},'narration_block_"
                "indexes':[]}",
                "{'type':'stream_event','event':{'type':'content_block_start','index':1}}",
                "{'type':'stream_event','event':{'index':1,'delta':{'type':'thinking_delta','thinking':'NARR1: '}}}",
                "{'type':'stream_event','event':{'index':1,'delta':{'type':'thinking_delta','thinking':'flip it.'}}}",
                "{'type':'assistant','message':{'content':[{'type':'thinking','thinking':'NARR1: flip it.'}]},'"
                "narration_block_indexes':[1]}" },
            { "thinking:plan", "thinking:NARR1: ", "thinking:flip it.",
                "text:NARR1: flip it. (replaces thinking NARR1: flip it.)" });
        // Without partial messages each block comes on a line of its own,
        // listed as narration by its index in the message.
        for (const bool ids : { true, false }) {
            // Gives the id member with its trailing comma, or nothing, so that the same templates
            // are valid with and without it. Both passes expect the same events: finding where one
            // message ends and the next begins must not depend on ids being there.
            auto id = [ids](const char* message) {
                return ids ? QStringLiteral("'id':'%1',").arg(QLatin1String(message)) : QString();
            };
            // "N1" stands first on its own line but is index 1 of its message, after "private" at
            // 0, and the list says 1. Counting per line would leave it as thinking. The tool use
            // is index 2; "N2" opens a new message, so its index is 0 again. Had the count gone on
            // it would be 3, which is not in the list [0].
            const QStringList lines {
                QStringLiteral("{'type':'assistant','message':{%1'content':[{'type':'thinking','thinking':'private'}]},"
                               "'narration_block_indexes':[]}")
                    .arg(id("m1")),
                QStringLiteral("{'type':'assistant','message':{%1'content':[{'type':'thinking','thinking':'N1'}]},'"
                               "narration_block_indexes':[1]}")
                    .arg(id("m1")),
                QStringLiteral("{'type':'assistant','message':{%1'content':[{'type':'tool_use','id':'tu1','name':'"
                               "Read','input':{'file_path':'/a'}}]},'narration_block_indexes':[1]}")
                    .arg(id("m1")),
                QStringLiteral(
                    "{'type':'user','message':{'content':[{'type':'tool_result','tool_use_id':'tu1','content':'x'}]}}"),
                QStringLiteral("{'type':'assistant','message':{%1'content':[{'type':'thinking','thinking':'N2'}]},'"
                               "narration_block_indexes':[0]}")
                    .arg(id("m2")),
            };
            QTest::addRow("narration after private thinking, on lines of their own%s", ids ? " with ids" : "")
                << lines
                << texts({ "thinking:private", "text:N1", "start:tu1|Read|Read \u2192 /a|running|-|files",
                       "update:tu1|completed|x", "text:N2" })
                << QStringList();
        }
        // All four blocks come on one line, so the indexes are plain positions: 0 is thinking, 1
        // and 3 are narration, 2 is text already. Nothing was streamed before, so the narration is
        // sent as text directly and has no thinking to replace.
        row("narration in a whole message",
            { "{'type':'assistant','message':{'content':[{'type':'thinking','thinking':'t'},{'type':'thinking','"
              "thinking':'N1'},{'type':'text','text':'x'},{'type':'thinking','thinking':'N2'}]},'narration_block_"
              "indexes':[1,3]}" },
            { "thinking:t", "text:N1", "text:x", "text:N2" });
        // A sub-agent's calls belong to the main agent's call that started
        // it; its own words reach the main agent as that call's result.
        // Since 2.1.348 an Agent call runs in the background: the prompt's
        // turn ends, and the sub-agent's lines and its request come between
        // turns. They open no turn ("sub:" events belong to its call); the
        // agent's own turn comes after the task's notification.
        const char* launch = "{'type':'assistant','message':{'id':'m1','content':[{'type':'tool_use','id':'ag1','name':"
                             "'Agent','input':{'description':'Survey the tests','prompt':'Run the checks.','subagent_"
                             "type':'general-purpose','run_in_background':true}}]},'parent_tool_use_id':null}";
        // Ties the task a1 to the call ag1. Later lines may name just the agent id a1, and this is
        // the line in these rows that lets such a line be placed under ag1. It gives no event
        // itself.
        const char* started = "{'type':'system','subtype':'task_started','task_id':'a1','tool_use_id':'ag1','is_"
                              "backgrounded':true,'task_type':'local_agent'}";
        // This result reports the launch, not the work: ag1 becomes completed here, while the
        // sub-agent's calls are still to come. A completed parent must therefore still accept
        // events under it.
        const char* launched
            = "{'type':'user','message':{'content':[{'type':'tool_result','tool_use_id':'ag1','content':"
              "[{'type':'text','text':'Async agent launched successfully.'}]}]},'parent_tool_use_id':"
              "null}";
        // Names its parent call directly, so placing it under ag1 does not depend on the
        // task_started line. subAsks below has no parent field and must be placed by its tool use
        // id or agent id.
        const char* subCall = "{'type':'assistant','message':{'id':'m2','content':[{'type':'tool_use','id':'b1','name':"
                              "'Bash','input':{'command':'make check'}}]},'parent_tool_use_id':'ag1','agent_id':'a1'}";
        const char* subAsks = "{'type':'control_request','request_id':'r1','request':{'subtype':'can_use_tool','tool_"
                              "name':'Bash','input':{'command':'make check'},'tool_use_id':'b1','agent_id':'a1'}}";
        const char* subResult
            = "{'type':'user','message':{'content':[{'type':'tool_result','tool_use_id':'b1','content'"
              ":'ok'}]},'parent_tool_use_id':'ag1','agent_id':'a1'}";
        // The sub-agent's own words. In the rows that use this line there is no event for it,
        // whether it comes between turns or after a prompt's turn has completed.
        const char* subReport = "{'type':'assistant','message':{'id':'m3','content':[{'type':'text','text':'child "
                                "report'}]},'parent_tool_use_id':'ag1','agent_id':'a1'}";
        // The same kind of line that announces a finished command. Here it is what allows the init
        // line after it to open the agent's own turn; the sub-agent's earlier lines did not.
        const char* notification = "{'type':'system','subtype':'task_notification','task_id':'a1','tool_use_id':'ag1',"
                                   "'status':'completed'}";
        // The opening that three rows share: the call starts, its launch is reported as its
        // result, and the prompt's turn completes. The started line between the first two adds
        // nothing, so four lines give three events.
        const char* launchEvents[] = { "start:ag1|Agent|Survey the tests|running|-|activity",
            "update:ag1|completed|Async agent launched successfully.", "complete" };
        // Between the result and the notification no turn is open, so the sub-agent's call, its
        // request and its result come out detached, marked "sub:". The request restates b1 as
        // pending before it asks. After the notification the marks change to "own:", and the
        // report line leaves no trace between the two.
        row("a background sub-agent between turns opens no turn",
            { launch, started, launched, "{'type':'result','subtype':'success'}", subCall, subAsks, subResult,
                subReport, notification, "{'type':'system','subtype':'init','session_id':'s-1'}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'got report'}]}}",
                "{'type':'result','subtype':'success','origin':{'kind':'task-notification'}}" },
            { launchEvents[0], launchEvents[1], launchEvents[2],
                "sub:start:b1|Bash|make check|running|-|terminal|under ag1",
                "sub:start:b1|Bash|make check|pending|-|terminal|under ag1", "sub:permission:r1|Bash|make check",
                "sub:update:b1|completed|ok", "own:session:s-1", "own:text:got report", "own:complete" });
        // No tool use line announced b2, and the request has no parent field. The path to the
        // parent is the agent id a1, which task_started linked to ag1, hence "under ag1". The
        // answer will go to r2 while the call is shown as b2.
        row("a sub-agent's request that names only the sub-agent",
            { launch, started, launched, "{'type':'result','subtype':'success'}",
                "{'type':'control_request','request_id':'r2','request':{'subtype':'can_use_tool','tool_name':'Bash','"
                "input':{'command':'ls'},'tool_use_id':'b2','agent_id':'a1'}}" },
            { launchEvents[0], launchEvents[1], launchEvents[2], "sub:start:b2|Bash|ls|pending|-|terminal|under ag1",
                "sub:permission:r2|Bash|ls" });
        // The sub-agent's first call comes between turns and is marked "sub:". Once a prompt is
        // open, its request and result join that turn without a mark. They also fall between the
        // streamed "Sure" and its whole line, which must still match so that the text appears
        // once.
        row("a sub-agent's request during the next prompt's turn",
            { launch, started, launched, "{'type':'result','subtype':'success'}", subCall, "prompt",
                "{'type':'stream_event','event':{'index':0,'delta':{'type':'text_delta','text':'Sure'}}}", subAsks,
                subResult, "{'type':'assistant','message':{'content':[{'type':'text','text':'Sure'}]}}",
                "{'type':'result','subtype':'success'}", subReport, notification,
                "{'type':'system','subtype':'init','session_id':'s-1'}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'got report'}]}}",
                "{'type':'result','subtype':'success','origin':{'kind':'task-notification'}}" },
            { launchEvents[0], launchEvents[1], launchEvents[2],
                "sub:start:b1|Bash|make check|running|-|terminal|under ag1", "text:Sure",
                "start:b1|Bash|make check|pending|-|terminal|under ag1", "permission:r1|Bash|make check",
                "update:b1|completed|ok", "complete", "own:session:s-1", "own:text:got report", "own:complete" });
        // The sub-agent's streamed and whole "Looking" are both dropped, while the call on the
        // same line is kept. The request at the end names neither parent nor agent, so "under
        // task1" has to come from what the state remembers of g1.
        row("a sub-agent's calls",
            { "{'type':'assistant','message':{'content':[{'type':'tool_use','id':'task1','name':'Task','input':{'"
              "description':'Find the flag','prompt':'Search for it.','subagent_type':'general-purpose'}}]},'parent_"
              "tool_use_id':null}",
                "{'type':'stream_event','event':{'index':0,'delta':{'type':'text_delta','text':'Looking'}},'parent_"
                "tool_use_id':'task1'}",
                "{'type':'assistant','message':{'content':[{'type':'text','text':'Looking'},{'type':'tool_use','id':'"
                "g1','name':'Grep','input':{'pattern':'flag'}}]},'parent_tool_use_id':'task1'}",
                "{'type':'user','message':{'content':[{'type':'tool_result','tool_use_id':'g1','content':'a:3'}]},'"
                "parent_tool_use_id':'task1'}",
                "{'type':'control_request','request_id':'r1','request':{'subtype':'can_use_tool','tool_name':'Grep','"
                "tool_use_id':'g1','input':{'pattern':'flag'}}}" },
            { "start:task1|Task|Find the flag|running|-|activity",
                "start:g1|Grep|Grep \u2192 /flag/|running|-|files|under task1", "update:g1|completed|a:3",
                "start:g1|Grep|Grep \u2192 /flag/|pending|-|files|under task1",
                "permission:r1|Grep|Grep \u2192 /flag/" });
    }
    // One state goes through a whole row, so each line is read in the light of those before it.
    // Events and replies are gathered in separate lists: a row fixes the order within each, but
    // not how the two interleave.
    void mapLine()
    {
        QFETCH(QStringList, lines);
        ClaudeChatBackend::LineState state;
        ClaudeChatBackend::promptWritten(state);
        QStringList written;
        QStringList described;
        for (const QString& line : lines) {
            // "prompt" is a marker and not JSON, so it must be caught before parsing. It stands
            // for the moment at which the app writes a prompt, which the state cannot learn from
            // the agent's output.
            if (line == QLatin1String("prompt")) {
                ClaudeChatBackend::promptWritten(state);
                continue;
            }
            const auto outcome = ClaudeChatBackend::mapLine(json(line.toUtf8().constData()), state);
            // The flags belong to the outcome of a whole line, so one mark applies to all its
            // events. Detached is tested first: an outcome with both flags would be shown as
            // "sub:".
            const QString turn = outcome.detached ? QStringLiteral("sub:")
                : outcome.ownTurn                 ? QStringLiteral("own:")
                                                  : QString();
            for (const QString& event : ChatTestSupport::describe(outcome.events))
                described.append(turn + event);
            for (const QJsonObject& reply : outcome.replies)
                written.append(singleQuoted(compactJson(reply)));
        }
        // QTEST compares with the column of that name in the current row. The order of the list
        // counts, and so does an event too many or too few.
        QTEST(described, "events");
        QTEST(written, "replies");
    }

    // However many notifications arrive while a turn of the user's runs, and
    // wherever, also while the agent waits for an approval: the turn's events
    // stay the user's and nothing else starts.
    void notificationInsideATurnChangesNothing_data()
    {
        QTest::addColumn<QStringList>("lines");
        // Ten lines that touch the state in many ways: a partial text completed by its whole line,
        // a call with an open request, its result, a second message that starts at index 0 again,
        // and the end. A notification put between any two of them meets the state at a different
        // point.
        const QStringList turn = texts({ "{'type':'system','subtype':'init','session_id':'s-1'}",
            "{'type':'stream_event','event':{'index':0,'delta':{'type':'text_delta','text':'Look'}}}",
            "{'type':'assistant','message':{'content':[{'type':'text','text':'Looking.'}]}}",
            "{'type':'assistant','message':{'content':[{'type':'tool_use','id':'tu1','name':'Bash','input':{'command':"
            "'make'}}]}}",
            "{'type':'control_request','request_id':'r1','request':{'subtype':'can_use_tool','tool_name':'Bash','"
            "tool_use_id':'tu1','input':{'command':'make'}}}",
            "{'type':'user','message':{'content':[{'type':'tool_result','tool_use_id':'tu1','content':'ok'}]}}",
            "{'type':'stream_event','event':{'type':'message_start'}}",
            "{'type':'stream_event','event':{'index':0,'delta':{'type':'text_delta','text':'Done.'}}}",
            "{'type':'assistant','message':{'content':[{'type':'text','text':'Done.'}]}}",
            "{'type':'result','subtype':'success','session_id':'s-1'}" });
        const QString mainTask = QStringLiteral("{'type':'system','subtype':'task_notification','task_id':'bash_1','"
                                                "status':'completed','session_id':'s-1'}");
        const QString subAgentTask = QStringLiteral(
            "{'type':'system','subtype':'task_notification','task_id':'bash_9','status':'failed','session_id':'s-1'}");
        QTest::newRow("none") << turn;
        // The bound is inclusive, so there are eleven rows, 0 to 10. Row 0 puts the notification
        // after the prompt but before the agent's first line. Row 10 puts it after the result,
        // where it could prepare a turn of the agent's own, but no line follows to open one.
        for (qsizetype at = 0; at <= turn.size(); ++at) {
            QStringList lines = turn;
            lines.insert(at, mainTask);
            QTest::addRow("at %d", int(at)) << lines;
        }
        // The later position is filled first, so that it still means what it did in the original
        // list: 9 is just before the result. If position 1 were filled first, the lines would
        // shift, and 9 would fall before the last assistant line instead.
        QStringList twice = turn;
        twice.insert(turn.size() - 1, mainTask);
        twice.insert(1, mainTask);
        QTest::newRow("twice") << twice;
        // Position 5 lies between the permission request at 4 and the tool's result, which is
        // where the agent waits for the user. Inserting there twice puts the second one, mainTask,
        // in front. The task_started line is prepended last, because it moves all positions by
        // one.
        QStringList approval = turn;
        approval.insert(5, subAgentTask);
        approval.insert(5, mainTask);
        approval.prepend(QStringLiteral("{'type':'system','subtype':'task_started','task_id':'bash_9','owned_by_"
                                        "subagent':true}"));
        QTest::newRow("two while an approval waits") << approval;
    }
    void notificationInsideATurnChangesNothing()
    {
        QFETCH(QStringList, lines);
        // Session events are left out before comparing. The notifications carry a session id of
        // their own, so how many such events appear depends on the row, while the rest must be the
        // same in all of them.
        auto play = [](const QStringList& lines) {
            ClaudeChatBackend::LineState state;
            ClaudeChatBackend::promptWritten(state);
            QStringList described;
            for (const QString& line : lines) {
                const auto outcome = ClaudeChatBackend::mapLine(json(line.toUtf8().constData()), state);
                for (const QString& event : ChatTestSupport::describe(outcome.events)) {
                    if (!event.startsWith(QLatin1String("session:")))
                        described.append((outcome.ownTurn ? QStringLiteral("own:") : QString()) + event);
                }
            }
            return described;
        };
        // One list serves all the rows. "Look" followed by the whole "Looking." leaves "ing." to
        // send, and "Done." is sent once; a notification that cleared the streamed text would make
        // either come out differently. An event marked "own:" would fail the comparison too.
        QCOMPARE(play(lines),
            texts({ "text:Look", "text:ing.", "start:tu1|Bash|make|running|-|terminal",
                "start:tu1|Bash|make|pending|-|terminal", "permission:r1|Bash|make", "update:tu1|completed|ok",
                "text:Done.", "complete" }));
    }

    // Whole recordings of the program asking the user: each line in turn, and
    // at each ">>> " line the reply the app writes for the user's answer, set
    // against the one the program took there.
    void questionsAndPlansFromTheProgram_data()
    {
        QTest::addColumn<QString>("recording");
        QTest::addColumn<bool>("approve");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("editedPlan");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QStringList>("notices");
        // These expected texts begin at the tool name, because the test cuts off the leading field
        // with the request's id. The ids come from the recordings and are checked against the
        // recorded reply instead.
        const QString question = QStringLiteral("AskUserQuestion|AskUserQuestion (questions)|ask:Database=Which "
                                                "database should we use?[PostgreSQL/SQLite]");
        const QString plan = QStringLiteral("ExitPlanMode|ExitPlanMode (plan, planFilePath)|plan:# Plan\n1. Add "
                                            "tests.\n2. Fix bug.\n");
        QTest::newRow("question answered") << QStringLiteral("ask_allow_answers") << true << texts({ "SQLite" })
                                           << QString() << question << QStringList();
        QTest::newRow("question declined")
            << QStringLiteral("ask_deny_msg") << false << QStringList() << QString() << question << QStringList();
        QTest::newRow("plan approved") << QStringLiteral("plan_with_file_allow") << true << QStringList() << QString()
                                       << plan << texts({ "Claude left plan mode." });
        // The plan that is asked about is the same as in the row above, since the edit is made in
        // the answer and not in the request. Just the reply differs, and it must equal the one in
        // the recording.
        QTest::newRow("plan edited and approved")
            << QStringLiteral("plan_with_file_edited") << true << QStringList()
            << QStringLiteral("# Plan\n1. Add tests.\n2. Fix bug.\n3. Added by the user.\n") << plan
            << texts({ "Claude left plan mode." });
        // The input here has no plan text. The request must still be recognised as a plan and be
        // shown with an empty one, not as an ordinary tool call, so that the user can decline it.
        QTest::newRow("plan without text denied")
            << QStringLiteral("plan_deny_msg") << false << QStringList() << QString()
            << QStringLiteral("ExitPlanMode|ExitPlanMode|plan:") << QStringList();
    }
    void questionsAndPlansFromTheProgram()
    {
        QFETCH(QString, recording);
        QFETCH(bool, approve);
        QFETCH(QStringList, answers);
        QFETCH(QString, editedPlan);
        QFETCH(QString, asked);
        QFETCH(QStringList, notices);
        QFile file(QStringLiteral(VANTREL_SOURCE_DIR "/tests/chat/data/claude-2.1.348/") + recording
            + QStringLiteral(".jsonl"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        ClaudeChatBackend::LineState state;
        ClaudeChatBackend::promptWritten(state);
        QStringList requests;
        QStringList noticesSeen;
        QJsonObject pendingInput;
        QString pendingTool;
        QString pendingId;
        int replies = 0;
        // An empty column stands for "not edited" and becomes nullopt. An optional holding an
        // empty string would mean a plan that the user had cleared, which is a different answer.
        const ApprovalDetails details { answers, editedPlan.isEmpty() ? std::nullopt : std::optional(editedPlan) };
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            // Lines with the "<<< " mark and blank lines are not output to be mapped, and they are
            // skipped before the check below that each remaining line parses to a non-empty
            // object.
            if (line.startsWith("<<< ") || line.isEmpty())
                continue;
            if (line.startsWith(">>> ")) {
                const QJsonObject taken = QJsonDocument::fromJson(line.mid(4)).object();
                // The reply is built from what the last permission event left in the three pending
                // variables. A recording must therefore have its request before its ">>> " line,
                // and the request's id is compared first to show that the two belong together.
                const auto reply
                    = ClaudeChatBackend::permissionResponse(pendingId, approve, pendingTool, pendingInput, details);
                QVERIFY2(reply.ok(), qPrintable(reply.error()));
                const QJsonObject body = reply->value(QLatin1String("response")).toObject();
                const QJsonObject takenBody = taken.value(QLatin1String("response")).toObject();
                QCOMPARE(body.value(QLatin1String("request_id")), takenBody.value(QLatin1String("request_id")));
                // An approval must equal the recorded reply in full, echoed input included. A
                // denial is compared by its behaviour alone, plus the presence of some message.
                if (approve) {
                    QCOMPARE(*reply, taken);
                } else {
                    // A denial says in words of its own what the user declined.
                    QCOMPARE(body.value(QLatin1String("response")).toObject().value(QLatin1String("behavior")),
                        QStringLiteral("deny"));
                    QVERIFY(!body.value(QLatin1String("response"))
                                 .toObject()
                                 .value(QLatin1String("message"))
                                 .toString()
                                 .isEmpty());
                }
                ++replies;
                continue;
            }
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            QVERIFY(!object.isEmpty());
            const auto outcome = ClaudeChatBackend::mapLine(object, state);
            for (const ChatEvent& event : outcome.events) {
                if (event.kind == ChatEvent::Kind::PermissionRequest) {
                    pendingId = event.permissionRequest.id;
                    pendingTool = event.permissionRequest.toolName;
                    // The input is fetched from the state, where mapLine() stored it under the
                    // request's id, and not from the event. The reply has to return it as it came,
                    // and the event's texts are not enough to rebuild it.
                    pendingInput = state.pendingPermissions.value(pendingId).input;
                    requests.append(ChatTestSupport::describe(event).section(u'|', 1));
                } else if (event.kind == ChatEvent::Kind::Notice) {
                    noticesSeen.append(event.text);
                }
            }
        }
        // Without this count a recording with no ">>> " line would pass unnoticed, since the
        // comparisons inside the loop would not have run.
        QCOMPARE(replies, 1);
        QCOMPARE(requests, QStringList { asked });
        QCOMPARE(noticesSeen, notices);
    }

    // What the user gives goes back as the program reads it; a question left
    // unanswered sends nothing.
    void repliesToQuestionsAndPlans_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("approve");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("reply"); // empty: refused
        // Two questions in one request, the second open to several choices. Answers are given by
        // position and sent under the question's text, so this input also shows that the two are
        // paired correctly.
        const QString two = QStringLiteral(
            "{'questions':[{'question':'Which database?','header':'DB','options':[{'label':'A'},{'label':'B'}]},"
            "{'question':'Which checks?','multiSelect':true,'options':[{'label':'Lint'},{'label':'Tests'}]}]}");
        // The expected text is spliced together: "answers" goes first, then the original input
        // without its opening brace. The input's own closing brace ends updatedInput, and the
        // appended one ends the whole reply. The questions go back untouched next to the answers.
        QTest::newRow("an option and several, joined")
            << QStringLiteral("AskUserQuestion") << two << true << texts({ "B", "Lint, Tests" }) << QString()
            << QStringLiteral("{'behavior':'allow','updatedInput':{'answers':{'Which checks?':'Lint, Tests','Which "
                              "database?':'B'},")
                + two.mid(1) + u'}';
        // "MariaDB" is not among the options and "the smoke test" is neither. Both pass unchanged:
        // the options are offers, and an answer is not checked against them or split at its comma.
        QTest::newRow("typed answers go the same way")
            << QStringLiteral("AskUserQuestion") << two << true << texts({ "MariaDB", "Lint, the smoke test" })
            << QString()
            << QStringLiteral("{'behavior':'allow','updatedInput':{'answers':{'Which checks?':'Lint, the smoke "
                              "test','Which database?':'MariaDB'},")
                + two.mid(1) + u'}';
        // The second answer is a single space, which counts as no answer. One open question is
        // enough to refuse the whole reply, so the agent does not get half of what it asked. The
        // next row reaches the same end with a list that is too short.
        QTest::newRow("a question left open")
            << QStringLiteral("AskUserQuestion") << two << true << texts({ "B", " " }) << QString() << QString();
        QTest::newRow("fewer answers than questions")
            << QStringLiteral("AskUserQuestion") << two << true << texts({ "B" }) << QString() << QString();
        // Declining needs no answers, so the completeness rule does not apply and an empty list is
        // accepted. The questions are not sent back with it.
        QTest::newRow("declined")
            << QStringLiteral("AskUserQuestion") << two << false << QStringList() << QString()
            << QStringLiteral("{'behavior':'deny','message':'The user declined to answer these questions.'}");
        QTest::newRow("plan as proposed")
            << QStringLiteral("ExitPlanMode") << QStringLiteral("{'plan':'# P','planFilePath':'/p.md'}") << true
            << QStringList() << QString()
            << QStringLiteral("{'behavior':'allow','updatedInput':{'plan':'# P','planFilePath':'/p.md'}}");
        // Just the "plan" value is replaced; the file path is kept as it came. The plan column
        // holds a real line break, while the reply is JSON source in a C++ string, where the same
        // break has to be written with a doubled backslash.
        QTest::newRow("plan as edited")
            << QStringLiteral("ExitPlanMode") << QStringLiteral("{'plan':'# P','planFilePath':'/p.md'}") << true
            << QStringList() << QStringLiteral("# P\n2. More")
            << QStringLiteral("{'behavior':'allow','updatedInput':{'plan':'# P\\n2. More','planFilePath':'/p.md'}}");
        QTest::newRow("plan denied") << QStringLiteral("ExitPlanMode") << QStringLiteral("{'plan':'# P'}") << false
                                     << QStringList() << QString()
                                     << QStringLiteral(
                                            "{'behavior':'deny','message':'The user did not approve this plan.'}");
        // Answers and an edited plan are given on purpose for a tool that has neither. The reply
        // must be the unchanged input: nothing from those details may find its way into a command
        // that the user approved as shown.
        QTest::newRow("another tool is echoed")
            << QStringLiteral("Bash") << QStringLiteral("{'command':'ls'}") << true << texts({ "ignored" })
            << QStringLiteral("rm -rf /") << QStringLiteral("{'behavior':'allow','updatedInput':{'command':'ls'}}");
    }
    void repliesToQuestionsAndPlans()
    {
        QFETCH(QString, tool);
        QFETCH(QString, input);
        QFETCH(bool, approve);
        QFETCH(QStringList, answers);
        QFETCH(QString, plan);
        QFETCH(QString, reply);
        const auto written = ClaudeChatBackend::permissionResponse(QStringLiteral("r1"), approve, tool,
            json(input.toUtf8().constData()), { answers, plan.isEmpty() ? std::nullopt : std::optional(plan) });
        // An empty expected text means that no reply may be built. The test stops there, because a
        // refused result has no value to look into.
        if (reply.isEmpty()) {
            QVERIFY(!written.ok());
            return;
        }
        QVERIFY(written.ok());
        // There are two levels called "response": the envelope with the request's id and, inside
        // it, the decision. The rows describe just the inner one.
        QCOMPARE(written->value(QLatin1String("response")).toObject().value(QLatin1String("response")).toObject(),
            json(reply.toUtf8().constData()));
    }

    // Looks at the state itself, which mapLine() shows only through its events. The pending entry
    // matters most, since an answer given later is built from it.
    void stateKeptBetweenLines()
    {
        ClaudeChatBackend::LineState state;
        ClaudeChatBackend::mapLine(json("{'type':'system','session_id':'s-1'}"), state);
        QCOMPARE(state.providerSessionId, std::optional(QStringLiteral("s-1")));
        ClaudeChatBackend::mapLine(json("{'type':'control_request','request_id':'r1','request':{'subtype':'can_use_"
                                        "tool','tool_name':'Bash','tool_use_id':'tu9','input':{'command':'ls'}}}"),
            state);
        // The entry is found by the request's id r1, while the call in it has the tool use id tu9.
        // An answer names the first, and the call's later updates name the second, so mixing them
        // up would lose one of the two.
        QCOMPARE(state.pendingPermissions.value(QStringLiteral("r1")).call,
            (ToolCall { QStringLiteral("tu9"), QStringLiteral("Bash"), QStringLiteral("ls"), ToolCallStatus::Pending,
                std::nullopt, ChatToolKind::Terminal }));
        QCOMPARE(state.pendingPermissions.value(QStringLiteral("r1")).input, json("{'command':'ls'}"));
        // The result brings another session id, s-2, and it replaces s-1. A later prompt or resume
        // must go on from the latest id that the agent gave. The outcome also says that the turn
        // is over, which the caller learns from endsTurn.
        const auto outcome = ClaudeChatBackend::mapLine(json("{'type':'result','session_id':'s-2'}"), state);
        QVERIFY(outcome.endsTurn);
        QCOMPARE(state.providerSessionId, std::optional(QStringLiteral("s-2")));
    }

    void envelopes()
    {
        // With an empty session id the member is left out altogether and not sent as an empty
        // string. The next check shows that it is there when an id is known.
        QCOMPARE(singleQuoted(compactJson(ClaudeChatBackend::userMessage(QStringLiteral("hi"), QString()))),
            QStringLiteral("{'message':{'content':'hi','role':'user'},'parent_tool_use_id':null,'type':'user'}"));
        QVERIFY(
            ClaudeChatBackend::userMessage(QStringLiteral("hi"), QStringLiteral("s")).value(QLatin1String("session_id"))
            == QStringLiteral("s"));
        const QJsonObject input = json("{'command':'ls','timeout':5}");
        // This shorter form takes no tool name or details and gives the object itself, with no
        // failure to check for. A denial carries a general message and leaves the request's input
        // out.
        QCOMPARE(singleQuoted(compactJson(ClaudeChatBackend::permissionResponse(QStringLiteral("r"), false, input))),
            QStringLiteral("{'response':{'request_id':'r','response':{'behavior':'deny','message':'Denied by user in "
                           "Vantrel'},'subtype':'success'},'type':'control_response'}"));
        // An approval echoes the request's input, which the agent requires.
        QCOMPARE(singleQuoted(compactJson(ClaudeChatBackend::permissionResponse(QStringLiteral("r"), true, input))),
            QStringLiteral(
                "{'response':{'request_id':'r','response':{'behavior':'allow','updatedInput':{'command':'ls',"
                "'timeout':5}},'subtype':'success'},'type':'control_response'}"));
    }

    // Follows one process through two turns and its end. The fake streams its answer in two
    // pieces, "You said: " and the prompt, which is how the events prove what text arrived.
    void conversationWithTheFakeAgent()
    {
        ClaudeChatBackend backend(m_fakes.discovery());
        // The prompt looks like a command line option. It must travel as message content on stdin,
        // which the log confirms below; as an argument it would change how the program runs.
        TurnRecorder first(backend.send(QStringLiteral("--force"), session(ChatMode::Ask)));
        QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), 20000);
        QCOMPARE(first.descriptions(),
            texts({ "session:fake-claude-session", "text:You said: ", "text:--force", "complete" }));
        const qint64 pid = backend.processId(QStringLiteral("c1"));
        QVERIFY(pid > 0);

        // The process stays for the next turn, which carries the agent's session id.
        TurnRecorder second(backend.send(QStringLiteral("more"), session()));
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 20000);
        // No session event this time, and the same process id as before: the second prompt went to
        // the running program. The first turn was in Ask mode and this one is in Agent mode, and
        // the change does not start a new process.
        QCOMPARE(second.descriptions(), texts({ "text:You said: ", "text:more", "complete" }));
        QCOMPARE(backend.processId(QStringLiteral("c1")), pid);

        const auto messages = stdinMessages(m_fakes.log());
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0).value(QLatin1String("message")).toObject().value(QLatin1String("content")),
            QStringLiteral("--force"));
        // At the first prompt the session is not known yet, so the message has no session id. The
        // second message has the id that the first turn reported, though the caller's session()
        // still has none: the backend remembers it.
        QVERIFY(!messages.at(0).contains(QLatin1String("session_id")));
        QCOMPARE(messages.at(1).value(QLatin1String("session_id")), QStringLiteral("fake-claude-session"));
        QCOMPARE(argvs(m_fakes.log()).size(), 1);
        QCOMPARE(argvs(m_fakes.log()).at(0).mid(8), texts({ "--permission-mode", "plan" }));

        // The process id is forgotten at once, while the process itself may need a moment to exit,
        // so the one is compared directly and the other is waited for.
        backend.end(session());
        QCOMPARE(backend.processId(QStringLiteral("c1")), -1);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 10000);
    }

    // The fake checks each answer as the program does: an approval without
    // the request's input fails the call instead of running it.
    void permissionAnsweredOnlyWhenAsked_data()
    {
        // "after" lists the events that follow the answer. The first update comes from the answer,
        // running or denied, and the next one from the agent's own report of the call.
        QTest::addColumn<bool>("approve");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("approved") << true
                                  << texts({ "update:toolu_1|running|-", "update:toolu_1|completed|removed",
                                         "text: allowed", "complete" });
        QTest::newRow("denied") << false
                                << texts({ "update:toolu_1|denied|-", "update:toolu_1|failed|denied", "text: denied",
                                       "complete" });
    }
    void permissionAnsweredOnlyWhenAsked()
    {
        QFETCH(bool, approve);
        QFETCH(QStringList, after);
        FakeAgentHarness::setMode("permission");
        ClaudeChatBackend backend(m_fakes.discovery());
        TurnRecorder turn(backend.send(QStringLiteral("clean"), session()));
        // Waits for exactly six events, as the turn cannot finish before an answer is given. The
        // first three are the ordinary opening of a conversation and are skipped below; the other
        // three are the call, its change to pending and the question.
        QTRY_VERIFY_WITH_TIMEOUT(turn.descriptions().size() == 6, 20000);
        // The call waits, not runs, until the user answers.
        QCOMPARE(turn.descriptions().mid(3),
            texts({ "start:toolu_1|Bash|rm -rf build|running|-|terminal",
                "start:toolu_1|Bash|rm -rf build|pending|-|terminal", "permission:perm-1|Bash|rm -rf build" }));

        // The tool use's own id is not a question the agent asked.
        QVERIFY(!backend.respond(QStringLiteral("toolu_1"), true, session()).ok());
        // The same answer is given twice and must be accepted once. After the first, the request
        // is no longer pending, so a second click cannot send another reply for it.
        QVERIFY(backend.respond(QStringLiteral("perm-1"), approve, session()).ok());
        QVERIFY(!backend.respond(QStringLiteral("perm-1"), approve, session()).ok());
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        QCOMPARE(turn.descriptions().mid(6), after);

        QStringList responses;
        for (const QJsonObject& m : stdinMessages(m_fakes.log())) {
            if (m.value(QLatin1String("type")) == QStringLiteral("control_response"))
                responses.append(compactJson(m));
        }
        // Of the three answers tried, a single one reached the agent: the list has one entry,
        // equal to the envelope built from the original input. The two refused ones left nothing
        // in the log.
        QCOMPARE(responses,
            QStringList { compactJson(ClaudeChatBackend::permissionResponse(
                QStringLiteral("perm-1"), approve, json("{'command':'rm -rf build'}"))) });
    }

    // The fake reads answers as the program does and logs what it read: the
    // answers under each question's text, an edited plan; a question while
    // another request waits and a second one after the first are each
    // answered on their own. Each step is "request|yes or no|answers split
    // by ';'|edited plan".
    void questionsWithTheFakeAgent_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("read"); // what the fake logged, compact JSON
        QTest::addColumn<QStringList>("said"); // the events after the last answer
        // Stands for the first question asked, yet in the expected logs it comes second. The
        // records are turned into JSON with sorted keys, and "Which checks" sorts before "Which
        // database".
        const QString database = QStringLiteral("\"Which database should we use?\":");
        const QString checks = QStringLiteral("\"Which checks should run before each commit?\":");
        // The step reads as request ask-1, approved, the answers "SQLite" and "Unit tests, Lint",
        // and no edited plan. The semicolon parts the questions; the comma stays inside the second
        // answer, which joins two choices.
        QTest::newRow("an option and two of several")
            << QByteArray("question") << texts({ "ask-1|yes|SQLite;Unit tests, Lint|" })
            << QStringList { QStringLiteral("{\"answers\":{") + checks + QStringLiteral("\"Unit tests, Lint\",")
                   + database + QStringLiteral("\"SQLite\"}}") }
            << texts({ "text: answers: SQLite; Unit tests, Lint", "complete" });
        QTest::newRow("typed answers") << QByteArray("question") << texts({ "ask-1|yes|MariaDB;Lint, the smoke test|" })
                                       << QStringList { QStringLiteral("{\"answers\":{") + checks
                                              + QStringLiteral("\"Lint, the smoke test\",") + database
                                              + QStringLiteral("\"MariaDB\"}}") }
                                       << texts({ "text: answers: MariaDB; Lint, the smoke test", "complete" });
        QTest::newRow("declined")
            << QByteArray("question") << texts({ "ask-1|no||" })
            << texts({ "{\"answers\":null,\"declined\":\"The user declined to answer these questions.\"}" })
            << texts({ "text: no answers", "complete" });
        // Each step waits for its own request, so ask-2 is not answered before the agent has asked
        // it. Both answers are logged, and the second must not contain the first question's answer
        // again.
        QTest::newRow("a second question after the first")
            << QByteArray("question-twice") << texts({ "ask-1|yes|PostgreSQL|", "ask-2|yes|Data folder|" })
            << QStringList { QStringLiteral("{\"answers\":{") + database + QStringLiteral("\"PostgreSQL\"}}"),
                   QStringLiteral("{\"answers\":{\"Where should the database file live?\":\"Data folder\"}}") }
            << texts({ "text: answers: Data folder", "complete" });
        // Two requests are open together and the question is answered first. The log column has
        // one entry because the command's approval carries neither answers nor a plan and is
        // filtered out, but the final text shows that it arrived too.
        QTest::newRow("a question while a command waits for approval")
            << QByteArray("question-during-approval") << texts({ "ask-1|yes|SQLite|", "perm-1|yes||" })
            << QStringList { QStringLiteral("{\"answers\":{") + database + QStringLiteral("\"SQLite\"}}") }
            << texts({ "text: answers: SQLite, make ran", "complete" });
        QTest::newRow("plan approved")
            << QByteArray("plan") << texts({ "plan-1|yes||" })
            << texts(
                   { "{\"approved\":true,\"edited\":false,\"plan\":\"# Plan\\n\\n1. Add tests for the **parser**.\\n2. "
                     "Fix the bug in `parse()`.\\n\\n| Step | Risk |\\n|---|---|\\n| Tests | low |\\n| Fix | "
                     "medium |\\n\"}" })
            << texts({ "notice:Claude left plan mode.", "mode:agent",
                   "update:toolu_exit_plan|completed|User has approved your "
                   "plan. You can now start coding.\n\nYour plan has been saved "
                   "to: PLAN\n\n## Approved Plan:\n# Plan\n\n1. Add tests for "
                   "the **parser**.\n2. Fix the bug in `parse()`.\n\n| Step | "
                   "Risk |\n|---|---|\n| Tests | low |\n| Fix | medium |\n",
                   "text: plan approved", "complete" });
        // The edited plan is the last field of a step, and steps are split at each "|". A plan
        // given here must not contain that character, so no table like the one in the row above,
        // or the rest of it would be cut off.
        QTest::newRow("plan edited")
            << QByteArray("plan") << texts({ "plan-1|yes||# Plan\n\n1. Only the tests.\n" })
            << texts({ "{\"approved\":true,\"edited\":true,\"plan\":\"# Plan\\n\\n1. Only the tests.\\n\"}" })
            << texts({ "notice:Claude left plan mode.", "mode:agent",
                   "update:toolu_exit_plan|completed|User has approved your plan. You can now start coding.\n\nYour "
                   "plan has been saved to: PLAN\n\n## Approved Plan (edited by user):\n# Plan\n\n1. Only the tests.\n",
                   "text: plan approved as edited", "complete" });
        // The call is first marked denied by the user's answer and then failed by the agent's
        // report. There is no notice and no mode event: planning goes on.
        QTest::newRow("plan denied")
            << QByteArray("plan") << texts({ "plan-1|no||" })
            << texts({ "{\"approved\":false,\"message\":\"The user did not approve this plan.\",\"plan\":null}" })
            << texts({ "update:toolu_exit_plan|denied|-",
                   "update:toolu_exit_plan|failed|The user did not approve this plan.", "text: still planning",
                   "complete" });
    }
    void questionsWithTheFakeAgent()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, read);
        QFETCH(QStringList, said);
        FakeAgentHarness::setMode(mode);
        ClaudeChatBackend backend(m_fakes.discovery());
        TurnRecorder turn(backend.send(QStringLiteral("hi"), session(ChatMode::Plan)));
        for (const QString& step : steps) {
            const QStringList parts = step.split(u'|');
            const QString requestId = parts.at(0);
            // Reads the events afresh each time it is called, because the wait below repeats it
            // while the event loop brings in new ones. It looks for this step's id, as another
            // request may be open or already answered.
            auto asked = [&turn, &requestId] {
                const QList<ChatEvent> events = turn.events();
                return std::any_of(events.cbegin(), events.cend(), [&requestId](const ChatEvent& event) {
                    return event.kind == ChatEvent::Kind::PermissionRequest && event.permissionRequest.id == requestId;
                });
            };
            QTRY_VERIFY_WITH_TIMEOUT(asked(), 20000);
            // The empty case is handled apart because splitting an empty string gives a list with
            // one empty answer, not an empty list. In the same way an empty last field means that
            // the plan was not edited.
            const ApprovalDetails details { parts.at(2).isEmpty() ? QStringList() : parts.at(2).split(u';'),
                parts.at(3).isEmpty() ? std::nullopt : std::optional(parts.at(3)) };
            const Status answered = backend.answer(requestId, parts.at(1) == QLatin1String("yes"), details, session());
            QVERIFY2(answered.ok(), qPrintable(answered.error()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        QStringList logged;
        for (const QJsonObject& record : m_fakes.log()) {
            // Keeps the records in which the fake noted what it understood. Those for arguments
            // and stdin lines have neither key at the top level and drop out.
            if (record.contains(QLatin1String("answers")) || record.contains(QLatin1String("plan")))
                logged.append(compactJson(record));
        }
        QCOMPARE(logged, read);
        // The path depends on the home folder of the run, so it is replaced by PLAN before the
        // comparison and used again below to open the file.
        const QString planFile = QDir::home().filePath(QStringLiteral(".claude/plans/fake-plan.md"));
        // Only the last events are compared, as many as the row lists. The earlier ones, up to the
        // last answer, differ with the mode and are covered by other tests.
        QStringList tail = turn.descriptions().mid(turn.descriptions().size() - said.size());
        tail.replaceInStrings(planFile, QStringLiteral("PLAN"));
        QCOMPARE(tail, said);
        // An edited plan is what the program keeps in the plan file.
        if (mode == "plan" && !steps.constFirst().section(u'|', 3).isEmpty()) {
            QFile file(planFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(file.readAll()), steps.constFirst().section(u'|', 3));
        }
    }

    // A question the agent takes back cannot be answered any more: the
    // answer is refused and nothing reaches the agent.
    void withdrawnRequestIsNotAnswered()
    {
        // In this mode the fake asks and then takes the request back by itself, so the turn runs
        // to its end without any answer from the test.
        FakeAgentHarness::setMode("permission-withdrawn");
        ClaudeChatBackend backend(m_fakes.discovery());
        TurnRecorder turn(backend.send(QStringLiteral("build"), session()));
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        // The call never ran, whatever the program reports of it.
        QCOMPARE(turn.descriptions().mid(3),
            texts({ "start:toolu_1|Bash|make|running|-|terminal", "start:toolu_1|Bash|make|pending|-|terminal",
                "permission:perm-1|Bash|make", "withdrawn:perm-1", "update:toolu_1|pending|The request was withdrawn.",
                "text: withdrawn", "complete" }));
        // The id was valid for a while and is not any more. Approving it must fail here, in the
        // backend, and not be left for the agent to sort out.
        QVERIFY(!backend.respond(QStringLiteral("perm-1"), true, session()).ok());

        // The next prompt is logged after anything written before it.
        TurnRecorder next(backend.send(QStringLiteral("again"), session()));
        QTRY_VERIFY_WITH_TIMEOUT(next.isFinished(), 20000);
        QStringList types;
        for (const QJsonObject& m : stdinMessages(m_fakes.log()))
            types.append(m.value(QLatin1String("type")).toString());
        // Two prompts and nothing else: a reply written for the withdrawn request would stand
        // between them as a "control_response".
        QCOMPARE(types, texts({ "user", "user" }));
    }

    // Turns the program runs on its own never end the prompt's turn, and
    // none of their lines is lost: one it ran before taking the prompt
    // (begun as the prompt came, or waiting on a resume) reaches the prompt's
    // turn with an end that says so; one it runs between turns is a turn of
    // its own.
    void backgroundTaskTurns_data()
    {
        // "prompt" lists the events of the turn that send() returned, and "own" those of a turn
        // handed to the own-turn handler. An empty "own" means that the handler must not be called
        // at all.
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("resume");
        QTest::addColumn<QStringList>("prompt");
        QTest::addColumn<QStringList>("own");
        const QStringList answer = texts({ "text:You said: ", "text:hi", "complete" });
        const QStringList background
            = texts({ "text:The background build finished: ", "text:42 tests passed.", "own turn ended" });
        const QString session = QStringLiteral("session:fake-claude-session");
        // The background turn's text and its end arrive in the prompt's own stream, ahead of the
        // answer. They cannot go elsewhere, because the prompt was already open when they came.
        QTest::newRow("begun as the prompt came")
            << QByteArray("background-task") << QString()
            << QStringList { session, session, session } + background + QStringList { session } + answer
            << QStringList();
        // Here the prompt has completed before the notification, so its events hold the answer
        // alone. The background turn gets a stream of its own and ends with "complete", as a turn
        // that a user started would.
        QTest::newRow("between turns") << QByteArray("idle-notification") << QString()
                                       << QStringList { session } + answer
                                       << QStringList { session, QStringLiteral("text:The background build finished: "),
                                              QStringLiteral("text:42 tests passed."), QStringLiteral("complete") };
        QTest::newRow("waiting on a resume")
            << QByteArray("resume-notification") << QStringLiteral("fake-claude-session")
            << QStringList { session, QStringLiteral("own turn ended"), session } + answer << QStringList();
    }
    void backgroundTaskTurns()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QString, resume);
        QFETCH(QStringList, prompt);
        QFETCH(QStringList, own);
        FakeAgentHarness::setMode(mode);
        ClaudeChatBackend backend(m_fakes.discovery());
        std::vector<std::unique_ptr<TurnRecorder>> ownTurns;
        QList<bool> beforeAnswer;
        // The handler receives ownership of the turn, so the recorder made from it is stored for
        // as long as the test needs its events. The last argument is kept as well and checked at
        // the end.
        backend.setOwnTurnHandler(
            [&ownTurns, &beforeAnswer](const QString& sessionId, std::unique_ptr<ChatTurn> turn, bool before) {
                QCOMPARE(sessionId, QStringLiteral("c1"));
                ownTurns.push_back(std::make_unique<TurnRecorder>(std::move(turn)));
                beforeAnswer.append(before);
            });
        ChatSession s = session();
        if (!resume.isEmpty())
            s.providerSessionId = resume;
        TurnRecorder turn(backend.send(QStringLiteral("hi"), s));
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        QCOMPARE(turn.descriptions(), prompt);
        if (own.isEmpty()) {
            QVERIFY(ownTurns.empty());
            return;
        }
        // The agent's own turn begins after the prompt's has finished, so it needs a wait of its
        // own. Checking the count in the same condition guards front(), which must not be called
        // on an empty vector.
        QTRY_VERIFY_WITH_TIMEOUT(ownTurns.size() == 1 && ownTurns.front()->isFinished(), 20000);
        QCOMPARE(ownTurns.front()->descriptions(), own);
        QCOMPARE(beforeAnswer, QList<bool> { false });
    }

    // A prompt written while the agent runs a turn of its own waits for that
    // turn to end: the turn keeps each word once and in order, and the
    // prompt gets an answer of its own.
    void promptDuringTheAgentsOwnTurn()
    {
        FakeAgentHarness::setMode("own-turn-prompt");
        ClaudeChatBackend backend(m_fakes.discovery());
        std::vector<std::unique_ptr<TurnRecorder>> ownTurns;
        backend.setOwnTurnHandler([&ownTurns](const QString&, std::unique_ptr<ChatTurn> turn, bool) {
            ownTurns.push_back(std::make_unique<TurnRecorder>(std::move(turn)));
        });
        TurnRecorder first(backend.send(QStringLiteral("one"), session()));
        QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), 20000);
        // Waiting for the seventh of twenty words makes sure that the second prompt is written in
        // the middle of the own turn, neither before it starts nor after it ends.
        QTRY_VERIFY_WITH_TIMEOUT(
            ownTurns.size() == 1 && ownTurns.front()->descriptions().contains(QStringLiteral("text:own06 ")), 20000);
        TurnRecorder second(backend.send(QStringLiteral("two"), session()));
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished() && ownTurns.front()->isFinished(), 20000);
        QStringList own { QStringLiteral("session:fake-claude-session") };
        // Builds "own00 " to "own19 " with two digits each. Comparing the complete list shows a
        // word that was lost, repeated or given to the other turn.
        for (int word = 0; word < 20; ++word)
            own.append(QStringLiteral("text:own%1 ").arg(word, 2, 10, QLatin1Char('0')));
        own.append(QStringLiteral("complete"));
        QCOMPARE(ownTurns.front()->descriptions(), own);
        QCOMPARE(
            second.descriptions(), texts({ "session:fake-claude-session", "text:You said: ", "text:two", "complete" }));
    }

    // The agent may ask something of the app before it answers the prompt. Both kinds of request
    // must be answered without disturbing the turn that is waiting.
    void controlRequestsBeforeTheFirstTurn_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("subtype");
        QTest::newRow("initialize") << QByteArray("initialize") << QStringLiteral("success");
        QTest::newRow("unknown subtype") << QByteArray("unknown-control") << QStringLiteral("error");
    }
    void controlRequestsBeforeTheFirstTurn()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QString, subtype);
        FakeAgentHarness::setMode(mode);
        ClaudeChatBackend backend(m_fakes.discovery());
        TurnRecorder turn(backend.send(QStringLiteral("hi"), session()));
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        QCOMPARE(turn.descriptions().constLast(), QStringLiteral("complete"));
        QStringList answers;
        for (const QJsonObject& m : stdinMessages(m_fakes.log())) {
            if (m.value(QLatin1String("type")) == QStringLiteral("control_response"))
                answers.append(
                    m.value(QLatin1String("response")).toObject().value(QLatin1String("subtype")).toString());
        }
        // Exactly one reply, with the expected subtype. The turn's "complete" was checked first,
        // so the answer to the request did not take the place of the answer to the prompt.
        QCOMPARE(answers, QStringList { subtype });
    }

    void aProcessThatExitsIsResumedNextTurn()
    {
        FakeAgentHarness::setMode("exit-after-turn");
        ClaudeChatBackend backend(m_fakes.discovery());
        ChatSession s = session();
        TurnRecorder first(backend.send(QStringLiteral("one"), s));
        QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), 20000);
        // The end of the turn and the exit of the process are separate events, so the process id
        // may still be there for a moment after the turn has finished.
        QTRY_COMPARE_WITH_TIMEOUT(backend.processId(QStringLiteral("c1")), -1, 5000);

        // The session is passed by the caller, who has to bring the provider's id along for the
        // new process. It shows up in two places: as "--resume" on the command line and as
        // session_id in the message.
        s.providerSessionId = QStringLiteral("fake-claude-session");
        TurnRecorder second(backend.send(QStringLiteral("two"), s));
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 20000);
        QCOMPARE(
            second.descriptions(), texts({ "session:fake-claude-session", "text:You said: ", "text:two", "complete" }));
        const auto runs = argvs(m_fakes.log());
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs.at(1).mid(runs.at(1).size() - 2), texts({ "--resume", "fake-claude-session" }));
        QCOMPARE(stdinMessages(m_fakes.log()).at(1).value(QLatin1String("session_id")),
            QStringLiteral("fake-claude-session"));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QStringList>("events");
        // The program ends before any session line, so the turn has to be closed by the backend:
        // an error with the exit status and the program's last words, then "complete". The
        // consumer is not left waiting for a result that cannot come.
        QTest::newRow("exits before answering")
            << QByteArray("fail")
            << texts({ "error:claude exited with status 3:\nstarting up\nerror: not logged in\nrun the login command "
                       "first",
                   "complete" });
        QTest::newRow("error result") << QByteArray("error-result")
                                      << texts({ "session:fake-claude-session", "text:You said: ", "text:hi",
                                             "error:API rate limit reached", "complete" });
    }
    void failures()
    {
        QFETCH(QByteArray, mode);
        FakeAgentHarness::setMode(mode);
        ClaudeChatBackend backend(m_fakes.discovery());
        TurnRecorder turn(backend.send(QStringLiteral("hi"), session()));
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        QTEST(turn.descriptions(), "events");
    }

    void missingProgram()
    {
        const auto nothing = FakeAgentHarness::discoveryFindingNothing();
        QVERIFY(nothing);
        ClaudeChatBackend backend(*nothing);
        // Nothing can be started, but send() still returns a turn, and the failure arrives through
        // it. The error is its single event here, with no "complete" after it, and the turn still
        // counts as finished.
        TurnRecorder turn(backend.send(QStringLiteral("hi"), session()));
        QTRY_VERIFY(turn.isFinished());
        QCOMPARE(turn.descriptions(), texts({ "error:Failed to start claude: not found" }));
        QVERIFY(!QFile::exists(m_fakes.logPath()));
    }

    // Three ways in which a running turn loses its purpose. Each must end the program and the
    // process it started, which would otherwise stay behind.
    void stoppingATurnEndsTheProcess_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("interrupt") << QStringLiteral("interrupt");
        QTest::newRow("consumer drops the stream") << QStringLiteral("drop");
        QTest::newRow("backend goes away") << QStringLiteral("destroy");
    }
    void stoppingATurnEndsTheProcess()
    {
        QFETCH(QString, how);
        FakeAgentHarness::setMode("hang");
        // Both are held by pointer so that the test can destroy one while the other lives on: the
        // turn may go before the backend, or the backend before the turn.
        auto backend = std::make_unique<ClaudeChatBackend>(m_fakes.discovery());
        auto turn = std::make_unique<TurnRecorder>(backend->send(QStringLiteral("hi"), session()));
        // Two process ids are expected: the fake's own and that of a process below it. Taking them
        // before the stop is what lets the test look for them afterwards.
        const auto pids = m_fakes.hungPids(*turn);
        QCOMPARE(pids.size(), 2);
        if (how == QLatin1String("interrupt")) {
            backend->interrupt(session());
            QTRY_VERIFY(turn->isFinished());
            QCOMPARE(turn->descriptions(), texts({ "session:fake-claude-session", "complete" }));
        } else if (how == QLatin1String("drop")) {
            // There is no wait for the turn to finish in this case, since nobody is listening to
            // it any more. The end of the processes is the sign that dropping the stream was
            // noticed.
            turn->dropTurn();
        } else {
            backend.reset();
            // The turn outlives its backend and must still come to an end, or whoever reads it
            // would wait for good. Its events are not compared here.
            QTRY_VERIFY(turn->isFinished());
        }
        QVERIFY(FakeAgentHarness::endsWithItsGrandchild(pids));
        if (backend)
            QCOMPARE(backend->processId(QStringLiteral("c1")), -1);
    }
};

// Runs on a core application, which provides the event loop that processes and timers need but
// opens no display.
QTEST_GUILESS_MAIN(TestClaudeChatBackend)
#include "tst_claudechatbackend.moc"
