/*
 * Checks the text snapshot that the --dump option prints, both by calling DumpCommand in this
 * process and by running the built program. The main tests write a home folder with session logs,
 * databases and a copy of the kernel's process tables, let a local HTTP server play the Cursor
 * account service, and compare the output line by line. Data-driven tests format hand-made
 * snapshots, parse the --day option and provoke failing writes to standard output. The time zone,
 * the clock and the data locations are steered through environment variables, which the started
 * program inherits, so these must be set before either route runs.
 */
#include "collectors/cursoraccountusage.h"
#include "dump/dumpcommand.h"
#include "support/collectorfixtures.h"
#include "support/localhttpserver.h"
#include "support/usagelogfixtures.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

using namespace UsageLogFixtures;
using CollectorFixtures::execSql;
using CollectorFixtures::execSqlBound;
using Request = LocalHttpServer::Request;
using Reply = LocalHttpServer::Reply;

namespace {

// The reported day, 7 March 2025, and a fixed "now" in its afternoon (Berlin).
QDateTime at(int hour, int minute = 0) { return QDateTime(QDate(2025, 3, 7), QTime(hour, minute)); }
// Carries its own offset, one hour ahead of UTC as Berlin is in early March, so it names the same
// instant as at(16) once initTestCase() has set the time zone.
const QByteArray fixedNow = "2025-03-07T16:00:00+01:00";

// The compact form has no line breaks, so the result can serve as a file's content or as a bound
// database value.
QString jsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The snapshot the fixture home below must print, line by line.
const QStringList expectedSnapshot {
    QStringLiteral("Vantrel snapshot"),
    QStringLiteral("Usage day: Today"),
    QStringLiteral("Working: 3"),
    QStringLiteral("Open — Claude: 1, Cursor: 1, Zevev: 1"),
    QStringLiteral("Claude plan — 5h: 42%, 7d: 13%, extra: —"),
    QStringLiteral("Cursor plan — cycle: 38% · You've used 38% of your included usage"),
    QString(),
    QStringLiteral("Working agents:"),
    QStringLiteral("  [Claude] Checkout flow · claude-sonnet-4-5 · shop"),
    QStringLiteral("  [Cursor] Fix tests · gpt-5 · api"),
    QStringLiteral("  [Zevev] Port the parser · gpt-5.1-zevev · tools"),
    QString(),
    QStringLiteral("Local development ports:"),
    QStringLiteral("  localhost:3000 · shop · Node.js (PID 4242)"),
    QString(),
    QStringLiteral("Usage · Today:"),
    // Both sonnet replies hold prompts above 200K: billed at the long-request rate.
    QStringLiteral("  Est. raw cost — $7.85 (Cursor reported; Claude/Zevev API estimate)"),
    QStringLiteral("  Claude — 3.6M total · ~$6.75 raw"),
    QStringLiteral("    claude-sonnet-4-5: 3.5M · ~$5.85  (in 100.0K · out 20.0K · cache 3.0M · write 400.0K)"),
    QStringLiteral("    claude-opus-4-1: 52.0K · ~$0.900  (in 50.0K · out 2.0K)"),
    QStringLiteral("  Zevev — 1.1M total · ~$0.950 raw"),
    QStringLiteral("    gpt-5.1-zevev: 1.1M · ~$0.950  (in 1.0M · out 60.0K · cache 800.0K · reason 30)"),
    QStringLiteral("  Cursor — 12.5K tokens · $0.150 raw (account API)"),
    QStringLiteral("    gpt-5: 12.0K · $0.120  (in 10.0K · out 2.0K)"),
    QStringLiteral("    claude-4-sonnet: 500 · $0.030  (in 400 · out 100)"),
    QStringLiteral("  Cursor — Context fill (live)"),
    QStringLiteral("    Fix tests: 45.0K/200.0K · gpt-5"),
};

} // namespace

// The rows of formatsSparseSnapshots_data() carry whole snapshots inside a QVariant, and the test
// takes them out again with value().
Q_DECLARE_METATYPE(DumpCommand::Snapshot)

