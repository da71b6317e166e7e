#include "chat/chatsessionpersistence.h"

#include "chat/chathistoryfile.h"
#include "platform/paths.h"
#include "support/privatefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString fileName = QStringLiteral("chat-sessions.json");

enum class ReadOutcome { Missing, Unreadable, Read };

ReadOutcome readSessions(const QString& path, QList<ChatSession>& sessions)
{
    if (!QFileInfo::exists(path))
        return ReadOutcome::Missing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadOutcome::Unreadable;
    // With room for the reader's padding, so that the bytes are parsed where they are.
    QByteArray bytes;
    bytes.reserve(file.size() + 64);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1024 * 1024);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            return ReadOutcome::Unreadable;
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    auto decoded = ChatHistoryFile::decode(bytes);
    if (!decoded)
        return ReadOutcome::Unreadable;
    sessions = std::move(decoded).value();
    return ReadOutcome::Read;
}

Status writeSessions(const QList<ChatSession>& sessions)
{
    return PrivateFile::write(ChatSessionPersistence::sessionsFilePath(), ChatHistoryFile::encode(sessions));
}

// A save killed mid-write leaves its temporary file ("chat-sessions.json."
// and six letters or digits) behind; one older than any write could be is
// removed. Only regular files of exactly that name in our own folder.
void removeStaleTemporaryFiles(const QDateTime& now)
{
    static const QRegularExpression temporaryName(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(fileName) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    const QDir folder(Paths::appData());
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (!temporaryName.match(entry.fileName()).hasMatch() || entry.isSymLink() || !entry.isFile())
            continue;
        if (entry.lastModified().secsTo(now) < ChatSessionPersistence::staleTemporaryAgeSeconds)
            continue;
        QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace

QString ChatSessionPersistence::sessionsFilePath() { return Paths::appData() + QLatin1Char('/') + fileName; }

QString ChatSessionPersistence::legacySessionsFilePath()
{
    return Paths::legacyAppData() + QLatin1Char('/') + fileName;
}

ChatSessionPersistence::ChatSessionPersistence(QObject* parent)
    : ChatSessionPersistence(Options {}, parent)
{
}

ChatSessionPersistence::ChatSessionPersistence(Options options, QObject* parent)
    : QObject(parent)
    , m_options(options)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ChatSessionPersistence::startWrite);
}

ChatSessionPersistence::~ChatSessionPersistence()
{
    // Nobody is left to tell.
    m_pendingWaiters.clear();
    m_writingWaiters.clear();
    flush();
}

struct ChatSessionPersistence::Saved {
    QList<ChatSession> sessions;
    bool unreadable = false; // the file in the app's folder
    bool legacy = false; // the sessions come from the legacy folder
};

ChatSessionPersistence::Saved ChatSessionPersistence::readSaved()
{
    removeStaleTemporaryFiles(QDateTime::currentDateTimeUtc());
    Saved saved;
    switch (readSessions(sessionsFilePath(), saved.sessions)) {
    case ReadOutcome::Read:
        return saved;
    case ReadOutcome::Unreadable:
        saved.unreadable = true;
        break;
    case ReadOutcome::Missing:
        break;
    }
    saved.sessions.clear();
    saved.legacy = readSessions(legacySessionsFilePath(), saved.sessions) == ReadOutcome::Read;
    if (!saved.legacy)
        saved.sessions.clear();
    return saved;
}

QList<ChatSession> ChatSessionPersistence::load() { return take(readSaved(), true); }

QList<ChatSession> ChatSessionPersistence::take(Saved saved, bool writeLegacyNow)
{
    if (saved.unreadable) {
        m_unreadablePath = sessionsFilePath();
        moveUnreadableAside(); // now when it can, else before the first write
    }
    if (!saved.legacy)
        return saved.sessions;
    // The legacy copy moves to the new place at once; the legacy file stays.
    if (!writeLegacyNow) {
        m_pending = saved.sessions.mid(0, maximumSavedSessions);
        saveNow();
        return saved.sessions;
    }
    const Status folder = moveUnreadableAside();
    if (!folder || !writeSessions(saved.sessions))
        m_pending = saved.sessions.mid(0, maximumSavedSessions);
    return saved.sessions;
}

void ChatSessionPersistence::loadInBackground()
{
    if (m_loading)
        return;
    m_loading = true;
    auto read = std::make_shared<Saved>();
    m_read = read;
    // The destructor waits for this work, so `this` outlives it; the queued
    // call is dropped if the object is gone by the time it would run.
    m_executor.run([this, read] {
        *read = readSaved();
        QMetaObject::invokeMethod(this, &ChatSessionPersistence::finishLoad, Qt::QueuedConnection);
    });
}

void ChatSessionPersistence::waitForLoad()
{
    if (!m_loading)
        return;
    m_executor.waitForDone();
    finishLoad();
}

void ChatSessionPersistence::finishLoad()
{
    if (!m_loading)
        return;
    m_loading = false;
    Saved saved = std::move(*std::exchange(m_read, {}));
    const QList<ChatSession> sessions = take(std::move(saved), false);
    Q_EMIT loaded(sessions);
    // Changes made while the file was read wait no longer than they would have.
    if (m_pending && (m_urgent || !m_timer.isActive()))
        startWrite();
}

