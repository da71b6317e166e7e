// One agent tick (the Claude, Cursor and Zevev collectors in the order the
// store runs them) against a generated home: by default 50 live Claude Code
// sessions with 20 MiB transcripts each, a Cursor state database with running
// composers and live workers, and a Zevev thread database with fresh rollouts.
// Prints the median tick time when nothing changed since the previous tick and
// when every transcript grew by one line before it.
//
// Usage: bench_agenttick [--sessions N] [--mib M] [--ticks T]

#include "benchargs.h"
#include "collectors/claudecollector.h"
#include "collectors/cursorcollector.h"
#include "collectors/zevevcollector.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Sizes of the generated home and the number of ticks in each measured pass. The defaults hold
// unless parseOptions finds a positive number for the option.
struct Options {
    int sessions = 50;
    int mib = 20;
    int ticks = 40;
};

Options parseOptions(const QStringList& arguments)
{
    const BenchArgs args(arguments);
    // A value that is not a positive number keeps the default.
    const auto positive = [&args](const char* name, int fallback) {
        // BenchArgs reads an unreadable number as 0, so "--ticks abc" ends up as 40. Keeping ticks
        // at 1 or more also matters to medianMs, which needs at least one sample.
        const int value = args.toInt(name, fallback);
        return value > 0 ? value : fallback;
    };
    Options options;
    options.sessions = positive("--sessions", options.sessions);
    options.mib = positive("--mib", options.mib);
    options.ticks = positive("--ticks", options.ticks);
    return options;
}

// Creates the parent folders first, so callers can name a path in a folder that does not exist
// yet. An empty array counts as success, since 0 bytes written equals its size.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void setAge(const QString& path, qint64 secondsAgo)
{
    const qint64 when = QDateTime::currentSecsSinceEpoch() - secondsAgo;
    // The first entry is the access time and the second the modification time; both get the same
    // whole second.
    struct timespec times[2] = { { when, 0 }, { when, 0 } };
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// Runs one or more statements separated by semicolons. A failure is printed and not returned, so
// generation goes on after it.
void exec(sqlite3* db, const QByteArray& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error);
        // SQLite allocates the message itself, so it has to be released with sqlite3_free.
        sqlite3_free(error);
    }
}

// One transcript line stamped with the current time. The text is 600 to 1499 bytes long, depending
// on n: for n = 30, 1110 % 900 is 210, which gives 810 bytes.
QByteArray assistantLine(int n, const char* stopReason)
{
    return "{\"parentUuid\":\"p" + QByteArray::number(n) + "\",\"type\":\"assistant\",\"timestamp\":\""
        + QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1()
        + "\",\"message\":{\"model\":\"claude-sonnet-4-5\",\"role\":\"assistant\",\"stop_reason\":\"" + stopReason
        + "\",\"content\":[{\"type\":\"text\",\"text\":\"" + QByteArray(600 + (n * 37) % 900, 'a')
        + "\"}],\"usage\":{\"input_tokens\":12,\"output_tokens\":340,\"cache_read_input_tokens\":41000,"
          "\"cache_creation_input_tokens\":900}}}\n";
}

// A tool result of 300 to 2799 bytes: for n = 50, 2650 % 2500 is 150, which gives 450 bytes.
QByteArray userLine(int n)
{
    return "{\"parentUuid\":\"u" + QByteArray::number(n)
        + "\",\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"tool_result\",\"content\":\""
        + QByteArray(300 + (n * 53) % 2500, 'u') + "\"}]}}\n";
}

// One MiB of transcript lines, written again and again to reach the size.
QByteArray transcriptBlock()
{
    QByteArray block;
    // Even n gives a user line and odd n an assistant line. The size is checked between lines, so
    // the block ends on a whole line, at or slightly past 1 MiB, and copies can follow each other
    // directly.
    for (int n = 0; block.size() < 1024 * 1024; ++n)
        block += n % 2 ? assistantLine(n, "tool_use") : userLine(n);
    return block;
}

// Owns the temporary home and the sleeping processes whose ids are written into it. Construct it,
// call generate() once, then growTranscripts() as often as needed; destroying it ends the
// processes and removes the folder.
class Fixture {
public:
    explicit Fixture(const Options& options)
        : m_options(options)
    {
        m_home = m_root.path() + QStringLiteral("/home");
        m_config = m_root.path() + QStringLiteral("/config");
        // runTick hands the collectors no path, so the environment of this process is what leads
        // them to the generated home. It has to be set before the first tick.
        qputenv("HOME", m_home.toUtf8());
        qputenv("XDG_CONFIG_HOME", m_config.toUtf8());
    }

