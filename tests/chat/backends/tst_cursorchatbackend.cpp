#include "chat/backends/cursorchatbackend.h"
#include "chat/clidiscovery.h"
#include "support/chattestsupport.h"
#include "support/fakeagentharness.h"

#include <QFile>
#include <QTest>

using ChatTestSupport::json;
using ChatTestSupport::strings;
using ChatTestSupport::texts;

class TestCursorChatBackend final : public QObject {
    Q_OBJECT
private:
    FakeAgentHarness m_fakes;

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
    void initTestCase() { QVERIFY(m_fakes.setUp()); }
    void init() { m_fakes.reset(); }

    void commandLine_data()
    {
        QTest::addColumn<ChatMode>("mode");
        QTest::addColumn<QString>("chat");
        QTest::addColumn<bool>("autoApply");
        QTest::addColumn<QStringList>("arguments");
        const QStringList head = texts({ "-p", "--output-format", "stream-json", "--stream-partial-output", "--mode" });
        QTest::newRow("ask, new chat") << ChatMode::Ask << QString() << false << head + texts({ "ask", "--", "-x" });
        QTest::newRow("agent without auto-apply")
            << ChatMode::Agent << QString() << false << head + texts({ "agent", "--", "-x" });
        QTest::newRow("plan ignores auto-apply")
            << ChatMode::Plan << QString() << true << head + texts({ "plan", "--", "-x" });
        QTest::newRow("agent, resumed, auto-apply")
            << ChatMode::Agent << QStringLiteral("chat-9") << true
            << head + texts({ "agent", "--resume", "chat-9", "--force", "--", "-x" });
    }
    void commandLine()
    {
        QFETCH(ChatMode, mode);
        QFETCH(QString, chat);
        QFETCH(bool, autoApply);
        QTEST(CursorChatBackend::commandLine(QStringLiteral("-x"), chat, mode, autoApply), "arguments");
    }

