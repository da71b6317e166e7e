/*
 * Builds a throwaway Cursor installation on disk, runs CursorCollector::collect() on it and
 * compares the sessions that come back. Composers come from rows in an SQLite database, workers
 * from pid files with an optional state file and log. The path helpers read the environment on
 * each call, so a test creates its ScopedHome first, then writes its files, then collects. The
 * data-driven tests build the expected AgentSession in their tables and compare it as JSON text.
 * One live process is shared by the whole class, so that pid files can name a process that exists.
 */
#include "collectors/cursorcollector.h"

#include "support/collectorfixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>
#include <QVariant>

#include <memory>

using namespace CollectorFixtures;

// Lets AgentSession be the type of a test table column and be read back with QFETCH. The macro has
// to stand at global scope, ahead of the first use of the type in a table.
Q_DECLARE_METATYPE(AgentSession)

namespace {

// Reads XDG_CONFIG_HOME on each call instead of keeping the path, because the home changes from
// test to test. A path built before the ScopedHome exists would not follow it.
QString storage() { return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Cursor/User/globalStorage"); }
QString database() { return storage() + QStringLiteral("/state.vscdb"); }
QString workerFolder() { return storage() + QStringLiteral("/anysphere.cursor-agent-worker"); }
QString cliState() { return qEnvironmentVariable("HOME") + QStringLiteral("/.cursor/agent-cli-state.json"); }

// Longer than eight characters, so the fallback name shows the cut: the tables expect "Agent
// c0ffee12", without the "-3456".
const QString composerId = QStringLiteral("c0ffee12-3456");

// Creates the folder first, because SQLite makes a missing database file but not its missing
// parent folders. Both tables have a primary key, so adding two headers, or two data records, with
// the same id in one test fails.
bool createDatabase()
{
    QDir().mkpath(storage());
    return execSql(database(),
        QStringLiteral("CREATE TABLE composerHeaders (composerId TEXT PRIMARY KEY, value TEXT, isArchived INTEGER, "
                       "isSubagent INTEGER);"
                       "CREATE TABLE cursorDiskKV (key TEXT PRIMARY KEY, value BLOB);"));
}

// The two flags are QVariants so that a row can hold SQL NULL, passed as QVariant(), as well as 0
// or 1. The defaults describe a plain composer: not archived, not a subagent.
bool addHeader(const QString& id, const QByteArray& json, const QVariant& archived = 0, const QVariant& subagent = 0)
{
    return execSqlBound(database(), QStringLiteral("INSERT INTO composerHeaders VALUES (?, ?, ?, ?)"),
        { id, QString::fromUtf8(json), archived, subagent });
}

// The record is tied to its header by the key "composerData:" plus the composer's id. `asText`
// chooses between a QString and a QByteArray, so the same JSON can be stored as text or as a blob;
// the BLOB column has no affinity that would convert one to the other.
bool addData(const QString& id, const QByteArray& json, bool asText)
{
    return execSqlBound(database(), QStringLiteral("INSERT INTO cursorDiskKV VALUES (?, ?)"),
        { QVariant(QStringLiteral("composerData:") + id),
            asText ? QVariant(QString::fromUtf8(json)) : QVariant(json) });
}

// Turns a session into one line of JSON, so that a failed QCOMPARE prints both sessions instead of
// just saying that they differ. QJsonObject keeps its keys sorted, so equal content gives equal
// text. A field that toJson() leaves out takes no part in the comparison.
QString describe(const AgentSession& session)
{
    return QString::fromUtf8(QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact));
}

QStringList ids(const QList<AgentSession>& sessions)
{
    QStringList result;
    for (const auto& session : sessions)
        result.append(session.id);
    return result;
}

// The session expected for a working composer with the shared id. Fields not set here keep their
// defaults, so a row that adds nothing for model, folder or start time also checks that the
// collector leaves them unset.
AgentSession composer(const QString& name)
{
    AgentSession session;
    session.id = QStringLiteral("cursor:") + composerId;
    session.platform = AgentPlatform::Cursor;
    session.name = name;
    session.status = AgentStatus::Working;
    return session;
}

// The session expected for a worker, where `key` is the part of the pid file's name after
// "cursor-agent-worker-". The detail is missing on purpose: it contains the live pid, and
// workers() fills it in just before comparing.
AgentSession worker(const QString& key, const QString& name, const std::optional<QString>& cwd)
{
    AgentSession session;
    session.id = QStringLiteral("cursor-worker:") + key;
    session.platform = AgentPlatform::Cursor;
    session.name = name;
    session.cwd = cwd;
    session.status = AgentStatus::Working;
    return session;
}

} // namespace

