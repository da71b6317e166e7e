/*
 * Checks ChatHistoryIndex, which lists the agent's earlier threads from its SQLite database and
 * turns a thread's line-by-line JSON transcript into chat messages. Each test builds real files
 * below a temporary HOME, calls loadZevevHistory() or loadZevevMessages(), and compares the
 * records or a short text form made by describe(). Small builders produce transcript lines, and
 * plainThread() gives a database row that is listed as it stands, from which the cases depart.
 * HOME is set once for the process and the folder is rebuilt around each data row, so the tests
 * depend on that order of setup.
 */
#include "chat/chathistoryindex.h"

#include "collectors/zevevstatedatabase.h"
#include "platform/paths.h"
#include "support/usagelogfixtures.h"
#include "support/zevevthreaddatabase.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// A function rather than a constant, because HOME is redirected in initTestCase(), after static
// objects have been built.
QString projectFolder() { return Paths::home() + QStringLiteral("/proj"); }
QString rolloutFile() { return Paths::home() + QStringLiteral("/.zevev/sessions/rollout-1.jsonl"); }

QVariantMap plainThread()
{
    // The keys are column names of the threads table. The row has no first message, sandbox policy
    // or millisecond times, so a case that needs one adds it, and one that tests a fallback can
    // rely on its absence.
    return { { QStringLiteral("id"), QStringLiteral("t1") }, { QStringLiteral("title"), QStringLiteral("Fix login") },
        { QStringLiteral("cwd"), projectFolder() }, { QStringLiteral("rollout_path"), rolloutFile() },
        { QStringLiteral("created_at"), 1700000000 }, { QStringLiteral("updated_at"), 1700000100 } };
}

// The multiplication comes before the cast, so fractions survive down to the millisecond:
// 1700000000.5 becomes 1700000000500.
QDateTime unix(double seconds) { return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC); }

QString describe(const ToolCall& call)
{
    // Gives "name:status", with ":result" added only if there is one. A call still waiting for its
    // output thus looks different from one whose output is empty, which ends in a colon.
    return call.name + QLatin1Char(':') + ToolCallStatuses::rawValue(call.status)
        + (call.result ? QLatin1Char(':') + *call.result : QString());
}

// "user:text", "assistant:text" or "activity:label,label[call|call]".
QStringList describe(const QList<ChatMessage>& messages)
{
    QStringList lines;
    for (const ChatMessage& message : messages) {
        for (const ChatBlock& block : message.blocks) {
            if (const ChatActivity* activity = block.activity()) {
                QStringList calls;
                // Brackets appear only when the activity has a list of calls: "activity:Edited
                // files" has none, while an empty list would show as "[]". value_or() keeps the
                // loop from reading an absent optional.
                for (const ToolCall& call : activity->toolCalls.value_or(QList<ToolCall>()))
                    calls.append(describe(call));
                lines.append(QStringLiteral("activity:") + activity->actions.join(QLatin1Char(','))
                    + (activity->toolCalls ? QLatin1Char('[') + calls.join(QLatin1Char('|')) + QLatin1Char(']')
                                           : QString()));
            } else {
                // Blocks other than activities give one line each, so a message with two text
                // blocks would show as two lines with the same role.
                lines.append(ChatRoles::rawValue(message.role) + QLatin1Char(':') + block.string());
            }
        }
    }
    return lines;
}

