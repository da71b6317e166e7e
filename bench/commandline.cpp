// The figures of `vantrel` as scripts and users start it:
//  1. `vantrel --dump` on an empty home: wall time and peak memory (goals
//     < 20 ms, < 15 MiB), with `vantrel --version` beside it;
//  2. `vantrel --dump --day <29 days back>` over a generated home (1 GiB by
//     default, see bench_usagehome) against `cat` of every log of that home,
//     timed in the same run (goals <= 0.3 of cat, < 64 MiB), and against
//     `cat` of the logs that day's scan reads;
//  2b. `vantrel --dump` over a home of the same size whose every log was
//     written today, so that the day's scan reads all of it, against `cat`
//     of every log of that home in the same run (goal <= 0.3 of cat);
//  2c. `vantrel --dump` over the same home with a fifth of its rollouts
//     compressed as Zevev compresses idle ones (zstd), beside 2b's figure;
//  2d. `vantrel --dump` over 2c's home with one more rollout, a small zstd
//     file that decompresses to 8 GiB of line feeds, beside 2c's figure
//     (goal: the reader's bound keeps the two close);
//  2e. `vantrel --dump` on a small home whose transcript holds one tool
//     result of 50 MiB on a single line (no usage on it) between two
//     replies, against `cat` of the same files (goal: close to cat, memory
//     far below the line's size); `--only longline` runs this figure alone;
//  3. the app's own start to the first painted Overview, on Qt's offscreen
//     platform in an empty home (goal: no slower than before).
//  2f. `vantrel --dump --day <today>` on a home of eight hostile rollouts,
//     each 700 KiB of noise and then 1 GiB of line feeds, zstd-compressed
//     with `--long=27` (a 128 MiB window) and again with an 8 MiB window:
//     wall, CPU and peak memory (goals: about a second, < 100 MB);
//     `--only hostile` runs this figure alone;
//  2g. `vantrel --dump` over a reply-dense day (about 1 GiB of Claude
//     transcripts written today: 125,567 replies, each on three lines with
//     growing output and a 7 KB tool result): its CPU against a lean exact
//     reader of the same files in this process (as many threads, the lines
//     that hold "usage" parsed with simdjson, one table of reply keys per
//     thread), goal within 1.5x; `--only replies` runs this figure alone;
//  4. the floors, measured side by side with the dump (paired runs, one
//     after the other, medians of each): `--dump` on 2b's home against
//     bench_readfloor --find usage, which reads every byte of the same files
//     once with as many threads as there are processors and finds the lines
//     holding "usage", nothing more (goal <= 1.25x), and
//     `--dump` on an empty home against bench_qtcorestart, a program that
//     only starts QtCore (goal <= 1.5x); the load average is printed beside.
// Every run is a fresh process with a warm page cache; wall times are
// medians, peak memory the largest seen.
//
// Usage: bench_commandline [--binary PATH] [--home DIR] [--today-home DIR] [--mib N] [--runs N]
//                          [--only longline|floors]
//   --binary  the vantrel to measure (default: the one of this build), so an
//             older build can be measured for comparison
//   --home    a home made by bench_usagehome (default: one of N MiB, default
//             1024, generated in a temporary folder and removed afterwards)
//   --today-home  the same for 2b, made with --today-share 1
//   --compressed-home  the same for 2c, made with --today-share 1 --compressed-share 0.2
//   --only    longline: 2e alone; hostile: 2f alone; replies: 2g alone; floors: 4 alone (both ratios, one run)

#include "benchargs.h"
#include "benchprocess.h"
#include "collectors/usageaggregator.h"
#include "processstatus.h"
#include "support/datehelpers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <simdjson.h>
#include <zstd.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