// Holds the live process from initTestCase() to cleanupTestCase(); withPid() dereferences it and
// so may be called only between the two.
class TestCursorCollector final : public QObject {
    Q_OBJECT

    std::unique_ptr<LiveProcess> m_live;

    // Puts real process numbers in place of the "$LIVE" and "$EXITED" marks, so the tables can be
    // written without knowing them. The text is taken by value because replace() edits it in
    // place.
    QByteArray withPid(QByteArray text) const
    {
        return text.replace("$LIVE", QByteArray::number(m_live->pid()))
            .replace("$EXITED", QByteArray::number(exitedPid()));
    }

private Q_SLOTS:
    // A pid of 1 or less would mean that no usable process was started. Qt Test runs no test
    // function after a failure here, so the others can rely on m_live.
    void initTestCase()
    {
        m_live = std::make_unique<LiveProcess>();
        QVERIFY(m_live->pid() > 1);
    }
    void cleanupTestCase() { m_live.reset(); }

    void workingComposer_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("data"); // empty: no data record
        QTest::addColumn<bool>("dataAsText");
        QTest::addColumn<AgentSession>("expected"); // empty id: not working

        const AgentSession none;
        // The key's presence marks the composer as working, whatever its value: null still counts
        // but gives no start time. The name loses its blanks and the newline, and with no context
        // figures the detail falls back to the model.
        AgentSession nullMarker = composer(QStringLiteral("Refactor"));
        nullMarker.model = QStringLiteral("header-model");
        nullMarker.detail = QStringLiteral("header-model");
        QTest::newRow("marker holding null, trimmed name, model as detail")
            << QByteArray("{\"unfinishedRunAt\":null,\"name\":\"  Refactor \\n\",\"modelName\":\"header-model\"}")
            << QByteArray() << false << nullMarker;
        // This row and the next contain the marker's text without having it as a key at the top
        // level, so finding the word in the raw JSON is not enough.
        QTest::newRow("marker only in a nested object")
            << QByteArray("{\"state\":{\"unfinishedRunAt\":1}}") << QByteArray() << false << none;
        QTest::newRow("marker only inside a text")
            << QByteArray("{\"name\":\"unfinishedRunAt\"}") << QByteArray() << false << none;
        // Contains the marker's text but cannot be parsed. The composer is not listed as working,
        // yet it still counts as open and the database still counts as readable.
        QTest::newRow("header not JSON") << QByteArray("unfinishedRunAt{") << QByteArray() << false << none;

        // Model and context figures from the data record win over the header's: 50000 of 200000
        // tokens gives 25%, not the header's 10 of 100. The start still comes from the header,
        // where 1700000000000 milliseconds become 1700000000 seconds.
        AgentSession fromData = composer(QStringLiteral("Agent c0ffee12"));
        fromData.model = QStringLiteral("data-model");
        fromData.startedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        fromData.contextUsed = 50000;
        fromData.contextLimit = 200000;
        fromData.detail = QStringLiteral("25% context");
        const QByteArray contextHeader("{\"unfinishedRunAt\":1700000000000,\"modelName\":\"header-model\","
                                       "\"contextTokensUsed\":10,\"contextTokenLimit\":100}");
        const QByteArray dataRecord("{\"modelConfig\":{\"modelName\":\"data-model\"},\"contextTokensUsed\":50000,"
                                    "\"contextTokenLimit\":200000}");
        QTest::newRow("data record before header") << contextHeader << dataRecord << false << fromData;
        QTest::newRow("data record stored as text") << contextHeader << dataRecord << true << fromData;
        // Here the used tokens are called "tokensUsed" and sit with the limit inside "context".
        // The result must equal that of the flat record.
        QTest::newRow("data record's nested context")
            << contextHeader
            << QByteArray("{\"modelConfig\":{\"modelName\":\"data-model\"},\"context\":{\"tokensUsed\":50000,"
                          "\"contextTokenLimit\":200000}}")
            << false << fromData;