    bool generate()
    {
        if (!m_root.isValid())
            return false;
        // One process for each Claude session and two more for the Cursor workers: with 50
        // sessions, indexes 0 to 49 are sessions, and 50 and 51 are workers.
        for (int i = 0; i < m_options.sessions + 2; ++i) {
            auto process = std::make_unique<QProcess>();
            process->setStandardInputFile(QProcess::nullDevice());
            process->start(QStringLiteral("sleep"), { QStringLiteral("3600") });
            // The process id is known only once the process has started, and the files written
            // below contain it.
            if (!process->waitForStarted())
                return false;
            // Stored as soon as it runs, so the destructor also ends the earlier processes when a
            // later one fails to start.
            m_processes.push_back(std::move(process));
        }
        return generateClaude() && generateCursor() && generateZevev();
    }

    // Appends one line to every transcript, as a working agent does.
    void growTranscripts(int round)
    {
        // Odd rounds end in "tool_use" and even ones in "end_turn", so the last line's stop reason
        // alternates from tick to tick.
        const QByteArray line = assistantLine(round, round % 2 ? "tool_use" : "end_turn");
        for (const QString& path : m_transcripts) {
            QFile file(path);
            // Append keeps the existing content. The write also moves the modification time to
            // now, which ends the 300-second age set by generateClaude.
            if (file.open(QIODevice::WriteOnly | QIODevice::Append))
                file.write(line);
        }
    }

private:
    // Valid for 0 to sessions + 1, once generate() has started the processes.
    qint64 pidOf(int i) const { return m_processes.at(size_t(i))->processId(); }

    bool generateClaude()
    {
        const QString claude = m_home + QStringLiteral("/.claude");
        const QByteArray block = transcriptBlock();
        for (int i = 0; i < m_options.sessions; ++i) {
            // The padded number fills both places: i = 7 gives
            // 5e550007-0000-4000-8000-000000000007.
            const QString id = QStringLiteral("5e55%1-0000-4000-8000-00000000%1").arg(i, 4, 10, QLatin1Char('0'));
            const QString cwd = QStringLiteral("/home/dev/project%1").arg(i);
            const QByteArray session = "{\"pid\":" + QByteArray::number(pidOf(i)) + ",\"sessionId\":\"" + id.toLatin1()
                + "\",\"cwd\":\"" + cwd.toLatin1() + "\",\"startedAt\":"
                + QByteArray::number(QDateTime::currentMSecsSinceEpoch() - 600000) + ",\"entrypoint\":\"cli\"}";
            if (!writeFile(claude + QStringLiteral("/sessions/") + QString::number(pidOf(i)) + QStringLiteral(".json"),
                    session))
                return false;
            // The project folder is the working directory with dashes for slashes:
            // /home/dev/project7 becomes -home-dev-project7.
            QString folder = cwd;
            folder.replace(QLatin1Char('/'), QLatin1Char('-'));
            const QString transcript
                = claude + QStringLiteral("/projects/") + folder + QLatin1Char('/') + id + QStringLiteral(".jsonl");
            QDir().mkpath(QFileInfo(transcript).absolutePath());
            QFile file(transcript);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            for (int m = 0; m < m_options.mib; ++m)
                file.write(block);
            // Every third session, from 0 on, ends in "tool_use" and the others in "end_turn": 17
            // and 33 of the default 50.
            file.write(assistantLine(i, i % 3 ? "end_turn" : "tool_use"));
            // Closing writes out what is still buffered. Done after setAge, that write would set
            // the modification time back to now.
            file.close();
            // Older than the 30-second window, so that the tail decides.
            setAge(transcript, 300);
            m_transcripts.append(transcript);
        }
        const QString desktop = m_config + QStringLiteral("/Claude");
        for (int i = 0; i < 10; ++i) {
            // Built in the same form as the session ids above, so these titles belong to the first
            // ten sessions.
            const QByteArray meta = "{\"cliSessionId\":\"5e55" + QByteArray::number(i).rightJustified(4, '0')
                + "-0000-4000-8000-00000000" + QByteArray::number(i).rightJustified(4, '0') + "\",\"title\":\"Task "
                + QByteArray::number(i) + "\",\"model\":\"claude-opus-4-1\"}";
            writeFile(desktop + QStringLiteral("/claude-code-sessions/a/local_%1.json").arg(i), meta);
        }
        QByteArray history = "{\"history\":[";
        // 500 entries one minute apart; the comma goes before each entry but the first, and "fh"
        // runs from 0 to 99 again and again.
        for (int i = 0; i < 500; ++i)
            history += QByteArray(i ? "," : "") + "{\"t\":" + QByteArray::number(1700000000 + i * 60)
                + ",\"u\":{\"fh\":" + QByteArray::number(i % 100) + ",\"sd\":13.5,\"xu\":0}}";
        return writeFile(desktop + QStringLiteral("/plan-usage-history.json"), history + "]}");
    }

