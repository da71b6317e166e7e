#include "chat/run/projectcommand.h"

#include "support/pipeio.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

constexpr int exitPollMs = 50;
constexpr int eofGraceMs = 300;
// A grandchild that keeps writing after the child's exit is read this far.
constexpr int maximumSlicesAtEnd = 64;

ChildProcess::Spec specFor(const ProjectCommand& command, bool joined)
{
    ChildProcess::Spec spec;
    spec.program = command.executable;
    spec.arguments = command.arguments;
    spec.workingDirectory = command.workingDirectory;
    spec.environment = ProjectProcessEnvironment::value();
    spec.pipeStdout = true;
    spec.pipeStderr = !joined;
    spec.stderrToStdout = joined;
    return spec;
}

int statusOf(const ChildProcess::ExitStatus& exit) { return exit.signaled ? exit.signal : exit.code; }

bool drain(int fd, QByteArray& into) { return PipeIo::drain(fd, into); }

// The system's reason alone ("No such file or directory") does not say what
// was missing.
QString notStarted(const ProjectCommand& command, const QString& reason)
{
    return u"%1 could not be started: %2"_s.arg(QFileInfo(command.executable).fileName(), reason);
}

} // namespace

QHash<QString, QString> ProjectProcessEnvironment::value()
{
    QHash<QString, QString> env = ChildProcess::inheritedEnvironment();
    env.insert(u"TERM"_s, u"dumb"_s);
    env.insert(u"PAGER"_s, u"cat"_s);
    env.insert(u"GIT_PAGER"_s, u"cat"_s);
    env.insert(u"NSUnbufferedIO"_s, u"YES"_s);
    return env;
}

Result<ProjectCommandResult> ProjectCommandCapture::runSynchronously(
    const ProjectCommand& command, std::optional<std::chrono::milliseconds> timeout, const ProjectCommandCancel& cancel)
{
    auto spawned = ChildProcess::spawn(specFor(command, false));
    if (!spawned)
        return Result<ProjectCommandResult>::failure(notStarted(command, spawned.error()));
    ChildProcess::Handles handles = spawned.value();
    ProjectCommandResult result;
    QDeadlineTimer deadline = timeout ? QDeadlineTimer(*timeout) : QDeadlineTimer(QDeadlineTimer::Forever);
    bool outOpen = true;
    bool errOpen = true;
    std::optional<ChildProcess::ExitStatus> exit;
    const auto stopped = [&] {
        if (cancel.isCancelled())
            result.cancelled = true;
        else if (deadline.hasExpired())
            result.timedOut = true;
        return result.cancelled || result.timedOut;
    };
    while (outOpen || errOpen) {
        if (stopped())
            break;
        pollfd fds[2] = { { handles.stdoutFd, short(outOpen ? POLLIN : 0), 0 },
            { handles.stderrFd, short(errOpen ? POLLIN : 0), 0 } };
        ::poll(fds, 2, 100);
        if (outOpen)
            outOpen = drain(handles.stdoutFd, result.standardOutput);
        if (errOpen)
            errOpen = drain(handles.stderrFd, result.standardError);
        if (!exit)
            exit = ChildProcess::peekExit(handles.pid);
        // A grandchild that keeps the pipes open is not waited for once the
        // child itself has exited and what it wrote has been read.
        if (exit && (outOpen || errOpen)) {
            ::usleep(20000);
            if (outOpen)
                outOpen = drain(handles.stdoutFd, result.standardOutput);
            if (errOpen)
                errOpen = drain(handles.stderrFd, result.standardError);
            break;
        }
    }
    // Both pipes closed but the child still running: waited for in short
    // steps, so a cancel is seen.
    while (!exit && !stopped()) {
        const qint64 left = deadline.isForever() ? 100 : std::clamp<qint64>(deadline.remainingTime(), 0, 100);
        exit = ChildProcess::waitForExit(handles, std::chrono::milliseconds(left));
    }
    const bool ended = result.timedOut || result.cancelled;
    if (ended && !exit) {
        // Ended here rather than by the reaper, so the status tells which
        // signal it took.
        ::kill(-handles.pid, SIGTERM);
        exit = ChildProcess::waitForExit(handles, std::chrono::milliseconds(500));
        if (!exit) {
            ::kill(-handles.pid, SIGKILL);
            exit = ChildProcess::waitForExit(handles, std::chrono::seconds(5));
        }
    }
    result.status = exit ? statusOf(*exit) : SIGKILL;
    ChildProcess::endGroup(handles.pid, ended ? std::chrono::milliseconds(500) : std::chrono::milliseconds(2000));
    ChildProcess::closeHandles(handles);
    return Result<ProjectCommandResult>(std::move(result));
}

void ProjectCommandCapture::run(const ProjectCommand& command, std::optional<std::chrono::milliseconds> timeout,
    QObject* context, std::function<void(Result<ProjectCommandResult>)> done, const ProjectCommandCancel& cancel)
{
    runOffThread<Result<ProjectCommandResult>>(
        context, [command, timeout, cancel] { return runSynchronously(command, timeout, cancel); }, std::move(done));
}

