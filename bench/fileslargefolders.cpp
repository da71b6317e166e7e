// The Files pane's model on large folders: expanding a folder of 100,000
// files, an outside write elsewhere in the project while it is open and one
// inside it, and a change at the bottom of folders 400 and 1,000 levels deep,
// all expanded.
// Prints how long each took and the longest stall of the event loop meanwhile.
//
// Usage: bench_fileslargefolders [--keep <folder>]   (reuses a tree generated there before)

#include "benchargs.h"
#include "chat/files/chatfilesmodel.h"
#include "eventwait.h"
#include "stallmeter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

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
    StallMeter stalls;
    stalls.start();
    QElapsedTimer clock;
    clock.start();
    change();
    const bool seen = waitFor([&] { return refreshes > 0 && (!shown || shown()); }, 20000);
    const double elapsed = clock.nsecsElapsed() / 1e6;
    stalls.stop();
    QObject::disconnect(connection);
    std::printf("%s: re-read %s after %.0f ms (includes the %d ms debounce), longest stall %.1f ms "
                "(target < 100)\n",
        what, seen ? "seen" : "NOT seen", elapsed, ChatFilesModel::refreshDebounceMs, stalls.longestMs());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString root = BenchArgs(app.arguments()).text("--keep", temporary.path() + QStringLiteral("/project"));
    const QByteArray rootBytes = QFile::encodeName(root);
    if (!QFileInfo::exists(root + QStringLiteral("/huge"))) {
        QElapsedTimer clock;
        clock.start();
        generate(rootBytes);
        std::printf("generated 100,000 files and two deep folders in %.1f s\n", clock.elapsed() / 1000.0);
    }

    ChatFilesModel model;
    model.setRoot(QUrl::fromLocalFile(root));
    waitFor([] { return false; }, 300); // the Git status and the watcher settle

    // Expanding the folder of 100,000 files.
    const QUrl huge = QUrl::fromLocalFile(root + QStringLiteral("/huge"));
    for (int round = 0; round < 3; ++round) {
        StallMeter stalls;
        stalls.start();
        QElapsedTimer clock;
        clock.start();
        model.toggleDirectory(huge);
        const double returned = clock.nsecsElapsed() / 1e6;
        waitFor([&] { return model.expandedDirectories().contains(huge); }, 30000);
        const double shown = clock.nsecsElapsed() / 1e6;
        stalls.stop();
        std::printf("expand a folder of 100,000 files: call %.1f ms, rows shown after %.0f ms (%lld rows), "
                    "longest stall %.1f ms (target < 100)\n",
            returned, shown, static_cast<long long>(model.visibleRows().size()), stalls.longestMs());
        if (round < 2)
            model.toggleDirectory(huge);
    }

    // With it open, a write from outside elsewhere in the project.
    model.toggleDirectory(QUrl::fromLocalFile(root + QStringLiteral("/src")));
    for (int round = 0; round < 3; ++round)
        measureRefresh(model, "an outside write in src/ with 100,000 rows open",
            [&] { touch(rootBytes + "/src/written" + QByteArray::number(round) + ".txt"); });

    // A write inside the folder of 100,000 files itself: its new row is shown.
    for (int round = 0; round < 3; ++round) {
        const qsizetype rows = model.visibleRows().size();
        measureRefresh(
            model, "an outside write inside the folder of 100,000 files",
            [&] { touch(rootBytes + "/huge/written" + QByteArray::number(round) + ".txt"); },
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
            measureRefresh(model, what.constData(), [&] { touch(bottom + "/written" + QByteArray::number(round)); });
        }
        QElapsedTimer full;
        full.start();
        model.refreshFileSystem();
        std::printf("a full re-read of %d expanded levels: %.0f ms\n", levels, full.nsecsElapsed() / 1e6);
        model.collapseAllDirectories();
    }
    return 0;
}
