/*
 * Exercises ZevevCollector::collect() end to end by laying out a .zevev tree under a temporary
 * HOME and comparing the returned agents, counts and readable flags. A test creates its ScopedHome
 * first, because the path helpers read HOME at the moment they are called. It then writes the
 * socket file, the SQLite threads table and the rollout files as needed, and calls collect() last.
 * Threads in the database are the first source of working agents, and rollout files are the
 * fallback when none of them is working or the database cannot be read.
 */
#include "collectors/zevevcollector.h"

#include "support/collectorfixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <memory>

using namespace CollectorFixtures;

namespace {

// HOME is read on each call instead of being cached, so the paths built from it follow whichever
// home the running test has set up.
QString zevev() { return qEnvironmentVariable("HOME") + QStringLiteral("/.zevev"); }
QString database() { return zevev() + QStringLiteral("/state_5.sqlite"); }
QString sessions() { return zevev() + QStringLiteral("/sessions"); }
QString socket() { return zevev() + QStringLiteral("/ipc/ipc.sock"); }

// The default argument is evaluated at each call, so it names the database of the current home.
// The parent folder is created first because SQLite creates a missing file but not a missing
// directory.
bool createDatabase(const QString& path = database())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // addThread() inserts without a column list, so its values depend on this column order. A
    // column added or moved here must be matched there.
    return execSql(path,
        QStringLiteral("CREATE TABLE threads (id TEXT PRIMARY KEY, title TEXT, model TEXT, cwd TEXT, tokens_used "
                       "INTEGER, updated_at_ms INTEGER, updated_at INTEGER, agent_nickname TEXT, name TEXT, "
                       "rollout_path TEXT, archived INTEGER);"));
}

// One row for addThread(). Some tests fill it by position, so the order of the fields matters: {
// "t0", longAgo, {}, {}, 0, {}, {}, {} } sets the id, the milliseconds and archived, and replaces
// the default title with an empty one. A QVariant left unset is stored as NULL.
struct Thread {
    QString id;
    QVariant updatedAtMs;
    QVariant updatedAt;
    QString rolloutPath;
    // Zero makes the thread count as open. A row with 1 is left out of openCount, as the "gone"
    // thread in recentRolloutsWhenNoThreadWorks() shows.
    QVariant archived = 0;
    QString title = QStringLiteral("Title");
    QString name;
    QString nickname;
};

// The eleven values follow the table's column order, which puts the nickname before the name, the
// reverse of the struct. Model, cwd and token count are fixed, so tests can compare against
// "model-x" and "/w/app".
bool addThread(const Thread& t, const QString& path = database())
{
    return execSqlBound(path,
        QStringLiteral("INSERT INTO threads VALUES (?, ?, 'model-x', '/w/app', 0, ?, ?, ?, ?, ?, ?)"),
        { t.id, t.title, t.updatedAtMs, t.updatedAt, t.nickname, t.name, t.rolloutPath, t.archived });
}

// Builds one line of a rollout file. The payload goes in verbatim, so the caller passes JSON text,
// such as 5 or an object, and the final newline lets calls be joined with + into a longer file.
QByteArray metaLine(const QByteArray& type, const QByteArray& payload)
{
    return "{\"timestamp\":\"2025-01-02T10:00:00Z\",\"type\":\"" + type + "\",\"payload\":" + payload + "}\n";
}

// Keeps the collector's order, so a test that does not want to depend on that order has to sort
// the result.
QStringList ids(const QList<AgentSession>& sessions)
{
    QStringList result;
    for (const auto& session : sessions)
        result.append(session.id);
    return result;
}