        // A data record that cannot be parsed counts as absent: the model and the context figures
        // fall back to the header, and 10 of 100 tokens gives 10%.
        AgentSession fromHeader = fromData;
        fromHeader.model = QStringLiteral("header-model");
        fromHeader.contextUsed = 10;
        fromHeader.contextLimit = 100;
        fromHeader.detail = QStringLiteral("10% context");
        QTest::newRow("data record not JSON") << contextHeader << QByteArray("{oops") << false << fromHeader;

        // A percentage that the header states itself is shown as it is, even above 100, and leaves
        // the used and limit fields unset. The marker's value of 1 is not taken for a start time.
        AgentSession percent = composer(QStringLiteral("Agent c0ffee12"));
        percent.detail = QStringLiteral("150% context");
        QTest::newRow("header percent is not capped")
            << QByteArray("{\"unfinishedRunAt\":1,\"contextUsagePercent\":150}") << QByteArray() << false << percent;
        // 300000 of 200000 tokens would be 150%, but a percentage worked out from the counts stops
        // at 100. The counts themselves stay uncapped, and 300000.9 loses its fraction.
        AgentSession capped = composer(QStringLiteral("Agent c0ffee12"));
        capped.contextUsed = 300000;
        capped.contextLimit = 200000;
        capped.detail = QStringLiteral("100% context");
        QTest::newRow("computed percent is capped")
            << QByteArray("{\"unfinishedRunAt\":1,\"contextTokensUsed\":300000.9,\"contextTokenLimit\":200000}")
            << QByteArray() << false << capped;
        // No percentage can be worked out from a limit of 0, so the detail shows the model. Both
        // counts are still reported as they were read.
        AgentSession zeroLimit = composer(QStringLiteral("Agent c0ffee12"));
        zeroLimit.model = QStringLiteral("m");
        zeroLimit.contextUsed = 5;
        zeroLimit.contextLimit = 0;
        zeroLimit.detail = QStringLiteral("m");
        QTest::newRow("zero limit shows the model")
            << QByteArray("{\"unfinishedRunAt\":1,\"modelName\":\"m\",\"contextTokensUsed\":5,\"contextTokenLimit\":0}")
            << QByteArray() << false << zeroLimit;
        // Without a model either, the detail stays unset instead of becoming an empty text. The
        // name of one blank is empty once trimmed, so the name made from the id is used.
        AgentSession bare = zeroLimit;
        bare.model.reset();
        bare.detail.reset();
        QTest::newRow("zero limit without a model has no detail")
            << QByteArray("{\"unfinishedRunAt\":1,\"contextTokensUsed\":5,\"contextTokenLimit\":0,\"name\":\" \"}")
            << QByteArray() << false << bare;

