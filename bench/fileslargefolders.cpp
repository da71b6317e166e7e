// The Files pane's model on large folders: expanding a folder of 100,000
// files, an outside write elsewhere in the project while it is open and one
// inside it, and a change at the bottom of folders 400 and 1,000 levels deep,
// all expanded.
// The project is a Git repository in which those 100,000 files are
// untracked: the explorer's Git overlay is measured as it first lands, after
// a refresh that finds nothing new, after "Refresh explorer" and after a new
// file.
// Prints how long each took, the longest stall of the event loop meanwhile,
// the most of it that was the event loop's own work (the rest is waiting for
// a core on a loaded machine) and the machine's load before and after.
//
// Usage: bench_fileslargefolders [--keep <folder>] [--busy N]
//   --keep  reuses a tree generated there before
//   --busy  keeps N cores spinning meanwhile, as on a loaded machine

#include "benchargs.h"
#include "busycores.h"
#include "chat/files/chatfilesmodel.h"
#include "chat/workspace/chatworkspacecontroller.h"
#include "eventwait.h"
#include "processstatus.h"
#include "stallmeter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The longest stall, the event loop's own work within it and the load
// around it, as the figures are printed.
struct Stalls {
    Stalls()
        : loadBefore(loadAverage())
    {
        meter.start();
    }
    void stop()
    {
        meter.stop();
        loadAfter = loadAverage();
    }
    QByteArray text(int targetMs) const
    {
        return QByteArray("longest stall ") + QByteArray::number(meter.longestMs(), 'f', 1) + " ms (target < "
            + QByteArray::number(targetMs) + "), own work " + QByteArray::number(meter.longestWorkMs(), 'f', 1)
            + " ms, load " + loadBefore.toLatin1() + " -> " + loadAfter.toLatin1();
    }

    StallMeter meter;
    QString loadBefore;
    QString loadAfter;
};

// The stall that ends as the awaited state shows is seen only at the meter's
// next tick: it keeps ticking this long after.
constexpr int settleMs = 100;

void touch(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)::write(fd, "x\n", 2);
        ::close(fd);
    }
}

QByteArray deepFolder(const QByteArray& root, int levels)
{
    QByteArray path = root + "/deep" + QByteArray::number(levels);
    for (int i = 0; i < levels; ++i)
        path += "/d";
    return path;
}

void generate(const QByteArray& root)
{
    QDir().mkpath(QString::fromUtf8(root + "/huge"));
    for (int i = 0; i < 100000; ++i)
        touch(root + "/huge/file" + QByteArray::number(i) + ".txt");
    QDir().mkpath(QString::fromUtf8(root + "/src"));
    touch(root + "/src/main.cpp");
    for (const int levels : { 400, 1000 })
        QDir().mkpath(QString::fromUtf8(deepFolder(root, levels)));
}

// Runs `change`, waits for the tree to be re-read (and for `shown`, when given), and prints the
// time and the longest stall.
void measureRefresh(ChatFilesModel& model, const char* what, const std::function<void()>& change,
    const std::function<bool()>& shown = {})
{
    int refreshes = 0;
    const auto connection
        = QObject::connect(&model, &ChatFilesModel::fileSystemRefreshed, &model, [&] { ++refreshes; });
    Stalls stalls;
    QElapsedTimer clock;
    clock.start();
    change();
    const bool seen = waitFor([&] { return refreshes > 0 && (!shown || shown()); }, 20000);
    const double elapsed = clock.nsecsElapsed() / 1e6;
    waitFor([] { return false; }, settleMs);
    stalls.stop();
    QObject::disconnect(connection);
    std::printf("%s: re-read %s after %.0f ms (includes the %d ms debounce), %s\n", what, seen ? "seen" : "NOT seen",
        elapsed, ChatFilesModel::refreshDebounceMs, stalls.text(100).constData());
}

