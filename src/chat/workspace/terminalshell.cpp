#include "chat/workspace/terminalshell.h"

#include "support/pipeio.h"
#include "support/processliveness.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Taken per wake-up, so that a flood of output leaves the event loop its turns.
constexpr qsizetype readBudget = 128 * 1024;
// After a read that found more than the budget, the pipe is left alone this
// long: a flood (`yes &`) then waits on its full pipe instead of holding the
// app at the speed it writes, and the user can still read and interrupt it.
constexpr int floodPauseMs = 25;
// Read at exit at most (the pipe holds less), so that a background job still
// writing cannot hold the exit back.
constexpr qsizetype exitDrainBudget = 2 * 1024 * 1024;
constexpr int exitPollMs = 50;
constexpr int pipeBytes = 1024 * 1024;

using PipeIo::closeFd;

void dispose(QSocketNotifier*& notifier)
{
    if (notifier) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    notifier = nullptr;
}

} // namespace

TerminalShell::TerminalShell(QObject* parent)
    : QObject(parent)
{
}

TerminalShell::~TerminalShell()
{
    end();
    ChildProcess::closeHandles(m_handles);
}

Status TerminalShell::start(const Config& config)
{
    if (m_handles.pid > 0)
        return Status::failure(QStringLiteral("already started"));
    ChildProcess::Spec spec;
    spec.program = config.program;
    spec.arguments = config.arguments;
    spec.workingDirectory = config.workingDirectory;
    spec.environment = config.environment;
    spec.pipeStdin = spec.pipeStdout = spec.pipeStderr = true;
    auto spawned = ChildProcess::spawn(spec);
    if (!spawned)
        return Status::failure(spawned.error());
    m_handles = spawned.value();
    // A larger pipe lets a chatty command run ahead between two reads.
    ::fcntl(m_handles.stdoutFd, F_SETPIPE_SZ, pipeBytes);

    m_outputNotifier = new QSocketNotifier(m_handles.stdoutFd, QSocketNotifier::Read, this);
    connect(m_outputNotifier, &QSocketNotifier::activated, this,
        [this] { readStream(m_handles.stdoutFd, m_outputNotifier, false); });
    m_errorNotifier = new QSocketNotifier(m_handles.stderrFd, QSocketNotifier::Read, this);
    connect(m_errorNotifier, &QSocketNotifier::activated, this,
        [this] { readStream(m_handles.stderrFd, m_errorNotifier, true); });
    m_inputNotifier = new QSocketNotifier(m_handles.stdinFd, QSocketNotifier::Write, this);
    m_inputNotifier->setEnabled(false);
    connect(m_inputNotifier, &QSocketNotifier::activated, this, &TerminalShell::flushInput);
    if (m_handles.pidFd >= 0) {
        m_exitNotifier = new QSocketNotifier(m_handles.pidFd, QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &TerminalShell::handleExit);
    } else {
        m_exitPoll = new QTimer(this);
        connect(m_exitPoll, &QTimer::timeout, this, &TerminalShell::handleExit);
        m_exitPoll->start(exitPollMs);
    }
    return Status::success();
}

Status TerminalShell::write(const QByteArray& bytes)
{
    if (!isRunning() || m_handles.stdinFd < 0)
        return Status::failure(QStringLiteral("The shell is not running."));
    m_pendingInput += bytes;
    const qsizetype before = m_pendingInput.size();
    flushInput();
    if (m_handles.stdinFd < 0 && before > 0)
        return Status::failure(QString::fromLocal8Bit(std::strerror(EPIPE)));
    return Status::success();
}

void TerminalShell::flushInput()
{
    if (m_handles.stdinFd < 0)
        return;
    switch (PipeIo::writeAvailable(m_handles.stdinFd, m_pendingInput)) {
    case PipeIo::WriteResult::Written:
        if (m_inputNotifier)
            m_inputNotifier->setEnabled(false);
        return;
    case PipeIo::WriteResult::WouldBlock:
        if (m_inputNotifier)
            m_inputNotifier->setEnabled(true);
        return;
    case PipeIo::WriteResult::Closed:
        dispose(m_inputNotifier);
        closeFd(m_handles.stdinFd);
        return;
    }
}

