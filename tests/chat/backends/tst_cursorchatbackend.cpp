/*
 * Tests how CursorChatBackend builds the agent's command line, turns JSON output lines into chat
 * events, and runs whole turns. The pure parts, commandLine and mapLine, are called directly with
 * tables of rows. The rest starts a fake agent program through the harness's discovery and lets a
 * TurnRecorder collect the events. Both paths end in short strings compared as ordered lists, so
 * an extra, missing or misplaced event fails a row. The harness is shared: it is set up once and
 * reset before each row, and a test that wants special behaviour has to set the fake's mode before
 * it calls send.
 */
#include "chat/backends/cursorchatbackend.h"
#include "chat/clidiscovery.h"
#include "support/chattestsupport.h"
#include "support/fakeagentharness.h"

#include <QFile>
#include <QProcess>
#include <QTest>

using ChatTestSupport::json;
using ChatTestSupport::strings;
using ChatTestSupport::texts;

class TestCursorChatBackend final : public QObject {
    Q_OBJECT
private:
    // Shared by the whole class: it supplies the project folder, the discovery that leads the
    // backend to the fake program, and the log of what that program received.
    FakeAgentHarness m_fakes;

    // Builds a fresh value on each call, with the same id and folder. Tests therefore pass one
    // copy to send and another to interrupt or end, and the backend has to recognise the
    // conversation by its contents, not by the object.
    ChatSession session(ChatMode mode = ChatMode::Ask) const
    {
        ChatSession s;
        s.id = QStringLiteral("c1");
        s.platform = AgentPlatform::Cursor;
        s.projectURL = QUrl::fromLocalFile(m_fakes.path());
        s.mode = mode;
        return s;
    }

private Q_SLOTS:
    // A failed check here makes Qt Test skip the remaining tests, so none of them runs without its
    // fakes.
    void initTestCase() { QVERIFY(m_fakes.setUp()); }
    // Qt Test calls this before each data row, not just once per function, so a mode or log entry
    // from one row must not reach the next.
    void init() { m_fakes.reset(); }

    // Agent is the program's default mode, which "--mode" refuses; every
    // run trusts the folder, or the program stops at a notice.
    void commandLine_data()
    {
        // The column types must match the QFETCH types in commandLine() exactly; Qt Test looks the
        // values up by name and stops on a type mismatch.
        QTest::addColumn<ChatMode>("mode");
        QTest::addColumn<QString>("chat");
        QTest::addColumn<bool>("autoApply");
        QTest::addColumn<QStringList>("arguments");
        const QStringList head = texts({ "-p", "--output-format", "stream-json", "--stream-partial-output" });
        // The prompt "-x" looks like an option on purpose. It has to follow "--", which ends
        // option parsing, to arrive as the prompt.
        QTest::newRow("ask, new chat") << ChatMode::Ask << QString() << false
                                       << head + texts({ "--mode", "ask", "--trust", "--", "-x" });
        QTest::newRow("agent without auto-apply")
            << ChatMode::Agent << QString() << false << head + texts({ "--trust", "--", "-x" });
        // Auto-apply is on here, yet no "--force" is expected; the next row has the same flag in
        // agent mode and does expect it. The flag therefore counts only together with the mode.
        QTest::newRow("plan ignores auto-apply")
            << ChatMode::Plan << QString() << true << head + texts({ "--mode", "plan", "--trust", "--", "-x" });
        QTest::newRow("agent, resumed, auto-apply")
            << ChatMode::Agent << QStringLiteral("chat-9") << true
            << head + texts({ "--trust", "--resume", "chat-9", "--force", "--", "-x" });
    }
    // Checks each row twice: first the exact list from the static function, then a real turn with
    // the same settings, which shows that the fake accepts those arguments.
    void commandLine()
    {
        QFETCH(ChatMode, mode);
        QFETCH(QString, chat);
        QFETCH(bool, autoApply);
        // QTEST compares with the current row's "arguments" column, so the expected list needs no
        // QFETCH of its own.
        QTEST(CursorChatBackend::commandLine(QStringLiteral("-x"), chat, mode, autoApply), "arguments");

        // The fake takes what the program takes, so each mode's turn answers.
        CursorChatBackend backend(m_fakes.discovery());
        // The provider's chat id is set only for the resumed row. For a new chat it stays unset,
        // which is the state a conversation has before its first turn.
        ChatSession s = session(mode);
        s.autoApply = autoApply;
        if (!chat.isEmpty())
            s.providerSessionId = chat;
        TurnRecorder turn(backend.send(QStringLiteral("-x"), s));
        // The macro keeps the event loop running while it waits, which the process output needs to
        // be delivered. The 20 seconds are an upper limit; the wait stops as soon as the turn has
        // finished.
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        // The list search matches whole entries, so the fake has to return the prompt as a text
        // event of its own. The joined descriptions are printed on failure to show what came
        // instead.
        QVERIFY2(turn.descriptions().contains(QStringLiteral("text:-x")), qPrintable(turn.descriptions().join(u'\n')));
        // Joined into one string first, because here a part of an entry must match: "error:"
        // followed by whatever words.
        QVERIFY(!turn.descriptions().join(u'\n').contains(QStringLiteral("error:")));
    }

