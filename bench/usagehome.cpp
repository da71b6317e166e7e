// Writes a synthetic agent home for the usage benchmarks: Claude Code
// transcripts and Zevev rollout files in the agents' own shapes, lines of
// 1 to 8 KiB, about N MiB spread over D days ending today. A share of the
// files (a tenth by default) was also written to today; the others carry the
// modification time of their own day. A share of the rollouts (none by
// default) is compressed as Zevev compresses idle rollouts: "….jsonl.zst",
// the plain file removed; which ones does not depend on the other options'
// random draws, so a home differs from its uncompressed twin only there.
//
// Usage: bench_usagehome --out DIR [--mib N] [--days D] [--today-share F] [--compressed-share F] [--seed S]
//
// The folders are DIR/.claude/projects and DIR/.zevev/sessions, so DIR can
// stand in for HOME.

#include "benchargs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <zstd.h>

namespace {

// Turns the command line into Options and lets one Generator write session files until their plain
// bytes reach the requested size. For each session, run draws a day and a size and picks the agent
// by session number. The agent's writer then hands writeSession a callback that makes one line for
// a given time, while writeSession owns the file, the clock and the modification time. Rollouts
// may be compressed after that. Text, sizes and times draw on the same random engine, so a draw
// added or moved anywhere changes what follows it. The counters are read by main once run has
// returned.
struct Options {
    QString out;
    qint64 mib = 256;
    int days = 364;
    double todayShare = 0.1;
    double compressedShare = 0;
    quint64 seed = 1;
};

Options parseOptions(const QStringList& arguments)
{
    const BenchArgs args(arguments);
    Options options;
    options.out = args.text("--out");
    options.mib = qMax<qint64>(1, args.toLongLong("--mib", options.mib));
    options.days = qMax(1, args.toInt("--days", options.days));
    options.todayShare = qBound(0.0, args.toDouble("--today-share", options.todayShare), 1.0);
    options.compressedShare = qBound(0.0, args.toDouble("--compressed-share", options.compressedShare), 1.0);
    options.seed = args.toULongLong("--seed", options.seed);
    return options;
}

// Holds the random engine, the padding pool and the totals of one home. The engine is declared
// before the pool and seeded in the initializer list, because filling the pool already draws from
// it.
class Generator final {
public:
    explicit Generator(const Options& options)
        : m_options(options)
        , m_random(options.seed)
    {
        // A pool of plain words to cut padding from: no quotes or backslashes.
        static const char* words[] = { "refactor", "the", "parser", "so", "that", "tests", "pass", "again", "with",
            "fewer", "allocations", "and", "clearer", "errors", "in", "every", "module", "of", "this", "project" };
        // The pool ends up slightly over 64 KiB, far above the longest padding asked for, which
        // stays under 8 KiB. How many draws this takes depends on the word lengths, so editing the
        // words also changes the sessions made from the same seed.
        while (m_pool.size() < 64 * 1024) {
            m_pool += words[m_random() % 20];
            m_pool += ' ';
        }
    }

    // Both byte totals count plain text, even for rollouts that end up compressed. The compressed
    // share therefore has no influence on how many sessions run writes.
    qint64 claudeBytes = 0;
    qint64 zevevBytes = 0;
    int files = 0;
    // Counts sessions whose own day is today as well as older ones written to again, so it can
    // exceed the share given on the command line. With one day, it equals the number of files.
    int todayFiles = 0;
    int compressedFiles = 0;

