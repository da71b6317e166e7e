// The Files pane's model on a large project: 200,000 files in 20,000 folders,
// half of them under node_modules (which the search skips). Prints the time
// to the first and to the final results of fuzzy searches run off the main
// thread, the time to expand a folder of 10,000 entries, and how many
// re-reads of the tree a burst of 5,000 file events costs.
//
// Usage: bench_filesproject [--keep <folder>]   (reuses a tree generated there before)

#include "benchargs.h"
#include "chat/files/chatfilesmodel.h"
#include "chat/files/workspacefilesearch.h"
#include "eventwait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

int g_files = 0;
int g_folders = 0;

void makeFolder(const QByteArray& path)
{
    QDir().mkpath(QString::fromUtf8(path));
    ++g_folders;
}

void makeFiles(const QByteArray& folder, const char* stem, int count)
{
    for (int i = 0; i < count; ++i) {
        const QByteArray path = folder + '/' + stem + QByteArray::number(i) + ".ts";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)::write(fd, "x\n", 2);
            ::close(fd);
            ++g_files;
        }
    }
}

void generate(const QByteArray& root)
{
    // node_modules: 10,000 folders of 10 files; ignored by the search.
    for (int p = 0; p < 100; ++p) {
        const QByteArray package = root + "/node_modules/pkg" + QByteArray::number(p);
        makeFolder(package);
        for (int m = 0; m < 99; ++m) {
            const QByteArray folder = package + "/lib" + QByteArray::number(m);
            makeFolder(folder);
            makeFiles(folder, "index", 10);
        }
    }
    // The sources: 9,900 folders of 9 files.
    for (int p = 0; p < 100; ++p) {
        const QByteArray area = root + "/src/area" + QByteArray::number(p);
        makeFolder(area);
        for (int m = 0; m < 98; ++m) {
            const QByteArray folder = area + "/module" + QByteArray::number(m);
            makeFolder(folder);
            makeFiles(folder, "component", 9);
        }
    }
    // One wide folder.
    makeFolder(root + "/wide");
    makeFiles(root + "/wide", "entry", 10000);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString root = BenchArgs(app.arguments()).text("--keep", temporary.path() + QStringLiteral("/project"));

    QElapsedTimer clock;
    if (!QFileInfo::exists(root + QStringLiteral("/wide"))) {
        clock.start();
        generate(QFile::encodeName(root));
        std::printf("generated %d files in %d folders in %.1f s\n", g_files, g_folders, clock.elapsed() / 1000.0);
    }

    ChatFilesModel model;
    model.setRoot(QUrl::fromLocalFile(root));

    // Fuzzy search through the model: first published results and the final ones.
    const QStringList queries { QStringLiteral("module42 component7"), QStringLiteral("cmp"),
        QStringLiteral("area9/module9"), QStringLiteral("entry999"), QStringLiteral("zzzz") };
    std::vector<double> firstTimes;
    std::vector<double> totalTimes;
    for (int round = 0; round < 3; ++round) {
        for (const QString& query : queries) {
            model.setSearchQuery(QString());
            QElapsedTimer timer;
            double first = -1;
            const auto connection = QObject::connect(&model, &ChatFilesModel::searchResultsChanged, &model, [&] {
                if (first < 0)
                    first = timer.nsecsElapsed() / 1e6;
            });
            timer.start();
            model.setSearchQuery(query);
            waitFor([&] { return !model.isSearching(); }, 30000);
            const double total = timer.nsecsElapsed() / 1e6;
            QObject::disconnect(connection);
            totalTimes.push_back(total);
            if (!model.searchResults().isEmpty())
                firstTimes.push_back(first < 0 ? total : first);
            if (round == 0)
                std::printf("search %-22s first results %7.1f ms, complete %7.1f ms, %lld hits\n",
                    qPrintable(QLatin1Char('"') + query + QLatin1Char('"')), first < 0 ? total : first, total,
                    static_cast<long long>(model.searchResults().size()));
        }
    }
    std::printf("search median: first results %.1f ms of the searches with hits (target < 150), complete %.1f ms "
                "(target < 1000)\n",
        median(firstTimes), median(totalTimes));

    // Expanding a folder of 10,000 entries.
    std::vector<double> expandTimes;
    const QUrl wide = QUrl::fromLocalFile(root + QStringLiteral("/wide"));
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        model.toggleDirectory(wide); // expand: reads the folder afresh (off the main thread)
        waitFor([&] { return model.expandedDirectories().contains(wide); }, 30000);
        expandTimes.push_back(timer.nsecsElapsed() / 1e6);
        model.toggleDirectory(wide); // collapse
    }
    std::printf("expand a folder of 10,000 entries until its rows are shown: median %.1f ms (target < 100), "
                "%lld rows shown\n",
        median(expandTimes), static_cast<long long>(model.visibleRows().size()));

    // A burst of 5,000 events in a watched folder.
    const QString burstFolder = root + QStringLiteral("/burst-") + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(burstFolder);
    model.toggleDirectory(QUrl::fromLocalFile(burstFolder));
    int refreshes = 0;
    QObject::connect(&model, &ChatFilesModel::fileSystemRefreshed, &model, [&] { ++refreshes; });
    clock.restart();
    const QByteArray burst = QFile::encodeName(burstFolder);
    for (int i = 0; i < 5000; ++i) {
        const QByteArray path = burst + "/e" + QByteArray::number(i);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
        if (i % 100 == 0)
            QCoreApplication::processEvents();
    }
    const double written = clock.elapsed();
    waitFor([&] { return refreshes > 0; }, 5000);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::printf("burst of 5,000 file events in %.0f ms: %d tree re-read(s) (target 1)\n", written, refreshes);
    QDir(burstFolder).removeRecursively();
    return 0;
}