        // "soon" is no number, so the start falls back to createdAt. That value is in seconds
        // while the marker above was in milliseconds, and both must give the same moment.
        AgentSession created = composer(QStringLiteral("Agent c0ffee12"));
        created.startedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        created.cwd = QStringLiteral("/w/one");
        QTest::newRow("start from created time, folder from the agent location")
            << QByteArray("{\"unfinishedRunAt\":\"soon\",\"createdAt\":1700000000,"
                          "\"agentLocation\":{\"environment\":{\"uri\":{\"fsPath\":\"/w/one\"}}}}")
            << QByteArray() << false << created;
        // "environment" is a text here, so there is no path to follow inside it and the next
        // source is tried. The draft target also has a folder, which shows that the workspace goes
        // before it.
        AgentSession workspace = composer(QStringLiteral("Agent c0ffee12"));
        workspace.cwd = QStringLiteral("/w/two");
        QTest::newRow("folder from the workspace when the agent location is broken")
            << QByteArray("{\"unfinishedRunAt\":0,\"agentLocation\":{\"environment\":\"x\"},"
                          "\"workspaceIdentifier\":{\"uri\":{\"fsPath\":\"/w/two\"}},"
                          "\"draftTarget\":{\"environment\":{\"uri\":{\"fsPath\":\"/w/three\"}}}}")
            << QByteArray() << false << workspace;
        // The workspace's fsPath is a number and is passed over, which leaves the draft target as
        // the last source.
        AgentSession draft = composer(QStringLiteral("Agent c0ffee12"));
        draft.cwd = QStringLiteral("/w/three");
        QTest::newRow("folder from the draft target")
            << QByteArray("{\"unfinishedRunAt\":0,\"workspaceIdentifier\":{\"uri\":{\"fsPath\":7}},"
                          "\"draftTarget\":{\"environment\":{\"uri\":{\"fsPath\":\"/w/three\"}}}}")
            << QByteArray() << false << draft;
    }
    // Each row runs with a single composer in a new database. openCount is 1 even for the rows
    // that expect no agent, because it counts open composers and not working ones.
    void workingComposer()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, data);
        QFETCH(bool, dataAsText);
        QFETCH(AgentSession, expected);
        ScopedHome home;
        QVERIFY(createDatabase());
        QVERIFY(addHeader(composerId, header));
        // An empty column means that no record is inserted at all, which is a different case from
        // a record that cannot be parsed.
        if (!data.isEmpty())
            QVERIFY(addData(composerId, data, dataAsText));

        const auto result = CursorCollector::collect();
        QVERIFY(result.composersReadable);
        QCOMPARE(result.openCount, 1);
        if (expected.id.isEmpty()) {
            QVERIFY(result.agents.isEmpty());
            QVERIFY(result.contextSessions.isEmpty());
            return;
        }
        QCOMPARE(result.agents.size(), 1);
        QCOMPARE(describe(result.agents.first()), describe(expected));
        // There is no pid file in this home, so both lists must hold the same composer. Workers
        // would appear in `agents` alone.
        QVERIFY(result.agents == result.contextSessions);
    }

    // Each header differs from "a" in one respect. The archived one and the one with the id
    // "empty-state-draft" appear nowhere, although both carry the marker. The subagent is listed
    // as working but not counted as open. NULL flags count as 0, so "nulls" is open, and without a
    // marker it is not working.
    void composersAndOpenCount()
    {
        ScopedHome home;
        QVERIFY(createDatabase());
        const QByteArray running("{\"unfinishedRunAt\":1700000000000}");
        QVERIFY(addHeader(QStringLiteral("a"), running));
        QVERIFY(addHeader(QStringLiteral("idle"), QByteArray("{\"name\":\"finished\"}")));
        QVERIFY(addHeader(QStringLiteral("archived"), running, 1));
        QVERIFY(addHeader(QStringLiteral("sub"), running, QVariant(), 1));
        QVERIFY(addHeader(QStringLiteral("empty-state-draft"), running));
        QVERIFY(addHeader(QStringLiteral("nulls"), QByteArray("{}"), QVariant(), QVariant()));
        QVERIFY(writeFile(workerFolder() + QStringLiteral("/cursor-agent-worker-w1.pid"), withPid("$LIVE")));

        const auto result = CursorCollector::collect();
        // Workers come after the composers in `agents` and are left out of `contextSessions`.
        QCOMPARE(ids(result.agents),
            QStringList(
                { QStringLiteral("cursor:a"), QStringLiteral("cursor:sub"), QStringLiteral("cursor-worker:w1") }));
        QCOMPARE(
            ids(result.contextSessions), QStringList({ QStringLiteral("cursor:a"), QStringLiteral("cursor:sub") }));
        QCOMPARE(result.agents.first().name, QStringLiteral("Agent a")); // shorter than 8 characters: whole
        QCOMPARE(result.openCount, 3); // a, idle, nulls
        QVERIFY(result.composersReadable);
        QVERIFY(result.workersReadable);
    }

    // A database that cannot be read is reported as such, not as "no composers".
    void databaseFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readable");
        // A missing file is the one kind here that counts as readable: it means no composers, not
        // a failed read.
        QTest::newRow("no database") << QStringLiteral("missing") << true;
        QTest::newRow("not a database") << QStringLiteral("garbage") << false;
        QTest::newRow("tables missing") << QStringLiteral("empty") << false;
        QTest::newRow("locked by a writer") << QStringLiteral("busy") << false;
        QTest::newRow("damaged table pages") << QStringLiteral("damaged") << false;
    }
    void databaseFailures()
    {
        QFETCH(QString, kind);
        QFETCH(bool, readable);
        ScopedHome home;
        // Declared outside the branches so that the lock is still held when collect() runs. It is
        // also declared after `home`, so it is released before the home goes away.
        std::unique_ptr<ExclusiveLock> lock;
        if (kind == QLatin1String("garbage")) {
            QVERIFY(writeFile(database(), QByteArray(4096, 'x')));
        } else if (kind == QLatin1String("empty")) {
            QDir().mkpath(storage());
            // A valid database that holds an unrelated table, so it opens and then fails on the
            // missing tables.
            QVERIFY(execSql(database(), QStringLiteral("CREATE TABLE other (x);")));
        } else if (kind != QLatin1String("missing")) {
            QVERIFY(createDatabase());
            QString inserts = QStringLiteral("BEGIN;");
            // 200 rows with 200 characters of padding make more than 40 KB, so the table spreads
            // over many pages and there is something to damage. Each row is a working composer, so
            // a read that stops halfway and keeps its first rows would show up as sessions or as a
            // count above 0.
            for (int i = 0; i < 200; ++i)
                inserts += QStringLiteral(
                    "INSERT INTO composerHeaders VALUES ('c%1', '{\"unfinishedRunAt\":1,\"pad\":\"%2\"}', 0, 0);")
                               .arg(i)
                               .arg(QString(200, QLatin1Char('p')));
            QVERIFY(execSql(database(), inserts + QStringLiteral("COMMIT;")));
            if (kind == QLatin1String("busy")) {
                lock = std::make_unique<ExclusiveLock>(database());
                QVERIFY(lock->isHeld());
            } else {
                QVERIFY(damageTablePages(database()));
            }
        }
        // The worker has to be found whatever happens to the database, as the two sources are read
        // independently.
        QVERIFY(writeFile(workerFolder() + QStringLiteral("/cursor-agent-worker-w1.pid"), withPid("$LIVE")));

        const auto result = CursorCollector::collect();
        QCOMPARE(result.composersReadable, readable);
        QVERIFY(result.contextSessions.isEmpty());
        QCOMPARE(result.openCount, 0);
        QCOMPARE(ids(result.agents), QStringList { QStringLiteral("cursor-worker:w1") });
    }

    void workers_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("pidText");
        QTest::addColumn<QByteArray>("state"); // ~/.cursor/agent-cli-state.json, empty: none
        QTest::addColumn<QByteArray>("log"); // the worker's log, empty: none
        QTest::addColumn<AgentSession>("expected"); // empty id: no worker; "$HOME" in cwd is expanded

        const AgentSession none;
        const QString pidFile = QStringLiteral("cursor-agent-worker-9f3a.pid");
        // The state file maps a display name to the full worker id, while most pid files below
        // carry just "9f3a", its beginning. The name becomes the session's name behind "Worker ·
        // ", and the part before " @ " becomes the folder with "~" expanded.
        const QByteArray state("{\"workerIdsByDisplayName\":{\"~/dev/shop @ main\":\"9f3a77778888\"}}");
        const AgentSession shop = worker(
            QStringLiteral("9f3a"), QStringLiteral("Worker · ~/dev/shop @ main"), QStringLiteral("$HOME/dev/shop"));
        QTest::newRow("display name by id prefix, white space around the pid")
            << pidFile << QByteArray(" $LIVE \n") << state << QByteArray() << shop;
        QTest::newRow("display name by exact id")
            << QStringLiteral("cursor-agent-worker-9f3a77778888.pid") << QByteArray("$LIVE") << state << QByteArray()
            << worker(QStringLiteral("9f3a77778888"), shop.name, shop.cwd);
        // The state file would supply a name in this and the next four rows, so the missing worker
        // is due to the pid or the file name alone. In "$LIVE x" the number belongs to a live
        // process, but the whole content has to be a number.
        QTest::newRow("exited process") << pidFile << QByteArray("$EXITED") << state << QByteArray() << none;
        QTest::newRow("pid 0") << pidFile << QByteArray("0") << state << QByteArray() << none;
        QTest::newRow("not a number") << pidFile << QByteArray("$LIVE x") << state << QByteArray() << none;
        QTest::newRow("empty pid file") << pidFile << QByteArray(" \n") << state << QByteArray() << none;
        QTest::newRow("other extension") << QStringLiteral("cursor-agent-worker-9f3a.lock") << QByteArray("$LIVE")
                                         << state << QByteArray() << none;

        // Without a usable display name there is no path to take a folder from, so `cwd` holds the
        // same label as the name. The first "repo:" line wins over the later one, and the text
        // after its closing quote is ignored.
        const AgentSession fromLog
            = worker(QStringLiteral("9f3a"), QStringLiteral("Worker · shop-api"), QStringLiteral("Worker · shop-api"));
        QTest::newRow("label from the log")
            << pidFile << QByteArray("$LIVE") << QByteArray()
            << QByteArray("started\nrepo:  \"shop-api\" branch: main\nrepo: \"later\"\n") << fromLog;
        // One value that is not text discards the whole map: "a" would have matched "9f3a", but
        // the label comes from the log.
        QTest::newRow("state file with a non-text id")
            << pidFile << QByteArray("$LIVE") << QByteArray("{\"workerIdsByDisplayName\":{\"a\":\"9f3a\",\"b\":7}}")
            << QByteArray("repo: \"shop-api\"") << fromLog;
        // The last resort is the first eight characters of the id: "0123456789ab" becomes "Worker
        // 01234567".
        QTest::newRow("no label anywhere") << QStringLiteral("cursor-agent-worker-0123456789ab.pid")
                                           << QByteArray("$LIVE") << QByteArray() << QByteArray("nothing here\n")
                                           << worker(QStringLiteral("0123456789ab"), QStringLiteral("Worker 01234567"),
                                                  QStringLiteral("Worker 01234567"));
        // The name keeps its "@" but the folder loses it. In the next row nothing remains after
        // the "@", so the folder is unset instead of empty.
        QTest::newRow("display name starting with @")
            << pidFile << QByteArray("$LIVE") << QByteArray("{\"workerIdsByDisplayName\":{\"@feature\":\"9f3a\"}}")
            << QByteArray()
            << worker(QStringLiteral("9f3a"), QStringLiteral("Worker · @feature"), QStringLiteral("feature"));
        QTest::newRow("display name of only @")
            << pidFile << QByteArray("$LIVE") << QByteArray("{\"workerIdsByDisplayName\":{\"@\":\"9f3a\"}}")
            << QByteArray() << worker(QStringLiteral("9f3a"), QStringLiteral("Worker · @"), std::nullopt);
        // The name already begins with "Worker", so no second "Worker · " is put in front of it.
        QTest::newRow("display name already a worker label")
            << pidFile << QByteArray("$LIVE") << QByteArray("{\"workerIdsByDisplayName\":{\"Worker one\":\"9f3a\"}}")
            << QByteArray()
            << worker(QStringLiteral("9f3a"), QStringLiteral("Worker one"), QStringLiteral("Worker one"));
    }
    void workers()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, pidText);
        QFETCH(QByteArray, state);
        QFETCH(QByteArray, log);
        QFETCH(AgentSession, expected);
        ScopedHome home;
        QVERIFY(writeFile(workerFolder() + QLatin1Char('/') + fileName, withPid(pidText)));
        if (!state.isEmpty())
            QVERIFY(writeFile(cliState(), state));
        // The log shares the pid file's name up to the extension: "cursor-agent-worker-9f3a.pid"
        // goes with "cursor-agent-worker-9f3a.log".
        if (!log.isEmpty())
            QVERIFY(writeFile(
                workerFolder() + QLatin1Char('/') + QFileInfo(fileName).completeBaseName() + QStringLiteral(".log"),
                log));

        const auto result = CursorCollector::collect();
        QVERIFY(result.workersReadable);
        QVERIFY(result.contextSessions.isEmpty());
        if (expected.id.isEmpty()) {
            QVERIFY(result.agents.isEmpty());
            return;
        }
        // The home folder and the pid are known only now, so the expected session is completed
        // here. QFETCH made a local copy, so the table's row stays unchanged.
        if (expected.cwd)
            expected.cwd->replace(QStringLiteral("$HOME"), home.home());
        expected.detail = QStringLiteral("worker · pid ") + QString::number(m_live->pid());
        QCOMPARE(result.agents.size(), 1);
        QCOMPARE(describe(result.agents.first()), describe(expected));
    }

    // A symbolic link to itself cannot be resolved, so listing the folder fails even for root,
    // whom missing permissions would not stop. The storage folder has to exist before the link can
    // be made in it. The absent database still counts as readable, so the two flags do not affect
    // each other.
    void unlistableWorkerFolder()
    {
        ScopedHome home;
        QVERIFY(QDir().mkpath(storage()));
        QVERIFY(QFile::link(workerFolder(), workerFolder()));
        const auto result = CursorCollector::collect();
        QVERIFY(!result.workersReadable);
        QVERIFY(result.composersReadable);
        QVERIFY(result.agents.isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCursorCollector)
#include "tst_cursorcollector.moc"
