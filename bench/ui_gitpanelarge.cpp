// The Git pane's longest main-thread stall on large change lists: the first
// load, a reload, staging one file and Stage All, in a project with 100,000
// untracked files (a node_modules that is not ignored) and in one with 30,000
// changes (15,000 modified files and 15,000 new ones).
//
// Usage: bench_ui_gitpanelarge [--untracked N] [--changes N]

#include "benchargs.h"
#include "chat/git/chatgitmodel.h"
#include "stallmeter.h"
#include "ui/chat/git/chatgitview.h"
#include "ui/chat/git/gitcommitmessageedit.h"
#include "ui/chat/git/gitsourcecontrolsidebar.h"
#include "ui/theme/qvpalette.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Only printed beside the figures. Exceeding it does not change the exit code.
constexpr double targetMs = 50;

// Blocks until git ends, for up to ten minutes, because adding and committing many thousands of
// files can be slow. The absolute path means PATH is not searched.
bool git(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

// The parent folder must already exist. Existing contents are replaced, which changedProject()
// uses to modify committed files.
bool write(const QString& file, const QByteArray& contents)
{
    QFile out(file);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(contents) == contents.size();
}

// `count` files, 100 to a folder, under `folder`/`prefix`NNN/.
bool writeFiles(const QString& folder, const QString& prefix, int count, const QByteArray& contents)
{
    for (int i = 0; i < count; ++i) {
        // File numbers run on across folders: i = 250 gives `prefix`2/file250.js. The same prefix
        // and count therefore always name the same paths.
        const QString dir = folder + QLatin1Char('/') + prefix + QString::number(i / 100);
        // The folder is made only at its first file, at i = 0, 100, 200 and so on.
        if (i % 100 == 0 && !QDir().mkpath(dir))
            return false;
        if (!write(dir + QStringLiteral("/file") + QString::number(i) + QStringLiteral(".js"), contents))
            return false;
    }
    return true;
}

// The README is committed first so that the repository has a commit to compare with. The many
// files are written after it and never added, which leaves them untracked.
QString untrackedProject(const QString& root, int files)
{
    const QString repo = root + QStringLiteral("/untracked");
    QDir().mkpath(repo);
    git(repo, { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main") });
    write(repo + QStringLiteral("/README.md"), "# App\n");
    git(repo, { QStringLiteral("add"), QStringLiteral("README.md") });
    git(repo,
        { QStringLiteral("-c"), QStringLiteral("user.name=Bench"), QStringLiteral("-c"),
            QStringLiteral("user.email=bench@example.invalid"), QStringLiteral("commit"), QStringLiteral("-qm"),
            QStringLiteral("Start") });
    // The prefix contains a slash, so the files land in node_modules/pkg0, pkg1 and so on; 100,000
    // files fill 1,000 such folders.
    writeFiles(repo, QStringLiteral("node_modules/pkg"), files, "module.exports = 1;\n");
    return repo;
}

QString changedProject(const QString& root, int changes)
{
    const QString repo = root + QStringLiteral("/changed");
    QDir().mkpath(repo);
    git(repo, { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main") });
    // Half the changes, rounded down, become modified files and the rest new ones: 30,000 splits
    // into 15,000 and 15,000, and 7 into 3 and 4.
    writeFiles(repo, QStringLiteral("src/part"), changes / 2, "export const value = 1;\n");
    git(repo, { QStringLiteral("add"), QStringLiteral("-A") });
    git(repo,
        { QStringLiteral("-c"), QStringLiteral("user.name=Bench"), QStringLiteral("-c"),
            QStringLiteral("user.email=bench@example.invalid"), QStringLiteral("commit"), QStringLiteral("-qm"),
            QStringLiteral("Start") });
    // Same prefix and count as the committed files, so each one is overwritten. The new text also
    // has another length, so git can tell the files apart by size even if both versions were
    // written within the same instant.
    writeFiles(repo, QStringLiteral("src/part"), changes / 2, "export const value = 2; // changed\n");
    writeFiles(repo, QStringLiteral("new/part"), changes - changes / 2, "export const fresh = 1;\n");
    return repo;
}

// Runs the event loop until `done`, then a moment longer for what follows
// (the lists, the diff, a read the change itself prompts).
bool runUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // Gives up after ten minutes and skips the settling time below. measure() then marks the
        // line as not finished.
        if (clock.elapsed() > 600000)
            return false;
        // Each round turns the event loop for about 5 ms, so the model and view keep working while
        // `done` is checked between rounds. No particular signal is needed for that.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The caller's meter is still running here, so a stall in the half second after `done` is
    // counted too.
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    return true;
}

void measure(const char* what, const std::function<void()>& start, const std::function<bool()>& done)
{
    StallMeter meter;
    QElapsedTimer whole;
    // Started before the action so that work done directly inside `start()` is measured, not only
    // what it queues.
    meter.start();
    whole.start();
    start();
    const bool finished = runUntil(done);
    meter.stop();
    std::printf("  %-10s longest main-thread stall %5.0f ms (target < %.0f ms)%s\n", what, meter.longestMs(), targetMs,
        finished ? "" : "  [did not finish]");
    std::fflush(stdout);
}

// The four steps build on one another and share one model and one repository: staging needs the
// list the load and reload brought in, and Stage All takes what the single stage left. What they
// stage stays staged in the repository afterwards.
void run(const char* title, const QString& repo)
{
    std::printf("%s\n", title);
    ChatGitModel model;
    ChatGitView view(model, QUrl::fromLocalFile(repo));
    view.resize(1000, 700);
    const auto idle = [&] { return model.snapshot() && !model.busyOperation() && !model.isLoadingDiff(); };

    measure(
        "load", [&] { view.show(); }, idle);

    int reloads = 0;
    bool arrived = false;
    // After the load the model is already idle, so `idle` alone would end the reload before it had
    // begun. The flag requires a snapshot that arrived after the refresh was asked for.
    QObject::connect(&model, &ChatGitModel::snapshotChanged, &model, [&] { arrived = true; });
    measure(
        "reload",
        [&] {
            arrived = false;
            // A new file name for each reload, so the list that comes back differs from the one
            // shown.
            write(repo + QStringLiteral("/reload") + QString::number(++reloads) + QStringLiteral(".txt"), "x\n");
            model.refresh();
        },
        [&] { return arrived && idle(); });

    // A copy, because the list it comes from changes once the file is staged. The file the reload
    // step wrote ensures there is at least one entry.
    const GitFileChange first = model.workingTreeChanges().constFirst();
    // Neither project has anything staged up to here, so a non-empty staged list shows that this
    // very stage has arrived.
    measure(
        "stage one", [&] { model.stage(first); }, [&] { return idle() && !model.stagedChanges().isEmpty(); });
    measure(
        "Stage All", [&] { model.stageAll(); }, [&] { return idle() && model.workingTreeChanges().isEmpty(); });
    std::printf("  (%lld staged after Stage All)\n", static_cast<long long>(model.stagedChanges().size()));
}

// A 2 MB paste into the commit box, then keys typed at its end: what each costs the main thread.
void commitBox(const QString& repo)
{
    ChatGitModel model;
    ChatGitView view(model, QUrl::fromLocalFile(repo));
    view.resize(1000, 700);
    view.show();
    runUntil([&] { return model.snapshot() && !model.isLoadingDiff(); });
    QPlainTextEdit* field = view.sidebar()->messageField();
    QString paste = QStringLiteral("Pasted subject\n\n");
    // The size counts UTF-16 units, so the text is just over 2 million characters and takes twice
    // as many bytes in memory.
    while (paste.size() < 2 * 1024 * 1024)
        paste += QStringLiteral("a line of a very long pasted log that goes on and on\n");
    field->setFocus();
    // Pasted as the user pastes (Ctrl+V): the longest turn of the event loop until it has landed.
    QGuiApplication::clipboard()->setText(paste);
    // The cast is unchecked. It is valid only as long as the sidebar's message field really is a
    // GitCommitMessageEdit, whose isPasting() is needed below.
    auto* edit = static_cast<GitCommitMessageEdit*>(field);
    QElapsedTimer pasted;
    pasted.start();
    double pasteMs = 0;
    QKeyEvent ctrlV(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
    // sendEvent() returns only when the key has been handled, so the part of the paste done right
    // there is the first candidate for the longest turn.
    QCoreApplication::sendEvent(field, &ctrlV);
    pasteMs = pasted.nsecsElapsed() / 1e6;
    QElapsedTimer landed;
    landed.start();
    // Each pass is one turn of the event loop and only the longest is kept: 12 ms for the key and
    // then turns of 8, 30 and 5 ms give 30.
    while (edit->isPasting()) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents();
        pasteMs = std::max(pasteMs, turn.nsecsElapsed() / 1e6);
    }
    // This clock started after the key was handled, so it covers only the turns that followed.
    const double landedMs = landed.nsecsElapsed() / 1e6;
    double longestKey = 0;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer key;
        key.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(field, &press);
        QCoreApplication::sendEvent(field, &release);
        // Runs the layout and painting the key has queued, so that their cost is charged to this
        // key and not to the next.
        QCoreApplication::processEvents();
        longestKey = std::max(longestKey, key.nsecsElapsed() / 1e6);
    }
    std::printf("commit box, 2 MB paste: longest turn while it lands %.1f ms (in %.0f ms), longest of 20 keys %.1f ms"
                " (target < %.0f ms each)\n",
        pasteMs, landedMs, longestKey, targetMs);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QVPalette::install();
    const BenchArgs args(app.arguments());
    const int untracked = args.toInt("--untracked", 100000);
    const int changes = args.toInt("--changes", 30000);
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    // The projects are built before any model or meter exists, so the time it takes to write them
    // is in no figure.
    const QString many = untrackedProject(scratch.path(), untracked);
    run(qPrintable(QStringLiteral("%1 untracked files:").arg(untracked)), many);
    const QString changed = changedProject(scratch.path(), changes);
    run(qPrintable(QStringLiteral("%1 changes:").arg(changes)), changed);
    // Uses the repository as run() left it, with everything staged: by default 30,000 changes and
    // the file added for the reload.
    commitBox(changed);
    return 0;
}
