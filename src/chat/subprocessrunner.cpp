#include "chat/subprocessrunner.h"

#include "support/pipeio.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutex>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>

#include <unistd.h>

namespace {

// Bytes taken per wake-up, so that a chatty child cannot starve the event loop.
constexpr qsizetype readBudget = 4 * 1024 * 1024;
// How long a child that closed stdout may take to exit before the stream ends anyway.
constexpr int stdoutGraceMs = 2000;
constexpr int exitPollMs = 50;

using PipeIo::closeFd;
using PipeIo::ReadResult;

template <typename Sink> ReadResult readAvailable(int fd, Sink&& sink)
{
    return PipeIo::readAvailable(fd, readBudget, std::forward<Sink>(sink));
}

// Notifiers and timers may be dropped from inside their own signals, so they
// are switched off at once and deleted later.
void dispose(QSocketNotifier*& notifier)
{
    if (notifier) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    notifier = nullptr;
}

void dispose(QTimer*& timer)
{
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    timer = nullptr;
}

// One line as delivered, or none for a blank line or one that is not UTF-8.
// The bytes are parsed as they are: a line costs its bytes and its parsed
// form, not copies of it as text.
std::optional<SubprocessRunner::Line> parseLine(QByteArray bytes)
{
    // Lines are cut on bytes before decoding, so a character split between
    // two reads is always decoded whole.
    if (!QByteArrayView(bytes).isValidUtf8())
        return std::nullopt;
    QByteArray trimmed = std::move(bytes).trimmed();
    SubprocessRunner::Line line;
    if (trimmed.startsWith('{')) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(trimmed, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            line.kind = SubprocessRunner::Line::Kind::Json;
            line.object = document.object();
            return line;
        }
    }
    line.text = QString::fromUtf8(trimmed).trimmed();
    if (line.text.isEmpty())
        return std::nullopt;
    line.kind = SubprocessRunner::Line::Kind::Raw;
    return line;
}

} // namespace

struct SubprocessRunner::Parsed {
    QMutex mutex;
    QList<std::optional<Line>> lines;
};

SubprocessRunner::SubprocessRunner(QObject* parent)
    : QObject(parent)
    , m_parsed(std::make_shared<Parsed>())
{
    qRegisterMetaType<SubprocessRunner::Line>();
}

SubprocessRunner::~SubprocessRunner()
{
    // What is being parsed is not delivered any more.
    m_parser.waitForDone();
    stopNotifiers();
    if (m_started && !m_groupEnded) {
        m_groupEnded = true;
        ChildProcess::endGroup(m_handles.pid);
    }
    ChildProcess::closeHandles(m_handles);
}

Status SubprocessRunner::start(const Config& config)
{
    if (m_started)
        return Status::failure(QStringLiteral("already started"));
    ChildProcess::Spec spec;
    spec.program = config.executable;
    spec.arguments = config.arguments;
    if (!config.currentDirectoryURL.isEmpty())
        spec.workingDirectory = config.currentDirectoryURL.toLocalFile();
    spec.environment = config.environment;
    spec.pipeStdin = config.writesStdin;
    spec.pipeStdout = true;
    spec.pipeStderr = true;
    // An agent that does not read its input would otherwise outlive an app that was killed.
    spec.endsWithApplication = true;
    auto spawned = ChildProcess::spawn(spec);
    if (!spawned)
        return Status::failure(spawned.error());
    m_handles = spawned.value();
    m_started = true;

    m_stdoutNotifier = new QSocketNotifier(m_handles.stdoutFd, QSocketNotifier::Read, this);
    connect(m_stdoutNotifier, &QSocketNotifier::activated, this, &SubprocessRunner::readStdout);
    m_stderrNotifier = new QSocketNotifier(m_handles.stderrFd, QSocketNotifier::Read, this);
    connect(m_stderrNotifier, &QSocketNotifier::activated, this, &SubprocessRunner::readStderr);
    if (m_handles.stdinFd >= 0) {
        m_stdinNotifier = new QSocketNotifier(m_handles.stdinFd, QSocketNotifier::Write, this);
        m_stdinNotifier->setEnabled(false);
        connect(m_stdinNotifier, &QSocketNotifier::activated, this, &SubprocessRunner::flushStdin);
    }
    if (m_handles.pidFd >= 0) {
        m_exitNotifier = new QSocketNotifier(m_handles.pidFd, QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &SubprocessRunner::handleExit);
    } else {
        m_exitPoll = new QTimer(this);
        m_exitPoll->setInterval(exitPollMs);
        connect(m_exitPoll, &QTimer::timeout, this, &SubprocessRunner::handleExit);
        m_exitPoll->start();
    }
    return Status::success();
}

