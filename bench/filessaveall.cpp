// Save All of ten small files through the Files pane's model, with every
// disk sync made slower as on a spinning disk. Prints, for each round, the
// window's longest stall (the main thread's longest gap between two 1 ms
// ticks) beside the time the bytes took to be on disk.
//
// Usage: bench_filessaveall [--sync-ms 10] [--rounds 5] [--files 10]

#include "benchargs.h"
#include "chat/files/chatfilesmodel.h"
#include "eventwait.h"
#include "stallmeter.h"
#include "support/checkedfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Creates the files in a temporary folder, opens that folder in a ChatFilesModel, and has
// CheckedFile call slowSync in place of fsync. Each round puts new text into the buffer of every
// file, then runs saveAll under a StallMeter and a clock until saveFinished arrives. slowSync
// receives just a descriptor, so the delay reaches it through g_syncMs, which main sets before
// installing it.
int g_syncMs = 10;

// Sleeps in whichever thread does the sync: on the main thread that shows as a stall of at least
// g_syncMs, while on another the ticks can go on. The real fsync still runs, and its result is
// passed back.
int slowSync(int fd)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(g_syncMs));
    return ::fsync(fd);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchArgs args(app.arguments());
    g_syncMs = args.toInt("--sync-ms", 10);
    // At least one round, because the summary dereferences max_element over the lists, which must
    // not be empty.
    const int rounds = std::max(1, args.toInt("--rounds", 5));
    const int files = args.toInt("--files", 10);
    QTemporaryDir temporary;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(temporary.path() + QStringLiteral("/cache")));
    const QString root = temporary.path() + QStringLiteral("/project");
    QDir().mkpath(root);
    QList<QUrl> urls;
    for (int i = 0; i < files; ++i) {
        QFile file(root + QStringLiteral("/file%1.txt").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write("first text\n") != 11)
            return 1;
        urls.append(QUrl::fromLocalFile(file.fileName()));
    }
    ChatFilesModel model;
    model.setRoot(QUrl::fromLocalFile(root));
    CheckedFile::SystemCalls calls = CheckedFile::systemCalls();
    calls.fsync = slowSync;
    CheckedFile::setSystemCallsForTesting(calls);

    std::printf("Save All of %d files, each disk sync %d ms slower\n", files, g_syncMs);
    std::vector<double> stalls;
    std::vector<double> durations;
    for (int round = 0; round < rounds; ++round) {
        for (const QUrl& url : urls) {
            model.select(url);
            // The round number makes the text differ from what the last round saved, so every
            // buffer has something to write.
            model.setPreviewText(QStringLiteral("round %1 of %2\n").arg(round).arg(url.fileName()));
        }
        bool finished = false;
        // Connected before saveAll so that no early signal is missed, and disconnected below
        // because the lambda refers to this round's own flag.
        const QMetaObject::Connection connection
            = QObject::connect(&model, &ChatFilesModel::saveFinished, &model, [&finished] { finished = true; });
        StallMeter meter;
        meter.start();
        QElapsedTimer clock;
        clock.start();
        model.saveAll();
        waitFor([&finished] { return finished; }, 120000);
        const double took = clock.nsecsElapsed() / 1e6;
        meter.stop();
        QObject::disconnect(connection);
        // The signal alone is not enough: a buffer still unsaved also ends the bench with an
        // error.
        if (!finished || model.hasUnsavedBuffers()) {
            std::printf("round %d: the save did not end\n", round + 1);
            return 1;
        }
        stalls.push_back(meter.longestMs());
        durations.push_back(took);
        std::printf(
            "round %d: longest stall %6.1f ms, bytes on disk after %7.1f ms\n", round + 1, meter.longestMs(), took);
    }
    std::printf("worst round: longest stall %.1f ms; slowest bytes on disk after %.1f ms\n",
        *std::max_element(stalls.cbegin(), stalls.cend()), *std::max_element(durations.cbegin(), durations.cend()));
    return 0;
}
