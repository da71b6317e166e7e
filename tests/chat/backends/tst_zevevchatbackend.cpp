/*
 * Tests ZevevChatBackend from its command line to the end of its processes. Static calls to
 * commandLine and mapLine cover the arguments and the mapping of JSON lines to events, with a
 * shared TurnState where a later line depends on an earlier one. Whole turns run a fake program
 * found through the harness and are recorded as short strings, compared in order. The fake's mode
 * has to be set before send, and the project folder must hold a ".git" entry, or the fake refuses
 * to work there.
 */
#include "chat/backends/zevevchatbackend.h"
#include "chat/clidiscovery.h"
#include "support/chattestsupport.h"
#include "support/fakeagentharness.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <algorithm>

using ChatTestSupport::json;
using ChatTestSupport::strings;
using ChatTestSupport::texts;

class TestZevevChatBackend final : public QObject {
    Q_OBJECT
private:
    // Holds the folders, the discovery and the log used by the whole class; it is set up once and
    // reset before each row.
    FakeAgentHarness m_fakes;

    // The id can be chosen so that a test can name a conversation the backend has never seen. With
    // the default, separate calls describe the same conversation "s1".
    ChatSession session(const QString& id = QStringLiteral("s1")) const
    {
        ChatSession s;
        s.id = id;
        s.platform = AgentPlatform::Zevev;
        s.projectURL = QUrl::fromLocalFile(m_fakes.filePath(QStringLiteral("project")));
        s.mode = ChatMode::Ask;
        return s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The program works only inside a Git work tree (or a folder it was told to trust).
        QVERIFY(QDir(m_fakes.path()).mkpath(QStringLiteral("project/.git")));
        // Has no ".git", so a turn started here meets the program's refusal; failuresAreReported
        // uses it.
        QVERIFY(QDir(m_fakes.path()).mkpath(QStringLiteral("untrusted")));
        QVERIFY(m_fakes.setUp());
    }
    // Runs before each data row, so tests can read the log from index 0 and start without a mode.
    void init() { m_fakes.reset(); }

    // Every turn's command line, run through the fake, which takes only what
    // the real program takes: "exec resume" has no sandbox option, and neither
    // form has one for approvals, so both settings go as overrides.
    void commandLine_data()
    {
        QTest::addColumn<ChatMode>("mode");
        QTest::addColumn<QString>("thread");
        QTest::addColumn<QStringList>("arguments");
        // The inner quotes are part of the argument: the program receives sandbox_mode="read-only"
        // as one key and value, with no shell in between to strip them.
        const QStringList readOnly = texts({ "-c", "sandbox_mode=\"read-only\"" });
        // Agent mode differs in both settings: the sandbox allows writing in the workspace, and
        // approvals are switched off by a second override.
        const QStringList agent
            = texts({ "-c", "sandbox_mode=\"workspace-write\"", "-c", "approval_policy=\"never\"" });
        const QString thread = QStringLiteral("t-1");
        const QStringList exec = texts({ "exec", "--json" });
        // The thread id stands directly after "resume" and before the options.
        const QStringList resume = texts({ "exec", "resume", "t-1", "--json" });
        // The prompt looks like an option, so it is only taken as a prompt because "--" comes
        // before it.
        const QStringList prompt = texts({ "--", "--force" });
        // Ask and plan expect the same arguments, for new and for resumed threads alike; only
        // agent mode gets other settings.
        QTest::newRow("ask, new thread") << ChatMode::Ask << QString() << exec + readOnly + prompt;
        QTest::newRow("plan, new thread") << ChatMode::Plan << QString() << exec + readOnly + prompt;
        QTest::newRow("agent, new thread") << ChatMode::Agent << QString() << exec + agent + prompt;
        QTest::newRow("ask, resumed") << ChatMode::Ask << thread << resume + readOnly + prompt;
        QTest::newRow("plan, resumed") << ChatMode::Plan << thread << resume + readOnly + prompt;
        QTest::newRow("agent, resumed") << ChatMode::Agent << thread << resume + agent + prompt;
    }
    void commandLine()
    {
        QFETCH(ChatMode, mode);
        QFETCH(QString, thread);
        QFETCH(QStringList, arguments);
        // The pure function is checked first, so a wrong list shows up here before any process is
        // started.
        QCOMPARE(ZevevChatBackend::commandLine(QStringLiteral("--force"), thread, mode), arguments);

        ZevevChatBackend backend(m_fakes.discovery());
        ChatSession s = session();
        s.mode = mode;
        // Left unset for a new thread, which makes the backend use plain "exec" and not "exec
        // resume".
        if (!thread.isEmpty())
            s.providerSessionId = thread;
        TurnRecorder turn(backend.send(QStringLiteral("--force"), s));
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        // A new thread reports the fake's own id, a resumed one the id it was given. The command's
        // start appears twice because the started line and the completed line each give one; the
        // update then carries the output.
        QCOMPARE(turn.descriptions(),
            QStringList { QStringLiteral("session:") + (thread.isEmpty() ? QStringLiteral("fake-thread") : thread) }
                + texts({ "start:item_0|Bash|ls|running|-|terminal", "start:item_0|Bash|ls|running|-|terminal",
                    "update:item_0|completed|a.txt\n", "text:You said: --force", "complete" }));
        // Compares what the process really received. value(0) gives an empty entry when nothing
        // was logged, so a run that never happened fails the comparison.
        QCOMPARE(strings(m_fakes.log().value(0).value(QLatin1String("argv"))), arguments);
    }

