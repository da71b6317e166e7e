/*
 * Runs ClaudeCollector::collect() against made-up session files, transcripts, desktop records and
 * plan usage files, and checks which sessions it counts as open, which it lists as working and
 * what it says about them. A test first creates a ScopedHome, then writes its files through path
 * helpers that read HOME and XDG_CONFIG_HOME when called, then collects. Session files name
 * processes by placeholders such as $LIVE, which withPids turns into real ids just before writing.
 * One live process and one ended but unreaped child are shared by all tests, from initTestCase to
 * cleanupTestCase.
 */
#include "collectors/claudecollector.h"

#include "support/collectorfixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <memory>

#include <sys/wait.h>
#include <unistd.h>

using namespace CollectorFixtures;

// Both types travel through QTest::addColumn and QFETCH, which store values in the meta-type
// system and need them declared there.
Q_DECLARE_METATYPE(AgentSession)
Q_DECLARE_METATYPE(std::optional<PlanMeters>)

namespace {

// These paths are functions, not constants, because the environment differs from test to test; a
// value kept from an earlier home would point to the wrong folder.
QString sessionsFolder() { return qEnvironmentVariable("HOME") + QStringLiteral("/.claude/sessions"); }
QString projectsFolder() { return qEnvironmentVariable("HOME") + QStringLiteral("/.claude/projects"); }
QString desktopFolder()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Claude/claude-code-sessions");
}
QString planUsagePath()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Claude/plan-usage-history.json");
}
// The transcript location Claude Code uses for a session started in /w/app.
QString directTranscript(const QString& sessionId)
{
    // The folder name is /w/app with its separators turned into hyphens, so this path fits only
    // sessions whose cwd is /w/app.
    return projectsFolder() + QStringLiteral("/-w-app/") + sessionId + QStringLiteral(".jsonl");
}

// Empty arguments leave their key out altogether, and the comma is written only when both are
// present. For example, an empty stop reason with model m1 gives a message holding just the model.
// The closing line feed lets lines be joined with a plus.
QByteArray assistantLine(const QByteArray& stopReason, const QByteArray& model = {})
{
    QByteArray message = "{";
    if (!model.isEmpty())
        message += "\"model\":\"" + model + "\"";
    if (!stopReason.isEmpty())
        message += QByteArray(model.isEmpty() ? "" : ",") + "\"stop_reason\":\"" + stopReason + "\"";
    message += "}";
    return "{\"type\":\"assistant\",\"message\":" + message + "}\n";
}

// The text goes into the JSON unescaped, so it must not contain quotes, backslashes or control
// characters.
QByteArray userLine(const QByteArray& text = "hello")
{
    return "{\"type\":\"user\",\"message\":{\"content\":\"" + text + "\"}}\n";
}

// Turns a session into compact JSON so that a failed QCOMPARE prints both sides in readable form.
QString describe(const AgentSession& session)
{
    return QString::fromUtf8(QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact));
}

} // namespace

class TestClaudeCollector final : public QObject {
    Q_OBJECT

    std::unique_ptr<LiveProcess> m_live;
    // A child that has ended and is not waited for until the end.
    pid_t m_zombie = 0;

