#include "chat/git/gitcommandrunner.h"

#include "platform/paths.h"
#include "support/boundedtext.h"
#include "support/childprocess.h"
#include "support/pipeio.h"
#include "support/processliveness.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

// How often a waiting run looks at its cancellation flag.
constexpr int cancelCheckMilliseconds = 50;
// How long the pipes are still read once git has exited: what git wrote is
// there at once; a job a hook left behind may hold the pipes open for ever.
constexpr std::chrono::milliseconds exitGrace { 200 };
// How long the app's end waits for cancelled runs, which notice within a
// check and leave their git to the reaper.
constexpr int quitWaitMs = 10000;
// Set when the app ends: what still runs then is work quitting has already
// waited for (a commit past its bound). Its git goes on alone, as it would
// from a terminal that closed, and nothing waits for it any longer.
std::atomic_bool leftToFinishAlone { false };
// What is kept of standard error, which hooks fill with anything: its start and its end.
constexpr qsizetype errorHeadLimit = 512 * 1024;
constexpr qsizetype errorTailLimit = 128 * 1024;

struct Running {
    ChildProcess::Handles handles;
    GitCommandOutput output;
    BoundedText::Collector standardError { errorHeadLimit, errorTailLimit };
    std::optional<GitRepositoryError> error;
    std::optional<std::chrono::milliseconds> idleLimit;
    Clock::time_point lastOutput;
    Clock::time_point lastHookCheck;
    bool waitsForHooks = false; // a hook's silence is not the remote's
    std::optional<ChildProcess::ExitStatus> exit;
    Clock::time_point readUntil;
    qsizetype outputLimit = -1;
    QByteArray pendingInput;
    bool finished = false;
};

// Reads what is available into `into`. False once the pipe has reached its end.
bool drain(int& fd, BoundedText::Collector& into)
{
    const auto result
        = PipeIo::readAvailable(fd, std::numeric_limits<qsizetype>::max(), [&into](const QByteArray& chunk) {
              into.append(chunk);
              return true;
          });
    if (result != PipeIo::ReadResult::Eof)
        return true;
    PipeIo::closeFd(fd);
    return false;
}

// Reads what is available, up to `limit` bytes in `into` (-1: no limit).
// False once the pipe has reached its end, or the limit.
bool drain(int& fd, QByteArray& into, qsizetype limit, bool& overLimit)
{
    const qsizetype room = limit < 0 ? std::numeric_limits<qsizetype>::max() : limit - into.size() + 1;
    const auto result = PipeIo::readAvailable(fd, room, [&into](const QByteArray& chunk) {
        into.append(chunk);
        return true;
    });
    if (limit >= 0 && into.size() > limit) {
        into.truncate(limit);
        overLimit = true;
        return false;
    }
    if (result != PipeIo::ReadResult::Eof)
        return true;
    PipeIo::closeFd(fd);
    return false;
}

// Ends git and everything in its group: for a time limit, a cancel or output
// past the limit, never after git ended by itself.
void stop(Running& running, std::optional<GitRepositoryError> error)
{
    running.error = std::move(error);
    running.finished = true;
    ChildProcess::endGroup(running.handles.pid);
    running.handles.pid = -1;
    ChildProcess::closeHandles(running.handles);
}

void finish(Running& running)
{
    const ChildProcess::ExitStatus& status = *running.exit;
    running.output.exitCode = status.signaled ? status.signal : status.code;
    running.finished = true;
    ChildProcess::reapExited(running.handles.pid);
    running.handles.pid = -1;
    ChildProcess::closeHandles(running.handles);
}

QByteArray readSmallFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes(4096, Qt::Uninitialized);
    const ssize_t n = ::read(fd, bytes.data(), size_t(bytes.size()));
    ::close(fd);
    bytes.truncate(std::max<ssize_t>(n, 0));
    return bytes;
}

