// The Files pane's explorer over a folder of 100,000 files: expanding it in
// the shown list, then a file written inside it and one beside it from
// outside. Prints how long each took until the list shows it, the longest
// stall of the event loop meanwhile, the event loop's own work within it (the
// stall without the time it waited for a free core) and the machine's load.
//
// Usage: QT_QPA_PLATFORM=offscreen bench_ui_fileslargefolder [--keep <folder>] [--busy N]
//   --keep  reuses a tree generated there before
//   --busy  keeps N cores spinning meanwhile, as on a loaded machine

#include "benchargs.h"
#include "busycores.h"
#include "eventwait.h"
#include "filespanebench.h"
#include "processstatus.h"
#include "stallmeter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <utility>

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

// The list the explorer shows its rows in.
QAbstractItemView* explorerList(QWidget* pane)
{
    for (auto* view : pane->findChildren<QAbstractItemView*>())
        if (view->accessibleName() == QStringLiteral("Project files"))
            return view;
    return nullptr;
}

// Runs `change` and the event loop until `shown`, then 100 ms more, and prints the time and the longest stall.
void measure(const char* what, const std::function<void()>& change, const std::function<bool()>& shown)
{
    const QString loadBefore = loadAverage();
    StallMeter meter;
    meter.start();
    QElapsedTimer clock;
    clock.start();
    change();
    const bool seen = waitFor(shown, 30000);
    const double elapsed = clock.nsecsElapsed() / 1e6;
    waitFor([] { return false; }, 100);
    meter.stop();
    std::printf("%s: %s after %.0f ms, longest stall %.1f ms (target < 50), own work %.1f ms, load %s -> %s\n", what,
        seen ? "shown" : "NOT shown", elapsed, meter.longestMs(), meter.longestWorkMs(), qPrintable(loadBefore),
        qPrintable(loadAverage()));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const BenchArgs args(app.arguments());
    QTemporaryDir temporary;
    const QString root = args.text("--keep", temporary.path() + QStringLiteral("/project"));
    const QByteArray rootBytes = QFile::encodeName(root);
    if (!QFileInfo::exists(root + QStringLiteral("/huge"))) {
        QDir().mkpath(root + QStringLiteral("/huge"));
        QDir().mkpath(root + QStringLiteral("/src"));
        for (int i = 0; i < 100000; ++i)
            touch(rootBytes + "/huge/file" + QByteArray::number(i) + ".txt");
        touch(rootBytes + "/src/main.cpp");
    }
    const BusyCores busy(args.toInt("--busy", 0));
    const QByteArray run = "-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "-";

    FilesPaneBench bench(root);
    bench.pane->setExplorerVisible(true);
    QAbstractItemView* list = explorerList(bench.pane);
    if (!list) {
        std::printf("no explorer list found\n");
        return 1;
    }
    const auto listRows = [list] { return list->model()->rowCount(); };
    waitFor([&] { return listRows() > 0; }, 10000);

    const QUrl huge = QUrl::fromLocalFile(root + QStringLiteral("/huge"));
    for (int round = 0; round < 2; ++round) {
        measure(
            "expand a folder of 100,000 files", [&] { bench.model.toggleDirectory(huge); },
            [&] { return listRows() > 100000; });
        if (round == 0)
            measure(
                "collapse it", [&] { bench.model.toggleDirectory(huge); }, [&] { return listRows() < 100; });
    }
    bench.model.toggleDirectory(QUrl::fromLocalFile(root + QStringLiteral("/src")));
    waitFor([&] { return listRows() > 100002; }, 10000);
    const std::pair<const char*, QByteArray> writes[] = {
        { "a file written inside the folder of 100,000 files, shown in the list", "/huge" },
        { "a file written beside it (in src/), shown in the list", "/src" },
    };
    for (const auto& [label, folder] : writes) {
        for (int round = 0; round < 3; ++round) {
            const int rows = listRows();
            measure(
                label, [&] { touch(rootBytes + folder + "/written" + run + QByteArray::number(round) + ".txt"); },
                [&] { return listRows() > rows; });
        }
    }
    return 0;
}
