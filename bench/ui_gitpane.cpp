// Figures of the Git pane on a large repository (see bench_gitrepository):
// the snapshot alone, a refresh of the pane until both lists are shown, a
// scroll to the end of the lists, a 5 MB diff read and shown, and the diff
// view's longest stalls on opening and scrolling very many short lines and
// one very long line.
//
// Usage: bench_ui_gitpane [--repo DIR]
//   Without --repo the repository is generated in a temporary folder
//   (50,000 commits, 20,000 changed files) and removed afterwards.

#include "benchargs.h"
#include "chat/git/chatgitmodel.h"
#include "chat/git/gitoutputparsers.h"
#include "chat/git/gitrepositoryclient.h"
#include "ui/chat/git/chatgitview.h"
#include "ui/chat/git/gitchangelistmodel.h"
#include "ui/chat/git/gitdiffpane.h"
#include "ui/chat/git/gitsourcecontrolsidebar.h"
#include "ui/chat/git/gitunifieddiffview.h"
#include "ui/theme/qvpalette.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Takes the list by value, so the sort leaves the caller's order alone. Three runs of 120, 90 and
// 300 sort to 90, 120, 300 and index 3 / 2 = 1 gives 120, so one slow run does not move the
// figure. An even count gives the upper of the two middle values, an empty list 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Nanoseconds divided as a double keep the fraction: 1,500,000 ns gives 1.5, where whole
// milliseconds would give 1.
double ms(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

// Runs a nested event loop until `done` holds, testing it again at each `signal`, and gives up
// after 120 seconds. `signal` must be one that follows the change `done` looks at, since nothing
// else wakes the test.
template <typename Signal> bool waitFor(ChatGitModel& model, Signal signal, const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // With the loop as context object the connection ends when the loop is destroyed, so the
    // lambda cannot run later with references to a finished call.
    QObject::connect(&model, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    timeout.start(120000);
    // A condition that already holds must not enter the loop: its signal may have come before and
    // would then be waited for until the timeout.
    if (!done())
        loop.exec();
    // Asked again because the loop also ends on the timeout, which makes the answer false.
    return done();
}

// The longest time one step keeps the event loop from running: showing the
// diff, then each of 20 scroll steps down and, for a long line, across.
void diffViewStalls()
{
    struct Case {
        const char* name;
        QString diff;
    };
    QString manyLines = QStringLiteral("diff --git a/log b/log\n--- a/log\n+++ b/log\n@@ -0,0 +1,300000 @@\n");
    // Each line is a sign, a digit and a newline, so 300,000 of them make 900,000 characters;
    // every third is a deletion.
    for (int i = 0; i < 300000; ++i)
        manyLines
            += (i % 3 == 0 ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(i % 10) + QLatin1Char('\n');
    QString longLine = QStringLiteral("diff --git a/app.min.js b/app.min.js\n--- a/app.min.js\n+++ "
                                      "b/app.min.js\n@@ -1 +1 @@\n+");
    while (longLine.size() < 1100 * 1024)
        longLine += QStringLiteral("var a=function(b){return b*2};");
    longLine += QLatin1Char('\n');
    for (const Case& item : { Case { "300,000 short lines", manyLines }, Case { "one 1.1 MB line", longLine } }) {
        // A new view for each case, so no scroll position or content carries over from the one
        // before.
        GitUnifiedDiffView view;
        view.resize(800, 600);
        view.show();
        // Delivers the events pending from show() before the clock starts, which keeps them out of
        // the opening time.
        QCoreApplication::processEvents();
        QElapsedTimer open;
        open.start();
        view.setDiff(item.diff);
        // repaint() paints before it returns, where update() would only schedule it and leave the
        // painting out of the measured time.
        view.repaint();
        const double openMs = ms(open);
        double scrollMs = 0;
        for (QScrollBar* bar : { view.verticalScrollBar(), view.horizontalScrollBar() }) {
            for (int step = 0; step < 20; ++step) {
                QElapsedTimer timer;
                timer.start();
                // Twenty steps of a twentieth cover the range but for a remainder below 20: a
                // maximum of 299,990 gives steps of 14,999, reaching 299,980. A short range moves
                // by whole pages instead, and setValue() stops at the maximum.
                bar->setValue(bar->value() + std::max(bar->pageStep(), bar->maximum() / 20));
                view.viewport()->repaint();
                scrollMs = std::max(scrollMs, ms(timer));
            }
        }
        // The size is that of the text in memory, two bytes per UTF-16 character, so 900,000
        // characters print as 1.7 MB.
        std::printf("diff view, %s (%.1f MB): open stall %.0f ms, longest scroll step %.0f ms (target < 50 ms each)\n",
            item.name, item.diff.size() * 2 / 1048576.0, openMs, scrollMs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A value set
    // by the caller is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QVPalette::install();
    QString repo = BenchArgs(app.arguments()).text("--repo");
    // Declared ahead of the model and the view, so the folder is removed only after both are
    // destroyed.
    QTemporaryDir scratch;
    if (repo.isEmpty()) {
        repo = scratch.filePath(QStringLiteral("repo"));
        const QString generator = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_gitrepository");
        // Blocks until the generator ends. It must lie beside this program; a failed start or a
        // crash also gives a nonzero result.
        if (QProcess::execute(generator, { QStringLiteral("--out"), repo }) != 0)
            return 1;
    }
    const QUrl projectURL = QUrl::fromLocalFile(repo);

    QList<double> snapshots;
    qsizetype changeCount = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const auto snapshot = GitRepositoryClient::snapshot(projectURL);
        snapshots << ms(timer);
        if (!snapshot) {
            std::fprintf(stderr, "snapshot failed: %s\n", qPrintable(snapshot.error().errorDescription()));
            return 1;
        }
        changeCount = snapshot->changes.size();
    }
    std::printf(
        "snapshot (%lld changes, median of 3): %.0f ms\n", static_cast<long long>(changeCount), median(snapshots));

    const auto status = GitCommandRunner::run({ QStringLiteral("status"), QStringLiteral("--porcelain=v1"),
                                                  QStringLiteral("-z"), QStringLiteral("--untracked-files=all") },
        repo);
    // Started once git has returned, so this figure is the parsing alone.
    QElapsedTimer parse;
    parse.start();
    const auto parsed = GitStatusParser::parsePorcelainV1(status->standardOutput);
    std::printf("  of which reading git's status output (%lld entries): %.0f ms\n",
        static_cast<long long>(parsed.size()), ms(parse));

    ChatGitModel model;
    ChatGitView view(model, projectURL);
    view.resize(1000, 700);
    QElapsedTimer first;
    first.start();
    view.show();
    waitFor(model, &ChatGitModel::snapshotChanged, [&] { return model.snapshot().has_value(); });
    view.repaint();
    std::printf("first load until both lists are shown: %.0f ms\n", ms(first));
    // Lets a diff still loading finish, so that it does not run into the refresh times.
    waitFor(model, &ChatGitModel::diffChanged, [&] { return !model.isLoadingDiff(); });

    QList<double> refreshes;
    for (int run = 0; run < 3; ++run) {
        // An equal snapshot is not published again; a new file makes each refresh a real update.
        // A repository without the generated "new" folder gets one: no new file, no new snapshot to wait for.
        QDir().mkpath(repo + QStringLiteral("/new"));
        // A name no earlier run of the benchmark left in the repository.
        QFile added(repo + QStringLiteral("/new/refresh%1-%2.txt").arg(run).arg(QDateTime::currentMSecsSinceEpoch()));
        if (added.open(QIODevice::WriteOnly))
            added.write("x");
        added.close();
        QElapsedTimer timer;
        timer.start();
        bool arrived = false;
        // The model already holds a snapshot, so only a flag can tell that a new one came.
        // Connected before refresh() so no signal is missed, and before waitFor's own connection,
        // so the flag is set by the time waitFor tests it.
        auto connection = QObject::connect(&model, &ChatGitModel::snapshotChanged, [&] { arrived = true; });
        model.refresh();
        waitFor(model, &ChatGitModel::snapshotChanged, [&] { return arrived; });
        // The lambda refers to `arrived`, which ends with this round; a later signal would write
        // to a dead variable.
        QObject::disconnect(connection);
        view.repaint();
        refreshes << ms(timer);
    }
    std::printf("refresh until both lists are shown (median of 3): %.0f ms (target < 1000 ms)\n", median(refreshes));

    QListView* list = view.sidebar()->list();
    QElapsedTimer scroll;
    scroll.start();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    list->viewport()->repaint();
    std::printf("scroll to the end of %d rows: %.1f ms, widgets in the list: %lld\n",
        view.sidebar()->listModel()->rowCount(), ms(scroll),
        static_cast<long long>(list->viewport()->findChildren<QWidget*>().size()));

    diffViewStalls();

    GitFileChange big;
    for (const GitFileChange& change : model.snapshot()->changes) {
        if (change.path == u"big/generated.txt")
            big = change;
    }
    // The path stays empty if no change matched, as can happen with a repository given by --repo;
    // that counts as success.
    if (big.path.isEmpty()) {
        std::printf("no big/generated.txt change in this repository: the 5 MB diff figures are left out\n");
        return 0;
    }
    QElapsedTimer read;
    read.start();
    const auto diff = GitRepositoryClient::diff(big, GitChangeArea::WorkingTree, model.snapshot()->rootPath);
    const double readMs = ms(read);
    if (!diff)
        return 1;
    GitUnifiedDiffView diffView;
    diffView.resize(800, 600);
    diffView.show();
    QElapsedTimer shown;
    shown.start();
    diffView.setDiff(diff.value());
    diffView.repaint();
    const double shownMs = ms(shown);
    std::printf("diff of a 5 MB change: git and cap %.0f ms, shown in %.0f ms (%lld characters after the cap)\n",
        readMs, shownMs, static_cast<long long>(diff->size()));

    const auto raw = GitCommandRunner::run(
        { QStringLiteral("diff"), QStringLiteral("--"), QStringLiteral("big/generated.txt") }, repo);
    // Started before stdoutString(), so turning git's bytes into text is part of this figure.
    QElapsedTimer rawShown;
    rawShown.start();
    diffView.setDiff(raw->stdoutString());
    diffView.repaint();
    std::printf("the whole %.1f MB diff, uncapped, shown in %.0f ms (target < 300 ms)\n",
        raw->standardOutput.size() / 1048576.0, ms(rawShown));

    model.select(model.workingTreeChanges().constLast(), GitChangeArea::WorkingTree);
    // Lets this diff finish first, so the wait timed below is for the big one.
    waitFor(model, &ChatGitModel::diffChanged, [&] { return !model.isLoadingDiff(); });
    model.select(big, GitChangeArea::WorkingTree);
    QElapsedTimer pane;
    pane.start();
    waitFor(model, &ChatGitModel::diffChanged, [&] { return !model.isLoadingDiff(); });
    view.repaint();
    std::printf(
        "selecting the 5 MB change in the pane until its diff is shown: %.0f ms (git's own diff time included)\n",
        ms(pane));
    return 0;
}