ProjectCommandRunner::ProjectCommandRunner(QObject* parent)
    : QObject(parent)
{
}

ProjectCommandRunner::~ProjectCommandRunner()
{
    if (m_started && !m_groupEnded)
        ChildProcess::endGroup(m_handles.pid);
    ChildProcess::closeHandles(m_handles);
}

Status ProjectCommandRunner::start(const ProjectCommand& command, std::optional<std::chrono::milliseconds> timeLimit)
{
    if (m_started)
        return Status::failure(u"The command was already started."_s);
    auto spawned = ChildProcess::spawn(specFor(command, true));
    if (!spawned)
        return Status::failure(notStarted(command, spawned.error()));
    m_handles = spawned.value();
    m_started = true;
    m_outNotifier = new QSocketNotifier(m_handles.stdoutFd, QSocketNotifier::Read, this);
    connect(m_outNotifier, &QSocketNotifier::activated, this, &ProjectCommandRunner::readSlice);
    if (m_handles.pidFd >= 0) {
        m_exitNotifier = new QSocketNotifier(m_handles.pidFd, QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &ProjectCommandRunner::checkExit);
    }
    m_exitPoll = new QTimer(this);
    m_exitPoll->setInterval(exitPollMs);
    connect(m_exitPoll, &QTimer::timeout, this, &ProjectCommandRunner::checkExit);
    m_exitPoll->start();
    if (timeLimit) {
        QTimer::singleShot(*timeLimit, this, [this] {
            if (m_finished || m_exitStatus)
                return;
            m_timedOut = true;
            terminate();
        });
    }
    return Status::success();
}

bool ProjectCommandRunner::readSlice()
{
    if (m_handles.stdoutFd < 0 || m_finished)
        return false;
    // One slice per turn of the event loop: a tool that writes faster than
    // the pane reads cannot hold the loop, and no read grows without bound.
    QByteArray bytes;
    const auto result = PipeIo::readAvailable(m_handles.stdoutFd, PipeIo::readChunk, [&bytes](const QByteArray& chunk) {
        bytes = chunk;
        return false;
    });
    if (!bytes.isEmpty()) {
        // The decoder keeps a character split between two reads for the next.
        const QString text = m_decoder.decode(bytes);
        if (!text.isEmpty()) {
            QPointer<ProjectCommandRunner> self(this);
            Q_EMIT output(text);
            if (self.isNull())
                return false;
        }
    }
    if (bytes.isEmpty() && result == PipeIo::ReadResult::Eof) {
        closeOutput();
        finishIfPossible();
        return false;
    }
    return !bytes.isEmpty() || result != PipeIo::ReadResult::Drained;
}

void ProjectCommandRunner::closeOutput()
{
    delete m_outNotifier;
    m_outNotifier = nullptr;
    if (m_handles.stdoutFd >= 0)
        ::close(std::exchange(m_handles.stdoutFd, -1));
}

void ProjectCommandRunner::checkExit()
{
    if (m_finished || m_exitStatus || m_groupEnded)
        return;
    const auto exit = ChildProcess::peekExit(m_handles.pid);
    if (!exit)
        return;
    m_exitStatus = statusOf(*exit);
    delete m_exitNotifier;
    m_exitNotifier = nullptr;
    m_exitPoll->stop();
    if (m_handles.stdoutFd < 0) {
        finishIfPossible();
        return;
    }
    // What is left in the pipe comes through the notifier; a grandchild
    // still holding the pipe is not waited for long.
    QTimer::singleShot(eofGraceMs, this, [this] {
        if (m_finished)
            return;
        for (int slices = 0; slices < maximumSlicesAtEnd && readSlice(); ++slices) { }
        closeOutput();
        finishIfPossible();
    });
}

void ProjectCommandRunner::finishIfPossible()
{
    if (m_finished || m_handles.stdoutFd >= 0)
        return;
    if (!m_exitStatus) {
        checkExit();
        if (!m_exitStatus)
            return; // the exit poll finishes later
        if (m_finished)
            return;
    }
    m_finished = true;
    if (m_exitPoll)
        m_exitPoll->stop();
    delete m_exitNotifier;
    m_exitNotifier = nullptr;
    const int status = m_exitStatus.value_or(-1);
    if (!m_groupEnded) {
        m_groupEnded = true;
        ChildProcess::endGroup(m_handles.pid);
    }
    Q_EMIT finished(status);
}

void ProjectCommandRunner::terminate()
{
    if (!m_started || m_finished || m_terminating)
        return;
    m_terminating = true;
    // The child stays unreaped until finished, so its group id cannot have
    // been reused; waiting for its exit here is what tells how it ended.
    ::kill(-m_handles.pid, SIGTERM);
    QTimer::singleShot(killGraceMs, this, [this] {
        if (!m_finished && !m_exitStatus)
            ::kill(-m_handles.pid, SIGKILL);
    });
}