    // The fake refuses what the program refuses, with its words and status.
    void fakeTakesOnlyWhatTheProgramTakes_data()
    {
        // The columns hold the arguments, the exit code, the start of standard output and the
        // first line of standard error, in the order the rows stream them.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outputStart");
        QTest::addColumn<QString>("errorOutput");
        QTest::newRow("agent as a mode")
            << texts({ "-p", "--output-format", "stream-json", "--mode", "agent", "--trust", "hi" }) << 1 << QString()
            << QStringLiteral(
                   "error: option '--mode <mode>' argument 'agent' is invalid. Allowed choices are plan, ask.");
        // Without "--trust" the program prints a notice and still exits with 0. The exit code
        // alone can't tell this from a run that worked, so the row checks the start of the output
        // as well.
        QTest::newRow("a folder not trusted")
            << texts({ "-p", "--output-format", "stream-json", "--mode", "ask", "hi" }) << 0
            << QStringLiteral("\u26a0 Workspace Trust Required") << QString();
        // "--force" does the work of "--trust" here: the output begins with the JSON system line
        // instead of the notice.
        QTest::newRow("trusted by --force") << texts({ "-p", "--output-format", "stream-json", "--force", "hi" }) << 0
                                            << QStringLiteral("{\"type\": \"system\"") << QString();
    }
    // Starts the fake directly, without the backend. The other tests take an accepted command line
    // as proof that it is right, and that holds only while the fake is as strict as these rows
    // demand.
    void fakeTakesOnlyWhatTheProgramTakes()
    {
        QFETCH(QStringList, arguments);
        QProcess agent;
        agent.setWorkingDirectory(m_fakes.path());
        // The null device gives an immediate end of input, so a program that reads its standard
        // input can't wait on the test.
        agent.setStandardInputFile(QProcess::nullDevice());
        // VANTREL_FAKES_DIR has to be a string literal from the build, since it is joined with
        // "/agent" at compile time.
        agent.start(QStringLiteral(VANTREL_FAKES_DIR "/agent"), arguments);
        // Also false when the program could not be started, so a missing fake fails here and not
        // in the later comparisons.
        QVERIFY(agent.waitForFinished(20000));
        QTEST(agent.exitCode(), "status");
        QFETCH(QString, outputStart);
        const QString output = QString::fromUtf8(agent.readAllStandardOutput());
        // Only the beginning is compared, because a successful run goes on with further lines
        // after the system line.
        QVERIFY2(output.startsWith(outputStart), qPrintable(output));
        // section(…, 0, 0) keeps what stands before the first line feed, so further lines on
        // standard error don't matter.
        QTEST(QString::fromUtf8(agent.readAllStandardError()).section(QLatin1Char('\n'), 0, 0), "errorOutput");
    }

