// Figures of the Git pane against a hostile repository: a commit whose hook
// leaves a background job holding git's output (time until the pane is idle
// again), selecting a 150 MB untracked log file (time until its diff is
// shown, and the peak memory it costs over the pane's baseline), a failing
// hook that prints 100 KB, 3 MB and 60 MB, and Stage All of 3,000 files that
// git warns about (the longest stall of the window, and the peak memory).
//
// Usage: bench_ui_gitpanehostile [--size-mb N]

#include "benchargs.h"
#include "chat/git/chatgitmodel.h"
#include "processstatus.h"
#include "ui/chat/git/chatgitview.h"
#include "ui/chat/git/gitfailuredialog.h"
#include "ui/theme/qvpalette.h"

#include <QApplication>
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

namespace {

double ms(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

// Evaluates `done` before waiting, at each emission of `signal`, and once more on return. True
// therefore means the condition holds now, and false that two minutes passed without it. `signal`
// has to be one the model emits when the condition can change, because nothing polls in between.
template <typename Signal> bool waitFor(ChatGitModel& model, Signal signal, const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // `loop` is the receiver, so the connection ends with it when this function returns. The
    // lambda holds references to locals and must not be called after that.
    QObject::connect(&model, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    timeout.start(120000);
    // If the condition already holds, no further signal may come, and entering the loop would then
    // cost the full timeout.
    if (!done())
        loop.exec();
    return done();
}

// Runs git to its end without turning the event loop, for at most 60 seconds, and is true only on
// exit code 0. The identity is passed with -c so that a commit works on a machine with no git user
// configured.
bool git(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"),
        QStringList { QStringLiteral("-c"), QStringLiteral("user.name=Bench"), QStringLiteral("-c"),
            QStringLiteral("user.email=bench@example.invalid") }
            + arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// The longest time the event loop went without turning while it runs.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setInterval(2);
        // Each tick measures the gap since the previous one. With ticks due every 2 ms, an idle
        // loop reads about 2 ms rather than 0, and a handler that blocks for 80 ms shows up as a
        // gap of at least 80.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_longest = std::max(m_longest, ms(m_since));
            m_since.restart();
        });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        // The gap still open since the last tick counts too. Otherwise a stall that lasts right up
        // to stop() would be missed, as no tick has recorded it yet.
        return std::max(m_longest, ms(m_since));
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longest = 0;
};

// Creates the missing parent folders and replaces what the file held. A short write counts as
// failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    // The platform is chosen when QApplication is constructed, so the variable has to be set
    // before that. A value from the caller's environment wins over "offscreen".
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QVPalette::install();
    // A size that is missing, not a number, zero or negative falls back to 150.
    const int sizeMiB = BenchArgs(app.arguments()).text("--size-mb").toInt() > 0
        ? BenchArgs(app.arguments()).text("--size-mb").toInt()
        : 150;
    // Declared before the model and the view, so it is destroyed after them and the repository is
    // removed only once they are gone.
    QTemporaryDir scratch;
    const QString repo = scratch.filePath(QStringLiteral("repo"));
    QDir().mkpath(repo);
    QFile readme(repo + QStringLiteral("/README.md"));
    if (!readme.open(QIODevice::WriteOnly) || readme.write("hello\n") < 0)
        return 1;
    // Closing flushes QFile's buffer. Git reads the file from another process and could otherwise
    // find it empty.
    readme.close();
    if (!git(repo, { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main") })
        || !git(repo, { QStringLiteral("add"), QStringLiteral(".") })
        || !git(repo, { QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("first") }))
        return 1;
    // Commits made through the model do not pass through git() above and so get no -c identity
    // from it. Child processes inherit these variables by default.
    qputenv("GIT_AUTHOR_NAME", "Bench");
    qputenv("GIT_AUTHOR_EMAIL", "bench@example.invalid");
    qputenv("GIT_COMMITTER_NAME", "Bench");
    qputenv("GIT_COMMITTER_EMAIL", "bench@example.invalid");

    // A post-commit hook that leaves a job behind with git's output still open.
    const QString hook = repo + QStringLiteral("/.git/hooks/post-commit");
    QFile hookFile(hook);
    // The shell exits at once, but `sleep` inherits its output and keeps it open for 12 seconds.
    // Code that waits for end of output instead of for git's exit would show about 12,000 ms here.
    if (!hookFile.open(QIODevice::WriteOnly) || hookFile.write("#!/bin/sh\nsleep 12 &\n") < 0)
        return 1;
    hookFile.close();
    // Git ignores a hook that is not executable.
    hookFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    ChatGitModel model;
    ChatGitView view(model, QUrl::fromLocalFile(repo));
    view.resize(1000, 700);
    view.show();
    waitFor(model, &ChatGitModel::snapshotChanged, [&] { return model.snapshot().has_value(); });

    QList<double> commits;
    for (int run = 0; run < 3; ++run) {
        // Each run appends a line so that there is something to commit. With an unchanged file git
        // would refuse the commit.
        QFile change(repo + QStringLiteral("/README.md"));
        if (!change.open(QIODevice::Append) || change.write("more\n") < 0)
            return 1;
        change.close();
        if (!git(repo, { QStringLiteral("add"), QStringLiteral("README.md") }))
            return 1;
        // The file was staged behind the model's back, so the model has to read the repository
        // again before it can list it.
        model.refresh();
        waitFor(model, &ChatGitModel::snapshotChanged, [&] { return model.stagedChanges().size() == 1; });
        model.setCommitMessage(QStringLiteral("commit %1").arg(run));
        QElapsedTimer timer;
        timer.start();
        model.commit();
        // This relies on commit() marking the model busy before it returns. If the mark came
        // later, the condition would already hold here and the time would be close to zero.
        waitFor(model, &ChatGitModel::busyOperationChanged, [&] { return !model.busyOperation(); });
        commits << ms(timer);
        if (model.errorMessage()) {
            std::fprintf(stderr, "commit failed: %s\n", qPrintable(*model.errorMessage()));
            return 1;
        }
    }
    // Sorted, the middle of the three runs is at index 1: 40, 900 and 55 ms give 55, so one slow
    // run does not set the figure.
    std::sort(commits.begin(), commits.end());
    std::printf("commit with a hook that leaves a background job, until the pane is idle (median of 3): %.0f ms "
                "(target < 1000 ms)\n",
        commits.at(1));
    QFile::remove(hook);

    // Runs `operation` until the pane is idle and has painted what it shows:
    // its time, the longest the window went without turning, and the peak
    // memory over the resident memory before it.
    struct Measured {
        double ms;
        double stall;
        double before;
        double peak;
    };
    const auto measure = [&](const std::function<void()>& operation) {
        // Read before the operation so that its own memory is not part of the base. VmHWM is a
        // high-water mark, so it has to be reset here or an earlier case's peak would be reported
        // again. With 210 MB before and a mark of 216, the result is 6 MB.
        const double before = processStatusKiB("VmRSS:") / 1024.0;
        resetPeakResident();
        StallProbe probe;
        QElapsedTimer timer;
        timer.start();
        // The probe starts before the operation, so work done directly inside the call counts as a
        // stall as well.
        probe.start();
        operation();
        waitFor(model, &ChatGitModel::busyOperationChanged, [&] { return !model.busyOperation(); });
        // repaint() paints at once instead of queueing, which puts the cost of drawing the message
        // inside the measured time. An operation that raised no alert has nothing to paint here.
        if (view.errorAlert())
            view.errorAlert()->repaint();
        view.repaint();
        QCoreApplication::processEvents();
        const double stall = probe.stop();
        // Braced initialisers are evaluated left to right, so the clock is read before the memory
        // status and does not include that read. The maximum with 0 covers a mark that ends up
        // below the starting value.
        return Measured { ms(timer), stall, before, std::max(0.0, processStatusKiB("VmHWM:") / 1024.0 - before) };
    };

    // A failing pre-commit hook that prints lint lines: until its failure is on screen.
    const QString failing = repo + QStringLiteral("/.git/hooks/pre-commit");
    for (const auto& [label, bytes] :
        { std::pair("100 KB", 100 * 1000), std::pair("3 MB", 3 * 1000 * 1000), std::pair("60 MB", 60 * 1000 * 1000) }) {
        // `yes` repeats the line until `head` has passed on exactly `bytes` bytes. The exit code 1
        // then makes git abandon the commit, so README.md is still staged when the next size
        // begins.
        if (!writeFile(failing,
                "#!/bin/sh\nyes 'lint: src/app/main.cpp:12: style problem in this line, see the project rules' "
                "| head -c "
                    + QByteArray::number(bytes) + "\nexit 1\n"))
            return 1;
        QFile::setPermissions(failing, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The label makes the text differ for each size, so there is a new change to stage every
        // time.
        if (!writeFile(repo + QStringLiteral("/README.md"), "changed for " + QByteArray(label) + "\n")
            || !git(repo, { QStringLiteral("add"), QStringLiteral("README.md") }))
            return 1;
        model.refresh();
        waitFor(model, &ChatGitModel::snapshotChanged, [&] { return model.stagedChanges().size() == 1; });
        model.setCommitMessage(QStringLiteral("blocked"));
        const Measured run = measure([&] { model.commit(); });
        std::printf("failing hook printing %s: failure shown after %.0f ms; longest stall %.0f ms (target < 100 ms); "
                    "peak memory over the pane's %.0f MB: %.0f MB (target: a few MB); %lld characters shown\n",
            label, run.ms, run.stall, run.before, run.peak,
            static_cast<long long>(model.errorMessage().value_or(QString()).size()));
        // Cleared so that the next size starts without a message and its figures belong to its own
        // failure.
        model.clearErrorMessage();
    }
    QFile::remove(failing);
    // The blocked commits left README.md staged. Unstaging it and restoring the committed text
    // keeps it out of the change lists that the later steps count.
    git(repo, { QStringLiteral("reset"), QStringLiteral("-q") });
    git(repo, { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--"), QStringLiteral("README.md") });

    // Stage All of 3,000 files that git warns about, line end by line end.
    {
        // The files written below end their lines with LF, while this attribute asks for CRLF in
        // the working tree. Git warns about the conversion once per file when they are added.
        if (!writeFile(repo + QStringLiteral("/.gitattributes"), "* text eol=crlf\n"))
            return 1;
        for (int i = 0; i < 3000; ++i) {
            if (!writeFile(repo + QStringLiteral("/many/file%1.txt").arg(i), "one line\n"))
                return 1;
        }
        model.refresh();
        // At least 3000 and not exactly, because .gitattributes is itself a new file and makes it
        // 3001.
        waitFor(model, &ChatGitModel::snapshotChanged, [&] { return model.workingTreeChanges().size() >= 3000; });
        const Measured run = measure([&] { model.stageAll(); });
        const QString notice = model.noticeMessage().value_or(QString());
        // Lines are counted as line breaks plus one: two lines joined by one break give 2, and an
        // empty notice also prints 1.
        std::printf("Stage All of 3000 files with warnings: done after %.0f ms; longest stall %.0f ms (target < 100 "
                    "ms); peak memory over the pane's %.0f MB: %.0f MB; notice of %lld lines\n",
            run.ms, run.stall, run.before, run.peak, static_cast<long long>(notice.count(u'\n') + 1));
        if (model.errorMessage())
            std::fprintf(stderr, "stage all failed: %s\n", qPrintable(*model.errorMessage()));
        // Everything from this step has to go, since the next one waits until the log is the only
        // change in the working tree.
        git(repo, { QStringLiteral("reset"), QStringLiteral("-q") });
        QDir(repo + QStringLiteral("/many")).removeRecursively();
        QFile::remove(repo + QStringLiteral("/.gitattributes"));
        model.clearNoticeMessage();
    }

    // The large untracked file: written in 1 MiB blocks of log lines.
    {
        QFile log(repo + QStringLiteral("/server.log"));
        if (!log.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block;
        // Stops after the line that reaches 1 MiB, so a block always ends on a whole line and is
        // slightly larger than 1 MiB.
        for (int i = 0; block.size() < 1024 * 1024; ++i)
            block
                += "2026-12-14T20:00:00Z INFO request " + QByteArray::number(i) + " handled in 12 ms path=/api/items\n";
        // The same block is written again and again. Building the whole log in memory could raise
        // the resident memory that serves as the baseline below.
        for (int i = 0; i < sizeMiB; ++i)
            log.write(block);
    }
    model.refresh();
    waitFor(model, &ChatGitModel::snapshotChanged, [&] { return model.workingTreeChanges().size() == 1; });
    // Lets any diff load that the refresh set off finish first, so that it falls into the baseline
    // and not into the timed selection.
    waitFor(model, &ChatGitModel::diffChanged, [&] { return !model.isLoadingDiff(); });
    std::printf("a %d MB untracked file was selected by itself: %s\n", sizeMiB, model.selection() ? "yes" : "no");

    const double baseline = processStatusKiB("VmRSS:") / 1024.0;
    resetPeakResident();
    QElapsedTimer select;
    select.start();
    model.select(model.workingTreeChanges().constFirst(), GitChangeArea::WorkingTree);
    waitFor(model, &ChatGitModel::diffChanged, [&] { return !model.isLoadingDiff(); });
    // Paints at once, so the time runs until the diff is drawn and not just loaded.
    view.repaint();
    const double selectMs = ms(select);
    const double peak = processStatusKiB("VmHWM:") / 1024.0;
    std::printf("selecting the %d MB untracked file until its diff is shown: %.0f ms (target < 300 ms), "
                "%lld characters shown\n",
        sizeMiB, selectMs, static_cast<long long>(model.diffText().size()));
    std::printf("peak memory over the pane's baseline while selecting it: %.0f MB (target < 100 MB)\n",
        std::max(0.0, peak - baseline));
    return 0;
}