bool TerminalShell::deliver(const QByteArray& bytes, bool isError)
{
    QPointer<TerminalShell> self(this);
    if (isError)
        Q_EMIT errorReceived(bytes);
    else
        Q_EMIT outputReceived(bytes);
    return !self.isNull() && !m_ended;
}

void TerminalShell::readStream(int& fd, QSocketNotifier*& notifier, bool isError)
{
    if (fd < 0 || m_ended)
        return;
    // One delivery per wake-up: the model then trims its output once per batch, not once per read.
    QByteArray batch;
    const PipeIo::ReadResult result = PipeIo::readAvailable(fd, readBudget, [&](const QByteArray& bytes) {
        batch += bytes;
        return true;
    });
    QPointer<TerminalShell> self(this);
    if (!batch.isEmpty() && !deliver(batch, isError))
        return;
    if (self.isNull() || m_ended)
        return;
    // End of the stream (or a broken one): nothing more will come.
    if (result == PipeIo::ReadResult::Eof) {
        dispose(notifier);
        closeFd(fd);
    } else if (result == PipeIo::ReadResult::BudgetUsed && notifier && m_paced) {
        notifier->setEnabled(false);
        QTimer::singleShot(floodPauseMs, this, [this, paused = notifier] {
            // Not one disposed of meanwhile (its descriptor is closed).
            if (!m_ended && (paused == m_outputNotifier || paused == m_errorNotifier))
                paused->setEnabled(true);
        });
    }
}

bool TerminalShell::hasJobs() const
{
    if (!isRunning())
        return false;
    const QList<qint64> group = ProcessLiveness::processesInGroup(m_handles.pid);
    return std::any_of(group.cbegin(), group.cend(), [this](qint64 pid) { return pid != m_handles.pid; });
}

void TerminalShell::handleExit()
{
    if (m_exited || m_ended)
        return;
    const auto status = ChildProcess::peekExit(m_handles.pid);
    if (!status)
        return;
    m_exited = true;
    dispose(m_exitNotifier);
    if (m_exitPoll) {
        m_exitPoll->stop();
        m_exitPoll->deleteLater();
        m_exitPoll = nullptr;
    }
    // What the shell wrote before it left is in the pipes now.
    QPointer<TerminalShell> self(this);
    for (int* fd : { &m_handles.stdoutFd, &m_handles.stderrFd }) {
        QByteArray rest;
        if (*fd >= 0) {
            PipeIo::readAvailable(*fd, exitDrainBudget, [&](const QByteArray& bytes) {
                rest += bytes;
                return true;
            });
        }
        if (!rest.isEmpty() && !deliver(rest, fd == &m_handles.stderrFd))
            return;
    }
    const int code = status->signaled ? 128 + status->signal : status->code;
    // Jobs the shell left in the background go with it.
    end();
    Q_EMIT exited(code);
}

void TerminalShell::interrupt()
{
    if (m_handles.pid > 0 && !m_ended)
        ::kill(-m_handles.pid, SIGINT);
    end();
}

void TerminalShell::end()
{
    if (m_ended)
        return;
    m_ended = true;
    stopNotifiers();
    if (m_handles.pid > 0)
        ChildProcess::endGroup(m_handles.pid);
    ChildProcess::closeHandles(m_handles);
    m_pendingInput.clear();
}

void TerminalShell::stopNotifiers()
{
    dispose(m_outputNotifier);
    dispose(m_errorNotifier);
    dispose(m_inputNotifier);
    dispose(m_exitNotifier);
    if (m_exitPoll) {
        m_exitPoll->stop();
        m_exitPoll->deleteLater();
        m_exitPoll = nullptr;
    }
}