    bool generateCursor()
    {
        const QString storage = m_config + QStringLiteral("/Cursor/User/globalStorage");
        // SQLite creates the database file but not the folder it lies in.
        QDir().mkpath(storage);
        sqlite3* db = nullptr;
        if (sqlite3_open(QFile::encodeName(storage + QStringLiteral("/state.vscdb")).constData(), &db) != SQLITE_OK)
            return false;
        // BEGIN leaves a transaction open until the COMMIT below, so the inserts are not each
        // committed to disk on their own.
        exec(db,
            "CREATE TABLE composerHeaders (composerId TEXT PRIMARY KEY, value TEXT, isArchived INTEGER, isSubagent "
            "INTEGER); CREATE TABLE cursorDiskKV (key TEXT PRIMARY KEY, value BLOB); BEGIN;");
        const QByteArray bubble = "{\"type\":2,\"text\":\"" + QByteArray(2000, 'b') + "\"},";
        for (int i = 0; i < 30; ++i) {
            const QByteArray id = "c0mp0ser-" + QByteArray::number(i);
            const bool running = i < 3;
            const QByteArray header = "{\"name\":\"Composer " + QByteArray::number(i) + "\",\"createdAt\":1700000000000"
                + (running ? ",\"unfinishedRunAt\":1700000100000" : "")
                + ",\"workspaceIdentifier\":{\"uri\":{\"fsPath\":\"/home/dev/cursor" + QByteArray::number(i) + "\"}}}";
            // Composers 6, 13, 20 and 27 are archived, none of them among the three running ones.
            // The JSON goes straight between SQL quotes, so it must not contain a single quote.
            exec(db,
                "INSERT INTO composerHeaders VALUES ('" + id + "', '" + header + "', "
                    + QByteArray(i % 7 == 6 ? "1" : "0") + ", 0)");
            QByteArray data = "{\"modelConfig\":{\"modelName\":\"gpt-5\"},\"conversation\":[";
            for (int b = 0; b < 100; ++b)
                data += bubble;
            // Each bubble ends in a comma, which JSON does not allow before a closing bracket; the
            // empty object takes the last place. A conversation comes to about 200 kB.
            data += "{}],\"context\":{\"tokensUsed\":51000,\"tokenLimit\":200000}}";
            // The cast stores the JSON as a blob; without it the value would be stored as text.
            exec(db, "INSERT INTO cursorDiskKV VALUES ('composerData:" + id + "', CAST('" + data + "' AS BLOB))");
        }
        exec(db, "COMMIT;");
        sqlite3_close(db);
        const QString workers = storage + QStringLiteral("/anysphere.cursor-agent-worker");
        for (int w = 0; w < 2; ++w) {
            const QString key = QStringLiteral("w0rker%1aaaa").arg(w);
            writeFile(workers + QStringLiteral("/cursor-agent-worker-") + key + QStringLiteral(".pid"),
                QByteArray::number(pidOf(m_options.sessions + w)) + "\n");
            // The repository line comes after 200,000 filler bytes, so it is found only near the
            // end of the log.
            writeFile(workers + QStringLiteral("/cursor-agent-worker-") + key + QStringLiteral(".log"),
                QByteArray(200000, 'l') + "\nrepo: \"shop\"\n");
        }
        // Names only the first worker, w0rker0aaaa; the second has no entry here.
        return writeFile(m_home + QStringLiteral("/.cursor/agent-cli-state.json"),
            "{\"workerIdsByDisplayName\":{\"~/dev/shop @ main\":\"w0rker0aaaa-1\"}}");
    }

    bool generateZevev()
    {
        const QString zevev = m_home + QStringLiteral("/.zevev");
        // An ordinary empty file stands at the socket's path. Writing it also creates the .zevev
        // folder, which sqlite3_open needs next.
        writeFile(zevev + QStringLiteral("/ipc/ipc.sock"), {});
        sqlite3* db = nullptr;
        if (sqlite3_open(QFile::encodeName(zevev + QStringLiteral("/state_5.sqlite")).constData(), &db) != SQLITE_OK)
            return false;
        exec(db,
            "CREATE TABLE threads (id TEXT PRIMARY KEY, title TEXT, model TEXT, cwd TEXT, tokens_used INTEGER, "
            "updated_at_ms INTEGER, updated_at INTEGER, agent_nickname TEXT, name TEXT, rollout_path TEXT, archived "
            "INTEGER); BEGIN;");
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < 60; ++i) {
            const QString rollout = zevev + QStringLiteral("/sessions/2025/01/02/rollout-%1.jsonl").arg(i);
            writeFile(rollout, "{\"type\":\"session_meta\",\"payload\":{\"cwd\":\"/home/dev/z\",\"model\":\"z-1\"}}\n");
            // The first two rollouts keep their fresh modification time and the rest become an
            // hour old, in step with updated_at_ms in the rows below.
            if (i >= 2)
                setAge(rollout, 3600);
            exec(db,
                "INSERT INTO threads VALUES ('thread-" + QByteArray::number(i)
                    + "', 'Thread', 'z-1', '/home/dev/z', 0, "
                    + QByteArray::number(i < 2 ? now - 5000 : now - 3600000 - i) + ", NULL, '', '', '"
                    + rollout.toUtf8() + "', 0)");
        }
        exec(db, "COMMIT;");
        sqlite3_close(db);
        return true;
    }

