#include "chat/subprocessrunner.h"

#include "support/pipeio.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutex>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>

#include <sys/ioctl.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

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

// A line at least this long leaves enough freed memory behind to hand back
// to the system at once.
constexpr qsizetype giantLineBytes = 8 * 1024 * 1024;

void giveBackMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

// Stdout as the line thread sees it: the descriptor, the line being read and
// the lines ready for the runner's thread.
struct SubprocessRunner::Reader {
    int fd = -1;
    QList<QByteArray> pieces; // of the line being read, joined once it is whole
    qsizetype bytes = 0;
    bool skipping = false; // the rest of an overlong line
    LineMapper mapper;
    QMutex mutex;
    QList<Line> ready;

    ~Reader() { closeFd(fd); }

    bool read()
    {
        if (fd < 0)
            return true;
        return readAvailable(fd, [this](const QByteArray& chunk) {
            append(chunk);
            return true;
        }) == ReadResult::Eof;
    }

    void append(const QByteArray& chunk)
    {
        qsizetype from = 0;
        for (;;) {
            const qsizetype newline = chunk.indexOf('\n', from);
            if (newline < 0)
                break;
            if (skipping) {
                skipping = false;
                clear();
            } else {
                pieces.append(chunk.sliced(from, newline - from));
                takeLine();
            }
            from = newline + 1;
        }
        if (skipping || from == chunk.size())
            return;
        pieces.append(from == 0 ? chunk : chunk.sliced(from));
        bytes += chunk.size() - from;
        if (bytes > maximumLineBytes) {
            clear();
            skipping = true;
        }
    }

    void clear()
    {
        pieces.clear();
        bytes = 0;
    }

    void takeLine()
    {
        QByteArray whole;
        if (pieces.size() == 1) {
            whole = std::move(pieces.first());
        } else {
            qsizetype size = 0;
            for (const QByteArray& piece : std::as_const(pieces))
                size += piece.size();
            whole.reserve(size);
            for (QByteArray& piece : pieces)
                whole += std::exchange(piece, {});
        }
        clear();
        const bool giant = whole.size() >= giantLineBytes;
        {
            std::optional<Line> line = parseLine(std::move(whole));
            if (line && mapper)
                mapper(*line);
            if (line) {
                QMutexLocker lock(&mutex);
                ready.append(std::move(*line));
            }
        }
        if (giant)
            giveBackMemory();
    }

    // The end of the stream: what the pipe still holds (when asked), then a
    // last line without its newline.
    void finish(Drain drain)
    {
        if (drain == Drain::Rest)
            read();
        if (!pieces.isEmpty() && !skipping)
            takeLine();
        clear();
        skipping = false;
        closeFd(fd);
    }

    QList<Line> take()
    {
        QMutexLocker lock(&mutex);
        return std::exchange(ready, {});
    }
};

SubprocessRunner::SubprocessRunner(QObject* parent)
    : QObject(parent)
    , m_reader(std::make_shared<Reader>())
{
    qRegisterMetaType<SubprocessRunner::Line>();
}

SubprocessRunner::~SubprocessRunner()
{
    // What is being read is not delivered any more.
    m_parser.waitForDone();
    stopNotifiers();
    if (m_started && !m_groupEnded) {
        m_groupEnded = true;
        ChildProcess::endGroup(m_handles.pid);
    }
    ChildProcess::closeHandles(m_handles);
}

void SubprocessRunner::setLineMapper(LineMapper mapper)
{
    if (!m_started)
        m_reader->mapper = std::move(mapper);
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

    m_reader->fd = std::exchange(m_handles.stdoutFd, -1);
    m_stdoutNotifier = new QSocketNotifier(m_reader->fd, QSocketNotifier::Read, this);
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
    const qsizetype before = m_stdinPending.size();
    m_stdinPending += text.toUtf8();
    m_stdinPending += '\n';
    m_stdinSent += m_stdinPending.size() - before;
    flushStdin();
}

qint64 SubprocessRunner::stdinRead() const
{
    if (m_stdinReadAtClose)
        return *m_stdinReadAtClose;
    if (m_handles.stdinFd < 0)
        return 0;
    // A pipe tells how many of its bytes are still unread, from either end.
    int unread = 0;
    if (::ioctl(m_handles.stdinFd, FIONREAD, &unread) != 0)
        return 0;
    return m_stdinWritten - unread;
}

void SubprocessRunner::closeStdin()
{
    if (m_handles.stdinFd < 0)
        return;
    const qint64 read = stdinRead();
    m_stdinReadAtClose = read;
    dispose(m_stdinNotifier);
    closeFd(m_handles.stdinFd);
}

void SubprocessRunner::flushStdin()
{
    if (m_handles.stdinFd < 0)
        return;
    const qsizetype before = m_stdinPending.size();
    const PipeIo::WriteResult result = PipeIo::writeAvailable(m_handles.stdinFd, m_stdinPending);
    if (result != PipeIo::WriteResult::Closed)
        m_stdinWritten += before - m_stdinPending.size();
    switch (result) {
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
        closeStdin();
        return;
    }
}

void SubprocessRunner::readStdout()
{
    if (m_finished || m_ending || m_reading)
        return;
    m_reading = true;
    if (m_stdoutNotifier)
        m_stdoutNotifier->setEnabled(false);
    // The destructor waits for this work, so `this` outlives it; the queued
    // call is dropped if the object is gone by the time it would run.
    m_parser.run([this, reader = m_reader] {
        const bool endOfFile = reader->read();
        QMetaObject::invokeMethod(
            this, [this, endOfFile] { stdoutRead(endOfFile); }, Qt::QueuedConnection);
    });
}

void SubprocessRunner::stdoutRead(bool endOfFile)
{
    m_reading = false;
    QPointer<SubprocessRunner> self(this);
    deliverParsed();
    if (self.isNull() || m_finished || m_ending)
        return;
    if (!endOfFile) {
        if (m_stdoutNotifier)
            m_stdoutNotifier->setEnabled(true);
        return;
    }
    m_stdoutClosed = true;
    dispose(m_stdoutNotifier);
    if (m_exitStatus || ChildProcess::peekExit(m_handles.pid)) {
        handleExit();
        return;
    }
    m_stdoutGrace = new QTimer(this);
    m_stdoutGrace->setSingleShot(true);
    connect(m_stdoutGrace, &QTimer::timeout, this, [this] { finishStream(Drain::Nothing); });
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
    finishStream(m_stdoutClosed ? Drain::Nothing : Drain::Rest);
}

void SubprocessRunner::deliverParsed()
{
    const QList<Line> lines = m_reader->take();
    QPointer<SubprocessRunner> self(this);
    for (const Line& line : lines) {
        if (m_finished)
            return;
        Q_EMIT lineReceived(line);
        if (self.isNull())
            return;
    }
}

void SubprocessRunner::finishStream(Drain drain)
{
    if (m_finished || m_ending || !m_started)
        return;
    m_ending = true;
    stopNotifiers();
    closeFd(m_handles.stderrFd);
    closeStdin();
    m_stdinPending.clear();
    // Behind any read still queued, so every line comes before the end.
    m_parser.run([this, reader = m_reader, drain] {
        reader->finish(drain);
        QMetaObject::invokeMethod(this, &SubprocessRunner::linesDone, Qt::QueuedConnection);
    });
}

void SubprocessRunner::linesDone()
{
    QPointer<SubprocessRunner> self(this);
    deliverParsed();
    if (!self.isNull())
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
        finishStream(Drain::Nothing);
        m_parser.waitForDone();
        linesDone();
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