    // The fake refuses what the real program refuses, with its status and words.
    void fakeTakesOnlyWhatTheProgramTakes_data()
    {
        // Exit code 2 stands for arguments the program doesn't take, 1 for a setting it refuses
        // after reading it, and 0 for a run that is accepted.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The same option is accepted after plain "exec" further down, which is why the backend
        // can't use it for both forms.
        QTest::newRow("sandbox option after resume")
            << texts({ "exec", "resume", "t", "--json", "--sandbox", "read-only", "--", "hi" }) << 2
            << QStringLiteral("error: unexpected argument '--sandbox' found");
        QTest::newRow("approval option after exec")
            << texts(
                   { "exec", "--json", "--sandbox", "workspace-write", "--ask-for-approval", "untrusted", "--", "hi" })
            << 2 << QStringLiteral("error: unexpected argument '--ask-for-approval' found");
        QTest::newRow("approval option after resume")
            << texts({ "exec", "resume", "t", "--ask-for-approval", "untrusted", "hi" }) << 2
            << QStringLiteral("error: unexpected argument '--ask-for-approval' found");
        QTest::newRow("unknown option") << texts({ "exec", "--json", "--bogus", "hi" }) << 2
                                        << QStringLiteral("error: unexpected argument '--bogus' found");
        // Without "--" the prompt is read as an option and refused, which is the mistake the
        // backend's "--" prevents.
        QTest::newRow("a prompt that looks like an option") << texts(
            { "exec", "--json", "--force" }) << 2 << QStringLiteral("error: unexpected argument '--force' found");
        QTest::newRow("one prompt too many") << texts({ "exec", "resume", "t", "hi", "again" }) << 2
                                             << QStringLiteral("error: unexpected argument 'again' found");
        QTest::newRow("sandbox option of exec")
            << texts({ "exec", "--json", "--sandbox", "read-only", "--", "hi" }) << 0 << QString();
        // Both overrides together with a prompt that starts with a dash: the form the backend uses
        // for a resumed agent turn.
        QTest::newRow("overrides after resume") << texts({ "exec", "resume", "t", "--json", "-c",
            "sandbox_mode=\"workspace-write\"", "-c", "approval_policy=\"never\"", "--", "-hi" })
                                                << 0 << QString();
        QTest::newRow("approval on request")
            << texts({ "exec", "--json", "-c", "approval_policy=\"on-request\"", "--", "hi" }) << 0 << QString();
        // Since 0.149 the program stops at these settings.
        QTest::newRow("untrusted approval policy")
            << texts({ "exec", "--json", "-c", "approval_policy=\"untrusted\"", "--", "hi" }) << 1
            << QStringLiteral("Error loading configuration: approval_policy = \"untrusted\" is no longer supported; "
                              "remove this setting");
        // The value is given without quotes here, and the message still names it in quotes, so the
        // fake reads both spellings.
        QTest::newRow("on-failure approval policy")
            << texts({ "exec", "resume", "t", "-c", "approval_policy=on-failure", "hi" }) << 1
            << QStringLiteral("Error loading configuration: approval_policy = \"on-failure\" is no longer supported; "
                              "remove this setting");
    }
    // Runs the fake by itself. The backend tests treat an accepted command line as a correct one,
    // so the fake's refusals need their own check.
    void fakeTakesOnlyWhatTheProgramTakes()
    {
        QFETCH(QStringList, arguments);
        QProcess zevev;
        // The folder with ".git" is needed here, or each row would end with the refusal for an
        // untrusted folder.
        zevev.setWorkingDirectory(m_fakes.filePath(QStringLiteral("project")));
        zevev.setStandardInputFile(QProcess::nullDevice());
        zevev.start(QStringLiteral(VANTREL_FAKES_DIR "/zevev"), arguments);
        // False for a program that could not be started too, so a missing fake is noticed at once.
        QVERIFY(zevev.waitForFinished(20000));
        QTEST(zevev.exitCode(), "status");
        // Only the first line is compared; whatever follows on standard error is ignored.
        QTEST(QString::fromUtf8(zevev.readAllStandardError()).section(QLatin1Char('\n'), 0, 0), "message");
    }