    void mapLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("knowsChat");
        QTest::addColumn<QStringList>("events");
        auto row = [](const char* tag, const char* line, bool knowsChat, std::initializer_list<const char*> events) {
            QTest::newRow(tag) << QByteArray(line) << knowsChat << texts(events);
        };
        row("chat id, then the line's own events", R"({"type":"assistant","session_id":"s-1","text":"hi"})", false,
            { "session:s-1", "text:hi" });
        row("chat id already known", R"({"type":"system","chatId":"other"})", true, {});
        row("empty chat id", R"({"type":"system","chatId":""})", false, {});
        row("type in capitals", R"({"type":"ASSISTANT","text":"hi"})", true, { "text:hi" });
        row("text only in a nested message", R"({"type":"assistant","message":{"text":"hi"}})", true, {});
        row("content parts", R"({"type":"message","content":[{"text":"a"},{"text":"b"}]})", true, { "text:ab" });
        row("empty text wins over content", R"({"type":"delta","text":"","content":"c"})", true, {});
        row("no type, content string", R"({"content":"plain"})", true, { "text:plain" });
        row("thinking", R"({"type":"reasoning","content":"hmm"})", true, { "thinking:hmm" });
        row("tool call", R"({"type":"tool_call","call_id":"t1","tool":"shell","command":"git push"})", true,
            { "start:t1|shell|git push|running|-|git" });
        row("bare tool call", R"({"type":"command"})", true, { "start:<uuid>|tool|tool|running|-|activity" });
        row("file without status", R"({"type":"file","path":"src/a.ts","diff":"+x"})", true,
            { "file:src/a.ts|modified|+x" });
        row("result", R"({"type":"result","subtype":"success","result":"done"})", true, { "complete" });
        row("error result", R"({"type":"result","is_error":true,"result":"out of credits"})", true,
            { "error:out of credits", "complete" });
        row("error line", R"({"type":"error","error":"bad model"})", true, { "error:bad model" });
        row("error line without text", R"({"type":"error"})", true, { "error:Cursor agent error" });
    }
    void mapLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, knowsChat);
        std::optional<QString> chat;
        if (knowsChat)
            chat = QStringLiteral("known");
        const auto events = CursorChatBackend::mapLine(json(line.constData()), chat);
        QTEST(ChatTestSupport::describe(events), "events");
        if (!knowsChat && !events.isEmpty() && events.first().kind == ChatEvent::Kind::SessionReady)
            QCOMPARE(chat, std::optional(events.first().providerSessionId));
    }

    void onlyTheFirstChatIdIsTaken()
    {
        std::optional<QString> chat;
        CursorChatBackend::mapLine(json(R"({"type":"system","session_id":"first"})"), chat);
        const auto events = CursorChatBackend::mapLine(json(R"({"type":"system","chatId":"second"})"), chat);
        QVERIFY(events.isEmpty());
        QCOMPARE(chat, std::optional(QStringLiteral("first")));
    }

    // Partial output, then the whole assistant text: only what the stream has
    // not delivered is passed on.
    void wholeTextAfterPartialOutput_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("events");
        auto row
            = [](const char* tag, std::initializer_list<const char*> lines, std::initializer_list<const char*> events) {
                  QTest::newRow(tag) << texts(lines) << texts(events);
              };
        row("whole text equals the stream",
            { R"({"type":"partial","text":"Hel"})", R"({"type":"partial","text":"lo"})",
                R"({"type":"assistant","text":"Hello"})" },
            { "text:Hel", "text:lo" });
        row("whole text goes on", { R"({"type":"partial","text":"Hel"})", R"({"type":"assistant","text":"Hello"})" },
            { "text:Hel", "text:lo" });
        row("whole text differs", { R"({"type":"partial","text":"Hi"})", R"({"type":"assistant","text":"Hello"})" },
            { "text:Hi", "text:Hello (replaces Hi)" });
        row("no partial output", { R"({"type":"assistant","text":"Hello"})" }, { "text:Hello" });
        row("the next message starts afresh",
            { R"({"type":"partial","text":"A"})", R"({"type":"assistant","text":"A"})",
                R"({"type":"assistant","content":[{"text":"B"}]})" },
            { "text:A", "text:B" });
    }
    void wholeTextAfterPartialOutput()
    {
        QFETCH(QStringList, lines);
        std::optional<QString> chat = QStringLiteral("known");
        QString streamed;
        QList<ChatEvent> events;
        for (const QString& line : lines)
            events += CursorChatBackend::mapLine(json(line.toUtf8().constData()), chat, streamed);
        QTEST(ChatTestSupport::describe(events), "events");
    }

    void promptThatLooksLikeAnOption()
    {
        CursorChatBackend backend(m_fakes.discovery());
        ChatSession s = session(ChatMode::Agent);
        s.autoApply = true;
        TurnRecorder turn(backend.send(QStringLiteral("--force"), s));
        QTRY_VERIFY_WITH_TIMEOUT(turn.isFinished(), 20000);
        // The result line and the end of the output each complete the turn.
        QCOMPARE(turn.descriptions(),
            texts({ "session:fake-chat", "text:You said: ", "text:--force",
                "start:call-1|shell|git status|running|-|git", "complete", "complete" }));
        const auto log = m_fakes.log();
        const QStringList argv = strings(log.at(0).value(QLatin1String("argv")));
        QCOMPARE(argv.mid(argv.size() - 3), texts({ "--force", "--", "--force" }));
        QCOMPARE(log.at(1).value(QLatin1String("stdin")).toString(), QString());
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("non-zero exit")
            << QByteArray("fail")
            << texts({ "error:agent exited with status 3:\nstarting up\nerror: not logged in\nrun the login command "
                       "first",
                   "complete" });
        QTest::newRow("error line, then exit 1")
            << QByteArray("error-result")
            << texts({ "session:fake-chat", "text:You said: ", "text:hi", "start:call-1|shell|git status|running|-|git",
                   "error:model unavailable", "complete" });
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
        const auto pids = m_fakes.hungPids(turn);
        QCOMPARE(pids.size(), 2);
        backend.interrupt(session());
        QTRY_VERIFY(turn.isFinished());
        QCOMPARE(turn.descriptions(), texts({ "session:fake-chat", "complete" }));
        QVERIFY(FakeAgentHarness::endsWithItsGrandchild(pids));
    }
};

QTEST_GUILESS_MAIN(TestCursorChatBackend)
#include "tst_cursorchatbackend.moc"