// A pgrep stand-in that answers with the given exit status.
class FakePgrep final {
public:
    explicit FakePgrep(int status)
    {
        const QString path = m_dir.path() + QStringLiteral("/pgrep");
        writeFile(path, "#!/bin/sh\nexit " + QByteArray::number(status) + "\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("VANTREL_TOOL_PGREP", path.toUtf8());
    }
    // Stands in for pgrep over these command lines: "[-u uid] -f pattern"
    // matches the pattern as an extended regular expression, like pgrep -f.
    explicit FakePgrep(const QStringList& commandLines)
    {
        // The loop consumes options until one argument is left, which is the pattern. A uid other
        // than the current user's exits with 1, like no match, and an unknown option exits with 2.
        // The quoted 'EOF' stops the shell from expanding anything in the command lines, and
        // grep's status becomes the script's own: 0 for a match, 1 for none.
        QByteArray script = "#!/bin/sh\n"
                            "while [ $# -gt 1 ]; do\n"
                            "  case \"$1\" in\n"
                            "    -u) [ \"$2\" = \"$(id -u)\" ] || exit 1; shift 2 ;;\n"
                            "    -f) shift ;;\n"
                            "    *) echo \"pgrep: invalid option -- '$1'\" >&2; exit 2 ;;\n"
                            "  esac\n"
                            "done\n"
                            "cat <<'EOF' | grep -Eq -- \"$1\"\n";
        // Each command line becomes one line of the here-document, so grep tests them separately.
        // An empty list leaves the document empty and the script answers 1.
        for (const QString& line : commandLines)
            script += line.toUtf8() + '\n';
        script += "EOF\n";
        const QString path = m_dir.path() + QStringLiteral("/pgrep");
        writeFile(path, script);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("VANTREL_TOOL_PGREP", path.toUtf8());
    }
    // Runs before m_dir is destroyed, so the variable does not outlive the script it points to and
    // later tests do not inherit it.
    ~FakePgrep() { qunsetenv("VANTREL_TOOL_PGREP"); }

private:
    // Owns the script's folder and deletes it with the object, so a FakePgrep has to stay in scope
    // until collect() has returned.
    QTemporaryDir m_dir;
};

} // namespace