// Whether git, in its own process group `group`, is running one of its hooks
// there: a hook's time is its own, not the silence of a remote.
bool runsHook(pid_t group)
{
    static const QList<QByteArray> hooks { "pre-push", "pre-commit", "prepare-commit-msg", "commit-msg", "post-commit",
        "post-checkout", "post-merge", "pre-merge-commit", "post-rewrite", "reference-transaction", "pre-auto-gc",
        "push-to-checkout", "pre-rebase" };
    for (const qint64 pid : ProcessLiveness::processesInGroup(group)) {
        // A script hook runs as "sh .../hooks/pre-push ...", a binary one as ".../hooks/pre-push ...".
        const QList<QByteArray> arguments = readSmallFile("/proc/" + QByteArray::number(pid) + "/cmdline").split('\0');
        for (qsizetype i = 0; i < std::min<qsizetype>(arguments.size(), 2); ++i) {
            const QByteArray& argument = arguments.at(i);
            if (hooks.contains(argument.mid(argument.lastIndexOf('/') + 1)))
                return true;
        }
    }
    return false;
}

QString secondsText(std::chrono::milliseconds timeout)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    return QString::number(seconds);
}

} // namespace

namespace GitCommandRunner {

QHash<QString, QString> environmentFor(const Request& request, const GitRunControlPtr& control)
{
    QHash<QString, QString> environment = ChildProcess::inheritedEnvironment();
    environment.insert(u"GIT_TERMINAL_PROMPT"_s, u"0"_s);
    environment.remove(u"GIT_INDEX_FILE"_s);
    if (request.kind == Kind::Query) {
        // What the app parses comes in git's own words.
        environment.insert(u"LC_ALL"_s, u"C"_s);
        environment.insert(u"LANG"_s, u"C"_s);
        // No lock and no write of the index: status would hold index.lock for
        // its whole walk to store refreshed file times, and an agent's git add
        // meanwhile fails. The filters a true status needs (Git LFS) still run.
        environment.insert(u"GIT_OPTIONAL_LOCKS"_s, u"0"_s);
        // A repository's own config must not start programs when the app only
        // looks at it (an agent may have written that config). Settings given
        // here override every file and reach the git processes git starts.
        // diff refreshes the index despite GIT_OPTIONAL_LOCKS unless told not
        // to, and no hook belongs to a read.
        static const QList<std::pair<QString, QString>> quietReads {
            { u"core.fsmonitor"_s, u"false"_s },
            { u"log.showSignature"_s, u"false"_s },
            { u"diff.autoRefreshIndex"_s, u"false"_s },
            { u"core.hooksPath"_s, u"/dev/null"_s },
        };
        bool counted = false;
        qsizetype count = environment.value(u"GIT_CONFIG_COUNT"_s).toLongLong(&counted);
        if (!counted || count < 0)
            count = 0;
        for (const auto& [key, value] : quietReads) {
            environment.insert(u"GIT_CONFIG_KEY_"_s + QString::number(count), key);
            environment.insert(u"GIT_CONFIG_VALUE_"_s + QString::number(count), value);
            ++count;
        }
        environment.insert(u"GIT_CONFIG_COUNT"_s, QString::number(count));
    }
    if (request.kind == Kind::Network) {
        // The user's own ssh command stays; it only learns never to ask for a password.
        QString sshCommand = environment.value(u"GIT_SSH_COMMAND"_s).trimmed();
        if (sshCommand.isEmpty()) {
            const auto configured = GitCommandRunner::run({ u"config"_s, u"--get"_s, u"core.sshCommand"_s },
                request.workingDirectory, GitCommandRunner::Kind::Query, control);
            if (configured.ok() && configured->exitCode == 0)
                sshCommand = configured->stdoutString().trimmed();
        }
        if (!sshCommand.isEmpty())
            environment.insert(u"GIT_SSH_COMMAND"_s, sshCommand + u" -o BatchMode=yes"_s);
        else if (environment.value(u"GIT_SSH"_s).isEmpty())
            environment.insert(u"GIT_SSH_COMMAND"_s, u"ssh -o BatchMode=yes"_s);
    }
    return environment;
}

QString executable() { return Paths::tool(u"git"_s, u"/usr/bin/git"_s); }

QThreadPool* pool()
{
    static QThreadPool* threads = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(24);
        created->setExpiryTimeout(30000);
        // No run may go on into the exit, whose teardown pulls the process
        // from under it: the application object waits for the runs when it
        // goes. Their owners are gone by then and have cancelled them.
        qAddPostRoutine([] {
            leftToFinishAlone.store(true);
            threads->waitForDone(quitWaitMs);
        });
        return created;
    }();
    return threads;
}