    // Each row is one line judged alone. A tool start reads
    // "start:id|name|summary|status|result|category", with "-" where there is no result. An id the
    // backend had to make up appears as "<uuid>", so such rows can still hold a fixed expectation.
    void mapLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("knowsChat");
        QTest::addColumn<QStringList>("events");
        // Lets rows be written as plain literals; knowsChat says whether the turn already has a
        // chat id before the line arrives.
        auto row = [](const char* tag, const char* line, bool knowsChat, std::initializer_list<const char*> events) {
            QTest::newRow(tag) << QByteArray(line) << knowsChat << texts(events);
        };
        // One line can give two events. The session event has to come first, so that the
        // conversation knows its id before any text arrives.
        row("chat id, then the line's own events", R"({"type":"assistant","session_id":"s-1","text":"hi"})", false,
            { "session:s-1", "text:hi" });
        row("chat id from the first line of a turn",
            R"({"type":"system","subtype":"init","session_id":"s-2","model":"m"})", false, { "session:s-2" });
        // The id differs from the known one and is still ignored: once a turn has a chat id, a
        // later one neither replaces it nor gives an event.
        row("chat id already known", R"({"type":"system","chatId":"other"})", true, {});
        row("empty chat id", R"({"type":"system","chatId":""})", false, {});
        // The type is matched without regard to case.
        row("type in capitals", R"({"type":"ASSISTANT","text":"hi"})", true, { "text:hi" });
        // The text parts are joined with nothing between them: "Hi " and "there" become "Hi there"
        // in a single event.
        row("answer in the message's content",
            R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Hi "},{"type":"text","text":"there"}]},"session_id":"s","timestamp_ms":1})",
            true, { "text:Hi there" });
        // The shape is the same as an answer's, so only the type "user" keeps the prompt from
        // being shown as a reply.
        row("the prompt echoed back is not an answer",
            R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"hi"}]},"session_id":"s"})",
            true, {});
        row("content parts", R"({"type":"message","content":[{"text":"a"},{"text":"b"}]})", true, { "text:ab" });
        // A "text" field that is present decides, even when it is empty; "content" is read only
        // when "text" is missing, as in the row above.
        row("empty text wins over content", R"({"type":"delta","text":"","content":"c"})", true, {});
        // A line with no type but with content counts as text, while the next row's unknown type
        // is dropped although it carries text.
        row("no type, content string", R"({"content":"plain"})", true, { "text:plain" });
        row("unknown type", R"({"type":"connection","subtype":"reconnecting","text":"retry 1"})", true, {});
        // "reasoning" and "thinking" lines give the same kind of event, and the words may stand in
        // "content" or in "text".
        row("thinking", R"({"type":"reasoning","content":"hmm"})", true, { "thinking:hmm" });
        row("thinking delta", R"({"type":"thinking","subtype":"delta","text":"hmm","session_id":"s"})", true,
            { "thinking:hmm" });
        row("thinking completed", R"({"type":"thinking","subtype":"completed","session_id":"s"})", true, {});
        // In the flat form the tool keeps its own name, "shell". The category comes from the
        // command: "git push" is filed under git, while "ls -1" further down is filed under
        // terminal.
        row("tool call", R"({"type":"tool_call","call_id":"t1","tool":"shell","command":"git push"})", true,
            { "start:t1|shell|git push|running|-|git" });
        // With neither id nor name in the line, the id is generated and the word "tool" serves as
        // both name and summary.
        row("bare tool call", R"({"type":"command"})", true, { "start:<uuid>|tool|tool|running|-|activity" });
        // In the nested form the key under "tool_call" names the tool: "shellToolCall" is shown as
        // Bash, and "readToolCall" below as Read.
        row("shell call started, named as a shell",
            R"({"type":"tool_call","subtype":"started","call_id":"c1","tool_call":{"shellToolCall":{"args":{"command":"ls -1","workingDirectory":"/p"}}},"session_id":"s"})",
            true, { "start:c1|Bash|ls -1|running|-|terminal" });
        row("read call started, the path as summary",
            R"({"type":"tool_call","subtype":"started","call_id":"c2","tool_call":{"readToolCall":{"args":{"path":"src/a.ts"}}}})",
            true, { "start:c2|Read|src/a.ts|running|-|files" });
        // With no command or path to show, the summary is built from the pattern: the tool's name,
        // an arrow, and the pattern between slashes.
        row("grep call without command or path",
            R"({"type":"tool_call","subtype":"started","call_id":"c3","tool_call":{"grepToolCall":{"args":{"pattern":"TODO"}}}})",
            true, { "start:c3|Grep|Grep \u2192 /TODO/|running|-|files" });
        // With no arguments at all, the summary falls back to the tool's name.
        row("task call without arguments",
            R"({"type":"tool_call","subtype":"started","call_id":"c4","tool_call":{"taskToolCall":{}}})", true,
            { "start:c4|Task|Task|running|-|activity" });
        // No start was seen for this id, so an update would have nothing to attach to. A single
        // start event carries the final status and the result instead. A success object without
        // plain output is shown as indented JSON.
        row("completed without its start",
            R"({"type":"tool_call","subtype":"completed","call_id":"c5","tool_call":{"editToolCall":{"args":{"path":"a.ts"},"result":{"success":{"linesAdded":1}}}}})",
            true, { "start:c5|Edit|a.ts|completed|{\n    \"linesAdded\": 1\n}|files" });
        row("failed, in the program's own words",
            R"({"type":"tool_call","subtype":"completed","call_id":"c6","tool_call":{"readToolCall":{"args":{"path":"x"},"result":{"error":{"errorMessage":"File not found"}}}}})",
            true, { "start:c6|Read|x|failed|File not found|files" });
        // The words may stand in "errorMessage", as above, or in a nested "error"; both give a
        // failed call with that text.
        row("failed, the other error form",
            R"({"type":"tool_call","subtype":"completed","call_id":"c7","tool_call":{"shellToolCall":{"args":{"command":"make"},"result":{"error":{"error":"spawn failed"}}}}})",
            true, { "start:c7|Bash|make|failed|spawn failed|terminal" });
        // A rejected call is "denied", not "failed", which keeps a refusal apart from a tool that
        // ran and went wrong.
        row("rejected",
            R"({"type":"tool_call","subtype":"completed","call_id":"c8","tool_call":{"shellToolCall":{"args":{"command":"rm -rf x"},"result":{"rejected":{"reason":"Not allowed in ask mode"}}}}})",
            true, { "start:c8|Bash|rm -rf x|denied|Not allowed in ask mode|terminal" });
        // The result is filed under "success", but exit code 2 makes it a failure. Standard output
        // has nothing to show, so the text comes from standard error.
        row("shell output and a failing exit code",
            R"({"type":"tool_call","subtype":"completed","call_id":"c9","tool_call":{"shellToolCall":{"args":{"command":"make"},"result":{"success":{"exitCode":2,"stdout":"","stderr":"no rule"}}}}})",
            true, { "start:c9|Bash|make|failed|no rule|terminal" });
        // Anything but success was not done, in the program's words or ours.
        row("rejected without a reason",
            R"({"type":"tool_call","subtype":"completed","call_id":"d1","tool_call":{"editToolCall":{"args":{"path":"a.ts"},"result":{"rejected":{"reason":""}}}}})",
            true, { "start:d1|Edit|a.ts|denied|Cursor did not allow this tool call.|files" });
        // "permissionDenied" also counts as denied, and its words come from the "error" field
        // where a plain rejection uses "reason".
        row("a write refused for lack of permission",
            R"({"type":"tool_call","subtype":"completed","call_id":"d2","tool_call":{"writeToolCall":{"args":{"path":"/etc/hosts"},"result":{"permissionDenied":{"path":"/etc/hosts","error":"Write permission denied"}}}}})",
            true, { "start:d2|Write|/etc/hosts|denied|Write permission denied|files" });
        // An error with no words gets a sentence of ours, and not the one used for a rejection:
        // this call failed, it was not disallowed.
        row("an error without words",
            R"({"type":"tool_call","subtype":"completed","call_id":"d3","tool_call":{"shellToolCall":{"args":{"command":"make"},"result":{"error":{}}}}})",
            true, { "start:d3|Bash|make|failed|The tool call did not succeed.|terminal" });
        // A file event reads "file:path|status|diff"; without a status the file counts as
        // modified.
        row("file without status", R"({"type":"file","path":"src/a.ts","diff":"+x"})", true,
            { "file:src/a.ts|modified|+x" });
        // The result's text is shown only because no answer text came before it. linesOfATurn
        // covers the case where it repeats text already shown.
        row("result, nothing streamed", R"({"type":"result","subtype":"success","is_error":false,"result":"done"})",
            true, { "text:done", "complete" });
        row("result without text", R"({"type":"result","subtype":"success"})", true, { "complete" });
        // A failed result gives the error and still completes the turn, whereas the "error" line
        // in the next row reports the error and leaves the turn open.
        row("error result", R"({"type":"result","is_error":true,"result":"out of credits"})", true,
            { "error:out of credits", "complete" });
        row("error line", R"({"type":"error","error":"bad model"})", true, { "error:bad model" });
        row("error line without text", R"({"type":"error"})", true, { "error:Cursor agent error" });
    }
    // Uses the overload without a turn state, so each line is treated as if nothing had come
    // before it except, when knowsChat is set, the chat id.
    void mapLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, knowsChat);
        // Both input and output: mapLine reads it to decide whether the id is news, and fills it
        // when it takes one.
        std::optional<QString> chat;
        if (knowsChat)
            chat = QStringLiteral("known");
        const auto events = CursorChatBackend::mapLine(json(line.constData()), chat);
        QTEST(ChatTestSupport::describe(events), "events");
        // When the line gave a session event, the id in the event and the id stored for the
        // following lines have to be the same.
        if (!knowsChat && !events.isEmpty() && events.first().kind == ChatEvent::Kind::SessionReady)
            QCOMPARE(chat, std::optional(events.first().providerSessionId));
    }

    // The first call fills chat, and that alone makes the second call ignore its id. The two lines
    // use different keys, "session_id" and "chatId", which stand for the same thing.
    void onlyTheFirstChatIdIsTaken()
    {
        std::optional<QString> chat;
        CursorChatBackend::mapLine(json(R"({"type":"system","session_id":"first"})"), chat);
        const auto events = CursorChatBackend::mapLine(json(R"({"type":"system","chatId":"second"})"), chat);
        QVERIFY(events.isEmpty());
        QCOMPARE(chat, std::optional(QStringLiteral("first")));
    }

    // The lines of one turn in order: text is shown once however the agent
    // streams and restates it, and a tool call's start and end meet.
    void linesOfATurn_data()
    {
        // Here the expected events are those of all lines together, in order; a line that adds
        // nothing leaves no trace in the list.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("events");
        auto row
            = [](const char* tag, std::initializer_list<const char*> lines, std::initializer_list<const char*> events) {
                  QTest::newRow(tag) << texts(lines) << texts(events);
              };
        // Pieces of partial output, stamped as the program stamps them.
        const char* hel
            = R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Hel"}]},"timestamp_ms":1})";
        const char* lo
            = R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"lo"}]},"timestamp_ms":2})";
        // "Hel" and "lo" add up to "Hello". The repeat and the result both equal that, so neither
        // adds text, and the result line leaves only "complete".
        row("streamed, then repeated whole", //
            { hel, lo,
                R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Hello"}]},"model_call_id":"m1"})",
                R"({"type":"result","subtype":"success","result":"Hello"})" },
            { "text:Hel", "text:lo", "complete" });
        // Pieces are stamped; the last stretch's repeat has neither a stamp
        // nor a model call id.
        row("two stretches, the last repeated without an id",
            { R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hel"}]},"timestamp_ms":1})",
                R"({"type":"assistant","message":{"content":[{"type":"text","text":"lo"}]},"timestamp_ms":2})",
                R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hello"}]},"model_call_id":"m1","timestamp_ms":3})",
                R"({"type":"tool_call","subtype":"started","call_id":"c","tool_call":{"readToolCall":{"args":{"path":"a"}}}})",
                R"({"type":"assistant","message":{"content":[{"type":"text","text":" Done"}]},"timestamp_ms":4})",
                R"({"type":"assistant","message":{"content":[{"type":"text","text":" Done."}]}})",
                R"({"type":"result","subtype":"success","result":"Hello Done."})" },
            { "text:Hel", "text:lo", "start:c|Read|a|running|-|files", "text: Done", "text:.", "complete" });
        // "Hel" has been shown and the repeat says "Hello", so only the missing "lo" is sent.
        row("the repeat holds more than was streamed",
            { hel,
                R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hello"}]},"model_call_id":"m1"})" },
            { "text:Hel", "text:lo" });
        // The tool call doesn't end the stretch of text: "Hel" before it and "lo" after it are
        // still compared with the repeat as one "Hello".
        row("the repeat covers text streamed around a tool call",
            { hel,
                R"({"type":"tool_call","subtype":"started","call_id":"c","tool_call":{"readToolCall":{"args":{"path":"a"}}}})",
                lo,
                R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hello"}]},"model_call_id":"m1"})" },
            { "text:Hel", "start:c|Read|a|running|-|files", "text:lo" });
        // A message without a stamp and with nothing streamed before it is shown whole, and it
        // counts as shown, so the result adds no text.
        row("not streamed: the whole message, not the result again",
            { R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hello"}]}})",
                R"({"type":"result","subtype":"success","result":"Hello"})" },
            { "text:Hello", "complete" });
        // Thinking doesn't count as answer text, so the result's text is still new and has to be
        // shown.
        row("nothing streamed: the result's text",
            { R"({"type":"thinking","subtype":"delta","text":"hmm"})",
                R"({"type":"result","subtype":"success","result":"Hello"})" },
            { "thinking:hmm", "text:Hello", "complete" });
        row("older form: whole text equals the stream",
            { R"({"type":"partial","text":"Hel"})", R"({"type":"partial","text":"lo"})",
                R"({"type":"assistant","text":"Hello"})" },
            { "text:Hel", "text:lo" });
        // The whole text begins with what was streamed, so only the rest is sent: "Hello" after
        // "Hel" gives "lo".
        row("older form: whole text goes on",
            { R"({"type":"partial","text":"Hel"})", R"({"type":"assistant","text":"Hello"})" },
            { "text:Hel", "text:lo" });
        // "Hello" does not begin with "Hi", so nothing can be appended. The event carries the full
        // text and names the text it replaces.
        row("older form: whole text differs",
            { R"({"type":"partial","text":"Hi"})", R"({"type":"assistant","text":"Hello"})" },
            { "text:Hi", "text:Hello (replaces Hi)" });
        // The whole message closes the comparison. If "A" were still remembered, "B" would come
        // out as a replacement of it and not as a new message.
        row("older form: the next message starts afresh",
            { R"({"type":"partial","text":"A"})", R"({"type":"assistant","text":"A"})",
                R"({"type":"assistant","content":[{"text":"B"}]})" },
            { "text:A", "text:B" });
        // The state remembers that call "c" was started, so its completion is an update. The same
        // line alone would give a start event with the final status, as in mapLine_data.
        row("started, then completed",
            { R"({"type":"tool_call","subtype":"started","call_id":"c","tool_call":{"shellToolCall":{"args":{"command":"ls"}}}})",
                R"({"type":"tool_call","subtype":"completed","call_id":"c","tool_call":{"shellToolCall":{"args":{"command":"ls"},"result":{"success":{"exitCode":0,"stdout":"a.txt\n"}}}}})" },
            { "start:c|Bash|ls|running|-|terminal", "update:c|completed|a.txt\n" });
        // The completed line has no arguments. None are needed, since the update names only the
        // id, the status and the result.
        row("started, then failed",
            { R"({"type":"tool_call","subtype":"started","call_id":"c","tool_call":{"editToolCall":{"args":{"path":"a"}}}})",
                R"({"type":"tool_call","subtype":"completed","call_id":"c","tool_call":{"editToolCall":{"result":{"error":{"errorMessage":"Old text not found"}}}}})" },
            { "start:c|Edit|a|running|-|files", "update:c|failed|Old text not found" });
        // A shell started in the background outlives the answer: the last
        // stretch's repeat ends the turn, since no result comes while it runs.
        const char* background
            = R"({"type":"tool_call","subtype":"completed","call_id":"b","tool_call":{"shellToolCall":{"args":{"command":"npm run dev","isBackground":true},"result":{"success":{"exitCode":0,"stdout":""},"isBackground":true}}}})";
        // With neither a stamp nor a model call id, this line has the form of the last stretch's
        // repeat. The rows below use it both with and without a background shell before it.
        const char* lastRepeat = R"({"type":"assistant","message":{"content":[{"type":"text","text":"Up."}]}})";
        const char* notice = "notice:Still running in the background: npm run dev. It keeps running until you stop it "
                             "or quit Vantrel.";
        // The shell printed nothing, so its result reads "Running in the background." Then "Up."
        // after "Up" adds the full stop, and only after that text come the notice and the end.
        row("background shell, then the answer's last stretch",
            { R"({"type":"tool_call","subtype":"started","call_id":"b","tool_call":{"shellToolCall":{"args":{"command":"npm run dev","isBackground":true}}}})",
                background,
                R"({"type":"assistant","message":{"content":[{"type":"text","text":"Up"}]},"timestamp_ms":1})",
                lastRepeat },
            { "start:b|Bash|npm run dev|running|-|terminal", "update:b|completed|Running in the background.", "text:Up",
                "text:.", notice, "complete" });
        // The flag may also stand inside "success". Output that is there, "ready\n", is kept and
        // not replaced by the standard sentence.
        row("background flag beside the output",
            { R"({"type":"tool_call","subtype":"completed","call_id":"b","tool_call":{"shellToolCall":{"args":{"command":"npm run dev"},"result":{"success":{"exitCode":0,"stdout":"ready\n","isBackground":true}}}}})",
                lastRepeat },
            { "start:b|Bash|npm run dev|completed|ready\n|terminal", "text:Up.", notice, "complete" });
        // Same text as lastRepeat, but with a call id and a stamp. More may follow such a stretch,
        // so the turn stays open.
        row("a stretch's repeat with an id does not end it",
            { background,
                R"({"type":"assistant","message":{"content":[{"type":"text","text":"Up."}]},"model_call_id":"m1","timestamp_ms":3})" },
            { "start:b|Bash|npm run dev|completed|Running in the background.|terminal", "text:Up." });
        // Together with the row above this shows that both conditions are needed: a background
        // shell and the last stretch's repeat.
        row("the last stretch without a background shell does not end it", { lastRepeat }, { "text:Up." });
        // The turn has already ended with the repeat, so the late result must not complete it a
        // second time.
        row("lines after the end are dropped",
            { background, lastRepeat, R"({"type":"result","subtype":"success","result":"Up."})" },
            { "start:b|Bash|npm run dev|completed|Running in the background.|terminal", "text:Up.", notice,
                "complete" });
        // The ids share everything before the line feed and finish in the opposite order. Matching
        // only the first line of an id would give a result to the wrong call.
        row("call ids with a line feed, interleaved",
            { R"({"type":"tool_call","subtype":"started","call_id":"a\nx","tool_call":{"readToolCall":{"args":{"path":"a"}}}})",
                R"({"type":"tool_call","subtype":"started","call_id":"a\ny","tool_call":{"readToolCall":{"args":{"path":"b"}}}})",
                R"({"type":"tool_call","subtype":"completed","call_id":"a\ny","tool_call":{"readToolCall":{"result":{"success":{"content":"B"}}}}})",
                R"({"type":"tool_call","subtype":"completed","call_id":"a\nx","tool_call":{"readToolCall":{"result":{"success":{"content":"A"}}}}})" },
            { "start:a\nx|Read|a|running|-|files", "start:a\ny|Read|b|running|-|files", "update:a\ny|completed|B",
                "update:a\nx|completed|A" });
    }
    void linesOfATurn()
    {
        QFETCH(QStringList, lines);
        std::optional<QString> chat = QStringLiteral("known");
        // One state for all lines of a row: it carries the text shown so far and the calls already
        // started, and a new one for each line would lose both.
        CursorChatBackend::TurnState state;
        QList<ChatEvent> events;
        for (const QString& line : lines)
            events += CursorChatBackend::mapLine(json(line.toUtf8().constData()), chat, state);
        QTEST(ChatTestSupport::describe(events), "events");
    }

    void turnAgainstTheFakeAgent_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QStringList>("events");
        // The ids hold a real line feed here too, so the backend must split the output at the ends
        // of JSON lines and leave escaped line feeds inside a value alone.
        QTest::newRow("the program's lines")
            << QByteArray()
            << texts({ "session:fake-chat", "thinking:Reading the request.", "text:You said: ", "text:--force",
                   "start:call-1\nfc-1|Bash|git status|running|-|git", "update:call-1\nfc-1|completed|clean\n",
                   "complete", "complete" });
        // The second stretch arrives as " Done", and its repeat adds only the "."; the result then
        // adds no text.
        QTest::newRow("two stretches of text around a tool call")
            << QByteArray("stretches")
            << texts({ "session:fake-chat", "thinking:Reading the request.", "text:You said: ", "text:--force",
                   "start:call-1\nfc-1|Bash|git status|running|-|git", "update:call-1\nfc-1|completed|clean\n",
                   "text: Done", "text:.", "complete", "complete" });
        // Each refused call was started first, so its outcome is an update. Two are denied and one
        // fails, and the turn still completes as usual.
        QTest::newRow("tool calls that did not succeed")
            << QByteArray("refused")
            << texts({ "session:fake-chat", "thinking:Reading the request.", "text:You said: ", "text:--force",
                   "start:call-1\nfc-1|Bash|git status|running|-|git", "update:call-1\nfc-1|completed|clean\n",
                   "start:c-2|Edit|src/a.ts|running|-|files", "update:c-2|denied|Cursor did not allow this tool call.",
                   "start:c-3|Write|/etc/hosts|running|-|files",
                   "update:c-3|denied|Write permission denied: /etc/hosts", "start:c-4|Bash|make|running|-|terminal",
                   "update:c-4|failed|spawn make ENOENT", "complete", "complete" });
        QTest::newRow("the older form, fields at the top level")
            << QByteArray("top-level")
            << texts({ "session:fake-chat", "text:You said: ", "text:--force",
                   "start:call-1|shell|git status|running|-|git", "complete", "complete" });
    }
    // The prompt is the text of an option the backend also passes itself, so a prompt placed
    // before "--" would be taken for a setting.
    void turnAgainstTheFakeAgent()
    {
        QFETCH(QByteArray, mode);
        // The first row sets no mode and so gets the fake's normal behaviour.
        if (!mode.isEmpty())
            FakeAgentHarness::setMode(mode);
        CursorChatBackend backend(m_fakes.discovery());
        ChatSession s = session(ChatMode::Agent);
        s.autoApply = true;
        TurnRecorder turn(backend.send(QStringLiteral("--force"), s));
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        // The result line and the end of the output each complete the turn.
        QTEST(turn.descriptions(), "events");
        // The first entry holds the arguments and the second what arrived on standard input.
        // Reading them by index relies on the log starting empty for each row.
        const auto log = m_fakes.log();
        const QStringList argv = strings(log.at(0).value(QLatin1String("argv")));
        // The first "--force" is the auto-apply option, the last one is the prompt, and "--"
        // between them keeps the two apart.
        QCOMPARE(argv.mid(argv.size() - 3), texts({ "--force", "--", "--force" }));
        QCOMPARE(log.at(1).value(QLatin1String("stdin")).toString(), QString());
    }

    // A turn that left a shell running in the background (a dev server)
    // ends with its answer; the shell keeps running through the next turn,
    // the user is told, and it ends when the user stops it.
    void backgroundShellOutlivesTheAnswer_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("commands");
        const QStringList start = texts({ "session:fake-chat" });
        // The number is the step's place in the mode list, counted from 0: "text,background" gives
        // "Step 0" and then "bg-1".
        auto shell = [](int n) {
            const QString id = QStringLiteral("bg-") + QString::number(n);
            return QStringList { QStringLiteral("start:") + id + QStringLiteral("|Bash|npm run dev|running|-|terminal"),
                QStringLiteral("update:") + id + QStringLiteral("|completed|Running in the background.") };
        };
        auto step = [](int n) {
            return QStringList { QStringLiteral("text:Step ") + QString::number(n) + QStringLiteral(". ") };
        };
        const QStringList answer = texts({ "text:The server ", "text:is up." });
        const QString one = QStringLiteral("npm run dev");
        // A single "complete" is expected, unlike a normal turn's two: the turn ends with the
        // answer, while the shell is still running.
        auto told = [](const QString& commands) {
            return QStringList { QStringLiteral("notice:Still running in the background: ") + commands
                    + QStringLiteral(". It keeps running until you stop it or quit Vantrel."),
                QStringLiteral("complete") };
        };
        QTest::newRow("shell, then the answer")
            << QByteArray("background") << start + shell(0) + answer + told(one) << QStringList { one };
        QTest::newRow("text, shell, answer")
            << QByteArray("text,background") << start + step(0) + shell(1) + answer + told(one) << QStringList { one };
        // Both shells run the same command and it is listed twice: the notice and the report have
        // one entry per shell, without merging equal ones.
        QTest::newRow("two shells around text")
            << QByteArray("background,text,background")
            << start + shell(0) + step(1) + shell(2) + answer + told(one + QStringLiteral(", ") + one)
            << QStringList { one, one };
    }
    void backgroundShellOutlivesTheAnswer()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QStringList, commands);
        FakeAgentHarness::setMode(mode);
        CursorChatBackend backend(m_fakes.discovery());
        QList<QStringList> reported;
        // The handler gets our own session id, "c1", not the provider's "fake-chat". A failed
        // QCOMPARE in it returns from the handler alone; the test function goes on, but is marked
        // as failed.
        backend.setBackgroundWorkHandler([&reported](const QString& sessionId, const QStringList& running) {
            QCOMPARE(sessionId, QStringLiteral("c1"));
            reported.append(running);
        });
        ChatSession s = session(ChatMode::Agent);
        TurnRecorder turn(backend.send(QStringLiteral("start the server"), s));
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        QTEST(turn.descriptions(), "events");
        // Exactly one report for the turn, holding all commands at once, not one report per shell.
        QCOMPARE(reported, QList<QStringList> { commands });
        const QList<qint64> pids = m_fakes.hungPids(turn, FakeAgentHarness::Wait::ForPids);
        // Two process ids are expected in each row, whether it started one background shell or
        // two.
        QCOMPARE(pids.size(), 2);

        // The next prompt is a run of its own; the server goes on.
        FakeAgentHarness::setMode({});
        // With the id set, the second prompt continues the same chat, as the real conversation
        // would after learning it from the session event.
        s.providerSessionId = QStringLiteral("fake-chat");
        TurnRecorder next(backend.send(QStringLiteral("is it up?"), s));
        QTRY_VERIFY_WITH_TIMEOUT(next.isFinished(), 20000);
        QVERIFY(next.descriptions().contains(QStringLiteral("text:is it up?")));
        // Both processes must outlive a complete second turn, so starting a new run can't simply
        // end whatever the last one left behind.
        QVERIFY(!ChatTestSupport::processGone(pids.at(0)));
        QVERIFY(!ChatTestSupport::processGone(pids.at(1)));
        // Stopping the turn stops no background work.
        backend.interrupt(s);
        QVERIFY(!ChatTestSupport::processGone(pids.at(1)));

        // This call, unlike interrupt, is meant for work that goes on after the turn, and has to
        // take down both processes.
        backend.stopBackgroundWork(s);
        QVERIFY(FakeAgentHarness::endsWithItsGrandchild(pids));
        // The second report may come only after the processes have ended, so it is waited for. Its
        // empty list says that nothing is running any more.
        QTRY_COMPARE_WITH_TIMEOUT(reported.size(), 2, 5000);
        QCOMPARE(reported.last(), QStringList());
    }

    // Ending the conversation ends what its agent left running.
    void endingTheConversationEndsTheBackgroundShell()
    {
        FakeAgentHarness::setMode("background");
        CursorChatBackend backend(m_fakes.discovery());
        TurnRecorder turn(backend.send(QStringLiteral("start the server"), session(ChatMode::Agent)));
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        const QList<qint64> pids = m_fakes.hungPids(turn, FakeAgentHarness::Wait::ForPids);
        QCOMPARE(pids.size(), 2);
        // The turn itself has already finished, so end() has to reach the processes that outlived
        // it as well as any open turn.
        backend.end(session(ChatMode::Agent));
        QVERIFY(FakeAgentHarness::endsWithItsGrandchild(pids));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QStringList>("events");
        // The error holds the exit status and the program's standard error. "complete" follows in
        // each row of this table, so a failure also closes the turn.
        QTest::newRow("non-zero exit")
            << QByteArray("fail")
            << texts({ "error:agent exited with status 3:\nstarting up\nerror: not logged in\nrun the login command "
                       "first",
                   "complete" });
        // A turn with no event at all shows what the program printed instead.
        QTest::newRow("plain words only") << QByteArray(
            "plain") << texts({ "error:Cannot go on here.\nAsk again with the folder trusted.", "complete" });
        // The program reports its error and then exits with 1. Only the reported error is shown;
        // the exit status must not add a second one.
        QTest::newRow("error line, then exit 1")
            << QByteArray("error-result")
            << texts({ "session:fake-chat", "thinking:Reading the request.", "text:You said: ", "text:hi",
                   "start:call-1\nfc-1|Bash|git status|running|-|git", "error:model unavailable", "complete" });
    }
    void failures()
    {
        QFETCH(QByteArray, mode);
        FakeAgentHarness::setMode(mode);
        CursorChatBackend backend(m_fakes.discovery());
        TurnRecorder turn(backend.send(QStringLiteral("hi"), session()));
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        QTEST(turn.descriptions(), "events");
    }

    void interruptCompletesTheTurnAndEndsTheProcess()
    {
        FakeAgentHarness::setMode("hang");
        CursorChatBackend backend(m_fakes.discovery());
        TurnRecorder turn(backend.send(QStringLiteral("hi"), session()));
        // Waiting for the process ids first makes sure that the fake is really hanging, so the
        // interrupt meets a running turn.
        const auto pids = m_fakes.hungPids(turn);
        QCOMPARE(pids.size(), 2);
        backend.interrupt(session());
        QTRY_VERIFY(turn.isFinished());
        // No error may appear: the process ended because the user asked for it, so its exit must
        // not be told as a failure.
        QCOMPARE(turn.descriptions(), texts({ "session:fake-chat", "complete" }));
        QVERIFY(FakeAgentHarness::endsWithItsGrandchild(pids));
    }
};

// Runs with a QCoreApplication and no GUI. The moc file has to be included below because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCursorChatBackend)
#include "tst_cursorchatbackend.moc"