// Qt Test runs the private slots and feeds a test once per row of the slot with the same name plus
// _data. Nothing is shared through members: every test builds its own home, so rows do not see
// each other's files.
class TestZevevCollector final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A thread is working only if both its update time and its rollout file are recent: 10 s and 5
    // s pass, while 120 s on either side fails. The later rows keep the passing ages and vary the
    // time column, the path or the names.
    void threads_data()
    {
        QTest::addColumn<QVariant>("msAgo"); // seconds before now, stored in milliseconds; null: NULL
        QTest::addColumn<QVariant>("secondsAgo"); // seconds before now, stored in seconds; null: NULL
        QTest::addColumn<QString>("rolloutPath"); // "$S" stands for ~/.zevev/sessions, "$H" for HOME
        QTest::addColumn<double>("rolloutAge");
        QTest::addColumn<QStringList>("names"); // title, name, nickname
        QTest::addColumn<QString>("expectedName"); // empty: not working

        const QString inSessions = QStringLiteral("$S/2025/01/02/rollout-a.jsonl");
        // Three different texts, so the expected name shows which field was picked.
        const QStringList titled { QStringLiteral("Title"), QStringLiteral("n"), QStringLiteral("k") };
        const QVariant null;
        QTest::newRow("updated 10 s ago, rollout fresh")
            << QVariant(10) << null << inSessions << 5.0 << titled << QStringLiteral("Title");
        QTest::newRow("updated 30 s ago, rollout 2 min old")
            << QVariant(30) << null << inSessions << 120.0 << titled << QString();
        QTest::newRow("rollout fresh, updated 2 min ago")
            << QVariant(120) << null << inSessions << 5.0 << titled << QString();
        QTest::newRow("seconds when milliseconds are empty")
            << null << QVariant(10) << inSessions << 5.0 << titled << QStringLiteral("Title");
        QTest::newRow("no update time") << null << null << inSessions << 5.0 << titled << QString();
        QTest::newRow("rollout path under ~")
            << QVariant(10) << null << QStringLiteral("~/.zevev/sessions/rollout-a.jsonl") << 5.0 << titled
            << QStringLiteral("Title");
        // The file is really written and is fresh, so its location alone keeps the thread from
        // counting as working.
        QTest::newRow("rollout outside the agent's folder")
            << QVariant(10) << null << QStringLiteral("$H/elsewhere/rollout-a.jsonl") << 5.0 << titled << QString();
        QTest::newRow("no rollout path") << QVariant(10) << null << QString() << 5.0 << titled << QString();
        // This row and the next two empty the fields one after another to pin the order of choice:
        // title, name, nickname, then the thread id.
        QTest::newRow("name when the title is empty")
            << QVariant(10) << null << inSessions << 5.0
            << QStringList { QString(), QStringLiteral("n"), QStringLiteral("k") } << QStringLiteral("n");
        QTest::newRow("nickname next") << QVariant(10) << null << inSessions << 5.0
                                       << QStringList { QString(), QString(), QStringLiteral("k") }
                                       << QStringLiteral("k");
        QTest::newRow("thread id last") << QVariant(10) << null << inSessions << 5.0
                                        << QStringList { QString(), QString(), QString() } << QStringLiteral("t1");
    }
    void threads()
    {
        QFETCH(QVariant, msAgo);
        QFETCH(QVariant, secondsAgo);
        QFETCH(QString, rolloutPath);
        QFETCH(double, rolloutAge);
        QFETCH(QStringList, names);
        QFETCH(QString, expectedName);
        ScopedHome home;
        // An empty regular file at the socket's path is enough to get past the check for a running
        // agent, which gate() covers.
        QVERIFY(writeFile(socket(), {}));
        QVERIFY(createDatabase());
        // The clock is read once, so the stored times and the expected start derive from the same
        // value and can be compared exactly.
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        Thread thread;
        thread.id = QStringLiteral("t1");
        if (!msAgo.isNull())
            thread.updatedAtMs = nowMs - msAgo.toLongLong() * 1000;
        // Whole seconds drop the milliseconds. With nowMs 1700000012345 and 10 s ago, 1700000002
        // is stored and the expected start is 1700000002000.
        if (!secondsAgo.isNull())
            thread.updatedAt = nowMs / 1000 - secondsAgo.toLongLong();
        thread.rolloutPath
            = QString(rolloutPath).replace(QStringLiteral("$S"), sessions()).replace(QStringLiteral("$H"), home.home());
        thread.title = names.at(0);
        thread.name = names.at(1);
        thread.nickname = names.at(2);
        QVERIFY(addThread(thread));
        if (!rolloutPath.isEmpty()) {
            QString file = thread.rolloutPath;
            // The database keeps the path with its ~, which the collector has to expand itself.
            // Only the test's own file access needs the full path here.
            if (file.startsWith(QLatin1Char('~')))
                file = home.home() + file.mid(1);
            QVERIFY(writeFile(file, metaLine("session_meta", "{\"cwd\":\"/r\"}")));
            // Has to come after the write, which would set the modification time back to now.
            QVERIFY(setAge(file, rolloutAge));
        }

        const auto result = ZevevCollector::collect();
        QVERIFY(result.threadsReadable);
        // The single unarchived thread counts as open in every row, whether or not it is working.
        QCOMPARE(result.openCount, 1);
        if (expectedName.isEmpty()) {
            // Nothing working in the database: the rollout walk is the fallback.
            QVERIFY(ids(result.agents).filter(QStringLiteral("zevev:")).isEmpty());
            return;
        }
        // QCOMPARE returns from the test on failure, so first() below is never reached with an
        // empty list.
        QCOMPARE(result.agents.size(), 1);
        const AgentSession& session = result.agents.first();
        QCOMPARE(session.id, QStringLiteral("zevev:t1"));
        QCOMPARE(session.name, expectedName);
        QCOMPARE(session.cwd, QStringLiteral("/w/app"));
        QCOMPARE(session.model, QStringLiteral("model-x"));
        QCOMPARE(session.status, AgentStatus::Working);
        const qint64 expectedStart
            = msAgo.isNull() ? thread.updatedAt.toLongLong() * 1000 : thread.updatedAtMs.toLongLong();
        QCOMPARE(session.startedAt->toMSecsSinceEpoch(), expectedStart);
    }

    // Today's program keeps the database in a folder of its own, which its
    // settings or the environment may move.
    void threadsWhereTheAgentKeepsThem_data()
    {
        QTest::addColumn<QString>("database"); // below HOME
        QTest::addColumn<QByteArray>("config"); // "@" stands for HOME
        QTest::addColumn<QByteArray>("variable"); // ZEVEV_SQLITE_HOME

        QTest::newRow("today's layout") << QStringLiteral(".zevev/sqlite/state_5.sqlite") << QByteArray()
                                        << QByteArray();
        // The value is a single-quoted TOML string followed by a comment, so the row also checks
        // that neither the quotes nor the comment ends up in the path.
        QTest::newRow("setting") << QStringLiteral("big/state_5.sqlite")
                                 << QByteArray("sqlite_home = '@/big' # more room\n") << QByteArray();
        QTest::newRow("variable") << QStringLiteral("var/state_5.sqlite") << QByteArray() << QByteArray("@/var");
    }
    void threadsWhereTheAgentKeepsThem()
    {
        QFETCH(QString, database);
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, variable);
        ScopedHome home;
        const QByteArray root = QFile::encodeName(home.home());
        if (!config.isEmpty())
            QVERIFY(writeFile(zevev() + QStringLiteral("/config.toml"), config.replace('@', root)));
        if (!variable.isEmpty())
            qputenv("ZEVEV_SQLITE_HOME", variable.replace('@', root));
        // Runs on every way out from here, including the early return of a failed QVERIFY, so the
        // variable cannot redirect the database of a later test.
        const auto unset = qScopeGuard([] { qunsetenv("ZEVEV_SQLITE_HOME"); });
        QVERIFY(writeFile(socket(), {}));
        // The fetched variable hides the database() helper in this function, so the path is built
        // here and passed explicitly to createDatabase() and addThread().
        const QString path = home.home() + QLatin1Char('/') + database;
        QVERIFY(createDatabase(path));
        Thread thread;
        thread.id = QStringLiteral("t1");
        thread.updatedAtMs = QDateTime::currentMSecsSinceEpoch();
        // The rollouts stay below ~/.zevev/sessions even when the database lives elsewhere.
        thread.rolloutPath = sessions() + QStringLiteral("/rollout-a.jsonl");
        QVERIFY(addThread(thread, path));
        QVERIFY(writeFile(thread.rolloutPath, metaLine("session_meta", "{\"cwd\":\"/r\"}")));

        const auto result = ZevevCollector::collect();
        QVERIFY(result.threadsReadable);
        QCOMPARE(result.openCount, 1);
        QCOMPARE(ids(result.agents), QStringList { QStringLiteral("zevev:t1") });
    }

    // Twelve open threads, all last updated an hour ago, leave nothing working, so the agents come
    // from the rollout files while openCount still comes from the database. That is why it is 12
    // with only three agents found.
    void recentRolloutsWhenNoThreadWorks()
    {
        ScopedHome home;
        QVERIFY(writeFile(socket(), {}));
        QVERIFY(createDatabase());
        const qint64 longAgo = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        for (int i = 0; i < 12; ++i)
            QVERIFY(addThread({ QStringLiteral("t%1").arg(i), longAgo, {}, {}, 0, {}, {}, {} }));
        QVERIFY(addThread({ QStringLiteral("gone"), longAgo, {}, {}, 1, {}, {}, {} }));
        const QString day = sessions() + QStringLiteral("/2025/01/02/");
        // Only a, b and c qualify. The others fail one condition each: stale is too old, notes
        // lacks the rollout- prefix, rollout-d ends in .json, and the hidden file starts with a
        // dot.
        for (const char* name : { "rollout-a.jsonl", "rollout-b.jsonl", "rollout-c.jsonl", "rollout-stale.jsonl",
                 "notes.jsonl", "rollout-d.json", ".rollout-hidden.jsonl" })
            QVERIFY(writeFile(day + QLatin1String(name), metaLine("session_meta", "{\"cwd\":\"/r\",\"model\":\"m\"}")));
        QVERIFY(setAge(day + QStringLiteral("rollout-stale.jsonl"), 120));
        QVERIFY(setAge(day + QStringLiteral("rollout-b.jsonl"), -30)); // written "in the future": fresh

        const auto result = ZevevCollector::collect();
        QCOMPARE(result.openCount, 12);
        QStringList found = ids(result.agents);
        // Sorted so that the test does not depend on the order in which the folder walk returns
        // the files.
        found.sort();
        QCOMPARE(found,
            QStringList({ QStringLiteral("zevev-rollout:rollout-a"), QStringLiteral("zevev-rollout:rollout-b"),
                QStringLiteral("zevev-rollout:rollout-c") }));
        // Taken from the unsorted result, so it may be any of the three. The name is therefore
        // checked against the agent's own id: "zevev-rollout:rollout-b" must give "rollout-b".
        const AgentSession& a = result.agents.last();
        QCOMPARE(a.name, a.id.mid(int(qstrlen("zevev-rollout:"))));
        QCOMPARE(a.cwd, QStringLiteral("/r"));
        QCOMPARE(a.model, QStringLiteral("m"));
        QVERIFY(a.startedAt.has_value());
    }

    // Fifteen fresh files spread over three folders, five in each, show that the limit of ten
    // applies to the whole walk and not per folder. The table is empty, so openCount follows the
    // agents found. The files are empty too, which does not disqualify them.
    void rolloutsStopAtTen()
    {
        ScopedHome home;
        QVERIFY(writeFile(socket(), {}));
        QVERIFY(createDatabase());
        for (int i = 0; i < 15; ++i)
            QVERIFY(writeFile(sessions() + QStringLiteral("/2025/01/%1/rollout-%2.jsonl").arg(i % 3).arg(i), {}));
        const auto result = ZevevCollector::collect();
        QCOMPARE(result.agents.size(), 10);
        QCOMPARE(result.openCount, 10);
    }

    void unlistableRolloutFolder()
    {
        ScopedHome home;
        QVERIFY(writeFile(socket(), {}));
        QVERIFY(createDatabase());
        // A symbolic link to itself exists but cannot be resolved, so listing it fails whatever
        // rights the user has. A folder with its permissions removed would still be listable by
        // root.
        QVERIFY(QFile::link(sessions(), sessions()));
        const auto result = ZevevCollector::collect();
        // The two sources report separately: a failed walk must not mark the database as
        // unreadable.
        QVERIFY(!result.rolloutsReadable);
        QVERIFY(result.threadsReadable);
        QVERIFY(result.agents.isEmpty());
    }

    void rolloutMeta_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("cwd"); // empty: none
        QTest::addColumn<QString>("model");

        // Lines apply in order. The turn replaces the model with m2 but has no cwd, and /a from
        // the session meta stays.
        QTest::newRow("session meta, then a turn with another model")
            << metaLine("session_meta", "{\"cwd\":\"/a\",\"model\":\"m1\"}") + metaLine("event_msg", "{}")
                + metaLine("turn_context", "{\"model\":\"m2\"}")
            << QStringLiteral("/a") << QStringLiteral("m2");
        // The reverse order shows the difference between the two types: a session_meta without a
        // model removes the m2 set earlier, where a turn_context would have left it.
        QTest::newRow("session meta clears what it lacks")
            << metaLine("turn_context", "{\"cwd\":\"/b\",\"model\":\"m2\"}")
                + metaLine("session_meta", "{\"cwd\":\"/a\"}")
            << QStringLiteral("/a") << QString();
        // Malformed content costs the agent only its cwd and model. rolloutMeta() still expects
        // one agent for this row and the next.
        QTest::newRow("payload not an object") << metaLine("session_meta", "5") << QString() << QString();
        QTest::newRow("not JSON") << QByteArray("garbage\n\n{\n") << QString() << QString();

        QByteArray filler = "{\"type\":\"event_msg\",\"payload\":{\"text\":\"";
        const QByteArray meta = metaLine("session_meta", "{\"cwd\":\"/a\",\"model\":\"m1\"}");
        // Grows the text by a two-byte character (C3 A9) until there are at least 32769 bytes, so
        // that index 32768, the first byte past the 32 KiB, exists and can be inspected.
        while (meta.size() + filler.size() < 32 * 1024 + 1)
            filler += "\xC3\xA9";
        QByteArray cut = meta + filler;
        if (uchar(cut.at(32 * 1024)) != 0xA9) { // make the 32 KiB boundary split a character
            cut.insert(meta.size() + 40, 'x');
        }
        // Confirms the setup: with A9 at index 32768, the first 32768 bytes end in a lone C3. The
        // session meta lies complete before that point and must still be read.
        QCOMPARE(uchar(cut.at(32 * 1024)), uchar(0xA9));
        QTest::newRow("first 32 KiB end inside a character") << cut + "\"}}\n"
                                                             << QStringLiteral("/a") << QStringLiteral("m1");
        // The 40 KiB of blanks push the meta line past the part that is read, so a valid line
        // yields nothing.
        QTest::newRow("meta beyond the first 32 KiB")
            << QByteArray(40 * 1024, ' ') + "\n" + meta << QString() << QString();
    }
    void rolloutMeta()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, cwd);
        QFETCH(QString, model);
        ScopedHome home;
        QVERIFY(writeFile(socket(), {}));
        QVERIFY(createDatabase());
        // Written just now, so the file counts as fresh without setAge(), and the empty threads
        // table sends the collector to the rollouts.
        QVERIFY(writeFile(sessions() + QStringLiteral("/rollout-x.jsonl"), content));

        const auto result = ZevevCollector::collect();
        QCOMPARE(result.agents.size(), 1);
        // value_or() turns a missing value into an empty string, which is how the rows spell
        // "none".
        QCOMPARE(result.agents.first().cwd.value_or(QString()), cwd);
        QCOMPARE(result.agents.first().model.value_or(QString()), model);
    }

    void gate_data()
    {
        QTest::addColumn<bool>("socketFile");
        QTest::addColumn<QStringList>("processes"); // the user's command lines
        QTest::addColumn<QString>("databaseFolder"); // below ~/.zevev; null: no database
        QTest::addColumn<int>("working");
        const QString beside = QStringLiteral("");
        const QString ownFolder = QStringLiteral("sqlite");
        // The second entry mentions zevev in an argument, so a pattern that matched the name
        // anywhere in a command line would fail the rows that expect 0.
        const QStringList none { QStringLiteral("/bin/bash"), QStringLiteral("vim notes/zevev.md") };
        QTest::newRow("socket") << true << none << beside << 1;
        QTest::newRow("server process") << false << QStringList { QStringLiteral("zevev app-server") } << beside << 1;
        QTest::newRow("neither socket nor server") << false << none << beside << 0;
        // The socket is there and so is a fresh rollout, so the missing database alone must bring
        // the result to zero.
        QTest::newRow("no database: rollouts are not consulted") << true << QStringList {} << QString() << 0;
        QTest::newRow("terminal program")
            << false << QStringList { QStringLiteral("/home/me/.local/bin/zevev resume --last") } << beside << 1;
        QTest::newRow("terminal program started by node")
            << false << QStringList { QStringLiteral("node /usr/lib/node_modules/@kalvor/zevev/bin/zevev.js") }
            << beside << 1;
        QTest::newRow("platform binary") << false
                                         << QStringList { QStringLiteral("/opt/zevev/zevev-x86_64-unknown-linux-musl") }
                                         << beside << 1;
        QTest::newRow("a file named after it is no process")
            << false << QStringList { QStringLiteral("less /tmp/zevev") } << beside << 0;
        QTest::newRow("database in its own folder")
            << false << QStringList { QStringLiteral("zevev") } << ownFolder << 1;
        QTest::newRow("database in its own folder, nothing running") << false << none << ownFolder << 0;
    }
    void gate()
    {
        QFETCH(bool, socketFile);
        QFETCH(QStringList, processes);
        QFETCH(QString, databaseFolder);
        QFETCH(int, working);
        ScopedHome home;
        // Replaces pgrep in every row, including those with a socket, so a process really running
        // on the machine cannot change the outcome.
        FakePgrep pgrep(processes);
        if (socketFile)
            QVERIFY(writeFile(socket(), {}));
        QVERIFY(QDir().mkpath(zevev()));
        // Tests for null and not for empty: an empty folder name still creates the database,
        // directly in ~/.zevev, and only a null one leaves it out.
        if (!databaseFolder.isNull()) {
            QVERIFY(createDatabase());
            if (!databaseFolder.isEmpty()) {
                QVERIFY(QDir().mkpath(zevev() + QLatin1Char('/') + databaseFolder));
                // The table is created in the usual place and then moved, which needs the target
                // folder to exist already. Afterwards no database is left directly in ~/.zevev.
                QVERIFY(QFile::rename(
                    database(), zevev() + QLatin1Char('/') + databaseFolder + QStringLiteral("/state_5.sqlite")));
            }
        }
        // The one possible agent. The threads table has no rows, so a result of 1 means that the
        // gate opened and the fallback ran, and 0 means that the collector stopped earlier.
        QVERIFY(writeFile(sessions() + QStringLiteral("/rollout-x.jsonl"), {}));

        const auto result = ZevevCollector::collect();
        QCOMPARE(result.agents.size(), working);
        QCOMPARE(result.openCount, working);
        // Holds for the rows with a closed gate or no database as well: finding nothing to read is
        // not a read failure.
        QVERIFY(result.threadsReadable);
    }

    // A database that cannot be read is reported, once, and the rollouts stand in.
    void unreadableDatabase_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a database") << QStringLiteral("garbage");
        QTest::newRow("locked by a writer") << QStringLiteral("busy");
        QTest::newRow("damaged table pages") << QStringLiteral("damaged");
    }
    void unreadableDatabase()
    {
        QFETCH(QString, kind);
        ScopedHome home;
        QVERIFY(writeFile(socket(), {}));
        // Declared outside the branches so that the lock is still held when collect() runs. Inside
        // the branch it would be released before the call.
        std::unique_ptr<ExclusiveLock> lock;
        if (kind == QLatin1String("garbage")) {
            QVERIFY(writeFile(database(), QByteArray(4096, 'x')));
        } else {
            QVERIFY(createDatabase());
            QString inserts = QStringLiteral("BEGIN;");
            // A hundred titles of 300 characters come to about 30,000 bytes, so the table spreads
            // over several pages and there is real content to damage. One transaction around them
            // saves a commit per row.
            for (int i = 0; i < 100; ++i)
                inserts += QStringLiteral("INSERT INTO threads (id, title) VALUES ('t%1', '%2');")
                               .arg(i)
                               .arg(QString(300, QLatin1Char('x')));
            QVERIFY(execSql(database(), inserts + QStringLiteral("COMMIT;")));
            if (kind == QLatin1String("busy")) {
                lock = std::make_unique<ExclusiveLock>(database());
                // Without the lock the database would be readable and the row would not exercise a
                // busy one.
                QVERIFY(lock->isHeld());
            } else {
                QVERIFY(damageTablePages(database()));
            }
        }
        QVERIFY(writeFile(sessions() + QStringLiteral("/rollout-x.jsonl"), {}));

        ZevevCollector::Result result;
        const QByteArray printed = captureStderr([&result] { result = ZevevCollector::collect(); });
        QVERIFY(!result.threadsReadable);
        QCOMPARE(ids(result.agents), QStringList { QStringLiteral("zevev-rollout:rollout-x") });
        QCOMPARE(result.openCount, 1);
        // Each row expects the message again although all rows run in one process, so the silence
        // after a first failure must not carry over to the next row's home and error.
        QVERIFY2(printed.startsWith("Vantrel: Zevev SQLite query failed: "), printed.constData());
        // One newline, together with the check that it comes last, means exactly one complete line
        // was printed.
        QCOMPARE(printed.count('\n'), 1);
        QVERIFY(printed.endsWith('\n'));
        // The next ticks fail the same way and stay quiet.
        QCOMPARE(captureStderr([] { ZevevCollector::collect(); }), QByteArray());
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display. The .moc include
// after it is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestZevevCollector)
#include "tst_zevevcollector.moc"
