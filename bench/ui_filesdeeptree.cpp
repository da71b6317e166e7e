// The Files pane over deep trees: a file opened and revealed 400 and 1,000
// folders down, a file written at the bottom of 1,000 open folders, and
// 1,000 files deleted from an expanded folder of 100,000 (by a thread of its
// own, then by rm with the list scrolled to the middle), and deep open trees
// removed by another program: rm cutting them half-way and whole at 400 and
// 1,000 levels, and git switching to a branch without them. Prints how long
// each took until the list shows it, the longest stall of the event loop
// meanwhile beside the 100 ms target, the event loop's own work within it and
// the machine's load.
//
// Usage: QT_QPA_PLATFORM=offscreen bench_ui_filesdeeptree [--keep <folder>] [--busy N] [--only deletions]
//   --keep  reuses a tree generated there before
//   --only deletions  measures only the deep trees removed by another program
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
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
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

// `levels` folders named "d" one inside the other below `top`, and a file at the bottom; answers its path.
QByteArray makeChain(const QByteArray& top, int levels)
{
    QByteArray path = top;
    ::mkdir(path.constData(), 0755);
    for (int i = 0; i < levels; ++i) {
        path += "/d";
        ::mkdir(path.constData(), 0755);
    }
    path += "/leaf.txt";
    touch(path);
    return path;
}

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
    const bool seen = waitFor(shown, 60000);
    const double elapsed = clock.nsecsElapsed() / 1e6;
    waitFor([] { return false; }, 100);
    meter.stop();
    std::printf("%s: %s after %.0f ms, longest stall %.1f ms (target < 100), own work %.1f ms, load %s -> %s\n", what,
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
    QDir().mkpath(root);
    const QByteArray leaf400 = QFileInfo::exists(root + QStringLiteral("/deep400"))
        ? rootBytes + "/deep400" + QByteArray("/d").repeated(400) + "/leaf.txt"
        : makeChain(rootBytes + "/deep400", 400);
    const QByteArray leaf1000 = QFileInfo::exists(root + QStringLiteral("/deep1000"))
        ? rootBytes + "/deep1000" + QByteArray("/d").repeated(1000) + "/leaf.txt"
        : makeChain(rootBytes + "/deep1000", 1000);
    const bool deletionsOnly = args.text("--only") == QStringLiteral("deletions");
    if (!deletionsOnly && !QFileInfo::exists(root + QStringLiteral("/huge"))) {
        QDir().mkpath(root + QStringLiteral("/huge"));
        for (int i = 0; i < 100000; ++i)
            touch(rootBytes + "/huge/file" + QByteArray::number(i) + ".txt");
    } else if (!deletionsOnly) {
        // The files an earlier run deleted, back.
        for (int i = 0; i < 3000; ++i)
            touch(rootBytes + "/huge/file" + QByteArray::number(i * 7 % 100000) + ".txt");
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

    for (const auto& [levels, leaf] : { std::pair { 400, leaf400 }, std::pair { 1000, leaf1000 } }) {
        if (deletionsOnly)
            break;
        const QUrl url = QUrl::fromLocalFile(QFile::decodeName(leaf));
        const QByteArray opened = "open a file " + QByteArray::number(levels) + " levels down";
        const QByteArray revealed = "reveal it in the collapsed tree, " + QByteArray::number(levels) + " levels";
        for (int round = 0; round < 2; ++round) {
            bench.model.collapseAllDirectories();
            bench.model.closeOtherTabs({});
            waitFor([&] { return listRows() < 10; }, 10000);
            measure(
                opened.constData(), [&] { bench.model.select(url); }, [&] { return listRows() > levels; });
            bench.model.collapseAllDirectories();
            waitFor([&] { return listRows() < 10; }, 10000);
            measure(
                revealed.constData(), [&] { bench.model.revealInTree(url); }, [&] { return listRows() > levels; });
        }
    }

    // The bottom of 1,000 open folders, written to from outside.
    const QByteArray bottom = leaf1000.left(leaf1000.lastIndexOf('/'));
    for (int round = 0; round < (deletionsOnly ? 0 : 3); ++round) {
        const int rows = listRows();
        measure(
            "a file written at the bottom of 1,000 open levels, shown in the list",
            [&] { touch(bottom + "/written" + run + QByteArray::number(round) + ".txt"); },
            [&] { return listRows() > rows; });
    }

    if (!deletionsOnly) {
        // 1,000 files deleted from the expanded folder of 100,000 by another program.
        bench.model.collapseAllDirectories();
        waitFor([&] { return listRows() < 10; }, 10000);
        bench.model.toggleDirectory(QUrl::fromLocalFile(root + QStringLiteral("/huge")));
        waitFor([&] { return listRows() > 100000; }, 60000);
        for (int round = 0; round < 2; ++round) {
            const int rows = listRows();
            std::thread deleter;
            measure(
                "1,000 files deleted from the expanded folder of 100,000, shown in the list",
                [&] {
                    deleter = std::thread([&rootBytes, round] {
                        for (int i = round * 1000; i < (round + 1) * 1000; ++i)
                            ::unlink(QByteArray(rootBytes + "/huge/file" + QByteArray::number(i * 7 % 100000) + ".txt")
                                         .constData());
                    });
                },
                [&] { return listRows() <= rows - 1000; });
            deleter.join();
        }
        // The same by `rm` in another process, as an agent would, with the list
        // scrolled to its middle and a row there selected.
        const QModelIndex middle = list->model()->index(listRows() / 2, 0);
        list->setCurrentIndex(middle);
        list->scrollTo(middle, QAbstractItemView::PositionAtCenter);
        waitFor([] { return false; }, 300);
        {
            const int rows = listRows();
            QStringList arguments { QStringLiteral("-f"), QStringLiteral("--") };
            for (int i = 2000; i < 3000; ++i)
                arguments << root + QStringLiteral("/huge/file%1.txt").arg(i * 7 % 100000);
            QProcess rm;
            measure(
                "1,000 files deleted by rm from the expanded folder of 100,000, scrolled to its middle, shown in the "
                "list",
                [&] { rm.start(QStringLiteral("rm"), arguments); }, [&] { return listRows() <= rows - 1000; });
            rm.waitForFinished(10000);
        }
    }

    // Deep open trees removed by another program, as an agent would: started
    // and left to run, so that its own time is not counted as a stall.
    const auto rmArguments = [](const QByteArray& path) {
        return QStringList { QStringLiteral("-rf"), QStringLiteral("--"), QFile::decodeName(path) };
    };
    const auto rm = [&](const QByteArray& path) { QProcess::execute(QStringLiteral("rm"), rmArguments(path)); };
    // The tree opened down to `leaf`, and watched: a file written at its bottom shows.
    const auto openAt = [&](const QByteArray& leaf, int levels) {
        bench.model.collapseAllDirectories();
        bench.model.closeOtherTabs({});
        waitFor([&] { return listRows() < 10; }, 10000);
        bench.model.select(QUrl::fromLocalFile(QFile::decodeName(leaf)));
        if (!waitFor([&] { return listRows() > levels; }, 60000)) {
            std::printf("the tree %d levels deep did not open (%d rows shown)\n", levels, listRows());
            return false;
        }
        const int rows = listRows();
        const QByteArray probe = leaf.left(leaf.lastIndexOf('/')) + "/probe" + run + ".txt";
        touch(probe);
        const bool watched = waitFor([&] { return listRows() > rows; }, 60000);
        ::unlink(probe.constData());
        if (!watched || !waitFor([&] { return listRows() == rows; }, 60000)) {
            std::printf("a file written at the bottom of the tree %d levels deep did not show and go\n", levels);
            return false;
        }
        return true;
    };
    for (const int levels : { 400, 1000 }) {
        const QByteArray top = rootBytes + "/cut" + QByteArray::number(levels);
        for (const bool whole : { false, true }) {
            const QByteArray leaf = makeChain(top, levels);
            if (!openAt(leaf, levels))
                continue;
            const int rows = listRows();
            // The folders cut and the file in the deepest.
            const int removed = (whole ? levels + 1 : levels - levels / 2 + 1) + 1;
            const QByteArray cut = whole ? top : top + QByteArray("/d").repeated(levels / 2);
            const QByteArray what = "rm -rf of " + QByteArray(whole ? "the whole" : "half of the") + " open tree "
                + QByteArray::number(levels) + " levels deep, shown in the list";
            QProcess remover;
            measure(
                what.constData(), [&] { remover.start(QStringLiteral("rm"), rmArguments(cut)); },
                [&] { return listRows() == rows - removed; });
            remover.waitForFinished(60000);
        }
        rm(top);
    }
    // A branch switch that removes a folder 1,000 levels deep.
    const QString repository = root + QStringLiteral("/repo");
    const auto git = [&repository](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(repository);
        process.start(QStringLiteral("git"), arguments);
        process.waitForFinished(120000);
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    };
    rm(QFile::encodeName(repository));
    QDir().mkpath(repository);
    const QByteArray branchLeaf = makeChain(QFile::encodeName(repository) + "/deep", 1000);
    touch(QFile::encodeName(repository) + "/README");
    const QStringList identity { QStringLiteral("-c"), QStringLiteral("user.name=bench"), QStringLiteral("-c"),
        QStringLiteral("user.email=bench@example.invalid") };
    if (git({ QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("deep") })
        && git(identity + QStringList { QStringLiteral("add"), QStringLiteral("-A") })
        && git(identity + QStringList { QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("deep") })
        && git({ QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("flat") })
        && git({ QStringLiteral("rm"), QStringLiteral("-rq"), QStringLiteral("deep") })
        && git(identity + QStringList { QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("flat") })
        && git({ QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("deep") })
        && openAt(branchLeaf, 1000)) {
        const int rows = listRows();
        const int removed = 1000 + 1 + 1;
        QProcess checkout;
        checkout.setWorkingDirectory(repository);
        measure(
            "git checkout of a branch without the open tree 1,000 levels deep, shown in the list",
            [&] {
                checkout.start(QStringLiteral("git"),
                    { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("flat") });
            },
            [&] { return listRows() == rows - removed; });
        checkout.waitForFinished(120000);
    } else {
        std::printf("the branches could not be made or opened; the branch switch is not measured\n");
    }
    return 0;
}