void SubprocessRunner::send(const QString& text)
{
    if (!m_started || m_finished || m_handles.stdinFd < 0)
        return;
    m_stdinPending += text.toUtf8();
    m_stdinPending += '\n';
    flushStdin();
}

void SubprocessRunner::flushStdin()
{
    if (m_handles.stdinFd < 0)
        return;
    switch (PipeIo::writeAvailable(m_handles.stdinFd, m_stdinPending)) {
    case PipeIo::WriteResult::Written:
        if (m_stdinNotifier)
            m_stdinNotifier->setEnabled(false);
        return;
    case PipeIo::WriteResult::WouldBlock:
        if (m_stdinNotifier)
            m_stdinNotifier->setEnabled(true);
        return;
    case PipeIo::WriteResult::Closed:
        // The child closed its end: what it will never read is dropped.
        dispose(m_stdinNotifier);
        closeFd(m_handles.stdinFd);
        return;
    }
}

void SubprocessRunner::readStdout()
{
    if (m_finished || m_ending || m_handles.stdoutFd < 0)
        return;
    QPointer<SubprocessRunner> self(this);
    const ReadResult result = readAvailable(m_handles.stdoutFd, [&](const QByteArray& bytes) {
        appendStdout(bytes);
        return !self.isNull() && !m_finished;
    });
    if (self.isNull() || m_finished || result != ReadResult::Eof)
        return;
    m_stdoutClosed = true;
    dispose(m_stdoutNotifier);
    if (m_exitStatus || ChildProcess::peekExit(m_handles.pid)) {
        handleExit();
        return;
    }
    m_stdoutGrace = new QTimer(this);
    m_stdoutGrace->setSingleShot(true);
    connect(m_stdoutGrace, &QTimer::timeout, this, &SubprocessRunner::finishStream);
    m_stdoutGrace->start(stdoutGraceMs);
}

void SubprocessRunner::readStderr()
{
    if (m_handles.stderrFd < 0)
        return;
    const ReadResult result = readAvailable(m_handles.stderrFd, [this](const QByteArray& bytes) {
        m_stderrText += m_stderrDecoder.decode(bytes);
        if (m_stderrText.size() > stderrKeptCharacters) {
            qsizetype cut = m_stderrText.size() - stderrKeptCharacters;
            if (m_stderrText.at(cut).isLowSurrogate())
                ++cut;
            m_stderrText.remove(0, cut);
        }
        return true;
    });
    if (result == ReadResult::Eof) {
        dispose(m_stderrNotifier);
        closeFd(m_handles.stderrFd);
    }
}

void SubprocessRunner::handleExit()
{
    if (m_finished || m_ending)
        return;
    if (!m_exitStatus) {
        m_exitStatus = ChildProcess::peekExit(m_handles.pid);
        if (!m_exitStatus)
            return;
    }
    dispose(m_exitNotifier);
    dispose(m_exitPoll);
    // What the child wrote before it exited is in the pipes now; a grandchild
    // that still holds them open is not waited for.
    readStderr();
    if (!m_stdoutClosed && m_handles.stdoutFd >= 0) {
        QPointer<SubprocessRunner> self(this);
        readAvailable(m_handles.stdoutFd, [&](const QByteArray& bytes) {
            appendStdout(bytes);
            return !self.isNull() && !m_finished;
        });
        if (self.isNull())
            return;
    }
    finishStream();
}

void SubprocessRunner::appendStdout(const QByteArray& bytes)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype newline = bytes.indexOf('\n', from);
        if (newline < 0)
            break;
        if (m_skippingLongLine) {
            m_skippingLongLine = false;
            clearLineBuffer();
        } else {
            m_lineBuffer.append(bytes.sliced(from, newline - from));
            queueLine();
        }
        from = newline + 1;
    }
    if (m_skippingLongLine || from == bytes.size())
        return;
    // The pieces of a long line are joined where it is parsed: growing one
    // buffer here would copy it over and over on the main thread.
    m_lineBuffer.append(from == 0 ? bytes : bytes.sliced(from));
    m_lineBufferBytes += bytes.size() - from;
    if (m_lineBufferBytes > maximumLineBytes) {
        clearLineBuffer();
        m_skippingLongLine = true;
    }
}