struct Figures {
    double medianWall = 0;
    double medianCpu = 0;
    qint64 peakKiB = 0;
    int runs = 0;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

std::optional<Figures> measure(const QString& binary, const QStringList& arguments, int runs)
{
    runMeasured(binary, arguments); // page cache and loader caches warm
    std::vector<double> walls;
    std::vector<double> cpus;
    Figures figures;
    for (int i = 0; i < runs; ++i) {
        const std::optional<ChildFigures> run = runMeasured(binary, arguments);
        if (!run)
            return std::nullopt;
        walls.push_back(run->wall);
        cpus.push_back(run->cpu);
        figures.peakKiB = std::max(figures.peakKiB, run->peakKiB);
    }
    figures.medianWall = median(walls);
    figures.medianCpu = median(cpus);
    figures.runs = runs;
    return figures;
}

// HOME and the XDG folders inside `home`, so that nothing of the real
// home is read and no Cursor token sends the account client to the network.
void useHome(const QString& home)
{
    qputenv("HOME", QFile::encodeName(home));
    for (const auto& [variable, folder] : { std::pair { "XDG_CONFIG_HOME", ".config" },
             std::pair { "XDG_DATA_HOME", ".local/share" }, std::pair { "XDG_CACHE_HOME", ".cache" } }) {
        QDir(home).mkpath(QString::fromLatin1(folder));
        qputenv(variable, QFile::encodeName(home + u'/' + QString::fromLatin1(folder)));
    }
}

// Starts the app and waits until Qt reports (on standard error) that it draws
// the Overview page; the app is then ended. Milliseconds from the start, or
// nothing when no paint came within 60 s.
std::optional<double> startToFirstPaint(const QString& binary, const QString& home)
{
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true"));
    environment.insert(QStringLiteral("VANTREL_REDUCE_MOTION"), QStringLiteral("1"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    app.setProcessEnvironment(environment);
    app.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    app.start(binary, {});
    std::optional<double> painted;
    QByteArray pending;
    while (!painted && timer.elapsed() < 60'000 && app.state() != QProcess::NotRunning) {
        app.waitForReadyRead(100);
        pending += app.readAllStandardError();
        // Only whole lines: "Drawing <region> of OverviewPage(...) ..." once the page is drawn.
        const qsizetype end = pending.lastIndexOf('\n');
        if (end < 0)
            continue;
        for (const QByteArray& line : pending.left(end).split('\n')) {
            if (line.contains("Drawing ") && line.contains(" of OverviewPage(")) {
                painted = double(timer.nsecsElapsed()) / 1e6;
                break;
            }
        }
        pending.remove(0, end + 1);
    }
    app.terminate();
    if (!app.waitForFinished(10'000)) {
        app.kill();
        app.waitForFinished();
    }
    return painted;
}

// A rollout of one real line and then `plainGiB` GiB of line feeds,
// zstd-compressed: a few hundred KiB on disk. Its size on disk, or nothing.
std::optional<qint64> writeExpandingRollout(const QString& path, int plainGiB)
{
    QFile file(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly))
        return std::nullopt;
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
    const QByteArray head = "{\"timestamp\":\"" + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8()
        + "\",\"type\":\"session_meta\",\"payload\":{\"id\":\"expanding\",\"model\":\"gpt-6.3-astra\"}}\n";
    const QByteArray feeds(1 << 20, '\n');
    std::vector<char> out(ZSTD_CStreamOutSize());
    bool ok = true;
    const auto feed = [&](const QByteArray& bytes, ZSTD_EndDirective end) {
        ZSTD_inBuffer in { bytes.constData(), size_t(bytes.size()), 0 };
        for (bool done = false; ok && !done;) {
            ZSTD_outBuffer buffer { out.data(), out.size(), 0 };
            const size_t left = ZSTD_compressStream2(context, &buffer, &in, end);
            ok = !ZSTD_isError(left) && file.write(out.data(), qint64(buffer.pos)) == qint64(buffer.pos);
            done = end == ZSTD_e_end ? left == 0 : in.pos == in.size;
        }
    };
    feed(head, ZSTD_e_continue);
    for (qint64 i = 0; ok && i < qint64(plainGiB) * 1024; ++i)
        feed(feeds, ZSTD_e_continue);
    feed({}, ZSTD_e_end);
    ZSTD_freeCCtx(context);
    ok = ok && file.flush();
    return ok ? std::optional(file.size()) : std::nullopt;
}

// 700 KiB of noise and then 1 GiB of line feeds, compressed with a window
// of 2^windowLog bytes (long-distance matching past 8 MiB, as `--long`
// does). Its size on disk, or nothing.
std::optional<qint64> writeHostileRollout(const QString& path, int windowLog)
{
    QFile file(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly))
        return std::nullopt;
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
    if (windowLog > 23)
        ZSTD_CCtx_setParameter(context, ZSTD_c_enableLongDistanceMatching, 1);
    QByteArray noise(700 << 10, Qt::Uninitialized);
    quint64 state = 0x9e3779b97f4a7c15ull;
    for (char& c : noise) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        c = char(state >> 56);
    }
    const QByteArray feeds(1 << 20, '\n');
    std::vector<char> out(ZSTD_CStreamOutSize());
    bool ok = true;
    const auto feed = [&](const QByteArray& bytes, ZSTD_EndDirective end) {
        ZSTD_inBuffer in { bytes.constData(), size_t(bytes.size()), 0 };
        for (bool done = false; ok && !done;) {
            ZSTD_outBuffer buffer { out.data(), out.size(), 0 };
            const size_t left = ZSTD_compressStream2(context, &buffer, &in, end);
            ok = !ZSTD_isError(left) && file.write(out.data(), qint64(buffer.pos)) == qint64(buffer.pos);
            done = end == ZSTD_e_end ? left == 0 : in.pos == in.size;
        }
    };
    feed(noise, ZSTD_e_continue);
    for (int i = 0; ok && i < 1024; ++i)
        feed(feeds, ZSTD_e_continue);
    feed({}, ZSTD_e_end);
    ZSTD_freeCCtx(context);
    ok = ok && file.flush();
    return ok ? std::optional(file.size()) : std::nullopt;
}

// 2f. Eight hostile rollouts written today, with a wide window and within the reader's.
bool measureHostile(const QString& binary, int runs)
{
    for (const int windowLog : { 27, 23 }) {
        QTemporaryDir home;
        useHome(home.path());
        const QString folder = home.path() + QStringLiteral("/.zevev/sessions/")
            + QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
        const QString first = folder + QStringLiteral("/rollout-hostile-0.jsonl.zst");
        // Written by a child: a child's peak memory counts its parent's at the spawn.
        bool ok = QProcess::execute(QCoreApplication::applicationFilePath(),
                      { QStringLiteral("--write-hostile"), first, QString::number(windowLog) })
            == 0;
        const qint64 bytes = QFileInfo(first).size();
        for (int i = 1; ok && i < 8; ++i)
            ok = QFile::copy(first, folder + QStringLiteral("/rollout-hostile-%1.jsonl.zst").arg(i));
        if (!ok) {
            std::printf("the hostile rollouts could not be written\n");
            return false;
        }
        const QString today = QDate::currentDate().toString(u"yyyy-MM-dd");
        if (const auto dump = measure(binary, { QStringLiteral("--dump"), QStringLiteral("--day"), today }, runs)) {
            std::printf("vantrel --dump --day %s, 8 rollouts of %.0f KiB (700 KiB of noise, then 1 GiB of line feeds; "
                        "window 2^%d): %.3f s wall, %.3f s CPU (median of %d), peak memory %.1f MiB "
                        "(goals: about 1 s, < 100 MB)\n",
                qPrintable(today), double(bytes) / 1024, windowLog, dump->medianWall, dump->medianCpu, dump->runs,
                double(dump->peakKiB) / 1024);
        } else {
            std::printf("vantrel --dump over the hostile rollouts (window 2^%d): failed\n", windowLog);
        }
    }
    return true;
}

// A Claude Code transcript of today: a reply, a tool result of `mib` MiB on
// one line (a terminal's coloured output, escapes and all), another reply.
bool writeLongLineTranscript(const QString& path, int mib)
{
    QFile file(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    const auto reply = [&now](int n) -> QByteArray {
        return "{\"type\":\"assistant\",\"requestId\":\"req_" + QByteArray::number(n) + "\",\"message\":{\"id\":\"msg_"
            + QByteArray::number(n)
            + "\",\"model\":\"claude-sonnet-4-6\",\"role\":\"assistant\",\"content\":[{\"type\":\"text\","
              "\"text\":\"ok\"}],\"usage\":{\"input_tokens\":12,\"output_tokens\":340,"
              "\"cache_read_input_tokens\":41000,\"cache_creation_input_tokens\":900}},\"timestamp\":\""
            + now + "\"}\n";
    };
    QByteArray piece = "\\u001b[32mPASS\\u001b[0m tests/collectors/tst_usageaggregator.cpp line 1234 \\u00e9t\\u00e9 "
                       "\\\"quoted\\\" \\ttab\\n";
    piece = piece.repeated(64 * 1024 / piece.size() + 1);
    bool ok = file.write(reply(1)) > 0
        && file.write("{\"parentUuid\":\"p\",\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{"
                      "\"tool_use_id\":\"toolu_1\",\"type\":\"tool_result\",\"content\":\"")
            > 0;
    for (qint64 written = 0; ok && written < qint64(mib) << 20; written += piece.size())
        ok = file.write(piece) == piece.size();
    ok = ok && file.write("\"}]},\"timestamp\":\"" + now + "\"}\n") > 0 && file.write(reply(2)) > 0;
    return ok && file.flush();
}

// A home made by bench_usagehome: the given one, or one generated in `scratch`.
std::optional<QString> benchHome(
    const QString& given, const QString& scratch, qint64 mib, const QStringList& generatorArguments)
{
    if (!given.isEmpty())
        return given;
    std::printf("generating %lld MiB...\n", mib);
    std::fflush(stdout);
    const QString generator = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_usagehome");
    if (QProcess::execute(generator,
            QStringList { QStringLiteral("--out"), scratch, QStringLiteral("--mib"), QString::number(mib) }
                + generatorArguments)
        != 0)
        return std::nullopt;
    return scratch;
}

struct Paired {
    Figures subject;
    Figures yardstick;
};

// Runs the subject and the yardstick one after the other, `runs` times, so
// that both meet the same machine; medians of each.
std::optional<Paired> measurePaired(const QString& binary, const QStringList& arguments, const QString& yardstick,
    const QStringList& yardstickArguments, const QString& yardstickInput, int runs)
{
    runMeasured(binary, arguments);
    runMeasured(yardstick, yardstickArguments, yardstickInput);
    std::vector<double> walls[2];
    std::vector<double> cpus[2];
    Paired paired;
    for (int i = 0; i < runs; ++i) {
        const std::optional<ChildFigures> one = runMeasured(binary, arguments);
        const std::optional<ChildFigures> two = runMeasured(yardstick, yardstickArguments, yardstickInput);
        if (!one || !two)
            return std::nullopt;
        walls[0].push_back(one->wall);
        cpus[0].push_back(one->cpu);
        walls[1].push_back(two->wall);
        cpus[1].push_back(two->cpu);
        paired.subject.peakKiB = std::max(paired.subject.peakKiB, one->peakKiB);
        paired.yardstick.peakKiB = std::max(paired.yardstick.peakKiB, two->peakKiB);
    }
    for (auto [figures, at] : { std::pair { &paired.subject, 0 }, std::pair { &paired.yardstick, 1 } }) {
        figures->medianWall = median(walls[at]);
        figures->medianCpu = median(cpus[at]);
        figures->runs = runs;
    }
    return paired;
}

void printPaired(
    const char* what, const char* yardstickName, const std::optional<Paired>& paired, const QString& load, double goal)
{
    if (!paired) {
        std::printf("%s: failed\n", what);
        return;
    }
    std::printf("%s: %.1f ms wall, %.3f s CPU; %s: %.1f ms wall, %.3f s CPU (paired medians of %d, load %s)\n", what,
        paired->subject.medianWall * 1e3, paired->subject.medianCpu, yardstickName, paired->yardstick.medianWall * 1e3,
        paired->yardstick.medianCpu, paired->subject.runs, qPrintable(load));
    std::printf("  ratio %.2f (goal <= %.2f)\n", paired->subject.medianWall / paired->yardstick.medianWall, goal);
}

qint64 totalBytes(const QList<LogFileInfo>& files)
{
    qint64 total = 0;
    for (const LogFileInfo& file : files)
        total += file.size;
    return total;
}

// 2e. One line of 50 MiB that carries no usage.
bool measureLongLine(const QString& binary, int runs)
{
    QTemporaryDir home;
    const QString transcript = home.path() + QStringLiteral("/.claude/projects/-home-dev-long/long.jsonl");
    if (!writeLongLineTranscript(transcript, 50)) {
        std::printf("the transcript with a 50 MiB line could not be written\n");
        return false;
    }
    useHome(home.path());
    const QList<LogFileInfo> files
        = UsageAggregator::claudeFiles(DateHelpers::startOfDay(QDateTime::currentDateTime()));
    catSeconds(files);
    double cat = 1e9;
    for (int i = 0; i < 3; ++i)
        cat = std::min(cat, catSeconds(files));
    const auto dump = measure(binary, { QStringLiteral("--dump") }, runs);
    if (!dump) {
        std::printf("vantrel --dump over a transcript with a 50 MiB line: failed\n");
        return false;
    }
    std::printf("vantrel --dump, one transcript of %.1f MiB holding a 50 MiB tool result on one line: %.3f s wall, "
                "%.3f s CPU (median of %d), peak memory %.1f MiB\n",
        double(totalBytes(files)) / (1 << 20), dump->medianWall, dump->medianCpu, dump->runs,
        double(dump->peakKiB) / 1024);
    std::printf("  against cat of the same files (%.3f s): ratio %.1f\n", cat, dump->medianWall / cat);
    return true;
}

// 4. `--dump` on an empty home against a QtCore start.
void measureEmptyFloor(const QString& binary, int runs)
{
    printPaired("vantrel --dump, empty home", "a QtCore start",
        measurePaired(binary, { QStringLiteral("--dump") },
            QCoreApplication::applicationDirPath() + QStringLiteral("/bench_qtcorestart"), {}, {}, runs),
        loadAverage(), 1.5);
}

// 4. `--dump` on the home now in use, whose logs are `files`, against a
// scan of the same files with as many threads as there are processors that
// reads every byte once and finds the lines holding a usage word, nothing
// more (every line --dump counts holds "usage").
void measureReadFloor(const QString& binary, const QList<LogFileInfo>& files, int runs)
{
    QTemporaryDir listDir;
    const QString list = listDir.path() + QStringLiteral("/files");
    QFile listFile(list);
    if (listFile.open(QIODevice::WriteOnly)) {
        for (const LogFileInfo& file : files)
            listFile.write(QFile::encodeName(file.path) + '\0');
        listFile.close();
    }
    const QString threads = QString::number(QThread::idealThreadCount());
    printPaired("vantrel --dump over the home written today",
        qPrintable(QStringLiteral("the ") + threads + QStringLiteral("-thread scan for \"usage\"")),
        measurePaired(binary, { QStringLiteral("--dump") },
            QCoreApplication::applicationDirPath() + QStringLiteral("/bench_readfloor"),
            { QStringLiteral("--threads"), threads, QStringLiteral("--find"), QStringLiteral("usage") }, list, runs),
        loadAverage(), 1.25);
}

QList<LogFileInfo> everyLog()
{
    const QDateTime yearAgo = DateHelpers::recentDayStarts(364).first();
    return UsageAggregator::claudeFiles(yearAgo) + UsageAggregator::zevevFiles(yearAgo);
}

// 2g's home: `replies` replies of today over 64 transcripts.
bool writeReplyDenseHome(const QString& home, int replies)
{
    const QString folder = home + QStringLiteral("/.claude/projects/-work-dense");
    if (!QDir().mkpath(folder))
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime start = DateHelpers::startOfDay(QDateTime::currentDateTime()).toUTC();
    const qint64 span = std::max<qint64>(1, start.secsTo(now));
    const QByteArray pad(7000, 'x');
    const char* models[] = { "claude-sonnet-4-5-20250929", "claude-opus-4-1-20250805", "claude-haiku-4-5-20251001" };
    constexpr int files = 64;
    int n = 0;
    for (int f = 0; f < files; ++f) {
        QFile file(folder + QStringLiteral("/s%1.jsonl").arg(f, 3, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        QByteArray chunk;
        for (int i = 0; i <= replies / files && n < replies; ++i) {
            ++n;
            const QByteArray at = start.addSecs((qint64(n) * 37) % span).toString(Qt::ISODateWithMs).toUtf8();
            const QByteArray id = QByteArray::number(n).rightJustified(22, '0');
            for (int k = 0; k < 3; ++k) {
                chunk += "{\"parentUuid\":\"p\",\"type\":\"assistant\",\"requestId\":\"req_011C" + id
                    + "\",\"message\":{\"id\":\"msg_01" + id + "\",\"model\":\"" + models[n % 3]
                    + "\",\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"part\"}],\"usage\":{"
                      "\"input_tokens\":"
                    + QByteArray::number(3 + n % 7) + ",\"output_tokens\":" + QByteArray::number(20 * (k + 1) + n % 50)
                    + ",\"cache_read_input_tokens\":" + QByteArray::number(40000 + n % 999)
                    + ",\"cache_creation_input_tokens\":" + QByteArray::number(800 + n % 77) + "}},\"timestamp\":\""
                    + at + "\"}\n";
            }
            chunk += "{\"parentUuid\":\"p\",\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{"
                     "\"tool_use_id\":\"t\",\"type\":\"tool_result\",\"content\":\""
                + pad + "\"}]},\"timestamp\":\"" + at + "\"}\n";
            if (chunk.size() > (1 << 20)) {
                if (file.write(chunk) != chunk.size())
                    return false;
                chunk.clear();
            }
        }
        if (file.write(chunk) != chunk.size() || !file.flush())
            return false;
    }
    return true;
}

// The lean exact reader: every reply counted once with its largest usage.
// Its CPU seconds and the sum of the replies' tokens.
std::pair<double, qint64> leanReader(const QList<LogFileInfo>& files, int threads)
{
    rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    std::atomic<qsizetype> next { 0 };
    std::vector<std::unordered_map<std::string, qint64>> found(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            simdjson::dom::parser parser;
            std::vector<char> buffer;
            for (qsizetype i; (i = next++) < files.size();) {
                QFile file(files.at(i).path);
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                buffer.resize(size_t(file.size()) + simdjson::SIMDJSON_PADDING);
                const qint64 size = file.read(buffer.data(), file.size());
                const std::string_view data(buffer.data(), size_t(std::max<qint64>(size, 0)));
                for (size_t at = 0; at < data.size();) {
                    size_t end = data.find('\n', at);
                    if (end == std::string_view::npos)
                        end = data.size();
                    const std::string_view line = data.substr(at, end - at);
                    at = end + 1;
                    if (line.find("\"usage\"") == std::string_view::npos)
                        continue;
                    simdjson::dom::element top;
                    if (parser.parse(line.data(), line.size(), true).get(top))
                        continue;
                    std::string_view id, request;
                    simdjson::dom::object usage;
                    if (top["message"]["id"].get(id) || top["requestId"].get(request)
                        || top["message"]["usage"].get(usage))
                        continue;
                    qint64 weight = 0;
                    for (const char* key :
                        { "input_tokens", "output_tokens", "cache_read_input_tokens", "cache_creation_input_tokens" }) {
                        int64_t value = 0;
                        if (!usage[key].get(value))
                            weight += value;
                    }
                    std::string key;
                    key.reserve(id.size() + request.size() + 1);
                    key.append(id).append(1, '|').append(request);
                    qint64& held = found[size_t(t)][std::move(key)];
                    held = std::max(held, weight);
                }
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (size_t t = 1; t < found.size(); ++t) {
        for (auto& [key, weight] : found[t]) {
            qint64& held = found[0][key];
            held = std::max(held, weight);
        }
    }
    qint64 total = 0;
    for (const auto& [key, weight] : found[0])
        total += weight;
    rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return { seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime),
        total };
}

// 2g. A reply-dense day.
bool measureReplyDense(const QString& binary, int runs)
{
    QTemporaryDir home;
    useHome(home.path());
    constexpr int replies = 125'567;
    if (!writeReplyDenseHome(home.path(), replies)) {
        std::printf("the reply-dense home could not be written\n");
        return false;
    }
    const QList<LogFileInfo> files = everyLog();
    catSeconds(files); // warms the page cache
    const int threads = QThread::idealThreadCount();
    std::vector<double> dumps;
    std::vector<double> leans;
    qint64 total = 0;
    for (int i = 0; i < runs; ++i) {
        const std::optional<ChildFigures> dump = runMeasured(binary, { QStringLiteral("--dump") });
        const auto [lean, sum] = leanReader(files, threads);
        if (!dump)
            return false;
        dumps.push_back(dump->cpu);
        leans.push_back(lean);
        total = sum;
    }
    std::printf("vantrel --dump over a reply-dense day (%lld files, %.1f MiB, %d replies; lean reader's sum %lld): "
                "%.3f s CPU; the lean exact reader (%d threads): %.3f s CPU (paired medians of %d, load %s)\n",
        qint64(files.size()), double(totalBytes(files)) / (1 << 20), replies, total, median(dumps), threads,
        median(leans), runs, qPrintable(loadAverage()));
    std::printf("  ratio %.2f (goal <= 1.5)\n", median(dumps) / median(leans));
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const BenchArgs args(app.arguments());
    if (const QString hostile = args.text("--write-hostile"); !hostile.isEmpty())
        return writeHostileRollout(hostile, app.arguments().constLast().toInt()) ? 0 : 1;
    const QString binary
        = args.text("--binary", QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantrel"));
    const int runs = std::max(1, args.toInt("--runs", 20));
    std::printf("binary: %s\n", qPrintable(binary));
    const QString only = args.text("--only");
    if (only == QStringLiteral("longline"))
        return measureLongLine(binary, runs) ? 0 : 1;
    if (only == QStringLiteral("hostile"))
        return measureHostile(binary, runs) ? 0 : 1;
    if (only == QStringLiteral("replies"))
        return measureReplyDense(binary, runs) ? 0 : 1;
    const qint64 mib = std::max<qint64>(1, args.toLongLong("--mib", 1024));
    if (only == QStringLiteral("floors")) {
        QTemporaryDir empty;
        useHome(empty.path());
        measureEmptyFloor(binary, runs);
        QTemporaryDir todayScratch;
        const std::optional<QString> todayHome = benchHome(args.text("--today-home"), todayScratch.path(), mib,
            { QStringLiteral("--today-share"), QStringLiteral("1") });
        if (!todayHome)
            return 1;
        useHome(*todayHome);
        const QList<LogFileInfo> todays = everyLog();
        catSeconds(todays); // warms the page cache
        measureReadFloor(binary, todays, runs);
        return 0;
    }

    // 1. An empty home.
    QTemporaryDir empty;
    useHome(empty.path());
    if (const auto dump = measure(binary, { QStringLiteral("--dump") }, runs)) {
        std::printf("vantrel --dump, empty home: %.1f ms wall, %.1f ms CPU (median of %d), peak memory %.1f MiB "
                    "(goals < 20 ms, < 15 MiB)\n",
            dump->medianWall * 1e3, dump->medianCpu * 1e3, dump->runs, double(dump->peakKiB) / 1024);
    } else {
        std::printf("vantrel --dump, empty home: failed\n");
    }
    measureEmptyFloor(binary, runs);
    if (const auto version = measure(binary, { QStringLiteral("--version") }, runs)) {
        std::printf("vantrel --version: %.1f ms wall, peak memory %.1f MiB\n", version->medianWall * 1e3,
            double(version->peakKiB) / 1024);
    }

    // 3. The window, before the large home is made, on the same empty home.
    std::vector<double> starts;
    for (int i = 0; i < runs; ++i) {
        if (const std::optional<double> start = startToFirstPaint(binary, empty.path()))
            starts.push_back(*start);
    }
    if (starts.empty()) {
        std::printf("app start to the first painted Overview: no paint seen\n");
    } else {
        double sum = 0;
        for (const double start : starts)
            sum += start;
        std::printf("app start to the first painted Overview (offscreen, empty home): %.0f ms median, %.0f ms mean "
                    "(%zu runs; goal: no slower than before)\n",
            median(starts), sum / double(starts.size()), starts.size());
    }

    // 2. A large home, for a past day.
    QTemporaryDir scratch;
    const std::optional<QString> generated = benchHome(args.text("--home"), scratch.path(), mib, {});
    if (!generated)
        return 1;
    const QString home = *generated;
    useHome(home);
    const QDateTime day = DateHelpers::startOfDay(QDateTime::currentDateTime()).addDays(-29);
    const QList<LogFileInfo> read = UsageAggregator::claudeFiles(day) + UsageAggregator::zevevFiles(day);
    const QList<LogFileInfo> every = everyLog();
    catSeconds(every); // warms the page cache
    double catRead = 1e9;
    double catEvery = 1e9;
    for (int i = 0; i < 3; ++i) {
        catRead = std::min(catRead, catSeconds(read));
        catEvery = std::min(catEvery, catSeconds(every));
    }
    const QString dayText = day.toString(u"yyyy-MM-dd");
    if (const auto past = measure(binary, { QStringLiteral("--dump"), QStringLiteral("--day"), dayText }, runs)) {
        std::printf("home %s: %lld log files, %.1f MiB; %d processors\n", qPrintable(home), qint64(every.size()),
            double(totalBytes(every)) / (1 << 20), QThread::idealThreadCount());
        std::printf("vantrel --dump --day %s: %.3f s wall, %.3f s CPU (median of %d), peak memory %.1f MiB "
                    "(goal < 64 MiB)\n",
            qPrintable(dayText), past->medianWall, past->medianCpu, past->runs, double(past->peakKiB) / 1024);
        std::printf("  against cat of every log (%.1f MiB, %.3f s): ratio %.2f (goal <= 0.3)\n",
            double(totalBytes(every)) / (1 << 20), catEvery, past->medianWall / catEvery);
        std::printf("  against cat of the %lld files that day's scan reads (%.1f MiB, %.3f s): ratio %.2f\n",
            qint64(read.size()), double(totalBytes(read)) / (1 << 20), catRead, past->medianWall / catRead);
    } else {
        std::printf("vantrel --dump --day %s: failed\n", qPrintable(dayText));
    }

    // 2b. Every log written today: the day's scan reads the whole home.
    QTemporaryDir todayScratch;
    const std::optional<QString> todayHome = benchHome(
        args.text("--today-home"), todayScratch.path(), mib, { QStringLiteral("--today-share"), QStringLiteral("1") });
    if (!todayHome)
        return 1;
    useHome(*todayHome);
    const QList<LogFileInfo> todays = everyLog();
    catSeconds(todays);
    double catTodays = 1e9;
    for (int i = 0; i < 3; ++i)
        catTodays = std::min(catTodays, catSeconds(todays));
    std::optional<double> uncompressedWall;
    if (const auto dump = measure(binary, { QStringLiteral("--dump") }, runs)) {
        uncompressedWall = dump->medianWall;
        std::printf("home %s: %lld log files, %.1f MiB, every one written today\n", qPrintable(*todayHome),
            qint64(todays.size()), double(totalBytes(todays)) / (1 << 20));
        std::printf("vantrel --dump: %.3f s wall, %.3f s CPU (median of %d), peak memory %.1f MiB (goal < 64 MiB)\n",
            dump->medianWall, dump->medianCpu, dump->runs, double(dump->peakKiB) / 1024);
        std::printf(
            "  against cat of every log (%.3f s): ratio %.2f (goal <= 0.3)\n", catTodays, dump->medianWall / catTodays);
    } else {
        std::printf("vantrel --dump over the home written today: failed\n");
    }
    measureReadFloor(binary, todays, runs);

    // 2c. The same home with a fifth of its rollouts compressed.
    QTemporaryDir compressedScratch;
    const std::optional<QString> compressedHome
        = benchHome(args.text("--compressed-home"), compressedScratch.path(), mib,
            { QStringLiteral("--today-share"), QStringLiteral("1"), QStringLiteral("--compressed-share"),
                QStringLiteral("0.2") });
    if (!compressedHome)
        return 1;
    useHome(*compressedHome);
    const QList<LogFileInfo> packed = everyLog();
    const qsizetype packedCount = std::count_if(
        packed.begin(), packed.end(), [](const LogFileInfo& file) { return file.path.endsWith(u".zst"); });
    std::optional<double> compressedWall;
    if (const auto dump = measure(binary, { QStringLiteral("--dump") }, runs)) {
        compressedWall = dump->medianWall;
        std::printf("home %s: %lld log files, %.1f MiB on disk, %lld rollouts of %lld compressed\n",
            qPrintable(*compressedHome), qint64(packed.size()), double(totalBytes(packed)) / (1 << 20),
            qint64(packedCount), qint64(std::count_if(packed.begin(), packed.end(), [](const LogFileInfo& file) {
                return file.path.contains(u"/rollout-");
            })));
        std::printf("vantrel --dump, a fifth of the rollouts compressed: %.3f s wall, %.3f s CPU (median of %d), "
                    "peak memory %.1f MiB; uncompressed: %.3f s wall\n",
            dump->medianWall, dump->medianCpu, dump->runs, double(dump->peakKiB) / 1024, uncompressedWall.value_or(0));
    } else {
        std::printf("vantrel --dump over the home with compressed rollouts: failed\n");
    }

    // 2d. The same home with one rollout that expands to 8 GiB.
    const QString expanding = *compressedHome + QStringLiteral("/.zevev/sessions/")
        + QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"))
        + QStringLiteral("/rollout-expanding-0000.jsonl.zst");
    const std::optional<qint64> expandingBytes = writeExpandingRollout(expanding, 8);
    if (!expandingBytes) {
        std::printf("the rollout that expands to 8 GiB could not be written\n");
        return 1;
    }
    if (const auto dump = measure(binary, { QStringLiteral("--dump") }, runs)) {
        std::printf("vantrel --dump with one more rollout of %.0f KiB that decompresses to 8 GiB: %.3f s wall, %.3f s "
                    "CPU (median of %d), peak memory %.1f MiB; without it: %.3f s wall\n",
            double(*expandingBytes) / 1024, dump->medianWall, dump->medianCpu, dump->runs, double(dump->peakKiB) / 1024,
            compressedWall.value_or(0));
    } else {
        std::printf("vantrel --dump over the home with an expanding rollout: failed\n");
    }
    QFile::remove(expanding);
    return measureLongLine(binary, runs) && measureHostile(binary, runs) && measureReplyDense(binary, runs) ? 0 : 1;
}
