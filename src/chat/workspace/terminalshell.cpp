#include "chat/workspace/terminalshell.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace {

constexpr qsizetype readChunk = 64 * 1024;
// Taken per wake-up, so that a flood of output leaves the event loop its turns.
constexpr qsizetype readBudget = 256 * 1024;
// Read at exit at most, so that a background job still writing cannot hold the exit back.
constexpr qsizetype exitDrainBudget = 4 * 1024 * 1024;
constexpr int exitPollMs = 50;

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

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
    while (!m_pendingInput.isEmpty() && m_handles.stdinFd >= 0) {
        const ssize_t n = ::write(m_handles.stdinFd, m_pendingInput.constData(), m_pendingInput.size());
        if (n > 0) {
            m_pendingInput.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (m_inputNotifier)
                m_inputNotifier->setEnabled(true);
            return;
        }
        m_pendingInput.clear();
        dispose(m_inputNotifier);
        closeFd(m_handles.stdinFd);
        return;
    }
    if (m_inputNotifier)
        m_inputNotifier->setEnabled(false);
}

void TerminalShell::readStream(int& fd, QSocketNotifier*& notifier, bool isError)
{
    if (fd < 0 || m_ended)
        return;
    QPointer<TerminalShell> self(this);
    QByteArray buffer(readChunk, Qt::Uninitialized);
    qsizetype taken = 0;
    while (taken < readBudget) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            taken += n;
            const QByteArray bytes(buffer.constData(), n);
            if (isError)
                Q_EMIT errorReceived(bytes);
            else
                Q_EMIT outputReceived(bytes);
            if (self.isNull() || m_ended || fd < 0)
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of the stream (or a broken one): nothing more will come.
        dispose(notifier);
        closeFd(fd);
        return;
    }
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
        const bool isError = fd == &m_handles.stderrFd;
        QByteArray buffer(readChunk, Qt::Uninitialized);
        qsizetype taken = 0;
        while (*fd >= 0 && taken < exitDrainBudget) {
            const ssize_t n = ::read(*fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            taken += n;
            const QByteArray bytes(buffer.constData(), n);
            if (isError)
                Q_EMIT errorReceived(bytes);
            else
                Q_EMIT outputReceived(bytes);
            if (self.isNull() || m_ended)
                return;
        }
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