    void mapLine_data()
    {
        // Each line is mapped alone and with no thread known. "-" stands for a missing result or
        // diff, and "<uuid>" for an id the backend generated.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("events");
        auto row = [](const char* tag, const char* line, std::initializer_list<const char*> events) {
            QTest::newRow(tag) << QByteArray(line) << texts(events);
        };
        row("thread started", R"({"type":"thread.started","thread_id":"th-1"})", { "session:th-1" });
        // The id may also stand in the payload, but only a missing "thread_id" leads there: in the
        // next row an empty one is present, and the payload's id is not used.
        row("thread id inside the payload", R"({"type":"thread.started","payload":{"id":"th-2"}})", { "session:th-2" });
        row("empty thread id", R"({"type":"thread.started","thread_id":"","payload":{"id":"th-3"}})", {});
        row("turn started", R"({"type":"turn.started"})", {});
        row("turn completed", R"({"type":"turn.completed"})", { "complete" });
        row("turn completed with usage fields it does not use",
            R"({"type":"turn.completed","usage":{"input_tokens":10,"cached_input_tokens":4,"output_tokens":5,"reasoning_output_tokens":2}})",
            { "complete" });
        // A failed turn gives two events, the error and then the end, so a consumer waiting for
        // "complete" is released here as well.
        row("turn failed passes its message on", R"({"type":"turn.failed","error":{"message":"quota"}})",
            { "error:Zevev turn failed: quota", "complete" });
        row("turn failed without message", R"({"type":"turn.failed"})", { "error:Zevev turn failed", "complete" });
        // Notices that do not end the turn: the turn can still complete.
        row("error line", R"({"type":"error","message":"stream lost"})", { "notice:stream lost" });
        row("error line without message", R"({"type":"error"})", { "notice:Zevev error" });
        row("error item", R"({"type":"item.completed","item":{"id":"e","type":"error","message":"model deprecated"}})",
            { "notice:model deprecated" });
        row("agent message", R"({"type":"item.completed","item":{"type":"agent_message","text":"hi"}})", { "text:hi" });
        // Texts are joined as they come, and a part without text is skipped: "a", nothing, "b"
        // gives "ab".
        row("message content parts",
            R"({"type":"item.completed","item":{"type":"message","content":[{"text":"a"},{"x":1},{"text":"b"}]}})",
            { "text:ab" });
        // "content" is read before "text" in these items, so even an empty one decides and nothing
        // is shown.
        row("empty content wins over text",
            R"({"type":"item.completed","item":{"type":"agent_message","content":"","text":"t"}})", {});
        row("reasoning", R"({"type":"item.completed","item":{"type":"reasoning","text":"hmm"}})", { "thinking:hmm" });
        row("empty reasoning", R"({"type":"item.completed","item":{"type":"reasoning","text":""}})", {});
        // The category follows the command: "git status" is filed under git, "make" below under
        // terminal.
        row("command started",
            R"({"type":"item.started","item":{"id":"c1","type":"command_execution","command":"git status"}})",
            { "start:c1|Bash|git status|running|-|git" });
        // A completed command gives its start again and then the update. That way the call is
        // shown even when no started line came before it.
        row("command failed",
            R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","command":"make","exit_code":2,"output":"boom"}})",
            { "start:c1|Bash|make|running|-|terminal", "update:c1|failed|boom" });
        // With no output to show, the exit code becomes the result: "exit 42".
        row("failed command without output",
            R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","command":"false","exit_code":42}})",
            { "start:c1|Bash|false|running|-|terminal", "update:c1|failed|exit 42" });
        row("failed command with empty output",
            R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","command":"false","aggregated_output":"","exit_code":42,"status":"failed"}})",
            { "start:c1|Bash|false|running|-|terminal", "update:c1|failed|exit 42" });
        // Output may come as "aggregated_output" or, as in the row "command failed", as "output";
        // both end up in the result.
        row("command output as the program writes it",
            R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","command":"ls","aggregated_output":"a.txt\n","exit_code":0,"status":"completed"}})",
            { "start:c1|Bash|ls|running|-|terminal", "update:c1|completed|a.txt\n" });
        // Neither an exit code nor a status says how the command ended. The line type alone is not
        // enough for commands, so only the start is given.
        row("command with null exit code",
            R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","command":"ls","exit_code":null}})",
            { "start:c1|Bash|ls|running|-|terminal" });
        // The summary between the bars is empty because there was no command; the id is made up.
        row("command without id", R"({"type":"item.started","item":{"type":"command_execution"}})",
            { "start:<uuid>|Bash||running|-|terminal" });
        row("file change", R"({"type":"item.completed","item":{"type":"file_change","file_path":"a.swift"}})",
            { "file:a.swift|modified|-" });
        row("file change without path", R"({"type":"item.completed","item":{"type":"file_change"}})", {});
        // The kinds "add", "update" and "delete" become created, modified and deleted. The fourth
        // entry has no path and is left out, so four entries give three events.
        row("one file change per entry",
            R"({"type":"item.completed","item":{"id":"f","type":"file_change","status":"completed","changes":[{"path":"a.py","kind":"add"},{"path":"b.py","kind":"update"},{"path":"c.py","kind":"delete"},{"kind":"add"}]}})",
            { "file:a.py|created|-", "file:b.py|modified|-", "file:c.py|deleted|-" });
        // Here the kind is an object with a "type" inside, and the diff stands beside it. Both
        // forms have to give the same statuses.
        row("file changes in the older entry form",
            R"({"type":"item.completed","item":{"id":"f","type":"file_change","changes":[{"path":"a.py","kind":{"type":"update"},"diff":"+x"},{"path":"b.py","kind":{"type":"add"}}]}})",
            { "file:a.py|modified|+x", "file:b.py|created|-" });
        // The name joins server and tool with a dot, and the summary adds the query from the
        // arguments after an arrow.
        row("mcp tool with server",
            R"({"type":"item.started","item":{"type":"mcp_tool_call","id":"m1","server":"docs","tool":"search","arguments":{"query":"qt"}}})",
            { "start:m1|docs.search|docs.search \u2192 qt|running|-|activity" });
        // The item has no status of its own, so "item.completed" supplies it. The result's keys
        // come out sorted, "a" before "b", because QJsonObject keeps them in that order.
        row("status from the envelope, result as JSON",
            R"({"type":"item.completed","item":{"type":"function_call","call_id":"f1","name":"read_file","arguments":"a.txt","result":{"b":1,"a":"x"}}})",
            { "start:f1|read_file|a.txt|completed|{\n    \"a\": \"x\",\n    \"b\": 1\n}|files" });
        // An error outweighs the item's own status: "done" with an error is still a failed call.
        row("tool with an error",
            R"({"type":"item.completed","item":{"type":"web_search","id":"w","status":"done","error":"blocked"}})",
            { "start:w|web_search|web_search|failed|blocked|activity" });
        // A null error is no error, so only a value that is really there may turn the call into a
        // failure.
        row("tool whose error is null",
            R"({"type":"item.completed","item":{"type":"tool_call","id":"t","name":"x","error":null,"output":"ok"}})",
            { "start:t|x|x|completed|ok|activity" });
        // An output item belongs to a call reported earlier, so it gives an update with that
        // call's id and no start of its own.
        row("tool output",
            R"({"type":"item.completed","item":{"type":"function_call_output","call_id":"f1","output":"done"}})",
            { "update:f1|completed|done" });
        row("tool output with error",
            R"({"type":"item.completed","item":{"type":"tool_result","id":"f2","error":"x"}})",
            { "update:f2|failed|-" });
        // Content that is not a string is written as indented JSON.
        row("tool output whose error is null",
            R"({"type":"item.completed","item":{"type":"tool_output","id":"f3","content":[1,2],"error":null}})",
            { "update:f3|completed|[\n    1,\n    2\n]" });
        // With no id in the line one is generated, as for a start; the status still comes from the
        // line's type.
        row("tool output without id", R"({"type":"item.completed","item":{"type":"mcp_tool_call_output"}})",
            { "update:<uuid>|completed|-" });
        // An item's status says how it ended, whether or not an exit code came with it.
        row("failed file change",
            R"({"type":"item.completed","item":{"id":"p","type":"file_change","status":"failed","changes":[{"path":"patched.txt","kind":{"type":"update","unified_diff":"+b"}}]}})",
            { "file:patched.txt|failed|+b" });
        // The outcome takes the place of the kind: the entry says "add", but a declined change
        // must not be shown as a created file.
        row("declined file change",
            R"({"type":"item.completed","item":{"id":"p","type":"file_change","status":"declined","changes":[{"path":"new.txt","kind":"add"}]}})",
            { "file:new.txt|declined|-" });
        row("failed file change in the flat form",
            R"({"type":"item.completed","item":{"type":"file_change","path":"a.txt","status":"failed"}})",
            { "file:a.txt|failed|-" });
        // Compare this with the row "command with null exit code": here the status says how the
        // command ended, so an update follows. "declined" is shown as denied.
        row("declined command without exit code",
            R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","command":"rm -rf build","aggregated_output":"","exit_code":null,"status":"declined"}})",
            { "start:c1|Bash|rm -rf build|running|-|terminal", "update:c1|denied|-" });
        row("failed command without exit code",
            R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","command":"nope","aggregated_output":"nope: not found\n","status":"failed"}})",
            { "start:c1|Bash|nope|running|-|terminal", "update:c1|failed|nope: not found\n" });
        // The status decides over the exit code. The code 0 is not shown as a result either, since
        // "exit 0" would contradict a failure.
        row("failed status wins over exit code 0",
            R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","command":"make","aggregated_output":"","exit_code":0,"status":"failed"}})",
            { "start:c1|Bash|make|running|-|terminal", "update:c1|failed|-" });
        row("completed command without exit code",
            R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","command":"ls","aggregated_output":"a\n","status":"completed"}})",
            { "start:c1|Bash|ls|running|-|terminal", "update:c1|completed|a\n" });
        // "in_progress" is not an ending, so there is a start and no update.
        row("command in progress",
            R"({"type":"item.started","item":{"id":"c1","type":"command_execution","command":"ls","exit_code":null,"status":"in_progress"}})",
            { "start:c1|Bash|ls|running|-|terminal" });
        row("web search shows its query",
            R"({"type":"item.completed","item":{"id":"w","type":"web_search","query":"qt 6.4 release date","action":{"type":"search","query":"qt 6.4 release date"}}})",
            { "start:w|web_search|qt 6.4 release date|completed|-|activity" });
        // An empty query at the top doesn't settle the matter; the one inside "action" is used
        // next.
        row("web search query in its action only",
            R"({"type":"item.completed","item":{"id":"w","type":"web_search","query":"","action":{"type":"search","query":"simdjson"}}})",
            { "start:w|web_search|simdjson|completed|-|activity" });
        // Several queries are joined with a middle dot between them: "a b" and "c" give "a b · c".
        row("web search of several queries",
            R"({"type":"item.completed","item":{"id":"w","type":"web_search","action":{"type":"search","queries":["a b","c"]}}})",
            { "start:w|web_search|a b \u00B7 c|completed|-|activity" });
        // Opening a page has no query, so its address serves as the summary.
        row("web search opening a page",
            R"({"type":"item.completed","item":{"id":"w","type":"web_search","action":{"type":"open_page","url":"https://qt.io/"}}})",
            { "start:w|web_search|https://qt.io/|completed|-|activity" });
        // With nothing to show yet, the tool's name fills in. The completed line later gives a
        // second start that has the real query.
        row("web search before its query is known",
            R"({"type":"item.started","item":{"id":"w","type":"web_search","query":""}})",
            { "start:w|web_search|web_search|running|-|activity" });
        // A sub-agent's start and end, as 0.177.3 reports them.
        row("sub-agent starting",
            R"({"type":"item.started","item":{"id":"item_2","type":"collab_tool_call","tool":"spawn_agent","sender_thread_id":"th-1","receiver_thread_ids":[],"prompt":"Count the tests","agents_states":{},"status":"in_progress"}})",
            { "start:item_2|spawn_agent|Count the tests|running|-|activity" });
        // The status is that of the call which spawned the sub-agent. The sub-agent itself is
        // still "pending_init", and that must not keep the call from being completed.
        row("sub-agent started",
            R"({"type":"item.completed","item":{"id":"item_2","type":"collab_tool_call","tool":"spawn_agent","sender_thread_id":"th-1","receiver_thread_ids":["th-2"],"prompt":"Count the tests","agents_states":{"th-2":{"status":"pending_init","message":null}},"status":"completed"}})",
            { "start:item_2|spawn_agent|Count the tests|completed|-|activity" });
        row("sub-agent that could not start",
            R"({"type":"item.completed","item":{"id":"item_3","type":"collab_tool_call","tool":"spawn_agent","receiver_thread_ids":[],"prompt":"Count","agents_states":{},"status":"failed"}})",
            { "start:item_3|spawn_agent|Count|failed|-|activity" });
        // Without an "item" object the line itself is read as the item.
        row("item at the top level", R"({"type":"agent_message","text":"flat"})", { "text:flat" });
        row("unknown item", R"({"type":"item.completed","item":{"type":"todo_list"}})", {});
    }
    void mapLine()
    {
        QFETCH(QByteArray, line);
        // Starts unset for each row, so a thread line is always news, and mapLine has to fill it
        // with the id it reports.
        std::optional<QString> thread;
        const auto events = ZevevChatBackend::mapLine(json(line.constData()), thread);
        QTEST(ChatTestSupport::describe(events), "events");
        if (!events.isEmpty() && events.first().kind == ChatEvent::Kind::SessionReady)
            QCOMPARE(thread, std::optional(events.first().providerSessionId));
    }

