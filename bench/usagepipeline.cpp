// Figures of the usage pipeline on a generated agent home (see
// bench_usagehome): the profile trend over 364 days against the time `cat`
// takes to read the same files, with the trend's peak memory; `--dump` for
// today and for a past day; today's incremental refresh with nothing
// appended and with 1 MiB appended; the real `vantrel --dump --day` for a
// past day with its wall time, CPU time (cores used) and peak memory. Every
// figure is taken in a fresh child process with a warm page cache.
//
// Usage: bench_usagepipeline [--home DIR] [--mib N] [--days D]
//   Without --home a home of N MiB (default 256) over D days (default 364) is
//   generated in a temporary folder and removed afterwards. For the 1 GiB
//   figures: bench_usagehome --out /tmp/home1g --mib 1024, then
//   bench_usagepipeline --home /tmp/home1g.

#include "benchargs.h"
#include "benchprocess.h"
#include "collectors/logfiles.h"
#include "collectors/profiletrendscanner.h"
#include "collectors/usageaggregator.h"
#include "collectors/usagelineparser.h"
#include "dump/dumpcommand.h"
#include "processstatus.h"
#include "support/datehelpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace {

struct Options {
    QString home;
    QString only;
    qint64 mib = 256;
    int days = 364;
};

Options parseOptions(const QStringList& arguments)
{
    const BenchArgs args(arguments);
    Options options;
    options.home = args.text("--home");
    options.only = args.text("--only");
    options.mib = qMax<qint64>(1, args.toLongLong("--mib", options.mib));
    options.days = qMax(1, args.toInt("--days", options.days));
    return options;
}

double seconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

QList<LogFileInfo> allLogFiles(const QDateTime& since)
{
    return UsageAggregator::claudeFiles(since) + UsageAggregator::zevevFiles(since);
}

qint64 totalBytes(const QList<LogFileInfo>& files)
{
    qint64 total = 0;
    for (const LogFileInfo& file : files)
        total += file.size;
    return total;
}

// ---- measurements, each run in its own process ----

int measureTrend()
{
    const QList<QDateTime> days = DateHelpers::recentDayStarts(364);
    QElapsedTimer timer;
    timer.start();
    const QList<DailyUsagePoint> points = ProfileTrendScanner::collectLocalProfileTrend(days);
    const double elapsed = seconds(timer);
    qint64 claude = 0;
    qint64 zevev = 0;
    for (const DailyUsagePoint& point : points) {
        claude += point.claude;
        zevev += point.zevev;
    }
    std::printf("%.6f %lld %lld %lld\n", elapsed, processStatusKiB("VmHWM:"), claude, zevev);
    return 0;
}

// The whole --dump for today, or for a past day (30 days back) with the
// aggregator's full scan of that day timed on its own.
int measureDump(bool today)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime day = DateHelpers::startOfDay(now).addDays(today ? 0 : -30);
    QElapsedTimer timer;
    timer.start();
    const DumpCommand::Snapshot snapshot = DumpCommand::collect(day, now, 1000);
    const QStringList lines = DumpCommand::format(snapshot, day, now);
    const double dump = seconds(timer);
    double scan = 0;
    if (!today) {
        UsageAggregator aggregator;
        timer.restart();
        aggregator.collect(day, {});
        scan = seconds(timer);
    }
    // A past day reads every log file modified since that day began.
    const qint64 bytes = totalBytes(allLogFiles(day));
    std::printf("%.6f %.6f %lld %lld\n", dump, scan, bytes, qint64(lines.size()));
    return 0;
}

std::string claudeLine(const QDateTime& at, int serial)
{
    std::string text(3000, 'x');
    return R"({"type":"assistant","message":{"id":"msg_bench_)" + std::to_string(serial)
        + R"(","model":"claude-sonnet-4-5","content":[{"type":"text","text":")" + text
        + R"("}],"usage":{"input_tokens":10,"output_tokens":20,"cache_read_input_tokens":3000,"cache_creation_input_tokens":40}},"requestId":"req_bench_)"
        + std::to_string(serial) + R"(","timestamp":")" + at.toUTC().toString(Qt::ISODateWithMs).toStdString()
        + "\"}\n";
}

int measureIncremental()
{
    UsageAggregator aggregator;
    const QDateTime today = QDateTime::currentDateTime();
    QElapsedTimer timer;
    timer.start();
    aggregator.collect(today, {});
    const double first = seconds(timer);
    const qint64 firstBytes = aggregator.lastTodayBytesRead();

    timer.restart();
    aggregator.collect(today, {});
    const double unchanged = seconds(timer);
    const qint64 unchangedBytes = aggregator.lastTodayBytesRead();

    // 1 MiB of new assistant lines at the end of today's largest transcript.
    QList<LogFileInfo> files = UsageAggregator::claudeFiles(DateHelpers::startOfDay(today));
    if (files.isEmpty()) {
        std::printf("%.6f %lld %.6f %lld -1 -1 -1\n", first, firstBytes, unchanged, unchangedBytes);
        return 0;
    }
    std::sort(files.begin(), files.end(), [](const LogFileInfo& a, const LogFileInfo& b) { return a.size > b.size; });
    std::string appended;
    for (int serial = 0; appended.size() < (1u << 20); ++serial)
        appended += claudeLine(today.addSecs(-30), serial);
    QFile target(files.first().path);
    if (!target.open(QIODevice::Append)
        || target.write(appended.data(), qint64(appended.size())) != qint64(appended.size()))
        return 1;
    target.close();

    timer.restart();
    aggregator.collect(today, {});
    const double grown = seconds(timer);
    const qint64 grownBytes = aggregator.lastTodayBytesRead();

    // The same lines through the parser alone.
    UsageLineParser parser;
    UsageLogParsing::ClaudeDayUsage usage;
    const UsageLogParsing::DayRange range = UsageLogParsing::DayRange::containing(today);
    timer.restart();
    const UsageLogParsing::CompleteLines lines
        = UsageLogParsing::completeLines(QByteArrayView(appended.data(), qsizetype(appended.size())), 0);
    for (const QByteArrayView line : lines.lines)
        parser.mergeClaudeLine(line, range, usage);
    const double parseOnly = seconds(timer);

    std::printf("%.6f %lld %.6f %lld %.6f %lld %.6f\n", first, firstBytes, unchanged, unchangedBytes, grown, grownBytes,
        parseOnly);
    return 0;
}