public:
    ~Fixture()
    {
        // Also runs when generate() failed halfway. Waiting after the kill makes sure that no
        // QProcess is destroyed while its program still runs.
        for (auto& process : m_processes) {
            process->kill();
            process->waitForFinished();
        }
    }

private:
    Options m_options;
    // Declared before m_processes and so destroyed after it: the folder is removed once the
    // processes are gone.
    QTemporaryDir m_root;
    QString m_home;
    QString m_config;
    // Session processes first, then the two workers; pidOf and the generators rely on this order.
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QStringList m_transcripts;
};

// The three collector times add up to nanoseconds. runTick fills the fields by position, so their
// order here must match its return statement.
struct Tick {
    qint64 nanoseconds = 0;
    qint64 claudeNs = 0;
    qint64 cursorNs = 0;
    qint64 zevevNs = 0;
    qint64 claudeOpen = 0;
    qsizetype working = 0;
};

// One timer runs through all three collectors and the differences give each share: readings of 5,
// 8 and 9 ms mean 5, 3 and 1 ms, 9 in total.
Tick runTick()
{
    QElapsedTimer timer;
    timer.start();
    const auto claude = ClaudeCollector::collect();
    const qint64 afterClaude = timer.nsecsElapsed();
    const auto cursor = CursorCollector::collect();
    const qint64 afterCursor = timer.nsecsElapsed();
    const auto zevev = ZevevCollector::collect();
    const qint64 total = timer.nsecsElapsed();
    return { total, afterClaude, afterCursor - afterClaude, total - afterCursor, claude.openCount,
        claude.agents.size() + cursor.agents.size() + zevev.agents.size() };
}

// Sorts its own copy, so the caller's samples keep their order. The list must not be empty.
double medianMs(std::vector<qint64> samples)
{
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    // With 40 samples this is the mean of the sorted samples 19 and 20, counted from 0; with 5 it
    // is sample 2.
    const double middle = n % 2 ? double(samples[n / 2]) : (double(samples[n / 2 - 1]) + double(samples[n / 2])) / 2;
    return middle / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(app.arguments());
    // Declared after the application, so its processes are ended while the application object
    // still exists.
    Fixture fixture(options);
    std::printf("generating %d Claude sessions with %d MiB transcripts...\n", options.sessions, options.mib);
    // Shows the message before the long generation starts, even when the output is buffered.
    std::fflush(stdout);
    if (!fixture.generate()) {
        std::fprintf(stderr, "could not generate the fixture\n");
        return 1;
    }

    const Tick first = runTick(); // fills the caches
    std::printf("first tick: %.2f ms, %lld Claude sessions open, %lld agents working\n",
        double(first.nanoseconds) / 1e6, static_cast<long long>(first.claudeOpen),
        static_cast<long long>(first.working));

    const auto measure = [&options, &fixture](const char* label, bool grow) {
        std::vector<qint64> total, claude, cursor, zevev;
        for (int i = 0; i < options.ticks; ++i) {
            // The lines are appended before runTick starts its timer, so writing them is not part
            // of the measured time.
            if (grow)
                fixture.growTranscripts(i);
            const Tick tick = runTick();
            total.push_back(tick.nanoseconds);
            claude.push_back(tick.claudeNs);
            cursor.push_back(tick.cursorNs);
            zevev.push_back(tick.zevevNs);
        }
        // Each median is taken from its own list, so the three collector figures need not add up
        // to the total.
        std::printf("%-28s median %7.2f ms  (Claude %.2f, Cursor %.2f, Zevev %.2f)\n", label, medianMs(total),
            medianMs(claude), medianMs(cursor), medianMs(zevev));
        return medianMs(total);
    };
    std::printf("agent tick, median of %d ticks:\n", options.ticks);
    // Goes first, while the transcripts are still as generated; the second pass leaves each of
    // them longer and freshly modified.
    measure("unchanged:", false);
    measure("every transcript grown:", true);
    return 0;
}
