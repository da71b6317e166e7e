// How soon the Files pane's Git marks follow a repository shared with an
// agent, beside --untracked untracked files (default 100,000, in folders of
// 1,000): the delay until a committed file appended in place shows "M",
// until that mark goes after a `git commit -a` from outside, and until a new
// file in a folder that is not expanded marks its folder. Also the cores the
// app and its git use meanwhile, and while nothing changes.
//
// Usage: bench_filesgitbadges [--untracked N] [--rounds N] [--keep <folder>]
//   --keep  reuses a repository generated there before

#include "benchargs.h"
#include "chat/files/chatfilesmodel.h"
#include "chat/workspace/chatworkspacecontroller.h"
#include "processstatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int targetMs = 2000;

// Runs the event loop until `condition` holds, looked at every 5 ms, or
// `timeoutMs` pass; answers the condition. The loop sleeps in between, so the
// cores measured are the app's, not this wait's.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

void idle(int ms)
{
    waitFor([] { return false; }, ms);
}

bool git(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QStringList withUser { QStringLiteral("-c"), QStringLiteral("user.name=Bench Agent"), QStringLiteral("-c"),
        QStringLiteral("user.email=agent@example.invalid") };
    process.start(QStringLiteral("git"), withUser + arguments);
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(
            stderr, "git %s: %s\n", qPrintable(arguments.join(u' ')), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

void writeFile(const QByteArray& path, const QByteArray& bytes, int flags)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd >= 0) {
        (void)::write(fd, bytes.constData(), size_t(bytes.size()));
        ::close(fd);
    }
}

double cpuSeconds(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The cores used by this process and the git it ran, per second of the span.
struct CoreMeter {
    QElapsedTimer clock;
    double self = cpuSeconds(RUSAGE_SELF);
    double children = cpuSeconds(RUSAGE_CHILDREN);
    CoreMeter() { clock.start(); }
    QByteArray text() const
    {
        const double seconds = std::max(0.001, clock.elapsed() / 1000.0);
        return "app " + QByteArray::number((cpuSeconds(RUSAGE_SELF) - self) / seconds, 'f', 2) + " cores, its git "
            + QByteArray::number((cpuSeconds(RUSAGE_CHILDREN) - children) / seconds, 'f', 2) + " cores";
    }
};

struct Delays {
    const char* what;
    QList<double> ms;
    int missed = 0;
    void print() const
    {
        QList<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted.isEmpty() ? -1 : sorted.at(sorted.size() / 2);
        const double longest = sorted.isEmpty() ? -1 : sorted.last();
        std::printf("%s: median %.0f ms, longest %.0f ms (target < %d), %d of %lld not shown within 20 s\n", what,
            median, longest, targetMs, missed, static_cast<long long>(ms.size() + missed));
    }
};

// Runs `change`, then waits until `shown`; records the delay from the change's end.
void measure(Delays& delays, const std::function<bool()>& change, const std::function<bool()>& shown)
{
    if (!change()) {
        ++delays.missed;
        return;
    }
    QElapsedTimer clock;
    clock.start();
    if (waitFor(shown, 20000))
        delays.ms.append(clock.nsecsElapsed() / 1e6);
    else
        ++delays.missed;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const BenchArgs args(app.arguments());
    const int untracked = std::max(0, args.toInt("--untracked", 100000));
    const int rounds = std::max(1, args.toInt("--rounds", 5));
    QTemporaryDir temporary;
    const QString root = args.text("--keep", temporary.path() + QStringLiteral("/project"));
    const QByteArray rootBytes = QFile::encodeName(root);

    if (!QFileInfo::exists(root + QStringLiteral("/.git"))) {
        QElapsedTimer clock;
        clock.start();
        QDir().mkpath(root + QStringLiteral("/src"));
        writeFile(rootBytes + "/a.txt", "first line\n", O_TRUNC);
        writeFile(rootBytes + "/src/b.txt", "b\n", O_TRUNC);
        if (!git(root, { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main") })
            || !git(root, { QStringLiteral("add"), QStringLiteral("-A") })
            || !git(root,
                { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Start") }))
            return 1;
        for (int i = 0; i < untracked; ++i) {
            const QByteArray folder = rootBytes + "/gen/d" + QByteArray::number(i / 1000);
            if (i % 1000 == 0)
                QDir().mkpath(QFile::decodeName(folder));
            writeFile(folder + "/f" + QByteArray::number(i) + ".txt", "x\n", O_TRUNC);
        }
        std::printf("generated a repository with %d untracked files in %.1f s\n", untracked, clock.elapsed() / 1000.0);
    }

    // As the chat page wires it: its Git marks from the repository's status.
    ChatWorkspaceController workspace;
    ChatFilesModel& model = workspace.files();
    const auto url = [&](const char* relative) { return QUrl::fromLocalFile(root + u'/' + QLatin1String(relative)); };
    const auto codes = [&](const char* relative) {
        const auto change = model.gitChange(url(relative));
        return change ? QString(change->indexStatus) + change->workingTreeStatus : QString();
    };
    {
        QElapsedTimer clock;
        clock.start();
        model.setRoot(QUrl::fromLocalFile(root));
        const bool shown = waitFor([&] { return model.gitChanges().size() >= untracked; }, 120000);
        std::printf("first look: %s after %.0f ms\n", shown ? "shown" : "NOT shown", double(clock.elapsed()));
    }
    // The looks that follow the first one end.
    idle(5000);
    for (const char* which : { "first", "second" }) {
        const CoreMeter meter;
        idle(10000);
        std::printf("%s 10 s with nothing changing: %s\n", which, meter.text().constData());
    }

    Delays appended { "a committed file appended in place shows M", {}, 0 };
    Delays committed { "after `git commit -a` from outside the M goes", {}, 0 };
    Delays created { "a new file in a folder that is not expanded marks it", {}, 0 };
    Delays removed { "that file removed, the mark goes", {}, 0 };
    const CoreMeter meter;
    for (int round = 0; round < rounds; ++round) {
        // Apart, as an agent's steps are: each change is seen on its own.
        idle(1000);
        measure(
            appended,
            [&] {
                writeFile(rootBytes + "/a.txt", "appended in round " + QByteArray::number(round) + '\n', O_APPEND);
                return true;
            },
            [&] { return codes("a.txt") == QStringLiteral(" M"); });
        idle(1000);
        measure(
            committed,
            [&] {
                return git(root,
                    { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-a"), QStringLiteral("-m"),
                        QStringLiteral("Round %1").arg(round) });
            },
            [&] { return codes("a.txt").isEmpty(); });
        idle(1000);
        const QByteArray name = "src/new" + QByteArray::number(round) + ".txt";
        measure(
            created,
            [&] {
                writeFile(rootBytes + '/' + name, "new\n", O_TRUNC);
                return true;
            },
            [&] { return model.directoryContainsGitChanges(url("src")); });
        idle(1000);
        measure(
            removed, [&] { return QFile::remove(QFile::decodeName(rootBytes + '/' + name)); },
            [&] { return !model.directoryContainsGitChanges(url("src")); });
    }
    for (const Delays* delays : { &appended, &committed, &created, &removed })
        delays->print();
    std::printf("during the rounds: %s; resident %lld KiB\n", meter.text().constData(),
        static_cast<long long>(processStatusKiB("VmRSS:")));
    return 0;
}