GitResult<GitCommandOutput> run(
    const QStringList& arguments, const QString& workingDirectory, Kind kind, const GitRunControlPtr& control)
{
    return runAll({ Request { arguments, workingDirectory, kind } }, control).constFirst();
}

GitResult<GitCommandOutput> run(const Request& request, const GitRunControlPtr& control)
{
    return runAll({ request }, control).constFirst();
}

QList<GitResult<GitCommandOutput>> runAll(const QList<Request>& requests, const GitRunControlPtr& control)
{
    const QString program = executable();
    std::vector<Running> runs(requests.size());
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const Request& request = requests.at(i);
        Running& running = runs[i];
        if (control && control->isCancelled()) {
            running.error = GitRepositoryError::commandFailed(u"The Git command was cancelled."_s);
            running.finished = true;
            continue;
        }
        ChildProcess::Spec spec;
        spec.program = program;
        spec.arguments = request.arguments;
        spec.rawArguments = request.paths;
        spec.workingDirectory = request.workingDirectory;
        spec.environment = environmentFor(request, control);
        for (auto it = request.environment.cbegin(); it != request.environment.cend(); ++it)
            spec.environment->insert(it.key(), it.value());
        spec.pipeStdin = request.standardInput.has_value();
        spec.pipeStdout = true;
        spec.pipeStderr = true;
        if (request.workingDirectory.isEmpty() || !QFileInfo(request.workingDirectory).isDir()) {
            running.error = GitRepositoryError::commandFailed(
                u"Git could not be started: The folder "_s + request.workingDirectory + u" does not exist."_s);
            running.finished = true;
            continue;
        }
        auto spawned = ChildProcess::spawn(spec);
        if (!spawned) {
            running.error = GitRepositoryError::commandFailed(u"Git could not be started: "_s + spawned.error());
            running.finished = true;
            continue;
        }
        running.handles = spawned.value();
        running.pendingInput = request.standardInput.value_or(QByteArray());
        if (running.handles.stdinFd >= 0 && running.pendingInput.isEmpty())
            PipeIo::closeFd(running.handles.stdinFd);
        running.outputLimit = request.outputLimit;
        running.lastOutput = Clock::now();
        running.lastHookCheck = running.lastOutput;
        running.waitsForHooks = request.kind == Kind::Network;
        if (request.kind != Kind::Change)
            running.idleLimit
                = control ? control->networkTimeout() : std::chrono::milliseconds(std::chrono::seconds(120));
    }

    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::pair<size_t, int>> owners; // run index, 0 stdout / 1 stderr / 2 exit / 3 stdin
        auto now = Clock::now();
        int waitMilliseconds = cancelCheckMilliseconds;
        bool anyRunning = false;
        for (size_t i = 0; i < runs.size(); ++i) {
            Running& running = runs[i];
            if (running.finished)
                continue;
            if (!running.exit) {
                running.exit = ChildProcess::peekExit(running.handles.pid);
                if (running.exit)
                    running.readUntil = now + exitGrace;
            }
            const bool pipesOpen = running.handles.stdoutFd >= 0 || running.handles.stderrFd >= 0;
            if (running.exit && (!pipesOpen || now >= running.readUntil)) {
                finish(running);
                continue;
            }
            anyRunning = true;
            if (running.handles.stdoutFd >= 0) {
                fds.push_back({ running.handles.stdoutFd, POLLIN, 0 });
                owners.emplace_back(i, 0);
            }
            if (running.handles.stderrFd >= 0) {
                fds.push_back({ running.handles.stderrFd, POLLIN, 0 });
                owners.emplace_back(i, 1);
            }
            if (running.handles.stdinFd >= 0) {
                if (running.exit) {
                    PipeIo::closeFd(running.handles.stdinFd);
                } else {
                    fds.push_back({ running.handles.stdinFd, POLLOUT, 0 });
                    owners.emplace_back(i, 3);
                }
            }
            if (!running.exit && running.handles.pidFd >= 0) {
                fds.push_back({ running.handles.pidFd, POLLIN, 0 });
                owners.emplace_back(i, 2);
            }
            if (running.exit) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(running.readUntil - now);
                waitMilliseconds = std::clamp(static_cast<int>(left.count()) + 1, 1, waitMilliseconds);
            }
        }
        if (!anyRunning)
            break;

        const int rc = ::poll(fds.data(), fds.size(), waitMilliseconds);
        now = Clock::now();
        if (rc > 0) {
            for (size_t k = 0; k < fds.size(); ++k) {
                if (fds[k].revents == 0 || owners[k].second == 2)
                    continue;
                Running& running = runs[owners[k].first];
                if (running.finished)
                    continue;
                if (owners[k].second == 3) {
                    // Written as git takes it; a git that stops reading ends the input there.
                    if (PipeIo::writeAvailable(running.handles.stdinFd, running.pendingInput)
                        != PipeIo::WriteResult::WouldBlock)
                        PipeIo::closeFd(running.handles.stdinFd);
                    continue;
                }
                bool overLimit = false;
                if (owners[k].second == 0) {
                    const qsizetype before = running.output.standardOutput.size();
                    drain(running.handles.stdoutFd, running.output.standardOutput, running.outputLimit, overLimit);
                    if (running.output.standardOutput.size() != before)
                        running.lastOutput = now;
                } else {
                    const qint64 before = running.standardError.total();
                    drain(running.handles.stderrFd, running.standardError);
                    if (running.standardError.total() != before)
                        running.lastOutput = now;
                }
                if (overLimit) {
                    running.output.truncated = true;
                    stop(running, std::nullopt);
                }
            }
        }

        const bool cancelled = control && control->isCancelled();
        const bool leftAlone = leftToFinishAlone.load();
        for (Running& running : runs) {
            if (running.finished || running.exit)
                continue;
            if (leftAlone && !cancelled) {
                running.error = GitRepositoryError::commandFailed(u"Vantrel quit while Git was still running."_s);
                running.finished = true;
                ChildProcess::closeHandles(running.handles);
                continue;
            }
            if (cancelled) {
                stop(running, GitRepositoryError::commandFailed(u"The Git command was cancelled."_s));
                continue;
            }
            if (running.idleLimit && running.waitsForHooks) {
                const auto every = std::min<Clock::duration>(std::chrono::seconds(1), *running.idleLimit / 2);
                if (now - running.lastOutput >= every && now - running.lastHookCheck >= every) {
                    running.lastHookCheck = now;
                    if (runsHook(running.handles.pid))
                        running.lastOutput = now;
                }
            }
            if (running.idleLimit && now - running.lastOutput >= *running.idleLimit)
                stop(running,
                    GitRepositoryError::commandFailed(
                        u"Git did not answer within "_s + secondsText(*running.idleLimit) + u" s."_s));
        }
    }

    QList<GitResult<GitCommandOutput>> results;
    results.reserve(runs.size());
    for (Running& running : runs) {
        if (running.error) {
            results.append(GitResult<GitCommandOutput>::failure(*running.error));
        } else {
            running.output.standardError = running.standardError.bytes();
            results.append(std::move(running.output));
        }
    }
    return results;
}

} // namespace GitCommandRunner