// Runs `action`, then the event loop for `settleMs` or until `done`, and prints the longest stall meanwhile.
void measureGit(const char* what, const std::function<void()>& action, const std::function<bool()>& done, int settleMs)
{
    Stalls stalls;
    QElapsedTimer clock;
    clock.start();
    action();
    const bool seen = done ? waitFor(done, 120000) : (waitFor([] { return false; }, settleMs), true);
    const double elapsed = clock.nsecsElapsed() / 1e6;
    if (done)
        waitFor([] { return false; }, settleMs); // the follow-up looks land meanwhile
    stalls.stop();
    std::printf("Git overlay, 100,000 untracked files, %s: %s after %.0f ms, %s\n", what, seen ? "shown" : "NOT shown",
        elapsed, stalls.text(50).constData());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it comes, also into a file
    const BenchArgs args(app.arguments());
    QTemporaryDir temporary;
    const QString root = args.text("--keep", temporary.path() + QStringLiteral("/project"));
    const QByteArray rootBytes = QFile::encodeName(root);
    if (!QFileInfo::exists(root + QStringLiteral("/huge"))) {
        QElapsedTimer clock;
        clock.start();
        generate(rootBytes);
        std::printf("generated 100,000 files and two deep folders in %.1f s\n", clock.elapsed() / 1000.0);
    }

    if (!QFileInfo::exists(root + QStringLiteral("/.git"))
        && QProcess::execute(
               QStringLiteral("git"), { QStringLiteral("-C"), root, QStringLiteral("init"), QStringLiteral("-q") })
            != 0)
        std::printf("git init failed: the Git overlay is not measured\n");
    const BusyCores busy(args.toInt("--busy", 0));
    // New names on every run, so that a kept tree sees new files too.
    const QByteArray run = "-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "-";

    // As the chat page wires it: its Git marks from the repository's status.
    ChatWorkspaceController workspace;
    ChatFilesModel& model = workspace.files();
    measureGit(
        "first look", [&] { model.setRoot(QUrl::fromLocalFile(root)); },
        [&] { return model.gitChanges().size() >= 100000; }, 8000);
    measureGit(
        "a refresh that finds nothing new", [&] { model.refreshGitStatus(); }, {}, 4000);
    measureGit(
        "Refresh explorer",
        [&] {
            model.refreshFileSystem();
            model.refreshGitStatus();
        },
        {}, 4000);
    const qsizetype before = model.gitChanges().size();
    measureGit(
        "a new file from outside", [&] { touch(rootBytes + "/new-untracked" + run + ".txt"); },
        [&] { return model.gitChanges().size() > before; }, 8000);

    // Files that keep appearing, one every 0.2 s for 10 s, as a build or an
    // agent writes them: the cores the app and its git use meanwhile, and how
    // long after the last one the marks show it.
    {
        const auto cpuSeconds = [](int who) {
            rusage usage {};
            ::getrusage(who, &usage);
            return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        };
        QEventLoop settle;
        QTimer::singleShot(5000, &settle, &QEventLoop::quit); // the looks of the steps above are over
        settle.exec();
        // The spinning threads of --busy run in this process: their time is not the app's.
        const double selfBefore = cpuSeconds(RUSAGE_SELF) - busy.cpuSeconds();
        const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
        QElapsedTimer clock;
        clock.start();
        const qsizetype start = model.gitChanges().size();
        int written = 0;
        // A plain event loop, so that the waiting itself costs nothing.
        QEventLoop loop;
        QTimer writer;
        QObject::connect(&writer, &QTimer::timeout, &loop, [&] {
            if (clock.elapsed() >= 10000)
                loop.quit();
            else
                touch(rootBytes + "/appearing" + run + QByteArray::number(written++) + ".txt");
        });
        writer.start(200);
        loop.exec();
        writer.stop();
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double app = (cpuSeconds(RUSAGE_SELF) - busy.cpuSeconds() - selfBefore) / seconds;
        QElapsedTimer lag;
        lag.start();
        const bool shown = waitFor([&] { return model.gitChanges().size() >= start + written; }, 60000);
        const double children = (cpuSeconds(RUSAGE_CHILDREN) - childrenBefore) / seconds;
        std::printf("a new file every 0.2 s for 10 s: the app %.2f cores, git %.2f cores (goal: well under one core "
                    "together); the last file %s %.1f s after it was written\n",
            app, children, shown ? "marked" : "NOT marked", lag.elapsed() / 1000.0 + 0.2);
    }

    // Expanding the folder of 100,000 files.
    const QUrl huge = QUrl::fromLocalFile(root + QStringLiteral("/huge"));
    for (int round = 0; round < 3; ++round) {
        Stalls stalls;
        QElapsedTimer clock;
        clock.start();
        model.toggleDirectory(huge);
        const double returned = clock.nsecsElapsed() / 1e6;
        waitFor([&] { return model.expandedDirectories().contains(huge); }, 30000);
        const double shown = clock.nsecsElapsed() / 1e6;
        waitFor([] { return false; }, settleMs);
        stalls.stop();
        std::printf("expand a folder of 100,000 files: call %.1f ms, rows shown after %.0f ms (%lld rows), %s\n",
            returned, shown, static_cast<long long>(model.visibleRows().size()), stalls.text(100).constData());
        if (round < 2)
            model.toggleDirectory(huge);
    }

    // With it open, a write from outside elsewhere in the project.
    model.toggleDirectory(QUrl::fromLocalFile(root + QStringLiteral("/src")));
    for (int round = 0; round < 3; ++round)
        measureRefresh(model, "an outside write in src/ with 100,000 rows open",
            [&] { touch(rootBytes + "/src/written" + run + QByteArray::number(round) + ".txt"); });

    // A write inside the folder of 100,000 files itself: its new row is shown.
    for (int round = 0; round < 3; ++round) {
        const qsizetype rows = model.visibleRows().size();
        measureRefresh(
            model, "an outside write inside the folder of 100,000 files",
            [&] { touch(rootBytes + "/huge/written" + run + QByteArray::number(round) + ".txt"); },
            [&] { return model.visibleRows().size() > rows; });
    }
    model.toggleDirectory(huge);

    // Folders 400 and 1,000 levels deep, every level expanded.
    for (const int levels : { 400, 1000 }) {
        QByteArray folder = rootBytes + "/deep" + QByteArray::number(levels);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i <= levels; ++i) {
            model.toggleDirectory(QUrl::fromLocalFile(QFile::decodeName(folder)));
            folder += "/d";
        }
        std::printf("expand %d levels one by one: %.0f ms\n", levels, clock.nsecsElapsed() / 1e6);
        const QByteArray bottom = deepFolder(rootBytes, levels);
        for (int round = 0; round < 2; ++round) {
            const QByteArray what = "a write at the bottom of " + QByteArray::number(levels) + " expanded levels";
            measureRefresh(
                model, what.constData(), [&] { touch(bottom + "/written" + run + QByteArray::number(round)); });
        }
        QElapsedTimer full;
        full.start();
        model.refreshFileSystem();
        std::printf("a full re-read of %d expanded levels: %.0f ms\n", levels, full.nsecsElapsed() / 1e6);
        model.collapseAllDirectories();
    }

    // A second folder of 100,000 files, open in the tree: a file opened in
    // it, then the whole folder removed from outside (as an agent's rm -rf).
    {
        const QByteArray doomed = rootBytes + "/doomed" + run;
        QDir().mkpath(QFile::decodeName(doomed));
        for (int i = 0; i < 100000; ++i)
            touch(doomed + "/file" + QByteArray::number(i) + ".txt");
        const QUrl folder = QUrl::fromLocalFile(QFile::decodeName(doomed));
        model.toggleDirectory(folder);
        waitFor([&] { return model.visibleRows().size() > 100000; }, 30000);
        waitFor([] { return false; }, 1000);
        for (int round = 0; round < 3; ++round) {
            const QUrl file
                = QUrl::fromLocalFile(QFile::decodeName(doomed + "/file" + QByteArray::number(round * 7) + ".txt"));
            Stalls stalls;
            QElapsedTimer clock;
            clock.start();
            model.select(file);
            const double returned = clock.nsecsElapsed() / 1e6;
            waitFor([&] { return model.previewKind().kind == ChatFilesModel::PreviewKind::Kind::Text; }, 10000);
            waitFor([] { return false; }, settleMs);
            stalls.stop();
            std::printf("open a file in an expanded folder of 100,000 files: call %.1f ms (goal < 100), %s\n", returned,
                stalls.text(100).constData());
        }
        Stalls stalls;
        QElapsedTimer clock;
        clock.start();
        QProcess remover;
        remover.start(QStringLiteral("rm"), { QStringLiteral("-rf"), QStringLiteral("--"), QFile::decodeName(doomed) });
        waitFor([&] { return remover.state() == QProcess::NotRunning; }, 60000);
        const double removed = clock.nsecsElapsed() / 1e6;
        const bool gone = waitFor([&] { return model.visibleRows().size() < 1000; }, 60000);
        const double shown = clock.nsecsElapsed() / 1e6;
        waitFor([] { return false; }, 1000);
        stalls.stop();
        std::printf("remove an expanded folder of 100,000 files from outside (rm -rf %.0f ms): rows %s after %.0f ms, "
                    "%s\n",
            removed, gone ? "gone" : "NOT gone", shown, stalls.text(100).constData());
    }
    return 0;
}