void ChatSessionPersistence::schedule(const QList<ChatSession>& sessions)
{
    m_pending = sessions.mid(0, maximumSavedSessions);
    if (!m_unsavedSince.isValid())
        m_unsavedSince.start();
    if (!m_urgent)
        restartTimer();
}

void ChatSessionPersistence::restartTimer()
{
    using std::chrono::milliseconds;
    const milliseconds waited(m_unsavedSince.isValid() ? m_unsavedSince.elapsed() : 0);
    m_timer.start(std::clamp(m_options.maximumSaveDelay - waited, milliseconds(0), m_options.saveDelay));
}

void ChatSessionPersistence::saveNow(Written written)
{
    if (!m_pending) {
        if (!written)
            return;
        if (m_writing) {
            m_writingWaiters.append(std::move(written));
            return;
        }
        // Everything is on disk already.
        QMetaObject::invokeMethod(
            this, [written = std::move(written)] { written(Status::success()); }, Qt::QueuedConnection);
        return;
    }
    if (written)
        m_pendingWaiters.append(std::move(written));
    m_urgent = true;
    m_timer.stop();
    startWrite();
}

Status ChatSessionPersistence::moveUnreadableAside()
{
    if (!m_unreadablePath)
        return Status::success();
    if (QFileInfo::exists(*m_unreadablePath)) {
        const auto moved
            = PrivateFile::moveAside(*m_unreadablePath, QStringLiteral("corrupt"), QDateTime::currentDateTimeUtc());
        if (!moved)
            return Status::failure(moved.error());
        Q_EMIT unreadableFileMoved(moved.value());
    }
    m_unreadablePath.reset();
    return Status::success();
}

void ChatSessionPersistence::startWrite()
{
    if (m_writing || !m_pending || m_loading)
        return;
    QList<ChatSession> snapshot = *std::exchange(m_pending, std::nullopt);
    const QList<Written> waiters = std::exchange(m_pendingWaiters, {});
    m_urgent = false;
    m_unsavedSince.invalidate();
    if (const Status folder = moveUnreadableAside(); !folder) {
        keepForRetry(snapshot);
        Q_EMIT saveFailed(folder.error());
        tell(waiters, folder);
        return;
    }
    m_writing = true;
    m_writingWaiters = waiters;
    const quint64 writeId = ++m_writeId;
    m_writingSnapshot = snapshot;
    auto outcome = std::make_shared<Status>();
    m_writeOutcome = outcome;
    // The destructor waits for this work, so `this` outlives it; the queued
    // call is dropped if the object is gone by the time it would run.
    m_executor.run([this, writeId, snapshot, outcome] {
        *outcome = writeSessions(snapshot);
        QMetaObject::invokeMethod(
            this, [this, writeId, snapshot, outcome] { finishWrite(writeId, *outcome, snapshot); },
            Qt::QueuedConnection);
    });
}

void ChatSessionPersistence::finishWrite(quint64 writeId, const Status& status, const QList<ChatSession>& snapshot)
{
    if (writeId != m_writeId || !m_writing)
        return; // flush() already took care of it
    m_writing = false;
    m_writingSnapshot.clear();
    const QList<Written> waiters = std::exchange(m_writingWaiters, {});
    if (!status) {
        keepForRetry(snapshot);
        Q_EMIT saveFailed(status.error());
    } else {
        Q_EMIT saved();
    }
    tell(waiters, status);
    // Changes made during the write wait for their own quiet period, unless
    // it is already over or someone waits for them.
    if (m_pending && (m_urgent || !m_timer.isActive()))
        startWrite();
}

void ChatSessionPersistence::keepForRetry(const QList<ChatSession>& snapshot)
{
    if (!m_pending)
        m_pending = snapshot;
    if (!m_timer.isActive())
        m_timer.start(m_options.retryDelay);
}

void ChatSessionPersistence::tell(const QList<Written>& waiters, const Status& status)
{
    for (const Written& written : waiters)
        written(status);
}

Status ChatSessionPersistence::flush()
{
    waitForLoad();
    m_timer.stop();
    if (m_writing) {
        m_executor.waitForDone();
        m_writing = false;
        ++m_writeId; // the write's own completion is now stale
        const Status status = *m_writeOutcome;
        if (!status && !m_pending)
            m_pending = m_writingSnapshot;
        m_writingSnapshot.clear();
        const QList<Written> waiters = std::exchange(m_writingWaiters, {});
        if (status && !m_pending)
            Q_EMIT saved();
        if (status)
            tell(waiters, status);
        else
            m_pendingWaiters += waiters; // the write below holds their changes too
    }
    if (!m_pending)
        return Status::success();
    const QList<Written> waiters = std::exchange(m_pendingWaiters, {});
    m_urgent = false;
    m_unsavedSince.invalidate();
    Status status = moveUnreadableAside();
    if (status)
        status = writeSessions(*m_pending);
    if (!status) {
        Q_EMIT saveFailed(status.error());
        m_timer.start(m_options.retryDelay);
        tell(waiters, status);
        return status;
    }
    m_pending.reset();
    Q_EMIT saved();
    tell(waiters, status);
    return status;
}