    // The live process's start time as /proc/<pid>/stat gives it (field 22).
    QByteArray liveStart() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_live->pid()));
        if (!stat.open(QIODevice::ReadOnly))
            return "0";
        const QByteArray text = stat.readAll();
        // The command name in field 2 stands in parentheses and may itself hold spaces or
        // parentheses, so splitting starts behind the last one. The first piece is then field 3,
        // and index 19 is field 3 + 19 = 22.
        return text.mid(text.lastIndexOf(')') + 2).split(' ').value(19);
    }
    QByteArray withPids(QByteArray json) const
    {
        // $START+1 has to be replaced before $START. The other way round, a start time of 500
        // would leave 500+1 in the file, which is not valid JSON, and the rows about a reused pid
        // would test something else.
        return json.replace("$START+1", QByteArray::number(liveStart().toLongLong() + 1))
            .replace("$START", liveStart())
            .replace("$LIVE", QByteArray::number(m_live->pid()))
            .replace("$OWN", QByteArray::number(qint64(::getpid())))
            .replace("$EXITED", QByteArray::number(exitedPid()))
            .replace("$ZOMBIE", QByteArray::number(m_zombie));
    }
    void writeSession(const QString& fileName, const QByteArray& json) const
    {
        QVERIFY(writeFile(sessionsFolder() + QLatin1Char('/') + fileName, withPids(json)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The live process must exist before any session file is written, since withPids asks it
        // for its id and start time on every call.
        m_live = std::make_unique<LiveProcess>();
        QVERIFY(m_live->pid() > 1);
        m_zombie = ::fork();
        // The child leaves through _exit at once, so it runs none of the exit handlers and flushes
        // none of the buffers it inherited from the test program. As the parent does not wait for
        // it yet, it stays in the process table as a zombie.
        if (m_zombie == 0)
            ::_exit(0);
        QVERIFY(m_zombie > 1);
        // fork returns before the child has necessarily ended, so the state is polled until it
        // reads Z. The state letter is the first character after the last closing parenthesis and
        // a space.
        QTRY_VERIFY([this] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(m_zombie));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            const QByteArray text = stat.readAll();
            return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
        }());
    }
    void cleanupTestCase()
    {
        m_live.reset();
        // The guard matters because waitpid takes 0 and -1 as groups of children: after a failed
        // fork the call would wait for any child instead of this one.
        if (m_zombie > 0)
            ::waitpid(m_zombie, nullptr, 0);
    }

    void sessionFilesCountOnlyLiveProcesses_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("open");
        // The common tail of the rows, beginning with a comma so that a row only has to supply the
        // opening brace and the pid.
        const QByteArray rest = ",\"sessionId\":\"s1\",\"cwd\":\"/w/app\"}";
        QTest::newRow("live process") << QStringLiteral("a.json") << "{\"pid\":$LIVE" + rest << 1;
        QTest::newRow("pid 0") << QStringLiteral("a.json") << "{\"pid\":0" + rest << 0;
        QTest::newRow("negative pid") << QStringLiteral("a.json") << "{\"pid\":-1" + rest << 0;
        QTest::newRow("init") << QStringLiteral("a.json") << "{\"pid\":1" + rest << 0;
        // The test program is certainly alive, so this row shows that being alive is not enough:
        // the collector leaves out its own process.
        QTest::newRow("our own process") << QStringLiteral("a.json") << "{\"pid\":$OWN" + rest << 0;
        QTest::newRow("exited process") << QStringLiteral("a.json") << "{\"pid\":$EXITED" + rest << 0;
        // 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits, so the number has to be
        // checked at its full width.
        QTest::newRow("beyond 32 bits") << QStringLiteral("a.json") << "{\"pid\":4294967297" + rest << 0;
        QTest::newRow("pid as text") << QStringLiteral("a.json") << "{\"pid\":\"$LIVE\"" + rest << 0;
        // A zombie still has its pid and its /proc entry, so a mere check that the process exists
        // would count it as open.
        QTest::newRow("ended, not yet waited for") << QStringLiteral("a.json") << "{\"pid\":$ZOMBIE" + rest << 0;
        // With a live pid of 4321 the file says 4321.5; it must be refused, not rounded down to
        // the process that does run.
        QTest::newRow("pid with a fraction") << QStringLiteral("a.json") << "{\"pid\":$LIVE.5" + rest << 0;
        QTest::newRow("no pid") << QStringLiteral("a.json") << QByteArray("{\"sessionId\":\"s1\"}") << 0;
        QTest::newRow("not an object") << QStringLiteral("a.json") << QByteArray("[$LIVE]") << 0;
        QTest::newRow("empty object") << QStringLiteral("a.json") << QByteArray("{}") << 0;
        QTest::newRow("malformed") << QStringLiteral("a.json") << QByteArray("{\"pid\":$LIVE,") << 0;
        QTest::newRow("other extension") << QStringLiteral("a.json.bak") << "{\"pid\":$LIVE" + rest << 0;
    }
    void sessionFilesCountOnlyLiveProcesses()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, json);
        QFETCH(int, open);
        ScopedHome home;
        writeSession(fileName, json);
        // The transcript is there in every row, also where nothing is expected, so a result of
        // zero comes from the session file and not from a missing transcript.
        QVERIFY(writeFile(directTranscript(QStringLiteral("s1")), assistantLine("end_turn", "m")));

        const auto result = ClaudeCollector::collect();
        QCOMPARE(result.openCount, open);
        QCOMPARE(result.agents.size(), open); // the transcript was just written: working
        // A session file that is malformed or refused does not make the folder unreadable; the
        // flag speaks of the listing, not of the contents.
        QVERIFY(result.sessionsReadable);
    }

    void sessionFields_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("desktop");
        QTest::addColumn<AgentSession>("expected");

        // The expected sessions build on one another: each copy changes just the fields its row is
        // about, so an edit here reaches all the later rows.
        AgentSession full;
        full.id = QStringLiteral("claude:s1");
        full.platform = AgentPlatform::Claude;
        full.name = QStringLiteral("Fix the parser");
        full.cwd = QStringLiteral("/w/app");
        full.model = QStringLiteral("transcript-model");
        full.status = AgentStatus::Working;
        full.startedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        full.detail = QStringLiteral("cli");
        QTest::newRow("every field, start in milliseconds")
            << QStringLiteral("s1.json")
            << QByteArray("{\"pid\":$LIVE,\"sessionId\":\"s1\",\"cwd\":\"/w/app\",\"name\":\"Fix the parser\","
                          "\"startedAt\":1700000000000,\"entrypoint\":\"cli\"}")
            << QByteArray() << full;
        // 1700000000 seconds and 1700000000000 milliseconds are the same instant; the collector
        // has to tell the unit from the size of the number.
        QTest::newRow("start in seconds is the same instant")
            << QStringLiteral("s1.json")
            << QByteArray("{\"pid\":$LIVE,\"sessionId\":\"s1\",\"cwd\":\"/w/app\",\"name\":\"Fix the parser\","
                          "\"startedAt\":1700000000,\"entrypoint\":\"cli\"}")
            << QByteArray() << full;

        AgentSession bare = full;
        bare.name = QStringLiteral("app");
        bare.startedAt.reset();
        bare.detail.reset();
        // 1000000000 is below what is accepted as a start, so startedAt stays unset instead of
        // showing a wrong date. Without a name, the last part of /w/app is used.
        QTest::newRow("too small a start, name from the folder")
            << QStringLiteral("s1.json")
            << QByteArray("{\"pid\":$LIVE,\"sessionId\":\"s1\",\"cwd\":\"/w/app\",\"startedAt\":1000000000}")
            << QByteArray() << bare;

        // The transcript still says transcript-model in this row, so the desktop record's model is
        // shown to take precedence over it.
        AgentSession desktop = bare;
        desktop.name = QStringLiteral("Desktop title");
        desktop.model = QStringLiteral("desktop-model");
        QTest::newRow("desktop app's title and model")
            << QStringLiteral("s1.json") << QByteArray("{\"pid\":$LIVE,\"sessionId\":\"s1\",\"cwd\":\"/w/app\"}")
            << QByteArray("{\"cliSessionId\":\"s1\",\"title\":\"Desktop title\",\"model\":\"desktop-model\"}")
            << desktop;
        // The record is matched by sessionId here and by cliSessionId in the row before, so both
        // keys must work. The session's own name wins over the title, but the model still comes
        // from the desktop record.
        AgentSession named = desktop;
        named.name = QStringLiteral("Own name");
        QTest::newRow("own name over the desktop title")
            << QStringLiteral("s1.json")
            << QByteArray("{\"pid\":$LIVE,\"sessionId\":\"s1\",\"cwd\":\"/w/app\",\"name\":\"Own name\"}")
            << QByteArray("{\"sessionId\":\"s1\",\"title\":\"Desktop title\",\"model\":\"desktop-model\"}") << named;

        // Without a cwd the direct path cannot be worked out, yet the model is still expected, so
        // the transcript has to be found by searching the project folders.
        AgentSession noCwd = bare;
        noCwd.cwd.reset();
        noCwd.name = QStringLiteral("s1");
        QTest::newRow("no folder: the session id names it, the transcript is searched for")
            << QStringLiteral("s1.json") << QByteArray("{\"pid\":$LIVE,\"sessionId\":\"s1\"}") << QByteArray() << noCwd;
        AgentSession fromFileName = noCwd;
        fromFileName.id = QStringLiteral("claude:s1");
        QTest::newRow("no session id: the file name is the id")
            << QStringLiteral("s1.json") << QByteArray("{\"pid\":$LIVE}") << QByteArray() << fromFileName;
    }
    void sessionFields()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, desktop);
        QFETCH(AgentSession, expected);
        ScopedHome home;
        writeSession(fileName, json);
        QVERIFY(writeFile(directTranscript(QStringLiteral("s1")), assistantLine("end_turn", "transcript-model")));
        // The record lies one folder deeper than desktopFolder(), so the collector has to look
        // into subfolders too.
        if (!desktop.isEmpty())
            QVERIFY(writeFile(desktopFolder() + QStringLiteral("/nested/local_1.json"), desktop));

        const auto result = ClaudeCollector::collect();
        QCOMPARE(result.agents.size(), 1);
        // The text comparison comes first because it shows what differs; the comparison of the
        // objects then has the last word.
        QCOMPARE(describe(result.agents.first()), describe(expected));
        QVERIFY(result.agents.first() == expected);
    }

    void workingFromTranscript_data()
    {
        QTest::addColumn<QByteArray>("transcript");
        QTest::addColumn<double>("ageSeconds");
        QTest::addColumn<bool>("working");
        QTest::addColumn<QString>("model");

        // A recent write is enough to count as working, even though the last message has finished
        // its turn.
        QTest::newRow("written 10 s ago, finished")
            << assistantLine("end_turn", "m1") << 10.0 << true << QStringLiteral("m1");
        // A negative age puts the modification time ahead of the clock, which counts as recent and
        // must not be taken for a very old file.
        QTest::newRow("written in the future")
            << assistantLine("end_turn", "m1") << -60.0 << true << QStringLiteral("m1");
        QTest::newRow("old, tool use") << userLine() + assistantLine("tool_use", "m1") << 120.0 << true
                                       << QStringLiteral("m1");
        QTest::newRow("old, max tokens") << assistantLine("max_tokens", "m1") << 120.0 << true << QStringLiteral("m1");
        // The model is left empty in rows that are not working, since no agent is listed whose
        // model could be compared.
        QTest::newRow("old, finished") << assistantLine("end_turn", "m1") << 120.0 << false << QStringLiteral("");
        QTest::newRow("old, no stop reason") << assistantLine({}, "m1") << 120.0 << false << QStringLiteral("");
        // The newest assistant line decides; an earlier tool_use no longer counts once end_turn
        // follows it.
        QTest::newRow("old, finished after tool use")
            << assistantLine("tool_use", "m1") + assistantLine("end_turn", "m1") << 120.0 << false
            << QStringLiteral("");
        QTest::newRow("assistant line without a message is passed over")
            << assistantLine("tool_use", "m1") + "{\"type\":\"assistant\",\"text\":\"x\"}\n"
            << 120.0 << true << QStringLiteral("m1");
        QTest::newRow("user lines after the assistant do not count")
            << assistantLine("tool_use", "m1") + userLine() + userLine() << 120.0 << true << QStringLiteral("m1");
        // The two facts may come from different lines: the stop reason from the newest message,
        // the model from the nearest one that names it.
        QTest::newRow("model from an older message") << assistantLine("end_turn", "older") + assistantLine("tool_use")
                                                     << 120.0 << true << QStringLiteral("older");
        QTest::newRow("no model anywhere") << assistantLine("tool_use") << 120.0 << true << QStringLiteral("");

        // Only the last 64 KiB are read: a tool use further back is not seen.
        QByteArray buried = assistantLine("tool_use", "m1");
        // The loop goes on to at least 71680 bytes, 6144 more than the 65536 that are read, so the
        // short first line lies wholly before the window.
        while (buried.size() < 70 * 1024)
            buried += userLine(QByteArray(1000, 'x'));
        QTest::newRow("tool use beyond the tail") << buried << 120.0 << false << QStringLiteral("");
        QTest::newRow("a line without a line feed at the end")
            << assistantLine("tool_use", "m1").chopped(1) << 120.0 << true << QStringLiteral("m1");

        // The 64 KiB window starts inside a two-byte character of an older
        // line; the newest line is intact and decides.
        const QByteArray last = assistantLine("tool_use", "cut");
        const int n = 40000;
        // How far into the accents the window starts. The last line has 72 bytes and the text
        // between it and the accents has 3, so this is 80000 + 72 + 3 - 65536 = 14539. Each
        // character takes two bytes, so an odd offset is a second byte and needs no padding; for
        // an even one the extra letter moves the start on by one.
        const qsizetype into = 2 * n + last.size() + 3 - 64 * 1024;
        const QByteArray pad = into % 2 == 0 ? QByteArray("a") : QByteArray();
        QByteArray accents;
        for (int i = 0; i < n; ++i)
            accents += "\xC3\xA9";
        const QByteArray cut = "{\"type\":\"user\",\"x\":\"" + accents + pad + "\"}\n" + last;
        // Guards the sum above: if the length of the last line changes and the window no longer
        // starts inside a character, the row fails here instead of quietly testing nothing.
        QCOMPARE(uchar(cut.at(cut.size() - 64 * 1024)), uchar(0xA9)); // second byte of a character
        QTest::newRow("tail starts inside a character") << cut << 120.0 << true << QStringLiteral("cut");
    }
    void workingFromTranscript()
    {
        QFETCH(QByteArray, transcript);
        QFETCH(double, ageSeconds);
        QFETCH(bool, working);
        QFETCH(QString, model);
        ScopedHome home;
        // The session file carries no status, so the transcript alone decides whether the session
        // is working.
        writeSession(QStringLiteral("s1.json"), "{\"pid\":$LIVE,\"sessionId\":\"s1\",\"cwd\":\"/w/app\"}");
        QVERIFY(writeFile(directTranscript(QStringLiteral("s1")), transcript));
        // The age is set after writing, because the write itself moves the modification time to
        // now.
        QVERIFY(setAge(directTranscript(QStringLiteral("s1")), ageSeconds));

        const auto result = ClaudeCollector::collect();
        // An idle session stays open: openCount counts it, while agents lists only those at work.
        QCOMPARE(result.openCount, 1);
        QCOMPARE(result.agents.size(), working ? 1 : 0);
        // The check also keeps first() from being called on an empty list.
        if (working)
            QCOMPARE(result.agents.first().model.value_or(QString()), model);
    }

    // Today's transcripts write a null stop reason on every assistant line;
    // the session file's status decides when it comes from the live process.
    void workingFromSessionStatus_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<double>("transcriptAge");
        QTest::addColumn<bool>("working");
        QTest::addColumn<bool>("open");
        // The transcript is 120 s old with a null stop reason, which alone would mean not working,
        // so the result can only come from the status.
        QTest::newRow("busy") << QByteArray(R"("status":"busy","procStart":$START)") << 120.0 << true << true;
        QTest::newRow("waiting for the user")
            << QByteArray(R"("status":"waiting","procStart":$START)") << 120.0 << true << true;
        // The opposite case: a write 5 s ago would count as working by itself, but a status from
        // the live process overrules it.
        QTest::newRow("idle though just written")
            << QByteArray(R"("status":"idle","procStart":$START)") << 5.0 << false << true;
        QTest::newRow("running a shell command")
            << QByteArray(R"("status":"shell","procStart":$START)") << 5.0 << false << true;
        QTest::newRow("start time as text")
            << QByteArray(R"("status":"busy","procStart":"$START")") << 120.0 << true << true;
        // The program that wrote the file has ended and another process has
        // its id: the session is over, whatever its transcript says.
        QTest::newRow("pid reused by another process")
            << QByteArray(R"("status":"busy","procStart":$START+1)") << 120.0 << false << false;
        QTest::newRow("pid reused, transcript just written")
            << QByteArray(R"("status":"busy","procStart":$START+1)") << 5.0 << false << false;
        QTest::newRow("pid reused, no status") << QByteArray(R"("procStart":$START+1)") << 5.0 << false << false;
        // Without procStart nothing ties the status to the process that now has the pid, so idle
        // is ignored and the fresh transcript makes the session working.
        QTest::newRow("no start time: transcript decides") << QByteArray(R"("status":"idle")") << 5.0 << true << true;
        // An unknown status is not taken for busy. The old transcript then says not working, but
        // the matching start time keeps the session open.
        QTest::newRow("unknown status: transcript decides")
            << QByteArray(R"("status":"thinking","procStart":$START)") << 120.0 << false << true;
        QTest::newRow("no status: transcript decides") << QByteArray(R"("procStart":$START)") << 5.0 << true << true;
    }
    void workingFromSessionStatus()
    {
        QFETCH(QByteArray, fields);
        QFETCH(double, transcriptAge);
        QFETCH(bool, working);
        QFETCH(bool, open);
        ScopedHome home;
        // The fields are spliced in between two others, so the rows give them without a comma at
        // either end.
        writeSession(QStringLiteral("s1.json"),
            R"({"pid":$LIVE,"sessionId":"s1","cwd":"/w/app","startedAt":1765790000000,)" + fields
                + R"(,"statusUpdatedAt":1765790100000})");
        // The content holds a tool_use block but the stop reason is null; the block must not count
        // as a tool_use stop reason, as the row with the unknown status shows.
        QVERIFY(writeFile(directTranscript(QStringLiteral("s1")),
            R"({"type":"assistant","message":{"model":"claude-opus-4-6","stop_reason":null,"content":[{"type":"tool_use","name":"Bash"}]}})"
            "\n"));
        QVERIFY(setAge(directTranscript(QStringLiteral("s1")), transcriptAge));

        const auto result = ClaudeCollector::collect();
        QCOMPARE(result.openCount, open ? 1 : 0);
        QCOMPARE(result.agents.size(), working ? 1 : 0);
        if (working)
            QCOMPARE(result.agents.first().model.value_or(QString()), QStringLiteral("claude-opus-4-6"));
    }

    void transcriptIsFoundAndRevalidated()
    {
        ScopedHome home;
        writeSession(QStringLiteral("s1.json"), "{\"pid\":$LIVE,\"sessionId\":\"s1\",\"cwd\":\"/w/app\"}");
        writeSession(QStringLiteral("s2.json"), "{\"pid\":$LIVE,\"sessionId\":\"s2\",\"cwd\":\"/w/app\"}");
        // s2's transcript is under another project folder: found by the search.
        const QString elsewhere = projectsFolder() + QStringLiteral("/moved/deeper/s2.jsonl");
        QVERIFY(writeFile(elsewhere, assistantLine("tool_use", "m2")));
        QVERIFY(setAge(elsewhere, 120));

        // Both sessions are open, but s1 has no transcript yet and so nothing that shows it at
        // work.
        auto result = ClaudeCollector::collect();
        QCOMPARE(result.openCount, 2);
        QCOMPARE(result.agents.size(), 1);
        QCOMPARE(result.agents.first().id, QStringLiteral("claude:s2"));

        // s1's transcript appears under the direct path: no waiting for the miss to expire.
        QVERIFY(writeFile(directTranscript(QStringLiteral("s1")), assistantLine("end_turn", "m1")));
        QVERIFY(setAge(directTranscript(QStringLiteral("s1")), 120));
        result = ClaudeCollector::collect();
        // The count stays at 1 because s1's transcript is old and finished. This collect reads it
        // once, so that the next step can change a file already seen.
        QCOMPARE(result.agents.size(), 1);

        // The transcript grows with the same age: the cached tail is read again.
        QVERIFY(appendFile(directTranscript(QStringLiteral("s1")), assistantLine("tool_use", "m1b")));
        // Ageing the file again rules out a recent write as the reason; s1 can now be working only
        // through the appended tool_use line.
        QVERIFY(setAge(directTranscript(QStringLiteral("s1")), 120));
        result = ClaudeCollector::collect();
        QCOMPARE(result.agents.size(), 2);
        QCOMPARE(result.agents.first().model, QStringLiteral("m1b"));
    }

    void namesFromFilesStayInsideTheirFolder_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("planted"); // relative to HOME, where a naive path would lead
        QTest::addColumn<bool>("linkProjectFolder");
        // From projects/-w-app two steps up lead to .claude, so joining the id to the path
        // unchecked would open .claude/escape.jsonl.
        QTest::newRow("parent folders in the session id")
            << QByteArray("{\"pid\":$LIVE,\"sessionId\":\"../../escape\",\"cwd\":\"/w/app\"}")
            << QStringLiteral(".claude/escape.jsonl") << false;
        // This target does lie inside the project folder; an id with a separator is refused all
        // the same.
        QTest::newRow("separator in the session id")
            << QByteArray("{\"pid\":$LIVE,\"sessionId\":\"sub/s1\",\"cwd\":\"/w/app\"}")
            << QStringLiteral(".claude/projects/-w-app/sub/s1.jsonl") << false;
        // Used as a folder name, the two dots would lead from projects to .claude.
        QTest::newRow("working directory of two dots")
            << QByteArray("{\"pid\":$LIVE,\"sessionId\":\"s1\",\"cwd\":\"..\"}") << QStringLiteral(".claude/s1.jsonl")
            << false;
        QTest::newRow("project folder linked outside")
            << QByteArray("{\"pid\":$LIVE,\"sessionId\":\"s1\",\"cwd\":\"/w/app\"}")
            << QStringLiteral("outside/s1.jsonl") << true;
    }
    void namesFromFilesStayInsideTheirFolder()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, planted);
        QFETCH(bool, linkProjectFolder);
        ScopedHome home;
        writeSession(QStringLiteral("a.json"), json);
        // The planted transcript is fresh and ends in tool_use, so if it were read, the session
        // would be listed as working. An empty list therefore shows that it was not followed.
        QVERIFY(writeFile(home.home() + QLatin1Char('/') + planted, assistantLine("tool_use", "m")));
        if (linkProjectFolder) {
            // A link can only be made in a folder that exists, and nothing has created the
            // projects folder in this row.
            QVERIFY(QDir().mkpath(projectsFolder()));
            QVERIFY(
                QFile::link(home.home() + QStringLiteral("/outside"), projectsFolder() + QStringLiteral("/-w-app")));
        }

        const auto result = ClaudeCollector::collect();
        // Refusing the path does not drop the session: its process is alive, so it still counts as
        // open.
        QCOMPARE(result.openCount, 1);
        QCOMPARE(result.agents.size(), 0);
    }

    void sessionsFolderReadability()
    {
        ScopedHome home;
        auto result = ClaudeCollector::collect();
        QVERIFY(result.sessionsReadable); // no folder: nothing running, not a failure
        QCOMPARE(result.openCount, 0);

        QVERIFY(QDir().mkpath(home.home() + QStringLiteral("/.claude")));
        // The link points to itself, so resolving it fails for every user; taking away permissions
        // would not stop root. Only the parent folder is created before, since the link needs the
        // name sessions to be free.
        QVERIFY(QFile::link(sessionsFolder(), sessionsFolder())); // a folder that cannot be listed
        result = ClaudeCollector::collect();
        QVERIFY(!result.sessionsReadable);
        QCOMPARE(result.openCount, 0);
    }

    void planMeters_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<std::optional<PlanMeters>>("expected");
        const std::optional<PlanMeters> none;
        // The last sample is the one that counts, so fh is 42 and not the 1 of the sample before.
        QTest::newRow("history, last sample")
            << QByteArray("{\"history\":[{\"u\":{\"fh\":1}},{\"u\":{\"fh\":42,\"sd\":13.5}}]}")
            << std::optional(PlanMeters { 42.0, 13.5, std::nullopt });
        QTest::newRow("empty history") << QByteArray("{\"history\":[]}") << none;
        QTest::newRow("top-level list") << QByteArray("[{\"u\":{\"xu\":7}}]")
                                        << std::optional(PlanMeters { std::nullopt, std::nullopt, 7.0 });
        // A history whose entries are not objects is passed over, and samples is used in its
        // place.
        QTest::newRow("samples when history is not a list of objects")
            << QByteArray("{\"history\":[1],\"samples\":[{\"u\":{\"sd\":3}}]}")
            << std::optional(PlanMeters { std::nullopt, 3.0, std::nullopt });
        // Present but without any number: the result is a PlanMeters with three empty values,
        // which differs from having no result at all.
        QTest::newRow("numbers as text are absent")
            << QByteArray("{\"history\":[{\"u\":{\"fh\":\"42\"}}]}") << std::optional(PlanMeters {});
        // There is no falling back to an earlier sample: if the last one has no u, nothing is
        // reported, although the one before has a value.
        QTest::newRow("last sample without usage")
            << QByteArray("{\"history\":[{\"u\":{\"fh\":1}},{\"t\":2}]}") << none;
        QTest::newRow("malformed") << QByteArray("{\"history\":[") << none;
        QTest::newRow("missing file") << QByteArray() << none;
    }
    void planMeters()
    {
        QFETCH(QByteArray, file);
        QFETCH(std::optional<PlanMeters>, expected);
        ScopedHome home;
        // An empty column means that no file is written, which is how the row for the missing file
        // gets its case.
        if (!file.isEmpty())
            QVERIFY(writeFile(planUsagePath(), file));
        QVERIFY(ClaudeCollector::collect().planMeters == expected);
    }
};

QTEST_GUILESS_MAIN(TestClaudeCollector)
#include "tst_claudecollector.moc"