QByteArray item(const QJsonObject& payload, const QString& time = QStringLiteral("2026-01-02T03:04:05.250Z"))
{
    // Each transcript line is an envelope with time, type and payload, and the compact form keeps
    // it on a single line, which the line-by-line format needs. The default time has 250 ms so
    // that lost fractions would show.
    const QJsonObject line { { QStringLiteral("timestamp"), time },
        { QStringLiteral("type"), QStringLiteral("response_item") }, { QStringLiteral("payload"), payload } };
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}
// Text that doesn't parse gives an empty payload instead of an error, so a typing mistake in a row
// shows up only as a missing message.
QByteArray item(const char* payload) { return item(QJsonDocument::fromJson(payload).object()); }
QByteArray text(const char* role, const QString& text)
{
    // The type of a text part depends on who speaks: the user's parts are "input_text", those of
    // other roles "output_text".
    const QString type = QByteArray(role) == "user" ? QStringLiteral("input_text") : QStringLiteral("output_text");
    return item(QJsonObject { { QStringLiteral("type"), QStringLiteral("message") },
        { QStringLiteral("role"), QString::fromLatin1(role) },
        { QStringLiteral("content"),
            QJsonArray { QJsonObject { { QStringLiteral("type"), type }, { QStringLiteral("text"), text } } } } });
}
QByteArray text(const char* role, const char* body) { return text(role, QString::fromUtf8(body)); }
QByteArray call(const char* name, const char* id, const char* arguments = "{}", const char* status = "completed")
{
    // The arguments are a string that itself holds JSON text, not a nested object, so their quotes
    // are escaped once more in the line.
    return item(QJsonObject { { QStringLiteral("type"), QStringLiteral("function_call") },
        { QStringLiteral("name"), QString::fromLatin1(name) }, { QStringLiteral("call_id"), QString::fromLatin1(id) },
        { QStringLiteral("arguments"), QString::fromLatin1(arguments) },
        { QStringLiteral("status"), QString::fromLatin1(status) } });
}
QByteArray output(const char* id, const char* text)
{
    // An output carries no tool name. It belongs to a call only through the same call_id, which is
    // how the rows pair them.
    return item(QJsonObject { { QStringLiteral("type"), QStringLiteral("function_call_output") },
        { QStringLiteral("call_id"), QString::fromLatin1(id) },
        { QStringLiteral("output"), QString::fromLatin1(text) } });
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates missing parent folders first, since QFile::open() doesn't. A failing check here
    // records the failure and leaves only this helper; the calling test runs on.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// Tests work on one temporary home that init() fills and cleanup() empties around each data row.
// Thread rows, pipes or transcripts from one row therefore never reach the next.
class TestChatHistoryIndex final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The data tables name paths in this home, so it is set once.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Must come before anything asks for Paths::home(), or the tests would look for the
        // database and transcripts in the real home of whoever runs them.
        qputenv("HOME", QFile::encodeName(m_home.path()));
    }
    void init()
    {
        // Lays out what plainThread() refers to: an existing working folder and an empty
        // transcript. Cases about missing ones name other paths instead of removing these.
        QDir().mkpath(projectFolder());
        writeFile(rolloutFile(), "");
    }
    void cleanup()
    {
        // The database goes first by its own path, then the whole home, which is created again
        // because m_home keeps naming it. Leftovers would do harm: mkfifo() fails on a path that
        // exists, and old threads would change the counts.
        QFile::remove(ZevevStateDatabase::path());
        QDir(m_home.path()).removeRecursively();
        QDir().mkpath(m_home.path());
    }

    void threadRows_data()
    {
        QTest::addColumn<QVariantMap>("changes"); // to plainThread(); an invalid value removes the column
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QDateTime>("createdAt");
        QTest::addColumn<ChatMode>("mode");

        const QDateTime created = unix(1700000000);
        const QString fix = QStringLiteral("Fix login");
        auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
        row("plain") << QVariantMap {} << true << fix << created << ChatMode::Agent;
        // Runs of spaces, tabs and line breaks become one space and the ends are trimmed, so a
        // title always fits on one line.
        row("title spaced out") << QVariantMap { { QStringLiteral("title"), QStringLiteral("  Fix \t\n  login  ") } }
                                << true << fix << created << ChatMode::Agent;
        row("title of breaks and tabs gives the first message")
            << QVariantMap { { QStringLiteral("title"), QStringLiteral("\n\t") },
                   { QStringLiteral("first_user_message"), QStringLiteral(" hello\nworld ") } }
            << true << QStringLiteral("hello world") << created << ChatMode::Agent;
        // A title of breaks and tabs still gets the thread listed, here with the default title.
        // The row "blank title and message" has only spaces and is not listed at all, so the two
        // kinds of blank are not the same.
        row("nothing usable gives the default title")
            << QVariantMap { { QStringLiteral("title"), QStringLiteral("\n\t") },
                   { QStringLiteral("first_user_message"), QStringLiteral("\t") } }
            << true << QStringLiteral("Zevev chat") << created << ChatMode::Agent;
        // 300 characters go in and 120 come out, with no ellipsis added.
        row("long title cut to 120 characters")
            << QVariantMap { { QStringLiteral("title"), QString(300, QLatin1Char('x')) } } << true
            << QString(120, QLatin1Char('x')) << created << ChatMode::Agent;
        // The seconds column says 5, which would be in 1970, so the expected time can only come
        // from the millisecond column, half second included.
        row("milliseconds win") << QVariantMap { { QStringLiteral("created_at_ms"), 1700000000500LL },
            { QStringLiteral("created_at"), 5 } }
                                << true << fix << unix(1700000000.5) << ChatMode::Agent;
        // Zero in the millisecond column means "not set" and not 1970, so the seconds column is
        // used.
        row("zero milliseconds give the seconds")
            << QVariantMap { { QStringLiteral("created_at_ms"), 0 }, { QStringLiteral("created_at"), 1700000001 } }
            << true << fix << unix(1700000001) << ChatMode::Agent;
        // The invalid value takes the only creation time away. The thread stays listed, with a
        // fixed early date in place of an invalid one.
        row("no times give the distant past") << QVariantMap { { QStringLiteral("created_at"), QVariant() } } << true
                                              << fix << ChatHistoryIndex::distantPast() << ChatMode::Agent;
        row("read-only policy in capitals")
            << QVariantMap { { QStringLiteral("sandbox_policy"), QStringLiteral("READ-ONLY") } } << true << fix
            << created << ChatMode::Ask;
        // The policy is searched for the words rather than compared as a whole, so plain text and
        // JSON both give Ask. A different policy, or none, gives Agent.
        row("read-only inside a JSON policy")
            << QVariantMap { { QStringLiteral("sandbox_policy"), QStringLiteral(R"({"mode":"read-only"})") } } << true
            << fix << created << ChatMode::Ask;
        row("workspace-write policy") << QVariantMap {
            { QStringLiteral("sandbox_policy"), QStringLiteral("workspace-write") }
        } << true << fix << created << ChatMode::Agent;
        row("working folder under ~") << QVariantMap { { QStringLiteral("cwd"), QStringLiteral("~/proj") } } << true
                                      << fix << created << ChatMode::Agent;

        // Gone or odd folders and transcripts are listed all the same: the
        // store refuses to send in them or shows a note instead.
        row("working folder that is a file")
            << QVariantMap { { QStringLiteral("cwd"), rolloutFile() } } << true << fix << created << ChatMode::Agent;
        row("working folder that is gone")
            << QVariantMap { { QStringLiteral("cwd"), QString(projectFolder() + QStringLiteral("/gone")) } } << true
            << fix << created << ChatMode::Agent;
        row("relative working folder") << QVariantMap { { QStringLiteral("cwd"), QStringLiteral("proj") } } << true
                                       << fix << created << ChatMode::Agent;
        row("transcript that is gone") << QVariantMap {
            { QStringLiteral("rollout_path"), QString(Paths::home() + QStringLiteral("/gone.jsonl")) }
        } << true << fix << created << ChatMode::Agent;
        // threadRows() creates this pipe. Listing must not open the transcript, since opening a
        // pipe for reading would wait for a writer.
        row("transcript that is a pipe") << QVariantMap {
            { QStringLiteral("rollout_path"), QString(Paths::home() + QStringLiteral("/pipe")) }
        } << true << fix << created << ChatMode::Agent;

        // For the rows below, title, time and mode only fill the columns: threadRows() returns
        // after the count when nothing is listed.
        const QDateTime none;
        row("archived") << QVariantMap { { QStringLiteral("archived"), 1 } } << false << QString() << none
                        << ChatMode::Agent;
        row("blank title and message") << QVariantMap { { QStringLiteral("title"), QStringLiteral("   ") } } << false
                                       << QString() << none << ChatMode::Agent;
        row("no working folder") << QVariantMap { { QStringLiteral("cwd"), QString() } } << false << QString() << none
                                 << ChatMode::Agent;
        row("no transcript") << QVariantMap { { QStringLiteral("rollout_path"), QVariant() } } << false << QString()
                             << none << ChatMode::Agent;
        row("no id") << QVariantMap { { QStringLiteral("id"), QString() } } << false << QString() << none
                     << ChatMode::Agent;
    }
    void threadRows()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(bool, listed);
        // Made for each row, though one alone uses it, which works because cleanup() removes it
        // again.
        QVERIFY(::mkfifo(QFile::encodeName(Paths::home() + QStringLiteral("/pipe")).constData(), 0600) == 0);
        QVariantMap thread = plainThread();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            thread.insert(it.key(), it.value());
        {
            // The scope ends the helper's life before the history is loaded, so these rows read a
            // database nobody holds. listOrderAndLimit() reads while the helper still exists.
            ZevevThreadDatabase database;
            QVERIFY(database.insert(thread));
        }
        const QList<ZevevChatHistoryRecord> records = ChatHistoryIndex::loadZevevHistory(80);
        QCOMPARE(records.size(), listed ? 1 : 0);
        if (!listed)
            return;
        const ZevevChatHistoryRecord& record = records.first();
        QCOMPARE(record.providerSessionID, QStringLiteral("t1"));
        QTEST(record.title, "title");
        QTEST(record.createdAt, "createdAt");
        QTEST(record.mode, "mode");
        QCOMPARE(record.updatedAt, unix(1700000100));
        // Resolves "~/proj" as the loader should: mid(1) drops the tilde but keeps the slash,
        // giving the home followed by "/proj". Other paths pass unchanged.
        auto expanded
            = [](QString path) { return path.startsWith(QLatin1String("~/")) ? Paths::home() + path.mid(1) : path; };
        // The expected URL ends in a slash in each listed case, even where the folder is gone or
        // is really a file, so the loader can't be consulting the disk for it.
        QCOMPARE(record.projectURL,
            QUrl::fromLocalFile(expanded(thread.value(QStringLiteral("cwd")).toString()) + QLatin1Char('/')));
        QCOMPARE(record.transcriptURL, QUrl::fromLocalFile(thread.value(QStringLiteral("rollout_path")).toString()));
    }

    void listOrderAndLimit()
    {
        ZevevThreadDatabase database;
        // Starts from plainThread(), so a thread keeps the late updated_at of that row unless
        // `times` replaces it. This is what makes a wrongly ignored millisecond column visible in
        // the order.
        auto thread = [](const char* id, QVariantMap times) {
            QVariantMap t = plainThread();
            t.insert(QStringLiteral("id"), QString::fromLatin1(id));
            for (auto it = times.cbegin(); it != times.cend(); ++it)
                t.insert(it.key(), it.value());
            return t;
        };
        database.insert(thread("old", { { QStringLiteral("updated_at"), 100 } }));
        database.insert(thread("recent", { { QStringLiteral("recency_at_ms"), 900000 } }));
        // In seconds the three threads stand at 900, 500 and 100. A recency of zero is passed over
        // for updated_at_ms; were that ignored too, the inherited updated_at of 1700000100 would
        // move this thread to the front.
        database.insert(thread(
            "zero recency", { { QStringLiteral("recency_at_ms"), 0 }, { QStringLiteral("updated_at_ms"), 500000 } }));
        QStringList ids;
        for (const auto& record : ChatHistoryIndex::loadZevevHistory(80))
            ids.append(record.providerSessionID);
        QCOMPARE(
            ids, (QStringList { QStringLiteral("recent"), QStringLiteral("zero recency"), QStringLiteral("old") }));
        // A limit of zero is raised to one instead of giving an empty list or all threads.
        QCOMPARE(ChatHistoryIndex::loadZevevHistory(0).size(), 1);

        // Rows that give no thread do not use up the limit.
        database.insert(thread("newest without folder",
            { { QStringLiteral("recency_at_ms"), 990000 }, { QStringLiteral("cwd"), QString() } }));
        // At 980 and 990 seconds, the thread without an id and the one without a folder would both
        // come before "recent". With a limit of 2 they must be skipped before counting, or the
        // result would be empty.
        database.insert(thread("", { { QStringLiteral("recency_at_ms"), 980000 } }));
        ids.clear();
        for (const auto& record : ChatHistoryIndex::loadZevevHistory(2))
            ids.append(record.providerSessionID);
        QCOMPARE(ids, (QStringList { QStringLiteral("recent"), QStringLiteral("zero recency") }));

        // One transaction around the inserts spares SQLite a commit for each of the 200 rows.
        database.exec("BEGIN");
        for (int i = 0; i < 200; ++i)
            database.insert(thread(QByteArray("bulk-" + QByteArray::number(i)).constData(), {}));
        database.exec("COMMIT");
        // There are now 203 usable threads and the limit asks for 500, so a result of 200 shows
        // the upper bound on the limit.
        QCOMPARE(ChatHistoryIndex::loadZevevHistory(500).size(), 200);
    }

    // Today's program keeps the database in a folder of its own, which its
    // settings or the environment may move; the older layout is still read.
    void listReadsWhereTheAgentKeepsItsDatabase_data()
    {
        QTest::addColumn<QString>("database"); // below HOME
        QTest::addColumn<QByteArray>("config"); // "@" stands for HOME
        QTest::addColumn<QByteArray>("variable"); // ZEVEV_SQLITE_HOME

        QTest::newRow("today's layout") << QStringLiteral(".zevev/sqlite/state_5.sqlite") << QByteArray()
                                        << QByteArray();
        QTest::newRow("older layout") << QStringLiteral(".zevev/state_5.sqlite") << QByteArray() << QByteArray();
        // The key stands above the "[tools]" header, which in TOML makes it a top-level setting.
        // Below the header it would belong to that table.
        QTest::newRow("setting") << QStringLiteral("big/state_5.sqlite")
                                 << QByteArray("model = \"m\"\nsqlite_home = \"@/big\"\n[tools]\n") << QByteArray();
        QTest::newRow("variable") << QStringLiteral("var/state_5.sqlite") << QByteArray() << QByteArray("@/var");
    }
    void listReadsWhereTheAgentKeepsItsDatabase()
    {
        QFETCH(QString, database);
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, variable);
        // The home is put in as encoded bytes because both the config file and the environment
        // take bytes, not QString.
        const QByteArray home = QFile::encodeName(Paths::home());
        if (!config.isEmpty())
            writeFile(Paths::home() + QStringLiteral("/.zevev/config.toml"), config.replace('@', home));
        if (!variable.isEmpty())
            qputenv("ZEVEV_SQLITE_HOME", variable.replace('@', home));
        {
            ZevevThreadDatabase threads(Paths::home() + QLatin1Char('/') + database);
            QVERIFY(threads.insert(plainThread()));
        }
        const QList<ZevevChatHistoryRecord> records = ChatHistoryIndex::loadZevevHistory(80);
        // Unset before the comparisons, because a failing QCOMPARE leaves the function at once and
        // the variable would then redirect the tests that follow.
        qunsetenv("ZEVEV_SQLITE_HOME");
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().providerSessionID, QStringLiteral("t1"));
    }

    void unusableDatabases()
    {
        QVERIFY(ChatHistoryIndex::loadZevevHistory(80).isEmpty()); // none there
        // Besides planting a file that isn't SQLite, this creates the database's parent folder,
        // which sqlite3_open() below needs since it creates only the file.
        writeFile(ZevevStateDatabase::path(), "not a database");
        QVERIFY(ChatHistoryIndex::loadZevevHistory(80).isEmpty());
        QFile::remove(ZevevStateDatabase::path());
        sqlite3* db = nullptr;
        sqlite3_open(ZevevStateDatabase::path().toUtf8().constData(), &db);
        // A valid database whose table lacks the other columns. The loader must give an empty list
        // here too, so a change of layout in the agent's database can't break the caller.
        sqlite3_exec(db, "CREATE TABLE threads(id TEXT)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QVERIFY(ChatHistoryIndex::loadZevevHistory(80).isEmpty());
    }

    void transcripts_data()
    {
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<QStringList>("messages");

        QTest::newRow("texts") << QByteArrayList { text("user", " hello "), text("assistant", "hi there") }
                               << QStringList { QStringLiteral("user:hello"), QStringLiteral("assistant:hi there") };
        // The text parts are joined by a line break, giving "a\nb". The image part is skipped even
        // though it has a text, and so is the last part, which has the right type but no text.
        QTest::newRow("content parts joined, others skipped")
            << QByteArrayList { item(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"a"},)"
                                     R"({"type":"input_image","text":"x"},{"type":"input_text","text":"b"},)"
                                     R"({"type":"input_text"}]})") }
            << QStringList { QStringLiteral("user:a\nb") };
        // The marker is found after leading spaces and in either letter case. The same marker from
        // the assistant stays, because the filter looks at the role first.
        QTest::newRow("injected context left out for the user only")
            << QByteArrayList { text("user", "  <APP-CONTEXT> cwd"), text("user", "# AGENTS.md instructions for x"),
                   text("assistant", "<app-context> kept") }
            << QStringList { QStringLiteral("assistant:<app-context> kept") };
        QTest::newRow("other lines and roles skipped")
            << QByteArrayList { "not json", R"({"type":"event_msg","payload":{"type":"message"}})",
                   item(R"({"type":"message","role":"system","content":[{"type":"input_text","text":"s"}]})"),
                   item(R"({"type":"reasoning"})"), "[1,2]", text("user", "") }
            << QStringList {};
        // Consecutive calls form one message. Each output finds its call by id, so the group has
        // two calls with results and not four entries.
        QTest::newRow("tool calls grouped until their outputs")
            << QByteArrayList { call("shell", "c1"), call("apply_patch", "c2"), output("c1", "built"),
                   output("c2", "patched") }
            << QStringList { QStringLiteral(
                   "activity:Ran commands,Edited files[shell:completed:built|apply_patch:completed:patched]") };
        // A text closes the current group, so the second shell call starts a new one and repeats
        // its label, where calls in a row would share a group.
        QTest::newRow("text starts a new group")
            << QByteArrayList { call("shell", "c1"), text("assistant", "done"), call("shell", "c2") }
            << QStringList { QStringLiteral("activity:Ran commands[shell:completed]"), QStringLiteral("assistant:done"),
                   QStringLiteral("activity:Ran commands[shell:completed]") };
        // With no name, the label is taken from the input text. The activity then has no list of
        // calls, which is why the expected line has no brackets.
        QTest::newRow("nameless call with a patch")
            << QByteArrayList { item(R"({"type":"custom_tool_call","input":"*** apply_patch"})") }
            << QStringList { QStringLiteral("activity:Edited files") };
        QTest::newRow("plan tool without a Used label")
            << QByteArrayList { call("update_plan_v2", "c1") }
            << QStringList { QStringLiteral("activity:Updated the plan[update_plan_v2:completed]") };
        // Tools without a label of their own get a general one: "read_file" becomes "Used read
        // file", with the underscore turned into a space.
        QTest::newRow("fallback labels") << QByteArrayList { call("exec", "c1"), call("imagegen", "c2"),
            call("read_file", "c3") }
                                         << QStringList { QStringLiteral(
                                                "activity:Used a workspace tool,Generated an image,Used read file"
                                                "[exec:completed|imagegen:completed|read_file:completed]") };
        // The status is read in either letter case. An output turns a failed call into a completed
        // one, as for c2, while c1 gets none and stays failed; the output for an unknown id is
        // dropped without a trace.
        QTest::newRow("failed until its output arrives")
            << QByteArrayList { call("shell", "c1", "{}", "Failed"), call("shell", "c2", "{}", "failed"),
                   output("c2", "ok"), output("nobody", "dropped") }
            << QStringList { QStringLiteral("activity:Ran commands[shell:failed|shell:completed:ok]") };
        // The second call reuses the id c1, so the list keeps the first one alone, yet the label
        // of the second is still added.
        QTest::newRow("a known call id is not added twice")
            << QByteArrayList { call("shell", "c1"), call("search", "c1") }
            << QStringList { QStringLiteral("activity:Ran commands,Searched the web[shell:completed]") };
    }
    void transcripts()
    {
        QFETCH(QByteArrayList, lines);
        // Joined lines get a closing line break here; transcriptLimits() covers a file that ends
        // without one.
        writeFile(rolloutFile(), lines.join('\n') + '\n');
        QTEST(describe(ChatHistoryIndex::loadZevevMessages(QUrl::fromLocalFile(rolloutFile()))), "messages");
    }

    void transcriptDetails()
    {
        // The second call has "id" and "input" where the first has "call_id" and "arguments", and
        // a time that can't be parsed. It must still join the group, which keeps the time of its
        // first call.
        writeFile(rolloutFile(),
            call("shell", "c1", "{\"cmd\":\"xcodebuild build\"}") + '\n'
                + item(QJsonDocument::fromJson(
                           R"({"type":"function_call","name":"read_file","id":"i7","input":"src/a.cpp"})")
                           .object(),
                    QStringLiteral("bad"))
                + '\n' + text("user", "hi") + '\n');
        const QList<ChatMessage> messages = ChatHistoryIndex::loadZevevMessages(QUrl::fromLocalFile(rolloutFile()));
        // Two messages, since both calls share one group and the user's text follows it.
        QCOMPARE(messages.size(), 2);
        const ChatMessage& group = messages.first();
        QCOMPARE(group.role, ChatRole::Assistant);
        QCOMPARE(group.platform, AgentPlatform::Zevev);
        QCOMPARE(group.timestamp, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 250), Qt::UTC));
        const QList<ToolCall> calls = *group.blocks.first().activity()->toolCalls;
        QCOMPARE(calls.at(0).summary, QStringLiteral("{\"cmd\":\"xcodebuild build\"}"));
        // The first call is a shell command that builds something and must be marked Run, so its
        // kind can't rest on the tool name alone to tell it from a plain shell.
        QCOMPARE(calls.at(0).workspaceKind, ChatToolKind::Run);
        QCOMPARE(calls.at(1).id, QStringLiteral("i7"));
        QCOMPARE(calls.at(1).summary, QStringLiteral("src/a.cpp"));
        QCOMPARE(calls.at(1).workspaceKind, ChatToolKind::Files);
        // The interface needs a distinct id for each message, even when the transcript supplies
        // none.
        QVERIFY(messages.last().id != group.id);
    }

    void transcriptLimits()
    {
        QByteArrayList lines;
        for (int i = 0; i < 250; ++i)
            lines.append(text("user", QByteArray::number(i).constData()));
        // Written without a closing line break on purpose: the last line must count too.
        writeFile(rolloutFile(), lines.join('\n'));
        const QList<ChatMessage> messages = ChatHistoryIndex::loadZevevMessages(QUrl::fromLocalFile(rolloutFile()));
        QCOMPARE(messages.size(), 180);
        // Of 250 lines the last 180 are kept, so the first is number 250 - 180 = 70. Had the
        // unterminated last line been lost, it would be 69.
        QCOMPARE(messages.first().textContent(), QStringLiteral("70"));

        // 30 MiB: only the last 24 MiB are read, and the cut falls inside a
        // three-byte character of a line that must be dropped.
        const qint64 total = 30 * 1024 * 1024;
        // With a tail of 24 MiB the reading starts at byte 6291456, and the rest of the test
        // arranges what lies at that point.
        const qint64 cut = total - ChatHistoryIndex::transcriptTailBytes;
        QByteArray bytes = text("user", "before the cut") + '\n';
        QByteArray wide = "{\"xy\":\"";
        // Three bytes are added at a time until the line reaches at least 64 bytes past the cut,
        // so the cut lies well inside this run of characters.
        while (bytes.size() + wide.size() < cut + 64)
            wide.append("\u20ac");
        // Guards the setup. The run starts 7 bytes into its line, after {"xy":", so a distance
        // from there to the cut that isn't a multiple of 3 puts the cut within a character. A
        // change to text() could undo this unnoticed.
        QVERIFY((cut - bytes.size() - 7) % 3 != 0);
        bytes += wide + "\"}\n";
        const QByteArray last = text("user", "after the cut") + '\n';
        // A line of x fills the file to its exact size. It isn't JSON, so it gives no message, and
        // the line break before `last` keeps the real one apart. The extra 1 taken off is for that
        // line break.
        bytes += QByteArray(total - bytes.size() - last.size() - 1, 'x') + '\n' + last;
        QCOMPARE(bytes.size(), total);
        writeFile(rolloutFile(), bytes);
        QCOMPARE(describe(ChatHistoryIndex::loadZevevMessages(QUrl::fromLocalFile(rolloutFile()))),
            QStringList { QStringLiteral("user:after the cut") });
    }

    // Zevev compresses an idle rollout and deletes the plain file; its
    // database still names the plain one.
    void compressedTranscript()
    {
        const QUrl url = QUrl::fromLocalFile(rolloutFile());
        QByteArray bytes = text("user", "hi") + '\n';
        for (int i = 0; i < 100; ++i)
            bytes += text("assistant", QString(1000, u'x')) + '\n';
        // With the first prompt and the 100 long replies this makes 102 messages, and checking the
        // last one shows that the data was unpacked to its end.
        bytes += text("assistant", "last") + '\n';
        UsageLogFixtures::writeCompressed(rolloutFile() + QStringLiteral(".zst"), bytes, 4096);
        // init() left an empty plain transcript, which has to go, or the compressed one would not
        // be the only source. The URL keeps naming the plain file, as the database does.
        QFile::remove(rolloutFile());
        QVERIFY(ChatHistoryIndex::transcriptExists(url));
        const QList<ChatMessage> messages = ChatHistoryIndex::loadZevevMessages(url);
        QCOMPARE(messages.size(), 102);
        QCOMPARE(describe(messages).constLast(), QStringLiteral("assistant:last"));
    }

    void movedZevevHomeHoldsTheDatabase()
    {
        const QString moved = m_home.path() + QStringLiteral("/elsewhere");
        qputenv("ZEVEV_HOME", QFile::encodeName(moved));
        // Only the path is asked for, so the folder doesn't have to exist. The variable is unset
        // before the comparison for the same reason as in the layout test.
        const QString path = ZevevStateDatabase::path();
        qunsetenv("ZEVEV_HOME");
        QCOMPARE(path, moved + QStringLiteral("/sqlite/state_5.sqlite"));
    }

    void unreadableTranscripts()
    {
        const QUrl url = QUrl::fromLocalFile(rolloutFile());
        // The first line alone would read, but two bytes that are never valid UTF-8 make the whole
        // transcript count as unreadable. It still exists, so the two calls answer differently.
        writeFile(rolloutFile(), text("user", "hi") + "\n\xff\xfe\n");
        QVERIFY(ChatHistoryIndex::loadZevevMessages(url).isEmpty()); // not UTF-8 as a whole
        QVERIFY(ChatHistoryIndex::transcriptExists(url));
        QFile::remove(rolloutFile());
        QVERIFY(ChatHistoryIndex::loadZevevMessages(url).isEmpty());
        QVERIFY(!ChatHistoryIndex::transcriptExists(url));
        // The removal above freed the path, which mkfifo() needs. Opening a pipe for reading
        // normally blocks until something writes to it, so a loader that doesn't guard against
        // this would hang here.
        QVERIFY(::mkfifo(QFile::encodeName(rolloutFile()).constData(), 0600) == 0);
        QVERIFY(ChatHistoryIndex::loadZevevMessages(url).isEmpty()); // returns instead of waiting for a writer
        QVERIFY(!ChatHistoryIndex::transcriptExists(url));

        // A relative path would be read from wherever Vantrel runs.
        QDir::setCurrent(Paths::home());
        // The file is placed in the current folder, so the relative path would really open. An
        // empty result then shows that it was refused, not merely that nothing was found.
        writeFile(Paths::home() + QStringLiteral("/relative.jsonl"), text("user", "hi") + "\n");
        const QUrl relative = QUrl::fromLocalFile(QStringLiteral("relative.jsonl"));
        QVERIFY(ChatHistoryIndex::loadZevevMessages(relative).isEmpty());
        QVERIFY(!ChatHistoryIndex::transcriptExists(relative));
    }

private:
    // Lives as long as the test object and deletes the folder with it. Its path stays the same
    // throughout, which is why cleanup() has to create the folder again.
    QTemporaryDir m_home;
};

// Needs no display, and the .moc include below must stay after the class it describes.
QTEST_GUILESS_MAIN(TestChatHistoryIndex)
#include "tst_chathistoryindex.moc"