    void run()
    {
        // A shift by 20 turns MiB into bytes: 256 becomes 268,435,456.
        const qint64 target = m_options.mib << 20;
        const QDate today = QDate::currentDate();
        // Sessions of 1 to 8 MiB, alternating agents (about 60 % Claude).
        int session = 0;
        while (claudeBytes + zevevBytes < target) {
            // Ranges from 0, which is today, to days - 1, so 364 days reach back 363 days from
            // today.
            const int dayBack = int(m_random() % quint64(m_options.days));
            const QDate day = today.addDays(-dayBack);
            // The last session is cut to what is still missing: with 2 MiB left, a draw of 5 MiB
            // becomes 2 MiB. A session ends on a whole line, so the total may pass the target by
            // part of a line.
            const qint64 size = qMin<qint64>(target - claudeBytes - zevevBytes, qint64(1 + m_random() % 8) << 20);
            // A session of today is excluded before the draw, so it takes no random number here.
            // The calls below add it back, since its file also counts as written today.
            const bool touchedToday = dayBack != 0 && uniform() < m_options.todayShare;
            // Of every five sessions, the first three go to Claude and the other two to Zevev: 0,
            // 1 and 2, then 3 and 4.
            if (session % 5 < 3)
                claudeBytes += writeClaudeSession(session, day, size, touchedToday || dayBack == 0);
            else
                zevevBytes += writeZevevSession(session, day, size, touchedToday || dayBack == 0);
            todayFiles += (touchedToday || dayBack == 0) ? 1 : 0;
            ++files;
            ++session;
        }
    }

private:
    // The result runs from 0 to 0.999999 and never reaches 1, so comparing it with a share of 0
    // never succeeds and with a share of 1 always does.
    double uniform() { return double(m_random() % 1'000'000) / 1'000'000.0; }

    // Cuts a random slice, which may begin or end inside a word. The request must stay at least
    // two bytes below the pool size, or the unsigned remainder has no valid range. The slice goes
    // into the JSON unescaped, so the pool must stay free of characters that need escaping.
    std::string padding(size_t bytes)
    {
        const size_t start = size_t(m_random() % (m_pool.size() - bytes - 1));
        return m_pool.substr(start, bytes);
    }

    // A line of 1 to 8 KiB in all, of which the fixed part takes a little.
    size_t lineTarget() { return size_t(1024 + m_random() % (7 * 1024)); }

    // Days are laid out in local time but written in UTC, so the date in the text can differ from
    // the session's day. At two hours ahead of UTC, 01:00 on 2 March is written as 23:00 on 1
    // March.
    static std::string timestamp(const QDateTime& at) { return at.toUTC().toString(Qt::ISODateWithMs).toStdString(); }

    // Appends 24 random characters to the prefix. Nothing checks for duplicates; with 36 choices
    // per character a repeat is not a practical concern, and Claude file names depend on that.
    std::string id(const char* prefix)
    {
        static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        std::string text = prefix;
        for (int i = 0; i < 24; ++i)
            text += digits[m_random() % 36];
        return text;
    }

    // The ids, the model and the output count come from the caller, because several lines of one
    // reply must share them. The input and cache counts are drawn afresh for each line, so they
    // differ between copies of the same reply.
    std::string claudeAssistant(const QDateTime& at, const std::string& sessionId, const std::string& messageId,
        const std::string& requestId, const std::string& model, qint64 output)
    {
        std::string line = R"({"parentUuid":")" + id("")
            + R"(","isSidechain":false,"userType":"external","cwd":"/home/dev/project","sessionId":")" + sessionId
            + R"(","version":"2.0.14","gitBranch":"main","message":{"id":")" + messageId
            + R"(","type":"message","role":"assistant","model":")" + model + R"(","content":[{"type":"text","text":")";
        // Sets room aside for the closing part, which is added after the padding and holds the
        // counts, ids and time. Line lengths are therefore close to the drawn target, not exact.
        const size_t fixed = line.size() + 420;
        const size_t target = lineTarget();
        // The comparison keeps the unsigned subtraction from wrapping round to a huge length; a
        // target too small for the fixed part gets 16 bytes instead.
        line += padding(target > fixed ? target - fixed : 16);
        line += R"("}],"stop_reason":"tool_use","stop_sequence":null,"usage":{"input_tokens":)"
            + std::to_string(3 + m_random() % 40) + R"(,"cache_creation_input_tokens":)"
            + std::to_string(m_random() % 20'000) + R"(,"cache_read_input_tokens":)"
            + std::to_string(10'000 + m_random() % 150'000) + R"(,"output_tokens":)" + std::to_string(output)
            + R"(,"service_tier":"standard"}},"requestId":")" + requestId + R"(","type":"assistant","uuid":")" + id("")
            + R"(","timestamp":")" + timestamp(at) + "\"}\n";
        return line;
    }