    // Items that the program reports more than once within a turn, line
    // after line as it writes them.
    void itemsReportedAgain_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("events");
        // An item that starts with no text gives no event; the first row would otherwise begin
        // with an empty one.
        const char* messageStarted = R"({"type":"item.started","item":{"id":"m","type":"agent_message","text":""}})";
        const char* messageHalf = R"({"type":"item.updated","item":{"id":"m","type":"agent_message","text":"You sa"}})";
        const char* messageWhole
            = R"({"type":"item.completed","item":{"id":"m","type":"agent_message","text":"You said: hi"}})";
        // After "You sa" the whole text "You said: hi" adds only "id: hi". The part already shown
        // must not be sent again.
        QTest::newRow("answer updated, then completed")
            << texts({ messageStarted, messageHalf, messageWhole }) << texts({ "text:You sa", "text:id: hi" });
        // The second identical update has nothing new and gives no event, and the completed text
        // is still compared with what was shown.
        QTest::newRow("answer updated twice with the same text")
            << texts({ messageHalf, messageHalf, messageWhole }) << texts({ "text:You sa", "text:id: hi" });
        QTest::newRow("answer completed as it was updated")
            << texts({ messageWhole, messageWhole }) << texts({ "text:You said: hi" });
        // "Hello" doesn't begin with "You sa", so it can't be appended; the event carries the full
        // text and says what it replaces.
        QTest::newRow("answer completed differently") << texts(
            { messageHalf, R"({"type":"item.completed","item":{"id":"m","type":"agent_message","text":"Hello"}})" })
                                                      << texts({ "text:You sa", "text:Hello (replaces You sa)" });
        // The texts are equal but the ids differ. Shown text is remembered per item, so the second
        // answer is new and appears in full.
        QTest::newRow("two answers of their own") << texts({ messageWhole,
            R"({"type":"item.completed","item":{"id":"m2","type":"agent_message","text":"You said: hi"}})" })
                                                  << texts({ "text:You said: hi", "text:You said: hi" });
        // Reasoning grows in the same way: "Look" and then "Looking around" gives "ing around".
        QTest::newRow("reasoning updated, then completed")
            << texts({ R"({"type":"item.updated","item":{"id":"r","type":"reasoning","text":"Look"}})",
                   R"({"type":"item.completed","item":{"id":"r","type":"reasoning","text":"Looking around"}})" })
            << texts({ "thinking:Look", "thinking:ing around" });
        // Only a piece of JSON, not a line: the row puts a head before it and "}}" after it, so
        // both lines hold the same change.
        const char* change = R"("changes":[{"path":"patched.txt","kind":{"type":"update","unified_diff":"+b"}}])";
        // The change is first shown as modified and then reported again as failed. The second
        // event has to come through, or the user would believe the file had been changed.
        QTest::newRow("file change started, then failed") << QStringList {
            QStringLiteral(R"({"type":"item.started","item":{"id":"p","type":"file_change","status":"in_progress",)")
                + QLatin1String(change) + QStringLiteral("}}"),
            QStringLiteral(R"({"type":"item.completed","item":{"id":"p","type":"file_change","status":"failed",)")
                + QLatin1String(change) + QStringLiteral("}}")
        } << texts({ "file:patched.txt|modified|+b", "file:patched.txt|failed|+b" });
        // The start comes twice, from the started and from the completed line, with the same id;
        // the update that follows settles the call as denied.
        QTest::newRow("command started, then declined") << texts(
            { R"({"type":"item.started","item":{"id":"c","type":"command_execution","command":"rm x","exit_code":null,"status":"in_progress"}})",
                R"({"type":"item.completed","item":{"id":"c","type":"command_execution","command":"rm x","aggregated_output":"","exit_code":null,"status":"declined"}})" })
                                                        << texts({ "start:c|Bash|rm x|running|-|terminal",
                                                               "start:c|Bash|rm x|running|-|terminal",
                                                               "update:c|denied|-" });
    }
    void itemsReportedAgain()
    {
        QFETCH(QStringList, lines);
        std::optional<QString> thread;
        // Kept across the lines of a row, since telling what is new in a repeated item needs what
        // was shown before.
        OneShotChatBackend::TurnState state;
        QList<ChatEvent> events;
        for (const QString& line : std::as_const(lines))
            events += ZevevChatBackend::mapLine(json(line.toUtf8().constData()), thread, state);
        QTEST(ChatTestSupport::describe(events), "events");
    }

    // Of 30000 characters the first and the last 12000 are kept, and the marker between them
    // counts the remaining 6000.
    void longCommandOutputIsBounded()
    {
        const QString output(30000, u'x');
        QJsonObject item = json(R"({"id":"c","type":"command_execution","exit_code":0})");
        item.insert(QStringLiteral("output"), output);
        // Built as an object and not as text, because a value of this length would be awkward to
        // write into a literal.
        const QJsonObject line { { QStringLiteral("type"), QStringLiteral("item.completed") },
            { QStringLiteral("item"), item } };
        std::optional<QString> thread;
        const auto events = ZevevChatBackend::mapLine(line, thread);
        // The start and the update; the shortened output is in the second. The size is checked
        // first because the next line reads index 1.
        QCOMPARE(events.size(), 2);
        QCOMPARE(*events.at(1).result,
            output.left(12000) + QStringLiteral("\n\u2026 6000 characters omitted \u2026\n") + output.right(12000));
    }

    void turnAgainstTheFakeAgent()
    {
        ZevevChatBackend backend(m_fakes.discovery());
        ChatSession s = session();
        TurnRecorder turn(backend.send(QStringLiteral("--force"), s));
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        // The list is exact, so the process's exit after "turn.completed" must not add a second
        // "complete".
        QCOMPARE(turn.descriptions(),
            texts({ "session:fake-thread", "start:item_0|Bash|ls|running|-|terminal",
                "start:item_0|Bash|ls|running|-|terminal", "update:item_0|completed|a.txt\n", "text:You said: --force",
                "complete" }));
        const auto log = m_fakes.log();
        // Each run logs two entries, its arguments and its standard input. The second turn's
        // arguments are therefore at index 2 below.
        QCOMPARE(log.size(), 2);
        const QStringList argv = strings(log.at(0).value(QLatin1String("argv")));
        QCOMPARE(argv.mid(argv.size() - 2), texts({ "--", "--force" }));
        // The working folder is compared in canonical form, because the path a process sees may
        // have its symbolic links resolved.
        QCOMPARE(log.at(0).value(QLatin1String("cwd")).toString(), QDir(s.projectURL.toLocalFile()).canonicalPath());
        QCOMPARE(log.at(1).value(QLatin1String("stdin")).toString(), QString()); // /dev/null

        // The next turn resumes the thread the store learned.
        s.providerSessionId = QStringLiteral("fake-thread");
        TurnRecorder second(backend.send(QStringLiteral("again"), s));
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 20000);
        const QStringList argv2 = strings(m_fakes.log().at(2).value(QLatin1String("argv")));
        QCOMPARE(argv2.mid(0, 3), texts({ "exec", "resume", "fake-thread" }));
    }

    // What today's program writes besides the answer reaches the turn.
    void linesOfTheProgram_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QStringList>("events");
        // The fake's usual command, which comes before the special lines of most modes. Its start
        // is doubled for the same reason as in commandLine().
        const QStringList command = texts({ "start:item_0|Bash|ls|running|-|terminal",
            "start:item_0|Bash|ls|running|-|terminal", "update:item_0|completed|a.txt\n" });
        // The first three changes come without a diff and the last one with it, and all four have
        // to arrive as separate events.
        QTest::newRow("file changes, both forms") << QByteArray("file-changes")
                                                  << QStringList { QStringLiteral("session:fake-thread") } + command
                + texts({ "file:src/new.py|created|-", "file:README.md|modified|-", "file:old.txt|deleted|-",
                    "file:setup.py|modified|@@ -1 +1 @@\n-a\n+b\n", "text:You said: hi", "complete" });
        // The same change twice: first as it starts, shown as modified, then with its failure.
        const QStringList failedChange = texts(
            { "file:patched.txt|modified|@@ -1 +1 @@\n-a\n+b\n", "file:patched.txt|failed|@@ -1 +1 @@\n-a\n+b\n" });
        // The number is the step's place in the mode list, counted from 0, so
        // "answer,declined-command,declined-command" gives item_c1 and item_c2.
        auto declined = [](int n) {
            const QString id = QStringLiteral("item_c") + QString::number(n);
            const QString start
                = QStringLiteral("start:") + id + QStringLiteral("|Bash|rm -rf build|running|-|terminal");
            return QStringList { start, start, QStringLiteral("update:") + id + QStringLiteral("|denied|-") };
        };
        const QStringList session { QStringLiteral("session:fake-thread") };
        const QStringList answer = texts({ "text:You said: hi" });
        const QStringList end = texts({ "complete" });
        QTest::newRow("failed change, then the answer")
            << QByteArray("failed-change") << session + command + failedChange + answer + end;
        // Text before the change must not end the turn or hide what follows; "complete" still
        // comes last.
        QTest::newRow("answer, then a failed change")
            << QByteArray("answer,failed-change") << session + command + answer + failedChange + end;
        // The second failed change repeats the first one's lines and is reported again in full,
        // with a declined command in between.
        QTest::newRow("declined command between two failed changes")
            << QByteArray("failed-change,declined-command,failed-change,answer")
            << session + command + failedChange + declined(1) + failedChange + answer + end;
        QTest::newRow("answer, then two declined commands") << QByteArray(
            "answer,declined-command,declined-command") << session + command + answer + declined(1) + declined(2) + end;
        QTest::newRow("failed command without exit code") << QByteArray("failed-command")
                                                          << session + command
                + texts({ "start:item_c0|Bash|rm -rf build|running|-|terminal",
                    "start:item_c0|Bash|rm -rf build|running|-|terminal", "update:item_c0|failed|-" })
                + answer + end;
        // The command's events come in the middle of the stream and don't disturb the growing
        // answer: its second part is still only "id: hi".
        QTest::newRow("answer growing, after a declined command")
            << QByteArray("declined-command,message-updates")
            << session + command + declined(0) + texts({ "text:You sa", "text:id: hi" }) + end;
        QTest::newRow("answer growing, then a web search") << QByteArray("message-updates,web-search")
                                                           << session + command
                + texts({ "text:You sa", "text:id: hi", "start:item_w1|web_search|web_search|running|-|activity",
                    "start:item_w1|web_search|qt 6.4 release date|completed|-|activity" })
                + end;
        // These notices come before the command and the answer, which shows that a notice leaves
        // the turn open.
        QTest::newRow("notices, then the answer") << QByteArray("notices")
                                                  << texts({ "session:fake-thread", "notice:Reconnecting... 1/5",
                                                         "notice:The model is deprecated; switch models soon." })
                + command + texts({ "text:You said: hi", "complete" });
    }
    void linesOfTheProgram()
    {
        QFETCH(QByteArray, mode);
        FakeAgentHarness::setMode(mode);
        ZevevChatBackend backend(m_fakes.discovery());
        ChatSession s = session();
        // Agent mode, since changing files and running commands are what these rows are about.
        s.mode = ChatMode::Agent;
        TurnRecorder turn(backend.send(QStringLiteral("hi"), s));
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        QTEST(turn.descriptions(), "events");
    }

    // A giant value of the program's output keeps only what can be shown:
    // its start and its end, with the count of what was left out.
    void giantAnswerKeepsItsEnds()
    {
        // Selects an answer of 2,234,567 characters: 500,000 are kept at each end and 1,234,567
        // are left out.
        FakeAgentHarness::setMode("giant-answer");
        ZevevChatBackend backend(m_fakes.discovery());
        TurnRecorder turn(backend.send(QStringLiteral("hi"), session()));
        // A longer limit than in the other tests, because far more output has to pass through the
        // pipe and the parser.
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 60000);
        const QList<ChatEvent> events = turn.events();
        // Looks for the first text event, since other events come before the answer.
        const auto answer = std::find_if(events.cbegin(), events.cend(),
            [](const ChatEvent& event) { return event.kind == ChatEvent::Kind::TextDelta; });
        // Has to come before the next line, which reads through the iterator.
        QVERIFY(answer != events.cend());
        // The 32 is the length of the marker: two line feeds, two ellipses, four spaces, seven
        // digits, and the words "characters" and "omitted" with 17 letters.
        QCOMPARE(answer->text.size(), qsizetype(1'000'000 + 32));
        QVERIFY(answer->text
            == QString(500'000, u'h') + QStringLiteral("\n\u2026 1234567 characters omitted \u2026\n")
                + QString(500'000, u't'));
        // The turn still has to end normally; cutting the giant value must not lose the lines
        // after it.
        QCOMPARE(events.constLast().kind, ChatEvent::Kind::TurnComplete);
    }

    void failuresAreReported_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("events");
        const QString project = QStringLiteral("project");
        // Only the error is expected, with no "complete" after it: the program never reported an
        // end of the turn, and the backend doesn't add one.
        QTest::newRow("non-zero exit with stderr")
            << QByteArray("fail") << project
            << texts({ "error:zevev exited with status 3:\nstarting up\nerror: not logged in\nrun the login "
                       "command first" });
        // A program that ends without printing anything would leave the user with an empty turn,
        // so the backend supplies a sentence of its own.
        QTest::newRow("no output at all")
            << QByteArray("silent") << project << texts({ "error:zevev ended without any output" });
        QTest::newRow("plain words only") << QByteArray("plain") << project
                                          << texts({ "error:Cannot go on here.\nAsk again with the folder trusted." });
        // The failure line gives the error and the end. The process's exit afterwards must not add
        // another error to it.
        QTest::newRow("failed turn, one error only")
            << QByteArray("turn-failed") << project
            << texts({ "session:fake-thread", "error:Zevev turn failed: usage limit reached", "complete" });
        // The program passes on the API's reply, and the user gets it in words and once, although
        // it can arrive both as an error and as the failure.
        QTest::newRow("model API error, told once in words")
            << QByteArray("model-error") << project
            << texts({ "session:fake-thread",
                   "error:Zevev turn failed: The model\u2019s API refused the request (invalid request): APIERR: "
                   "prompt is too long for this fake",
                   "complete" });
        // The program's refusal stands, with what to do about it.
        QTest::newRow("a folder the program does not trust")
            << QByteArray() << QStringLiteral("untrusted")
            << texts({ "error:zevev exited with status 1:\nNot inside a trusted directory and --skip-git-repo-check "
                       "was not specified.\nZevev only works in a folder it trusts: a Git repository, or a folder "
                       "trusted in Zevev's settings." });
    }
    void failuresAreReported()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QString, folder);
        // No mode is set for the untrusted folder, so that refusal comes from the folder alone.
        if (!mode.isEmpty())
            FakeAgentHarness::setMode(mode);
        ZevevChatBackend backend(m_fakes.discovery());
        ChatSession s = session();
        // Replaces the usual project folder with the row's own, which is how one row gets to the
        // folder without ".git".
        s.projectURL = QUrl::fromLocalFile(m_fakes.filePath(folder));
        TurnRecorder turn(backend.send(QStringLiteral("hi"), s));
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        QTEST(turn.descriptions(), "events");
    }

    // The recorded lines of a model API's refusal, one after another in a
    // turn: the reply is told once, in words, whether the turn then fails with
    // it or goes on.
    void modelErrorIsToldOnce_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("events");
        // The quotes are escaped already, because this JSON text is placed inside a JSON string.
        // The program passes the API's reply on as text, not as an object.
        const QString reply = QStringLiteral(
            R"({\"type\": \"error\", \"error\": {\"type\": \"invalid_request_error\", \"message\": \"APIERR: )"
            R"(prompt is too long for this fake\"}})");
        // %1 is filled with the escaped reply, so the result is a valid line whose message is
        // itself JSON.
        const QString error = QStringLiteral(R"({"type":"error","message":"%1"})").arg(reply);
        const QString failed = QStringLiteral(R"({"type":"turn.failed","error":{"message":"%1"}})").arg(reply);
        // What the user should see of that reply: its type "invalid_request_error" in plain words,
        // followed by its message.
        const QString words
            = QStringLiteral("The model\u2019s API refused the request (invalid request): APIERR: prompt is too long "
                             "for this fake");
        const QString started = QStringLiteral(R"({"type":"turn.started"})");
        // The error line gives nothing by itself. It has to be held back until the next line shows
        // that the turn fails with the same message, or it would be told twice.
        QTest::newRow("recorded: error, then the turn fails") << QStringList { started, error,
            failed } << QStringList { QStringLiteral("error:Zevev turn failed: ") + words, QStringLiteral("complete") };
        // Here the turn goes on, so the held error comes out as a notice, and it has to come
        // before the text that followed it.
        QTest::newRow("error, then the turn goes on") << QStringList {
            error, QStringLiteral(R"({"type":"item.completed","item":{"type":"agent_message","text":"ok"}})")
        } << QStringList { QStringLiteral("notice:") + words, QStringLiteral("text:ok") };
        // The two messages differ, so both are told: the retry as a notice in its own words, the
        // failure as the error.
        QTest::newRow("a retry's words stay as they are")
            << QStringList { QStringLiteral(R"({"type":"error","message":"Reconnecting... 1/5"})"), failed }
            << QStringList { QStringLiteral("notice:Reconnecting... 1/5"),
                   QStringLiteral("error:Zevev turn failed: ") + words, QStringLiteral("complete") };
        // Recorded: the program's command, then the model API's HTTP 500,
        // one retry, the same sentence as an error and as the turn's failure.
        QFile recorded(
            QStringLiteral(VANTREL_SOURCE_DIR "/tests/chat/data/zevev-0.177.3/zerr-then-a-server-error.jsonl"));
        // Read from the source tree at run time, so the tree the build's VANTREL_SOURCE_DIR points
        // to must still be there when the test runs.
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        QStringList recordedLines;
        // One entry per line of the file; trimmed() removes the line break that readLine() leaves
        // at the end.
        while (!recorded.atEnd())
            recordedLines.append(QString::fromUtf8(recorded.readLine().trimmed()));
        const QString sentence
            = QStringLiteral("We\u2019re currently experiencing high demand, which may cause temporary errors.");
        const QString command = QStringLiteral("Bash|/bin/bash -lc 'echo ZE > ze.txt'");
        // The recorded thread id is shown as "<uuid>". The command wrote to a file and printed
        // nothing, so its result is "-". The server's sentence comes once in the retry notice and
        // once as the failure, and the separate error line with the same words is not told.
        QTest::newRow("recorded: a server error after a retry")
            << recordedLines
            << QStringList { QStringLiteral("session:<uuid>"),
                   QStringLiteral("start:item_0|") + command + QStringLiteral("|running|-|terminal"),
                   QStringLiteral("start:item_0|") + command + QStringLiteral("|running|-|terminal"),
                   QStringLiteral("update:item_0|completed|-"),
                   QStringLiteral("notice:Reconnecting... 1/1 (") + sentence + u')',
                   QStringLiteral("error:Zevev turn failed: ") + sentence, QStringLiteral("complete") };
        // The same as the reply that is held back above, but with plain words: they are passed on
        // unchanged as a notice.
        QTest::newRow("an error the turn goes on after is told")
            << QStringList { QStringLiteral(R"({"type":"error","message":"Something broke"})"),
                   QStringLiteral(R"({"type":"item.completed","item":{"type":"agent_message","text":"ok"}})") }
            << QStringList { QStringLiteral("notice:Something broke"), QStringLiteral("text:ok") };
    }
    void modelErrorIsToldOnce()
    {
        QFETCH(QStringList, lines);
        // The thread and the state live for the whole row, because an error held from one line is
        // settled by a later one.
        std::optional<QString> thread;
        OneShotChatBackend::TurnState state;
        QStringList described;
        // Recorded lines hold quotes of both kinds: read as they are.
        for (const QString& line : lines)
            described += ChatTestSupport::describe(
                ZevevChatBackend::mapLine(QJsonDocument::fromJson(line.toUtf8()).object(), thread, state));
        QTEST(described, "events");
    }

    // A thread archived elsewhere cannot be resumed: the turn says so in
    // plain words and the conversation forgets the thread, so that the next
    // prompt starts a fresh one.
    void archivedThreadIsLetGo()
    {
        // The fake then refuses to resume, so the session below needs a thread id to get there.
        FakeAgentHarness::setMode("archived");
        ZevevChatBackend backend(m_fakes.discovery());
        ChatSession s = session();
        s.providerSessionId = QStringLiteral("old-thread");
        TurnRecorder turn(backend.send(QStringLiteral("hi"), s));
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        // The empty session event comes first and tells the consumer to drop the stored thread id.
        // The error joins the exit status, the program's words and the advice on how to carry on.
        QCOMPARE(turn.descriptions(),
            texts({ "session:",
                "error:zevev exited with status 1:\nthread/resume failed: thread old-thread is "
                "archived\nThis Zevev thread was archived elsewhere, so it can\u2019t go on. Send "
                "your prompt again to carry on in a fresh Zevev thread; the messages above stay "
                "here, but Zevev won\u2019t remember them." }));

        // The test clears the id itself, as the consumer of the empty session event would do.
        s.providerSessionId.reset();
        TurnRecorder fresh(backend.send(QStringLiteral("again"), s));
        QTRY_VERIFY_WITH_TIMEOUT(fresh.isFinished(), 20000);
        // A new thread id and a normal end show that the refusal left nothing behind in the same
        // backend that would spoil the next turn.
        QCOMPARE(fresh.descriptions().constFirst(), QStringLiteral("session:fake-thread"));
        QCOMPARE(fresh.descriptions().constLast(), QStringLiteral("complete"));
    }

    void missingProgramIsNeverRunByName()
    {
        // A discovery with no result. Starting the bare name instead could find some other program
        // through the search path, which is what this test rules out.
        const auto nothing = FakeAgentHarness::discoveryFindingNothing();
        QVERIFY(nothing);
        ZevevChatBackend backend(*nothing);
        TurnRecorder turn(backend.send(QStringLiteral("hi"), session()));
        QTRY_VERIFY(turn.isFinished());
        QCOMPARE(turn.descriptions(), texts({ "error:Failed to start zevev: not found" }));
        // The fake writes the log when it runs, so a missing file shows that no process got as far
        // as starting.
        QVERIFY(!QFile::exists(m_fakes.logPath()));
        // No request is open here, and an answer to an unknown one is still accepted without an
        // error.
        QVERIFY(backend.respond(QStringLiteral("any"), true, session()).ok());
    }

    void interruptEndsTheTurnQuietly()
    {
        FakeAgentHarness::setMode("hang");
        ZevevChatBackend backend(m_fakes.discovery());
        TurnRecorder turn(backend.send(QStringLiteral("hi"), session()));
        // Waits until the processes are there, so that the interrupt meets a turn in progress.
        const auto pids = m_fakes.hungPids(turn);
        QCOMPARE(pids.size(), 2);
        backend.interrupt(session());
        QTRY_VERIFY(turn.isFinished());
        // Neither an error nor a "complete" follows: the recorder sees the stream finish, and
        // nothing more is said about a stop the user asked for.
        QCOMPARE(turn.descriptions(), texts({ "session:fake-thread" }));
        QVERIFY(FakeAgentHarness::endsWithItsGrandchild(pids));
        // An interrupt for a conversation that has no turn must do nothing; the test passes if the
        // call simply returns.
        backend.interrupt(session(QStringLiteral("never-sent")));
    }

    // Each row names one way in which a turn can lose its owner; all of them share the final check
    // that both processes end.
    void everyWayOfLeavingATurnEndsItsProcess_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a new turn") << QStringLiteral("send");
        QTest::newRow("the consumer drops the stream") << QStringLiteral("drop");
        QTest::newRow("the conversation ends") << QStringLiteral("end");
        QTest::newRow("the backend goes away") << QStringLiteral("destroy");
    }
    void everyWayOfLeavingATurnEndsItsProcess()
    {
        QFETCH(QString, how);
        FakeAgentHarness::setMode("hang");
        // Held by pointers so that the backend can be destroyed while the recorder lives on, and
        // the other way round.
        auto backend = std::make_unique<ZevevChatBackend>(m_fakes.discovery());
        auto turn = std::make_unique<TurnRecorder>(backend->send(QStringLiteral("hi"), session()));
        const auto pids = m_fakes.hungPids(*turn, FakeAgentHarness::Wait::ForPids);
        QCOMPARE(pids.size(), 2);
        // The first id is the program the backend started. Checking it here gives meaning to the
        // -1 expected later.
        QCOMPARE(backend->processId(QStringLiteral("s1")), pids.at(0));
        std::unique_ptr<TurnRecorder> next;
        if (how == QLatin1String("send")) {
            // Removes the fake's mode from the environment; the next process would otherwise
            // inherit it and hang like the first.
            qunsetenv("VANTREL_FAKE_MODE");
            next = std::make_unique<TurnRecorder>(backend->send(QStringLiteral("next"), session()));
            // The old turn has to finish by itself once a new one replaces it in the same
            // conversation; nobody interrupts it here.
            QTRY_VERIFY(turn->isFinished());
            QTRY_VERIFY_WITH_TIMEOUT(next->isFinished(), 20000);
            QVERIFY(next->descriptions().contains(QStringLiteral("text:You said: next")));
        } else if (how == QLatin1String("drop")) {
            // There is no wait for the end of the turn, since its consumer is gone. The backend
            // must have let go of the process by the time this call returns.
            turn->dropTurn();
            QCOMPARE(backend->processId(QStringLiteral("s1")), -1);
        } else if (how == QLatin1String("end")) {
            backend->end(session());
            QTRY_VERIFY(turn->isFinished());
            // Once the conversation has ended, the backend reports no process for it.
            QCOMPARE(backend->processId(QStringLiteral("s1")), -1);
        } else {
            // The recorder outlives the backend, so the stream has to be finished during
            // destruction, or the consumer would wait forever.
            backend.reset();
            QTRY_VERIFY(turn->isFinished());
        }
        // Both processes are checked, because ending only the program would leave its child
        // running without an owner.
        QVERIFY(FakeAgentHarness::endsWithItsGrandchild(pids));
    }
};

// Uses a QCoreApplication, which provides the event loop for processes and timers without needing
// a display.
QTEST_GUILESS_MAIN(TestZevevChatBackend)
#include "tst_zevevchatbackend.moc"