// ---- the runner ----

QStringList runChild(const QString& only, const QString& home)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    // No Cursor token in the generated home; keep the account client off the network.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    child.setProcessEnvironment(environment);
    child.start(
        QCoreApplication::applicationFilePath(), { QStringLiteral("--only"), only, QStringLiteral("--home"), home });
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "measurement %s failed: %s\n", qPrintable(only), child.readAllStandardError().constData());
        return {};
    }
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u' ');
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(app.arguments());
    if (!options.only.isEmpty()) {
        qputenv("HOME", options.home.toUtf8());
        if (options.only == QLatin1String("trend"))
            return measureTrend();
        if (options.only == QLatin1String("today"))
            return measureDump(true);
        if (options.only == QLatin1String("past"))
            return measureDump(false);
        if (options.only == QLatin1String("incremental"))
            return measureIncremental();
        return 2;
    }

    QTemporaryDir scratch;
    QString home = options.home;
    if (home.isEmpty()) {
        home = scratch.path();
        const QString generator = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_usagehome");
        std::printf("generating %lld MiB over %d days...\n", options.mib, options.days);
        std::fflush(stdout);
        if (QProcess::execute(generator,
                { QStringLiteral("--out"), home, QStringLiteral("--mib"), QString::number(options.mib),
                    QStringLiteral("--days"), QString::number(options.days) })
            != 0)
            return 1;
    }
    qputenv("HOME", home.toUtf8());
    const QList<LogFileInfo> files = allLogFiles(DateHelpers::recentDayStarts(364).first());
    const qint64 bytes = totalBytes(files);
    std::printf("home %s: %lld log files, %.1f MiB; %d processors\n", qPrintable(home), qint64(files.size()),
        double(bytes) / (1 << 20), QThread::idealThreadCount());

    catSeconds(files); // warms the page cache
    double cat = 1e9;
    for (int i = 0; i < 3; ++i)
        cat = std::min(cat, catSeconds(files));

    double trend = 1e9;
    qint64 trendPeak = 0;
    for (int i = 0; i < 3; ++i) {
        const QStringList figures = runChild(QStringLiteral("trend"), home);
        if (figures.size() < 2)
            return 1;
        trend = std::min(trend, figures[0].toDouble());
        trendPeak = std::max(trendPeak, figures[1].toLongLong());
    }
    std::printf(
        "profile trend, 364 days: %.3f s (goal <= 0.2 s at 1 GiB), cat: %.3f s, ratio %.2f; peak memory %.1f MiB "
        "(goal < 64)\n",
        trend, cat, trend / cat, double(trendPeak) / 1024);

    const QStringList today = runChild(QStringLiteral("today"), home);
    if (today.size() >= 3)
        std::printf("--dump today: %.3f s (goal < 1 s)\n", today[0].toDouble());
    const QStringList past = runChild(QStringLiteral("past"), home);
    if (past.size() >= 3) {
        const double megabytes = past[2].toDouble() / 1e6;
        std::printf("--dump 30 days back: %.3f s; its usage scan %.3f s over %.1f MB of logs: %.0f MB/s "
                    "(goal >= 500)\n",
            past[0].toDouble(), past[1].toDouble(), megabytes, megabytes / past[1].toDouble());
    }
    // The real binary, as a user runs it, for a day 29 days back.
    const QString vantrel = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantrel");
    const QString day = DateHelpers::startOfDay(QDateTime::currentDateTime()).addDays(-29).toString(u"yyyy-MM-dd");
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    std::optional<ChildFigures> best;
    for (int i = 0; i < 3; ++i) {
        const std::optional<ChildFigures> run
            = runMeasured(vantrel, { QStringLiteral("--dump"), QStringLiteral("--day"), day });
        if (run && (!best || run->wall < best->wall))
            best = run;
    }
    if (best) {
        std::printf("vantrel --dump --day %s: %.3f s wall, %.3f s CPU (%.1f cores), peak memory %.1f MiB; cat of "
                    "every log %.3f s, ratio %.2f (goals: <= 0.25 s, <= 0.25 of cat, < 64 MiB)\n",
            qPrintable(day), best->wall, best->cpu, best->cpu / best->wall, double(best->peakKiB) / 1024, cat,
            best->wall / cat);
    }

    const QStringList refresh = runChild(QStringLiteral("incremental"), home);
    if (refresh.size() >= 7) {
        std::printf(
            "today's first collection: %.3f s, %lld bytes read\n", refresh[0].toDouble(), refresh[1].toLongLong());
        std::printf("refresh, nothing appended: %.4f s, %lld bytes read (goal 0)\n", refresh[2].toDouble(),
            refresh[3].toLongLong());
        std::printf("refresh, 1 MiB appended: %.4f s, %lld bytes read; parsing that 1 MiB alone: %.4f s\n",
            refresh[4].toDouble(), refresh[5].toLongLong(), refresh[6].toDouble());
    }
    return 0;
}