    std::string claudeUser(const QDateTime& at, const std::string& sessionId)
    {
        std::string line = R"({"parentUuid":")" + id("")
            + R"(","isSidechain":false,"userType":"external","cwd":"/home/dev/project","sessionId":")" + sessionId
            + R"(","version":"2.0.14","type":"user","message":{"role":"user","content":[{"tool_use_id":")"
            + id("toolu_") + R"(","type":"tool_result","content":")";
        const size_t fixed = line.size() + 120;
        const size_t target = lineTarget();
        line += padding(target > fixed ? target - fixed : 16);
        line += R"("}]},"uuid":")" + id("") + R"(","timestamp":")" + timestamp(at) + "\"}\n";
        return line;
    }

    // Claude sessions are spread over 40 project folders by session number, so 3 and 43 share one.
    // Rollouts are filed by their day, and the session number plays no part.
    QString folderFor(const char* agent, const QDate& day, int session) const
    {
        if (qstrcmp(agent, "claude") == 0)
            return m_options.out + QStringLiteral("/.claude/projects/-home-dev-project%1").arg(session % 40);
        return m_options.out + QStringLiteral("/.zevev/sessions/") + day.toString(QStringLiteral("yyyy/MM/dd"));
    }

    // Writes `lines` of one day, then (for a file still in use) some of today.
    template <typename MakeLine>
    qint64 writeSession(const QString& path, const QDate& day, qint64 size, bool touchedToday, MakeLine makeLine,
        const std::string& head)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Opening for writing replaces a file of the same name. Other files from an earlier run
        // into the same directory stay and add to the home's size.
        std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
        if (!file)
            return 0;
        std::string buffer = head;
        const QDate today = QDate::currentDate();
        // An older session written to again keeps two thirds for its own day: of 3 MiB, 2 MiB
        // carry that day's times and the last 1 MiB today's.
        const qint64 ownDayBytes = touchedToday && day != today ? size * 2 / 3 : size;
        // Starts between 06:00 and just before 16:00 local time; each line then moves on by 1 to
        // 20 seconds.
        QDateTime at = day.startOfDay().addSecs(qint64(m_random() % 36'000) + 6 * 3600);
        const QDateTime latest = QDateTime::currentDateTime().addSecs(-60);
        qint64 written = 0;
        bool onToday = day == today;
        // Bytes still in the buffer count too, so the size check does not depend on when the
        // buffer was last flushed. The opening text counts as well.
        while (written + qint64(buffer.size()) < size) {
            if (!onToday && written + qint64(buffer.size()) >= ownDayBytes) {
                onToday = true;
                at = today.startOfDay().addSecs(3600);
            }
            at = at.addSecs(qint64(1 + m_random() % 20));
            // Keeps lines from lying in the future when the session reaches into the present. From
            // then on the remaining lines share this one time, taken a minute before the session
            // was started.
            if (at > latest)
                at = latest;
            buffer += makeLine(at);
            if (buffer.size() > (1u << 20)) {
                written += qint64(std::fwrite(buffer.data(), 1, buffer.size(), file));
                buffer.clear();
            }
        }
        written += qint64(std::fwrite(buffer.data(), 1, buffer.size(), file));
        std::fclose(file);
        ++m_fileCount;
        // Set only after the file is closed, since a later write would replace the time. A file
        // written to today keeps the time it got from writing, and the others get 23:00 of their
        // own day.
        if (!touchedToday) {
            QFile handle(path);
            if (handle.open(QIODevice::ReadWrite))
                handle.setFileTime(day.startOfDay().addSecs(23 * 3600), QFileDevice::FileModificationTime);
        }
        return written;
    }

    qint64 writeClaudeSession(int session, const QDate& day, qint64 size, bool touchedToday)
    {
        const std::string sessionId = id("s");
        const QString path
            = folderFor("claude", day, session) + u'/' + QString::fromStdString(sessionId) + QStringLiteral(".jsonl");
        const std::string model = session % 7 == 0 ? "claude-opus-4-5-20251101" : "claude-sonnet-4-5-20250929";
        int blocksLeft = 0;
        std::string messageId;
        std::string requestId;
        qint64 output = 0;
        return writeSession(path, day, size, touchedToday,
            [&](const QDateTime& at) {
                // The counters outlive each call, so a reply's lines come out one after another
                // with the same ids. For example, a start of 20 and steps of 100, 50 and 0 give
                // output counts of 120, 170 and 170; adding them up would count the reply several
                // times. The size limit may end the file in the middle of a reply.
                if (blocksLeft == 0) {
                    if (m_random() % 2 == 0)
                        return claudeUser(at, sessionId);
                    // A reply is written once per content block; streamed copies grow their output count.
                    blocksLeft = int(1 + m_random() % 3);
                    messageId = id("msg_");
                    requestId = id("req_");
                    output = qint64(1 + m_random() % 50);
                }
                --blocksLeft;
                output += qint64(m_random() % 400);
                return claudeAssistant(at, sessionId, messageId, requestId, model, output);
            },
            {});
    }

    qint64 writeZevevSession(int session, const QDate& day, qint64 size, bool touchedToday)
    {
        const qint64 written = writeZevevPlain(session, day, size, touchedToday);
        // Every n-th rollout by its number, so no random draw is taken.
        if (m_options.compressedShare > 0
            && (quint64(session) * 2654435761u) % 1000 < quint64(m_options.compressedShare * 1000)) {
            // Must build the same name as writeZevevPlain, or compress finds no file to open.
            const QString path = folderFor("zevev", day, session) + QStringLiteral("/rollout-")
                + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T10-00-00-") + QString::number(session)
                + QStringLiteral(".jsonl");
            if (compress(path))
                ++compressedFiles;
        }
        return written;
    }

    qint64 writeZevevPlain(int session, const QDate& day, qint64 size, bool touchedToday)
    {
        const QString path = folderFor("zevev", day, session) + QStringLiteral("/rollout-")
            + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T10-00-00-") + QString::number(session)
            + QStringLiteral(".jsonl");
        const std::string model = session % 3 == 0 ? "gpt-5.1-zevev" : "gpt-5.4";
        const std::string head = R"({"timestamp":")" + timestamp(day.startOfDay().addSecs(6 * 3600))
            + R"(","type":"session_meta","payload":{"id":")" + id("")
            + R"(","cwd":"/home/dev/tools","originator":"zevev_cli","cli_version":"0.60.1","model":")" + model
            + "\"}}\n";
        int step = 0;
        // The running total moves on with every request, as the agent writes it.
        qint64 totalInput = 0, totalCached = 0, totalOutput = 0, totalReasoning = 0;
        return writeSession(
            path, day, size, touchedToday,
            [&](const QDateTime& at) {
                const std::string time = timestamp(at);
                // Lines repeat in fours: a turn context, two messages, then the token counts of
                // that request.
                switch (step++ % 4) {
                case 0:
                    return R"({"timestamp":")" + time
                        + R"(","type":"turn_context","payload":{"cwd":"/home/dev/tools","approval_policy":"on-request","model":")"
                        + model + R"(","summary":")" + padding(900) + "\"}}\n";
                case 3: {
                    const qint64 input = qint64(5'000 + m_random() % 100'000);
                    const qint64 output = qint64(100 + m_random() % 3'000);
                    const qint64 reasoning = qint64(m_random() % 1'000);
                    totalInput += input;
                    // Rounded down for each request, just as in the last-usage figures, so the
                    // total equals their sum. Inputs of 8,000 and 12,000 give a total of 20,000,
                    // of which 6,000 + 9,000 = 15,000 are cached.
                    totalCached += input * 3 / 4;
                    totalOutput += output;
                    totalReasoning += reasoning;
                    return R"({"timestamp":")" + time
                        + R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)"
                        + std::to_string(totalInput) + R"(,"cached_input_tokens":)" + std::to_string(totalCached)
                        + R"(,"output_tokens":)" + std::to_string(totalOutput) + R"(,"reasoning_output_tokens":)"
                        + std::to_string(totalReasoning) + R"(,"total_tokens":)"
                        + std::to_string(totalInput + totalOutput) + R"(},"last_token_usage":{"input_tokens":)"
                        + std::to_string(input) + R"(,"cached_input_tokens":)" + std::to_string(input * 3 / 4)
                        + R"(,"output_tokens":)" + std::to_string(output) + R"(,"reasoning_output_tokens":)"
                        + std::to_string(reasoning)
                        + R"(,"total_tokens":1},"model_context_window":272000},"rate_limits":{"primary":{"used_percent":)"
                        + std::to_string(m_random() % 100) + R"(,"window_minutes":300},"notes":")" + padding(700)
                        + "\"}}}\n";
                }
                default: {
                    std::string line = R"({"timestamp":")" + time
                        + R"(","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")";
                    const size_t target = lineTarget();
                    // The closing text is six bytes and eight are set aside, so a line ends two
                    // bytes short of its target.
                    line += padding(target > line.size() + 8 ? target - line.size() - 8 : 16);
                    line += "\"}]}}\n";
                    return line;
                }
                }
            },
            head);
    }

    // Streams the file through zstd into "<path>.zst" with the plain file's
    // modification time, then removes the plain file.
    static bool compress(const QString& path)
    {
        QFile in(path);
        QFile out(path + QStringLiteral(".zst"));
        // The plain file is opened first, so if it is missing no empty compressed file is created.
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const QDateTime modified = in.fileTime(QFileDevice::FileModificationTime);
        ZSTD_CCtx* context = ZSTD_createCCtx();
        ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
        std::vector<char> input(size_t(1) << 20);
        std::vector<char> output(ZSTD_CStreamOutSize());
        bool ok = true;
        for (bool last = false; ok && !last;) {
            const qint64 n = in.read(input.data(), qint64(input.size()));
            if (n < 0)
                ok = false;
            // An empty read marks the end and still goes through the inner loop once more, because
            // zstd has to be told to finish its frame.
            last = n <= 0;
            ZSTD_inBuffer source { input.data(), size_t(std::max<qint64>(n, 0)), 0 };
            for (bool done = false; ok && !done;) {
                ZSTD_outBuffer sink { output.data(), output.size(), 0 };
                const size_t left = ZSTD_compressStream2(context, &sink, &source, last ? ZSTD_e_end : ZSTD_e_continue);
                ok = !ZSTD_isError(left) && out.write(output.data(), qint64(sink.pos)) == qint64(sink.pos);
                // While data is coming in, a chunk is done when zstd has taken all of it. At the
                // end there is no input left to measure, so the loop drains the output until zstd
                // reports nothing more to flush.
                done = last ? left == 0 : source.pos == source.size;
            }
        }
        ZSTD_freeCCtx(context);
        // Flushing before closing brings a failed write to light, as close returns no result. The
        // time is set on a fresh handle with nothing left to write, so it is not overwritten.
        ok = ok && out.flush();
        out.close();
        ok = ok && out.open(QIODevice::ReadWrite) && out.setFileTime(modified, QFileDevice::FileModificationTime);
        // The plain file goes only once the compressed one is complete and dated; after a failure
        // it stays, and the rollout is not counted as compressed.
        return ok && in.remove();
    }

    Options m_options;
    std::mt19937_64 m_random;
    std::string m_pool;
    int m_fileCount = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(app.arguments());
    // The output directory has no default, so leaving it out ends the run with status 2 before
    // anything is written.
    if (options.out.isEmpty()) {
        std::fprintf(stderr,
            "usage: bench_usagehome --out DIR [--mib N] [--days D] [--today-share F] [--compressed-share F] "
            "[--seed S]\n");
        return 2;
    }
    Generator generator(options);
    generator.run();
    std::printf("generated %d files (%d written today, %d rollouts compressed): Claude %.1f MiB, Zevev %.1f MiB "
                "over %d days in %s\n",
        generator.files, generator.todayFiles, generator.compressedFiles, double(generator.claudeBytes) / (1 << 20),
        double(generator.zevevBytes) / (1 << 20), options.days, qPrintable(options.out));
    return 0;
}