class TestDumpCommand final : public QObject {
    Q_OBJECT

    std::unique_ptr<CollectorFixtures::ScopedHome> m_home;
    // Started once for the whole run. Its process id goes into the Claude session file, so that
    // session belongs to a process that really exists.
    std::unique_ptr<CollectorFixtures::LiveProcess> m_claudeProcess;
    // Not reset in cleanup(): VANTREL_PROC_ROOT goes on pointing at this folder until the next
    // fixture home replaces both.
    std::unique_ptr<QTemporaryDir> m_proc;
    // Answers on the test's own thread, so it can reply only while that thread's event loop runs.
    LocalHttpServer m_account;

    // Valid only after m_home has been created, as it is dereferenced without a check; the same
    // holds for config().
    QString home(const QString& path) const { return m_home->home() + u'/' + path; }
    QString config(const QString& path) const { return m_home->config() + u'/' + path; }

    // Claude Code, Zevev and Cursor as they leave their files on a working
    // afternoon, plus one development server.
    void writeFixtureHome()
    {
        // Comes first because the paths built by home() and config() below depend on it. Assigning
        // a new object also drops the home of an earlier test.
        m_home = std::make_unique<CollectorFixtures::ScopedHome>();
        QVERIFY(m_home->isValid());

        // Claude: one live, working session with its transcript and the desktop app's plan meters.
        writeFile(home(QStringLiteral(".claude/sessions/1.json")),
            jsonText({ { QStringLiteral("pid"), m_claudeProcess->pid() },
                         { QStringLiteral("sessionId"), QStringLiteral("s-claude-1") },
                         { QStringLiteral("cwd"), QStringLiteral("/work/shop") },
                         { QStringLiteral("name"), QStringLiteral("Checkout flow") },
                         { QStringLiteral("entrypoint"), QStringLiteral("cli") } })
                .toUtf8());
        const QString sonnet = QStringLiteral("claude-sonnet-4-5");
        const QString opus = QStringLiteral("claude-opus-4-1");
        // The two msg_a lines share message and request ids, so the later one counts: output is
        // 12,000 + 8,000 = 20.0K, not 24.0K. Input is 60,000 + 40,000 = 100.0K, cache reads are
        // 3.0M and cache writes 400.0K, in all 3.52M, printed as 3.5M. The line dated a day
        // earlier must stay out. The last line, at 15:59 Berlin time, has empty usage and adds no
        // tokens; it shows a tool call one minute before the fixed now.
        writeFile(home(QStringLiteral(".claude/projects/-work-shop/s-claude-1.jsonl")),
            lines({
                claudeLine(at(9, 5), sonnet, 60'000, 4'000, 1'000'000, 200'000, QStringLiteral("msg_a"),
                    QStringLiteral("req_a")),
                // The same reply again, streamed further: it counts once, with these figures.
                claudeLine(at(9, 5), sonnet, 60'000, 12'000, 1'000'000, 200'000, QStringLiteral("msg_a"),
                    QStringLiteral("req_a")),
                claudeLine(at(11, 40), sonnet, 40'000, 8'000, 2'000'000, 200'000, QStringLiteral("msg_b"),
                    QStringLiteral("req_b")),
                claudeLine(at(14, 0), opus, 50'000, 2'000, 0, 0, QStringLiteral("msg_c"), QStringLiteral("req_c")),
                claudeLine(at(12, 0).addDays(-1), sonnet, 999'999, 0),
                "{\"type\":\"assistant\",\"timestamp\":\"2025-03-07T14:59:00Z\",\"message\":{\"model\":\"claude-sonnet-"
                "4-5\",\"stop_reason\":\"tool_use\",\"usage\":{}}}",
            }));
        // The newest entry is the last one. It gives the expected 42% and, rounded from 13.4, 13%;
        // the 10 in the older entry must not show up.
        writeFile(config(QStringLiteral("Claude/plan-usage-history.json")),
            "{\"history\":[{\"u\":{\"fh\":10}},{\"u\":{\"fh\":42,\"sd\":13.4}}]}");

        // Zevev: the application server's socket, one thread updated a moment ago and its rollout.
        const QString rollout = home(QStringLiteral(".zevev/sessions/2025/03/07/rollout-2025-03-07T09-00-00-z1.jsonl"));
        // The two counts add up to 1,000,000 input, 60,000 output, 800,000 cached and 30 reasoning
        // tokens. Cached tokens are already part of the input here, so the total is 1.06M, printed
        // as 1.1M, and not 1.86M.
        writeFile(rollout,
            lines({ zevevSessionMeta(at(9), QStringLiteral("gpt-5.1-zevev")),
                zevevTokenCount(at(9, 30), 600'000, 30'000, 500'000, 0, 10),
                zevevTokenCount(at(10, 30), 400'000, 30'000, 300'000, 0, 20) }));
        // An empty ordinary file takes the socket's place; nothing listens on it.
        writeFile(home(QStringLiteral(".zevev/ipc/ipc.sock")), {});
        // This is the older location, directly in .zevev. It is used because the fixture creates
        // no database in .zevev/sqlite, which would take precedence.
        const QString threads = home(QStringLiteral(".zevev/state_5.sqlite"));
        QVERIFY(execSql(threads,
            QStringLiteral("CREATE TABLE threads (id TEXT PRIMARY KEY, title TEXT, model TEXT, cwd TEXT, tokens_used "
                           "INTEGER, updated_at_ms INTEGER, updated_at INTEGER, agent_nickname TEXT, name TEXT, "
                           "rollout_path TEXT, archived INTEGER);")));
        // The update time is taken from the real clock, unlike the log entries, which lie on the
        // fixed day. The bound rollout path ties the thread to the log written above.
        QVERIFY(execSqlBound(threads,
            QStringLiteral("INSERT INTO threads VALUES ('t1', 'Port the parser', 'gpt-5.1-zevev', '/work/tools', 0, ?, "
                           "NULL, NULL, NULL, ?, 0)"),
            { QDateTime::currentMSecsSinceEpoch(), rollout }));

        // Cursor: one running composer with its context, and the login token for the account service.
        const QString state = config(QStringLiteral("Cursor/User/globalStorage/state.vscdb"));
        // SQLite creates a missing database file but not the folders above it.
        QDir().mkpath(QFileInfo(state).path());
        QVERIFY(execSql(state,
            QStringLiteral("CREATE TABLE composerHeaders (composerId TEXT PRIMARY KEY, value TEXT, isArchived INTEGER, "
                           "isSubagent INTEGER);"
                           "CREATE TABLE cursorDiskKV (key TEXT PRIMARY KEY, value BLOB);"
                           "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
                           "INSERT INTO ItemTable VALUES ('cursorAuth/accessToken', 'token-for-tests');")));
        // The run began at 15:50, ten minutes before the fixed now. The last part of fsPath gives
        // the project name "api", and the two context figures give "45.0K/200.0K" in the live
        // context line.
        const QJsonObject header { { QStringLiteral("name"), QStringLiteral("Fix tests") },
            { QStringLiteral("unfinishedRunAt"), at(15, 50).toMSecsSinceEpoch() },
            { QStringLiteral("modelName"), QStringLiteral("gpt-5") }, { QStringLiteral("contextTokensUsed"), 45'000 },
            { QStringLiteral("contextTokenLimit"), 200'000 },
            { QStringLiteral("workspaceIdentifier"),
                QJsonObject { { QStringLiteral("uri"),
                    QJsonObject { { QStringLiteral("fsPath"), QStringLiteral("/work/api") } } } } } };
        QVERIFY(execSqlBound(
            state, QStringLiteral("INSERT INTO composerHeaders VALUES ('c0ffee12', ?, 0, 0)"), { jsonText(header) }));

        // Ports: the kernel's tables show one node server started in a project folder.
        m_proc = std::make_unique<QTemporaryDir>();
        // Mirrors the parts of /proc that lead from a listening port to a project: the socket
        // tables give an inode, the fd links give the process holding it, and comm and cwd give
        // its name and folder.
        const QString proc = m_proc->path();
        QVERIFY(QDir(proc).mkpath(QStringLiteral("net")) && QDir(proc).mkpath(QStringLiteral("4242/fd")));
        const QByteArray tableHeader = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   "
                                       "uid  timeout inode\n";
        writeFile(proc + QStringLiteral("/net/tcp"),
            tableHeader + "   0: 0100007F:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  0 0 777 1\n");
        // Only the heading, so the IPv6 table exists but lists no sockets.
        writeFile(proc + QStringLiteral("/net/tcp6"), tableHeader);
        writeFile(proc + QStringLiteral("/4242/comm"), "node\n");
        // Both links dangle on purpose. Their text is what matters, just as the kernel's fd links
        // name a socket that is no path on disk.
        QVERIFY(::symlink("socket:[777]", QFile::encodeName(proc + QStringLiteral("/4242/fd/21")).constData()) == 0);
        QVERIFY(::symlink("/work/shop", QFile::encodeName(proc + QStringLiteral("/4242/cwd")).constData()) == 0);
        // The program started by later tests inherits this variable and so reads the made-up
        // tables instead of the machine's own.
        qputenv("VANTREL_PROC_ROOT", proc.toUtf8());
    }

    // Plays the account service. The two events add up to 12,000 + 500 = 12.5K tokens and 12 + 3 =
    // 15 cents, the $0.150 of the Cursor line. With $6.75 for Claude and $0.950 for Zevev this
    // makes the $7.85 at the top of the usage section.
    static Reply answerAccount(const Request& request)
    {
        const QJsonObject event1 { { QStringLiteral("model"), QStringLiteral("gpt-5") },
            { QStringLiteral("timestamp"), QString::number(at(10).toMSecsSinceEpoch()) },
            { QStringLiteral("tokenUsage"),
                QJsonObject { { QStringLiteral("inputTokens"), 10'000 }, { QStringLiteral("outputTokens"), 2'000 },
                    { QStringLiteral("totalCents"), 12 } } } };
        const QJsonObject event2 { { QStringLiteral("model"), QStringLiteral("claude-4-sonnet") },
            { QStringLiteral("timestamp"), QString::number(at(11).toMSecsSinceEpoch()) },
            { QStringLiteral("tokenUsage"),
                QJsonObject { { QStringLiteral("inputTokens"), 400 }, { QStringLiteral("outputTokens"), 100 },
                    { QStringLiteral("totalCents"), 3 } } } };
        // Compares just the end of the path, so the service prefix in front of the method name
        // does not matter.
        if (request.path.endsWith("GetFilteredUsageEvents")) {
            return Reply::json(
                QJsonDocument(QJsonObject { { QStringLiteral("totalUsageEventsCount"), 2 },
                                  { QStringLiteral("usageEventsDisplay"), QJsonArray { event1, event2 } } })
                    .toJson(QJsonDocument::Compact));
        }
        // The 37.6 is rounded to the 38% of the plan line, and the message is printed after it
        // unchanged.
        if (request.path.endsWith("GetCurrentPeriodUsage")) {
            return Reply::json("{\"planUsage\":{\"totalPercentUsed\":37.6},\"displayMessage\":\"You've used 38% of "
                               "your included usage\"}");
        }
        // Other requests get a 404, and the expected snapshot must come out the same without their
        // answers.
        return Reply { 404, {}, {}, 0, {} };
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before local times are worked out: at() builds them in the system zone, and
        // the day limits and log timestamps have to agree with it. tzset() makes the C library
        // read the new value.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        m_claudeProcess = std::make_unique<CollectorFixtures::LiveProcess>();
        QVERIFY(m_account.listen());
        m_account.setHandler(&TestDumpCommand::answerAccount);
        // Set for this process and, by inheritance, for the started program, so both talk to the
        // local server.
        qputenv("VANTREL_CURSOR_API_BASE", m_account.url().toEncoded());
    }

    // The account code is called inside this process in some tests, so its state is reset before
    // each row and an earlier answer cannot leak into the next.
    void init() { CursorAccountUsage::resetForTesting({}); }

    // VANTREL_NOW goes too, so a test that needs the fixed time has to set it itself or pass it to
    // the program.
    void cleanup()
    {
        m_home.reset();
        qunsetenv("VANTREL_NOW");
    }

    // Takes the in-process route: reads the clock, parses the day, collects and formats. A
    // difference seen here as well as in the program test lies in these steps, not in start-up or
    // printing.
    void fixtureHomeGivesTheExpectedSnapshot()
    {
        writeFixtureHome();
        qputenv("VANTREL_NOW", fixedNow);
        const QDateTime now = DumpCommand::now();
        // Checks the clock override and the time zone first; if either were off, the usage figures
        // below would differ for no visible reason.
        QCOMPARE(now, at(16));
        // Without --day the result is the start of the day in now, so this call asks for 7 March.
        const QDateTime day
            = DumpCommand::parseDayArgument({ QStringLiteral("vantrel"), QStringLiteral("--dump") }, now);
        QCOMPARE(DumpCommand::format(DumpCommand::collect(day, now), day, now), expectedSnapshot);
    }

    // Runs the built program on the same files, which adds argument handling, start-up and the
    // actual writing to what the previous test covers.
    void theProgramPrintsTheSameSnapshot()
    {
        writeFixtureHome();
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VANTREL_NOW"), QString::fromLatin1(fixedNow));
        // With no display and a platform plugin that does not exist, a GUI application could not
        // start. The run succeeds only if the dump is made without one.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("none-such"));
        program.setProcessEnvironment(environment);
        // Created before start(), so that even a very quick exit is recorded.
        QSignalSpy finished(&program, &QProcess::finished);
        // Here --day stands before --dump, so neither option may rely on being first.
        program.start(QStringLiteral(VANTREL_BINARY),
            { QStringLiteral("--day"), QStringLiteral("2025-03-07"), QStringLiteral("--dump") });
        // The account service answers from this thread, so wait with the event loop running.
        QVERIFY(finished.wait(60'000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // The last line must end in a newline too, and nothing else may reach standard output.
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), expectedSnapshot.join(u'\n') + u'\n');
    }

    // A forked rollout and a sub-agent replay their parents, totals repeat
    // without a request, and a thread is archived: the program prints each
    // request once, on its day.
    void zevevRequestsOfForksAndArchivedThreads_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("zevevLine");
        // Both rows read the same home and differ in the day asked for, so a request counted on
        // the wrong day shows up in one of the totals.
        QTest::newRow("today") << QStringList { QStringLiteral("--dump") }
                               << QStringLiteral("  Zevev — %1 total").arg(ZevevLineageHome::today);
        QTest::newRow("yesterday") << QStringList { QStringLiteral("--dump"), QStringLiteral("--day"),
            QStringLiteral("2025-03-06") }
                                   << QStringLiteral("  Zevev — %1 total").arg(ZevevLineageHome::yesterday);
    }
    void zevevRequestsOfForksAndArchivedThreads()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, zevevLine);
        m_home = std::make_unique<CollectorFixtures::ScopedHome>();
        writeZevevLineageHome(m_home->home(), QStringLiteral("gpt-5.1-zevev"));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VANTREL_NOW"), QString::fromLatin1(fixedNow));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("none-such"));
        program.setProcessEnvironment(environment);
        QSignalSpy finished(&program, &QProcess::finished);
        program.start(QStringLiteral(VANTREL_BINARY), arguments);
        QVERIFY(finished.wait(60'000));
        QCOMPARE(program.exitCode(), 0);
        const QStringList printed = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n');
        // Finds the usage heading. Lines of working agents begin with "  [Zevev]" and model lines
        // are indented further, so neither matches this prefix.
        const auto zevev = std::find_if(
            printed.cbegin(), printed.cend(), [](const QString& line) { return line.startsWith(u"  Zevev"); });
        QVERIFY(zevev != printed.cend());
        // A cost may follow the total, so the line must either end there or go on with a space;
        // the token figure itself has to match in full.
        QVERIFY2(zevev->startsWith(zevevLine + u" ") || *zevev == zevevLine, qPrintable(*zevev));
    }

    void formatsSparseSnapshots_data()
    {
        QTest::addColumn<QVariant>("snapshot");
        QTest::addColumn<QStringList>("lines");
        // Leaves the token counts at their defaults, so a test row adds just the models it needs.
        const auto slice = [](AgentPlatform platform, UsageFidelity fidelity) {
            UsageSlice result;
            result.platform = platform;
            result.fidelity = fidelity;
            return result;
        };
        DumpCommand::Snapshot nothing;
        // The order matters further down: later rows reach the Zevev slice as usage[1].
        nothing.monitoring.usage = { slice(AgentPlatform::Claude, UsageFidelity::Billable),
            slice(AgentPlatform::Zevev, UsageFidelity::Billable),
            slice(AgentPlatform::Cursor, UsageFidelity::ContextOnly) };
        // A failed scan shows up as an extra line after "None", so the reader can tell it from a
        // machine without servers.
        nothing.ports.error = QStringLiteral("lsof could not be started.");
        QTest::newRow("nothing running")
            << QVariant::fromValue(nothing)
            << QStringList { QStringLiteral("Vantrel snapshot"), QStringLiteral("Usage day: Yesterday"),
                   QStringLiteral("Working: 0"), QStringLiteral("Open — Claude: 0, Cursor: 0, Zevev: 0"), QString(),
                   QStringLiteral("Working agents:"), QString(), QStringLiteral("Local development ports:"),
                   QStringLiteral("  None"), QStringLiteral("  Port scan error: lsof could not be started."), QString(),
                   QStringLiteral("Usage · Yesterday:"), QStringLiteral("  Claude — 0 total"),
                   QStringLiteral("  Zevev — 0 total"),
                   QStringLiteral("  Cursor — Context only (account tokens unavailable)") };

        DumpCommand::Snapshot busy;
        // The meter without a value is printed as a dash, while the row above, with no meters at
        // all, has no plan lines.
        busy.monitoring.planMeters = PlanMeters { 42, 13.4, std::nullopt };
        busy.cursorPlan = CursorPlanMeters { 37.6, std::nullopt, std::nullopt, std::nullopt, std::nullopt };
        UsageSlice many = slice(AgentPlatform::Zevev, UsageFidelity::Billable);
        // Twelve models with 1,000 to 12,000 tokens. Together they make 78,000, so the heading
        // says 78.0K although just eight of them are listed.
        for (int i = 1; i <= 12; ++i)
            many.byModel.insert(
                QStringLiteral("local-%1").arg(i, 2, 10, QLatin1Char('0')), TokenBucket { i * 1000, 0, 0, 0, 0 });
        busy.monitoring.usage = { many };
        QStringList busyLines { QStringLiteral("Vantrel snapshot"), QStringLiteral("Usage day: Yesterday"),
            QStringLiteral("Working: 0"), QStringLiteral("Open — Claude: 0, Cursor: 0, Zevev: 0"),
            QStringLiteral("Claude plan — 5h: 42%, 7d: 13%, extra: —"), QStringLiteral("Cursor plan — cycle: 38%"),
            QString(), QStringLiteral("Working agents:"), QString(), QStringLiteral("Local development ports:"),
            QStringLiteral("  None"), QString(), QStringLiteral("Usage · Yesterday:"),
            QStringLiteral("  Zevev — 78.0K total") };
        // Counts down because the largest come first: local-12 with 12.0K to local-05 with 5.0K.
        // The four smallest are left out.
        for (int i = 12; i >= 5; --i) // the eight largest, without a list price
            busyLines << QStringLiteral("    local-%1: %2.0K  (in %2.0K)").arg(i, 2, 10, QLatin1Char('0')).arg(i);
        QTest::newRow("meters and many models") << QVariant::fromValue(busy) << busyLines;

        // Text from other programs reaches the terminal with its control characters spelled out.
        DumpCommand::Snapshot hostile = nothing;
        AgentSession agent;
        agent.id = QStringLiteral("claude:x");
        agent.platform = AgentPlatform::Claude;
        // ESC ] 0 ; starts the sequence that sets a terminal's window title, and BEL ends it.
        // Printed raw, it would act on the terminal instead of being shown.
        agent.name = QStringLiteral("fix\x1b]0;owned\x07 it");
        // Left as it is, the line break would put a second "Working:" line into the output.
        agent.model = QStringLiteral("opus\r\nWorking: 99");
        hostile.monitoring.agents = { agent };
        // U+009B is the one-character form of ESC [, so with 2J after it a terminal may clear its
        // screen. It must be escaped like the ASCII controls.
        hostile.ports.error = QStringLiteral("tab\there \u009b2J");
        // Starts from the plain snapshot's output and edits just the lines that should differ. The
        // "nothing running" row pins that base text in full.
        QStringList hostileLines = formatted(QVariant::fromValue(nothing));
        hostileLines[2] = QStringLiteral("Working: 1");
        hostileLines.insert(6, QStringLiteral("  [Claude] fix\\x1b]0;owned\\x07 it · opus\\r\\nWorking: 99 · \u2014"));
        // The error stood at index 9; the agent inserted at 6 has moved it to 10.
        hostileLines[10] = QStringLiteral("  Port scan error: tab\\there \\x9b2J");
        QTest::newRow("control characters escaped") << QVariant::fromValue(hostile) << hostileLines;

        // A right-to-left override in a model name would turn the rest of its line around.
        DumpCommand::Snapshot reversed = nothing;
        reversed.monitoring.usage[1].byModel.insert(
            QStringLiteral("mini\u202Etxt.exe\u2066x\u200F"), TokenBucket { 1000, 0, 0, 0, 0 });
        QStringList reversedLines = formatted(QVariant::fromValue(nothing));
        // Looks the heading up by its text; the check after it stops the row if the text is not
        // found, as indexOf() would then give -1.
        const qsizetype zevevLine = reversedLines.indexOf(QStringLiteral("  Zevev \u2014 0 total"));
        QVERIFY(zevevLine > 0);
        reversedLines[zevevLine] = QStringLiteral("  Zevev \u2014 1.0K total");
        reversedLines.insert(zevevLine + 1, QStringLiteral("    mini\\u202Etxt.exe\\u2066x\\u200F: 1.0K  (in 1.0K)"));
        QTest::newRow("bidi controls escaped") << QVariant::fromValue(reversed) << reversedLines;

        // Invisible characters would make one name pass for another.
        DumpCommand::Snapshot invisible = nothing;
        invisible.monitoring.usage[1].byModel.insert(
            QStringLiteral("gpt\u200B-6\u200C.1\u200D-\u2060sol\u00AD") + QString::fromUcs4(U"\U000E0041"),
            TokenBucket { 1000, 0, 0, 0, 0 });
        QStringList invisibleLines = formatted(QVariant::fromValue(nothing));
        // The index found for the previous row still fits, since both lists start from the same
        // output.
        invisibleLines[zevevLine] = QStringLiteral("  Zevev \u2014 1.0K total");
        invisibleLines.insert(zevevLine + 1,
            QStringLiteral("    gpt\\u200B-6\\u200C.1\\u200D-\\u2060sol\\u00AD\\uE0041: 1.0K  (in 1.0K)"));
        QTest::newRow("zero-width characters escaped") << QVariant::fromValue(invisible) << invisibleLines;
    }
    // Takes a parameter and returns a value, so Qt Test does not run it as a test although it
    // stands among the slots.
    static QStringList formatted(const QVariant& snapshot)
    {
        return DumpCommand::format(snapshot.value<DumpCommand::Snapshot>(), at(0).addDays(-1), at(16));
    }
    void formatsSparseSnapshots()
    {
        QFETCH(QVariant, snapshot);
        QFETCH(QStringList, lines);
        // The day is 6 March and now is 7 March, 16:00, hence "Yesterday" in the expected lines.
        // Nothing is collected, so the result depends on the snapshot alone.
        QCOMPARE(DumpCommand::format(snapshot.value<DumpCommand::Snapshot>(), at(0).addDays(-1), at(16)), lines);
    }

    void dayArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QDate>("day");
        // The same day as at(16), which dayArgument() passes as now; rows with an unusable
        // argument must fall back to it.
        const QDate today(2025, 3, 7);
        QTest::newRow("a date") << QStringList { QStringLiteral("--dump"), QStringLiteral("--day"),
            QStringLiteral("2025-03-01") }
                                << QDate(2025, 3, 1);
        QTest::newRow("the first --day counts") << QStringList { QStringLiteral("--day"), QStringLiteral("2025-02-28"),
            QStringLiteral("--day"), QStringLiteral("2025-03-01") }
                                                << QDate(2025, 2, 28);
        QTest::newRow("another date form")
            << QStringList { QStringLiteral("--day"), QStringLiteral("03/07/2025") } << today;
        // Has the right form but names no real day, so checking the pattern alone would not be
        // enough.
        QTest::newRow("no such date") << QStringList { QStringLiteral("--day"), QStringLiteral("2025-02-30") } << today;
        // The option is the last argument, so there is no value to read after it.
        QTest::newRow("nothing after --day")
            << QStringList { QStringLiteral("--dump"), QStringLiteral("--day") } << today;
        QTest::newRow("no --day") << QStringList { QStringLiteral("--dump") } << today;
    }
    void dayArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QDate, day);
        // The parser returns a point in time, not a date: local midnight at the start of the
        // chosen day.
        QCOMPARE(DumpCommand::parseDayArgument(arguments, at(16)), day.startOfDay());
    }

    void outputThatCannotBeWrittenFails_data()
    {
        QTest::addColumn<bool>("fullDisk"); // else a pipe whose reader is gone
        QTest::newRow("full disk") << true;
        QTest::newRow("closed pipe") << false;
    }
    // A dump that could not be delivered must end with exit code 1 and a message on standard
    // error, so that a calling script notices.
    void outputThatCannotBeWrittenFails()
    {
        QFETCH(bool, fullDisk);
        // Keeps the program away from the real home folder of whoever runs the test.
        CollectorFixtures::ScopedHome emptyHome;
        QProcess program;
        // The -1 marks an end that was not opened, so the full-disk row skips the close further
        // down.
        int pipeEnds[2] = { -1, -1 };
        if (fullDisk) {
            // Linux offers this device, on which writing fails as if the disk had no space left;
            // other systems may lack it.
            if (!QFileInfo::exists(QStringLiteral("/dev/full")))
                QSKIP("no /dev/full here");
            program.setStandardOutputFile(QStringLiteral("/dev/full"));
        } else {
            // The reading end is closed before the program starts, so its output meets a pipe
            // without a reader.
            QCOMPARE(::pipe(pipeEnds), 0);
            ::close(pipeEnds[0]);
            // Runs in the child between fork and exec, where just simple calls such as dup2() are
            // allowed. It puts the broken pipe in place of the standard output that QProcess had
            // set up.
            program.setChildProcessModifier([writeEnd = pipeEnds[1]] { ::dup2(writeEnd, STDOUT_FILENO); });
        }
        program.start(QStringLiteral(VANTREL_BINARY), { QStringLiteral("--dump") });
        // Blocks this thread without running the event loop, so m_account cannot answer meanwhile
        // and this run must not depend on it.
        QVERIFY(program.waitForFinished(60'000));
        if (pipeEnds[1] >= 0)
            ::close(pipeEnds[1]);
        // Writing to a pipe without a reader raises SIGPIPE, which kills a process by default and
        // would be reported as a crash. A normal exit shows that the program met the failure as an
        // error.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QVERIFY(program.readAllStandardError().contains("could not be written"));
    }
};

// The test itself needs no display either, as it runs on a plain QCoreApplication.
QTEST_GUILESS_MAIN(TestDumpCommand)
#include "tst_dumpcommand.moc"