void SubprocessRunner::clearLineBuffer()
{
    m_lineBuffer.clear();
    m_lineBufferBytes = 0;
}

void SubprocessRunner::queueLine()
{
    ++m_linesInFlight;
    QList<QByteArray> pieces = std::exchange(m_lineBuffer, {});
    m_lineBufferBytes = 0;
    // The destructor waits for this work, so `this` outlives it; the queued
    // call is dropped if the object is gone by the time it would run.
    m_parser.run([this, parsed = m_parsed, pieces = std::move(pieces)]() mutable {
        QByteArray bytes;
        if (pieces.size() == 1) {
            bytes = std::move(pieces.first());
        } else {
            qsizetype size = 0;
            for (const QByteArray& piece : std::as_const(pieces))
                size += piece.size();
            bytes.reserve(size);
            for (QByteArray& piece : pieces)
                bytes += std::exchange(piece, {});
        }
        pieces.clear();
        std::optional<Line> line = parseLine(std::move(bytes));
        {
            QMutexLocker lock(&parsed->mutex);
            parsed->lines.append(std::move(line));
        }
        QMetaObject::invokeMethod(this, &SubprocessRunner::deliverParsed, Qt::QueuedConnection);
    });
}

void SubprocessRunner::deliverParsed()
{
    QList<std::optional<Line>> lines;
    {
        QMutexLocker lock(&m_parsed->mutex);
        lines.swap(m_parsed->lines);
    }
    QPointer<SubprocessRunner> self(this);
    for (const std::optional<Line>& line : std::as_const(lines)) {
        if (m_finished)
            return;
        --m_linesInFlight;
        if (!line)
            continue;
        Q_EMIT lineReceived(*line);
        if (self.isNull())
            return;
    }
    if (m_ending && m_linesInFlight == 0)
        completeFinish();
}

void SubprocessRunner::finishStream()
{
    if (m_finished || m_ending || !m_started)
        return;
    if (!m_lineBuffer.isEmpty() && !m_skippingLongLine)
        queueLine();
    m_ending = true;
    clearLineBuffer();
    stopNotifiers();
    closeFd(m_handles.stdoutFd);
    closeFd(m_handles.stderrFd);
    closeFd(m_handles.stdinFd);
    m_stdinPending.clear();
    if (m_linesInFlight == 0)
        completeFinish();
}

void SubprocessRunner::completeFinish()
{
    if (m_finished)
        return;
    m_finished = true;
    QPointer<SubprocessRunner> self(this);
    Q_EMIT finished();
    if (self.isNull())
        return;
    // A child still running when its stream ends is stopped, with its group.
    terminate();
}

void SubprocessRunner::terminate()
{
    if (!m_started)
        return;
    if (!m_groupEnded) {
        if (!m_finished && !m_ending && !m_exitStatus)
            m_terminatedEarly = true;
        m_groupEnded = true;
        ChildProcess::endGroup(m_handles.pid);
    }
    if (!m_finished) {
        // Bytes not read yet are not delivered; lines already read are, and
        // so is a partial one, before the stream ends.
        stopNotifiers();
        QPointer<SubprocessRunner> self(this);
        finishStream(); // ends at once when no line is being parsed
        if (self.isNull() || m_finished)
            return;
        m_parser.waitForDone();
        deliverParsed();
        if (!self.isNull())
            completeFinish();
    }
}

void SubprocessRunner::stopNotifiers()
{
    dispose(m_stdoutNotifier);
    dispose(m_stderrNotifier);
    dispose(m_stdinNotifier);
    dispose(m_exitNotifier);
    dispose(m_exitPoll);
    dispose(m_stdoutGrace);
}

QString SubprocessRunner::stderrTail(int count) const
{
    QStringList lines;
    const QStringList all = m_stderrText.split(QLatin1Char('\n'));
    for (auto it = all.crbegin(); it != all.crend() && lines.size() < count; ++it) {
        const QString line = it->trimmed();
        if (!line.isEmpty())
            lines.prepend(line);
    }
    return lines.join(QLatin1Char('\n'));
}
