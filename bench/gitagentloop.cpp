// An agent's git beside the app: a loop that writes a file, runs git add and
// git commit every --interval ms (default 300), --steps times (default 40),
// while the Git pane's model and the Files pane's Git look follow the same
// repository, which holds --untracked untracked files (default 20,000; the
// 100,000 of a node_modules that is not ignored with --untracked 100000).
// Prints how many of the agent's git commands failed (target 0), and why.
//
// Usage: bench_gitagentloop [--untracked N] [--steps N] [--interval MS]

#include "benchargs.h"
#include "chat/files/chatfilesmodel.h"
#include "chat/git/chatgitmodel.h"
#include "chat/git/gitcommandrunner.h"
#include "chat/git/gitrepositoryclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>

#include <cstdio>

namespace {

// Builds a repository with one commit and many untracked files, opens it in a ChatGitModel and a
// ChatFilesModel, and then starts a bash loop that commits to it as a separate process. While that
// loop runs, main sits in an event loop, so the models' work and a once-a-second refresh go on
// beside the commits. The script marks each failed git command with a line starting with FAILED,
// and main counts those lines once the process has ended. The models have to be open before the
// agent starts, so that its first commit already meets them.
bool git(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

bool write(const QString& file, const QByteArray& contents)
{
    QFile out(file);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(contents) == contents.size();
}

// Returns the path of the new repository. README.md is the only file committed; nothing adds
// node_modules or writes an ignore rule for it, so git has to report its files as untracked.
QString project(const QString& root, int untracked)
{
    const QString repo = root + QStringLiteral("/project");
    QDir().mkpath(repo);
    git(repo, { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main") });
    write(repo + QStringLiteral("/README.md"), "# App\n");
    git(repo, { QStringLiteral("add"), QStringLiteral("README.md") });
    // The identity is given for this one command, so the commit does not depend on the user's git
    // configuration.
    git(repo,
        { QStringLiteral("-c"), QStringLiteral("user.name=Bench"), QStringLiteral("-c"),
            QStringLiteral("user.email=bench@example.invalid"), QStringLiteral("commit"), QStringLiteral("-qm"),
            QStringLiteral("Start") });
    for (int i = 0; i < untracked; ++i) {
        // A hundred files share a folder, which is created when its first file comes up: file 250
        // goes to node_modules/pkg2/file250.js, and pkg2 was made at 200.
        const QString dir = repo + QStringLiteral("/node_modules/pkg") + QString::number(i / 100);
        if (i % 100 == 0)
            QDir().mkpath(dir);
        write(dir + QStringLiteral("/file") + QString::number(i) + QStringLiteral(".js"), "module.exports = 1;\n");
    }
    return repo;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchArgs args(app.arguments());
    const int untracked = args.toInt("--untracked", 20000);
    const int steps = args.toInt("--steps", 40);
    const int interval = args.toInt("--interval", 300);
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    std::printf("agent loop beside the Git and Files panes, %d untracked files, %d steps %d ms apart\n", untracked,
        steps, interval);
    // Flushed now because the setup that follows can take long, and output to a pipe or file would
    // otherwise stay in the buffer.
    std::fflush(stdout);
    const QString repo = project(scratch.path(), untracked);
    const QUrl url = QUrl::fromLocalFile(repo);

    ChatGitModel gitPane;
    ChatFilesModel filesPane;
    auto control = std::make_shared<GitRunControl>();
    // Runs the snapshot on the git pool and hands back a future, so the caller is not held up by
    // git. Both lambdas hold the shared control, which therefore outlives whichever of them goes
    // first. A failed snapshot is turned into a failure that carries its description as text.
    filesPane.setGitSnapshotProvider([control](const QUrl& projectURL) {
        return QtConcurrent::run(GitCommandRunner::pool(), [projectURL, control] {
            auto snapshot = GitRepositoryClient::snapshot(projectURL, control);
            if (!snapshot)
                return Result<GitRepositorySnapshot>::failure(snapshot.error().errorDescription());
            return Result<GitRepositorySnapshot>(std::move(snapshot).value());
        });
    });
    gitPane.setProjectURL(url);
    filesPane.setRoot(url);
    QElapsedTimer opened;
    opened.start();
    // Events must be processed here for the model to receive its snapshot; after ten minutes the
    // bench goes on without one.
    while (!gitPane.snapshot() && opened.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("  the Git pane's first read: %lld ms\n", static_cast<long long>(opened.elapsed()));

    // What the agent runs: its own process, with its own git.
    const QString sleep = QString::number(interval / 1000.0, 'f', 3);
    // Each command's output is caught in $out and printed only when the command fails, and a
    // failure does not stop the loop. The pause comes after the two commands, so a step lasts the
    // interval plus the time git took.
    const QString loop = QStringLiteral("export GIT_AUTHOR_NAME=Agent GIT_AUTHOR_EMAIL=agent@example.invalid "
                                        "GIT_COMMITTER_NAME=Agent GIT_COMMITTER_EMAIL=agent@example.invalid; "
                                        "for i in $(seq 1 %1); do echo \"step $i\" >> agent-log.txt; "
                                        "out=$(git add agent-log.txt 2>&1) || echo \"FAILED git add: $out\"; "
                                        "out=$(git commit -q -m \"Step $i\" 2>&1) || echo \"FAILED git commit: $out\"; "
                                        "sleep %2; done")
                             .arg(steps)
                             .arg(sleep);
    QProcess agent;
    agent.setWorkingDirectory(repo);
    agent.setProcessChannelMode(QProcess::MergedChannels);
    agent.start(QStringLiteral("/bin/bash"), { QStringLiteral("-c"), loop });
    // The user refreshes now and then, as the panes also read after each change they see.
    QTimer refresher;
    refresher.setInterval(1000);
    QObject::connect(&refresher, &QTimer::timeout, &gitPane, [&] {
        gitPane.refresh();
        filesPane.setRoot(url);
    });
    refresher.start();
    QElapsedTimer ran;
    ran.start();
    QEventLoop waiting;
    QObject::connect(&agent, &QProcess::finished, &waiting, &QEventLoop::quit);
    // A process that has already ended sends no further finished signal, and exec() would then
    // wait forever.
    if (agent.state() != QProcess::NotRunning)
        waiting.exec();
    refresher.stop();

    const QList<QByteArray> lines = agent.readAll().split('\n');
    // One step can count twice: if git add fails and leaves nothing staged, the commit after it
    // fails as well. A message of several lines counts once, since only its first line carries the
    // mark.
    int failures = 0;
    QByteArray firstFailure;
    for (const QByteArray& line : lines) {
        if (line.startsWith("FAILED")) {
            if (failures++ == 0)
                firstFailure = line.left(200);
        }
    }
    std::printf("  agent's git failures: %d in %d steps (target 0), %lld ms\n", failures, steps,
        static_cast<long long>(ran.elapsed()));
    if (!firstFailure.isEmpty())
        std::printf("  first: %s\n", firstFailure.constData());
    return 0;
}
