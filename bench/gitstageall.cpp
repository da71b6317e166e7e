// Stage All beside plain `git add -A`: two identical repositories with one
// commit and N untracked small files (300 to a folder); plain git stages the
// one, the Git pane's Stage All (GitRepositoryClient::stageAll with the
// changes the pane lists) the other. Three shapes of repository: plain, a
// sparse checkout (cone "app", the files under app/node_modules) and one
// with an empty post-index-change hook. Prints both times, their ratio
// against the goal (within 1.5x of plain git) and whether both indexes came
// out the same (ls-files -s). The listing itself is not timed; the best of
// --rounds rounds (default 2) is printed.
//
// Usage: bench_gitstageall [--counts 1000,30000,100000] [--rounds N] [--shapes plain,sparse,hook]

#include "benchargs.h"
#include "chat/git/gitrepositoryclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {

// Times two ways of staging the same files. For each shape, count and round, main builds a pair of
// equal repositories in a fresh temporary folder, lists the changes of one, then runs git in the
// other and the pane's code in the listed one, each under its own timer. The best times and the
// comparison of the indexes carry over the rounds and give one printed line per count. A failed
// build, listing or staging ends the whole run with exit code 1.
QByteArray git(const QString& folder, const QStringList& arguments, bool* ok = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    // Waiting with -1 lifts the default limit of 30 seconds, which an add of many files could
    // pass. A git that cannot start gives false here, and its exit code is then not looked at.
    const bool finished = process.waitForFinished(-1);
    if (ok)
        *ok = finished && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

enum class Shape { Plain, Sparse, Hook };

const char* nameOf(Shape shape)
{
    switch (shape) {
    case Shape::Sparse:
        return "sparse checkout (cone app)";
    case Shape::Hook:
        return "empty post-index-change hook";
    case Shape::Plain:
        break;
    }
    return "untracked files";
}

// Both repositories of a round come from the same arguments, so their files and blobs are equal
// and only the staging can make the indexes differ. The first failed step returns false and leaves
// the half-made folder to the caller's QTemporaryDir.
bool makeRepository(const QString& folder, int files, Shape shape)
{
    QDir().mkpath(folder);
    bool ok = false;
    git(folder, { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main") }, &ok);
    if (!ok)
        return false;
    QFile readme(folder + QStringLiteral("/README.md"));
    if (!readme.open(QIODevice::WriteOnly) || readme.write("bench\n") != 6)
        return false;
    readme.close();
    // A failed add shows up in the next step: with nothing staged, the commit exits with an error.
    git(folder, { QStringLiteral("add"), QStringLiteral("README.md") });
    git(folder,
        { QStringLiteral("-c"), QStringLiteral("user.name=Bench"), QStringLiteral("-c"),
            QStringLiteral("user.email=bench@example.invalid"), QStringLiteral("commit"), QStringLiteral("-qm"),
            QStringLiteral("Base") },
        &ok);
    if (!ok)
        return false;
    QString base = folder + QStringLiteral("/node_modules");
    if (shape == Shape::Sparse) {
        git(folder,
            { QStringLiteral("sparse-checkout"), QStringLiteral("set"), QStringLiteral("--cone"),
                QStringLiteral("app") },
            &ok);
        if (!ok)
            return false;
        // git add does not stage untracked paths outside the sparse cone, so the files have to lie
        // under app.
        base = folder + QStringLiteral("/app/node_modules");
    } else if (shape == Shape::Hook) {
        // Written after the commit, so making the base does not run it. git skips a hook without
        // the execute bit, hence the permissions.
        QFile hook(folder + QStringLiteral("/.git/hooks/post-index-change"));
        if (!hook.open(QIODevice::WriteOnly) || hook.write("#!/bin/sh\n") != 10
            || !hook.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return false;
    }
    for (int i = 0; i < files; ++i) {
        // Integer division fills one folder after another: files 0 to 299 go to pkg0000, file 300
        // opens pkg0001, and 100,000 files end in pkg0333.
        const QString dir = base + QStringLiteral("/pkg%1").arg(i / 300, 4, 10, QLatin1Char('0'));
        if (i % 300 == 0)
            QDir().mkpath(dir);
        QFile file(dir + QStringLiteral("/file%1.js").arg(i));
        // The number makes each file's content differ, so git has to store one blob per file
        // instead of finding the same one again.
        const QByteArray text = "module.exports = " + QByteArray::number(i) + ";\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return false;
    }
    return true;
}

double seconds(qint64 nanoseconds) { return double(nanoseconds) / 1e9; }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchArgs args(app.arguments());
    QList<int> counts;
    for (const QString& count : args.text("--counts", QStringLiteral("1000,30000,100000")).split(QLatin1Char(',')))
        counts.append(count.toInt());
    // At least one round has to run, or the best times would stay at -1.
    const int rounds = std::max(1, args.toInt("--rounds", 2));
    QList<Shape> shapes;
    for (const QString& shape : args.text("--shapes", QStringLiteral("plain,sparse,hook")).split(QLatin1Char(','))) {
        if (shape == QStringLiteral("plain"))
            shapes.append(Shape::Plain);
        else if (shape == QStringLiteral("sparse"))
            shapes.append(Shape::Sparse);
        else if (shape == QStringLiteral("hook"))
            shapes.append(Shape::Hook);
    }

    for (const Shape shape : shapes) {
        std::printf("Stage All beside plain git add -A, %s (goal: within 1.5x of plain git)\n", nameOf(shape));
        for (const int count : counts) {
            qint64 plainBest = -1;
            qint64 paneBest = -1;
            bool same = true;
            for (int round = 0; round < rounds; ++round) {
                // Staging changes a repository, so each round needs a new pair; the destructor
                // removes both at the end of the round.
                QTemporaryDir scratch;
                const QString plain = scratch.filePath(QStringLiteral("plain"));
                const QString pane = scratch.filePath(QStringLiteral("pane"));
                if (!scratch.isValid() || !makeRepository(plain, count, shape) || !makeRepository(pane, count, shape)) {
                    std::fprintf(stderr, "could not make the repositories for %d files\n", count);
                    return 1;
                }
                const auto snapshot = GitRepositoryClient::snapshot(QUrl::fromLocalFile(pane));
                // One change per file is required: a listing that folded a new folder into one
                // entry would give stageAll far fewer paths than git has to add.
                if (!snapshot || snapshot->changes.size() != count) {
                    std::fprintf(stderr, "the pane did not list %d changes\n", count);
                    return 1;
                }

                // What the generator wrote reaches the disk first, and the two take turns at going first.
                ::sync();
                bool ok = false;
                qint64 plainTime = 0;
                qint64 paneTime = 0;
                GitStatus staged = GitDone {};
                const auto runPlain = [&] {
                    QElapsedTimer timer;
                    timer.start();
                    git(plain, { QStringLiteral("add"), QStringLiteral("-A") }, &ok);
                    plainTime = timer.nsecsElapsed();
                };
                const auto runPane = [&] {
                    QElapsedTimer timer;
                    timer.start();
                    staged = GitRepositoryClient::stageAll(snapshot->changes, pane);
                    paneTime = timer.nsecsElapsed();
                };
                // Round 0 starts with git and round 1 with the pane, so with the default of two
                // rounds each has gone first once.
                if (round % 2 == 0) {
                    runPlain();
                    runPane();
                } else {
                    runPane();
                    runPlain();
                }
                if (!ok || !staged) {
                    std::fprintf(stderr, "staging failed: %s\n",
                        staged ? "plain git add -A" : qPrintable(staged.error().errorDescription()));
                    return 1;
                }
                // Once a round differs, same stays false and the && skips the listings of later
                // rounds. ls-files -s prints mode, blob hash, stage and path, so equal output
                // means equal entries.
                same = same
                    && git(plain, { QStringLiteral("ls-files"), QStringLiteral("-s") })
                        == git(pane, { QStringLiteral("ls-files"), QStringLiteral("-s") });
                plainBest = plainBest < 0 ? plainTime : std::min(plainBest, plainTime);
                paneBest = paneBest < 0 ? paneTime : std::min(paneBest, paneTime);
            }
            // The lower bound of 1 ns keeps the division defined. With 3.0 s against 2.0 s the
            // ratio is 1.5, which still counts as within the goal.
            const double ratio = double(paneBest) / double(std::max<qint64>(plainBest, 1));
            std::printf("  %7d files: Stage All %7.2f s, plain git add -A %7.2f s, ratio %.2f (%s); same index: %s\n",
                count, seconds(paneBest), seconds(plainBest), ratio, ratio <= 1.5 ? "within the goal" : "over the goal",
                same ? "yes" : "NO");
            std::fflush(stdout);
        }
    }
    return 0;
}
