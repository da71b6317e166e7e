#include "chat/chatsessionpersistence.h"

#include "chat/chathistoryfile.h"
#include "platform/paths.h"
#include "support/privatefile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

const QString fileName = QStringLiteral("chat-sessions.json");
const QString chatsFolderName = QStringLiteral("chats");
const QString orderFileName = QStringLiteral("order.json");
// A chat's first line is small: a bounded read finds it or gives up.
constexpr qint64 headLimit = 4 * 1024 * 1024;

QString chatFileName(const QString& id)
{
    return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex())
        + QStringLiteral(".json");
}

QString chatFilePath(const QString& id)
{
    return ChatSessionPersistence::chatsFolderPath() + QLatin1Char('/') + chatFileName(id);
}

QString orderFilePath() { return ChatSessionPersistence::chatsFolderPath() + QLatin1Char('/') + orderFileName; }

// The whole file, with room for the reader's padding so that the bytes are
// parsed where they are.
std::optional<QByteArray> readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(file.size() + 64);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1024 * 1024);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            return std::nullopt;
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    return bytes;
}

// The first line without its line feed; none when there is none within the limit.
std::optional<QByteArray> readHead(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray line = file.readLine(headLimit);
    if (!line.endsWith('\n'))
        return std::nullopt;
    line.chop(1);
    line.reserve(line.size() + 64);
    return line;
}

enum class ReadOutcome { Missing, Unreadable, Read };

ReadOutcome readSingleFile(const QString& path, ChatHistoryFile::EachRead& read)
{
    if (!QFileInfo::exists(path))
        return ReadOutcome::Missing;
    const std::optional<QByteArray> bytes = readBytes(path);
    if (!bytes)
        return ReadOutcome::Unreadable;
    auto decoded = ChatHistoryFile::decodeEach(*bytes);
    // Not a list, or not one chat in it reads: the file as a whole is unreadable.
    if (!decoded || (decoded.value().sessions.isEmpty() && !decoded.value().unreadable.isEmpty()))
        return ReadOutcome::Unreadable;
    read = std::move(decoded).value();
    return ReadOutcome::Read;
}

// Gives the bytes of `path` a second name "<path>.<tag>-<time>" (a hard link,
// no copy), so they stay as they are whatever later happens to `path`.
Result<QString> keepAside(const QString& path, const QString& tag, const QDateTime& now)
{
    const QString base
        = path + QLatin1Char('.') + tag + QLatin1Char('-') + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString target = attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        if (::link(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0)
            return target;
        if (errno != EEXIST)
            return Result<QString>::failure(QStringLiteral("Cannot keep a copy of ") + path);
    }
    return Result<QString>::failure(QStringLiteral("Cannot keep a copy of ") + path);
}

// A save killed mid-write leaves its temporary file (the target's name with
// a leading dot, then a dot and six letters or digits) behind; one older
// than any write could be is removed. Only regular files of exactly such a
// name in our own folders.
void removeStaleTemporaryFiles(const QString& folderPath, const QRegularExpression& temporaryName, const QDateTime& now)
{
    const QDir folder(folderPath);
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (!temporaryName.match(entry.fileName()).hasMatch() || entry.isSymLink() || !entry.isFile())
            continue;
        if (entry.lastModified().secsTo(now) < ChatSessionPersistence::staleTemporaryAgeSeconds)
            continue;
        QFile::remove(entry.absoluteFilePath());
    }
}

void removeStaleTemporaryFiles(const QDateTime& now)
{
    static const QRegularExpression singleFile(QRegularExpression::anchoredPattern(
        QStringLiteral("\\.?") + QRegularExpression::escape(fileName) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    static const QRegularExpression chatFile(
        QRegularExpression::anchoredPattern(QStringLiteral("\\.(order|[0-9a-f]{40})\\.json\\.[A-Za-z0-9]{6}")));
    removeStaleTemporaryFiles(Paths::appData(), singleFile, now);
    removeStaleTemporaryFiles(ChatSessionPersistence::chatsFolderPath(), chatFile, now);
}

// The chat as it is kept: its own fields from `session`, its messages from `onDisk`.
ChatSession withMessagesOf(ChatSession session, const ChatSession& onDisk)
{
    session.messages = onDisk.messages;
    return session;
}

} // namespace

QString ChatSessionPersistence::sessionsFilePath() { return Paths::appData() + QLatin1Char('/') + fileName; }

QString ChatSessionPersistence::legacySessionsFilePath()
{
    return Paths::legacyAppData() + QLatin1Char('/') + fileName;
}

QString ChatSessionPersistence::chatsFolderPath() { return Paths::appData() + QLatin1Char('/') + chatsFolderName; }

struct ChatSessionPersistence::Disk {
    // By id, each chat as last written or read: a summary for a chat whose
    // messages were not read.
    QHash<QString, ChatSession> written;
    QStringList order;
    bool orderOnDisk = false;
    // The single file of an older version, removed once the folder holds its chats.
    std::optional<QString> oldFile;
};

struct ChatSessionPersistence::Saved {
    QList<ChatSession> sessions;
    QSet<QString> summarised;
    bool unreadable = false; // the single file in the app's folder, as a whole
    bool fromSingleFile = false; // the chats are not in the folder yet
    QStringList unreadableNames;
    QStringList keptAt;
};

namespace {

// Writes the chats that differ from what is on disk, removes those gone from
// the list, then the order; the chats first, so that a crash in between
// leaves every chat in a file of its own.
Status writeChanges(auto& disk, const QList<ChatSession>& sessions, const QSet<QString>& summarised)
{
    if (const Status folder = PrivateFile::ensureFolder(Paths::appData()); !folder)
        return folder;
    if (const Status folder = PrivateFile::ensureFolder(ChatSessionPersistence::chatsFolderPath()); !folder)
        return folder;
    QStringList ids;
    ids.reserve(sessions.size());
    QSet<QString> present;
    for (const ChatSession& session : sessions) {
        if (present.contains(session.id))
            continue;
        present.insert(session.id);
        ids.append(session.id);
        const auto known = disk.written.constFind(session.id);
        if (known != disk.written.cend() && *known == session)
            continue;
        const QString path = chatFilePath(session.id);
        ChatSession whole = session;
        if (summarised.contains(session.id)) {
            // Only what the list shows changed: the messages stay as they are on disk.
            const std::optional<QByteArray> bytes = readBytes(path);
            auto onDisk = bytes ? ChatHistoryFile::decodeChat(*bytes) : Result<ChatSession>::failure(QString());
            if (!onDisk)
                continue;
            whole = withMessagesOf(session, onDisk.value());
        }
        if (const Status written = PrivateFile::write(path, ChatHistoryFile::encodeChat(whole)); !written)
            return written;
        disk.written.insert(session.id, session);
    }
    const QStringList known = disk.written.keys();
    for (const QString& id : known) {
        if (present.contains(id))
            continue;
        const QString path = chatFilePath(id);
        if (!QFile::remove(path) && QFileInfo::exists(path))
            return Status::failure(QStringLiteral("Cannot remove ") + path);
        disk.written.remove(id);
    }
    if (!disk.orderOnDisk || ids != disk.order) {
        if (const Status written = PrivateFile::write(orderFilePath(), ChatHistoryFile::encodeOrder(ids)); !written)
            return written;
        disk.order = ids;
        disk.orderOnDisk = true;
    }
    if (disk.oldFile) {
        QFile::remove(*disk.oldFile);
        disk.oldFile.reset();
    }
    return Status::success();
}

} // namespace

ChatSessionPersistence::ChatSessionPersistence(QObject* parent)
    : ChatSessionPersistence(Options {}, parent)
{
}

ChatSessionPersistence::ChatSessionPersistence(Options options, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_disk(std::make_shared<Disk>())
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

namespace {

QStringList savedOrder()
{
    const std::optional<QByteArray> bytes = readBytes(orderFilePath());
    auto order = bytes ? ChatHistoryFile::decodeOrder(*bytes) : Result<QStringList>::failure({});
    return order ? order.value() : QStringList();
}

// Chats the order does not know yet (a crash between their file and the
// order's) come first, latest first, as new chats do.
QList<ChatSession> inOrder(const QHash<QString, ChatSession>& found, const QStringList& order)
{
    const QSet<QString> listed(order.cbegin(), order.cend());
    QList<ChatSession> sessions;
    for (const ChatSession& session : found) {
        if (!listed.contains(session.id))
            sessions.append(session);
    }
    std::stable_sort(sessions.begin(), sessions.end(), [](const ChatSession& a, const ChatSession& b) {
        return a.lastActivityAt() != b.lastActivityAt() ? a.lastActivityAt() > b.lastActivityAt() : a.id < b.id;
    });
    QSet<QString> taken;
    for (const QString& id : order) {
        const auto it = found.constFind(id);
        if (it != found.cend() && !taken.contains(id)) {
            taken.insert(id);
            sessions.append(*it);
        }
    }
    return sessions;
}

// The chats of the folder: first lines only, except for a chat that was busy
// when it was saved (its last answer is marked as cut short at once).
void readFolder(auto& disk, auto& saved, const QDateTime& now)
{
    const QDir folder(ChatSessionPersistence::chatsFolderPath());
    const QFileInfoList entries
        = folder.entryInfoList({ QStringLiteral("*.json") }, QDir::Files | QDir::NoSymLinks, QDir::Name);
    QHash<QString, ChatSession> found;
    for (const QFileInfo& entry : entries) {
        if (entry.fileName() == orderFileName)
            continue;
        const QString path = entry.absoluteFilePath();
        const std::optional<QByteArray> head = readHead(path);
        auto read = head ? ChatHistoryFile::decodeChatHead(*head) : Result<ChatHistoryFile::ChatHead>::failure({});
        std::optional<ChatSession> session;
        bool complete = false;
        if (read) {
            session = read.value().summary;
            complete = read.value().complete;
            if (!complete && ChatSessionStatuses::isBusy(session->status)) {
                const std::optional<QByteArray> bytes = readBytes(path);
                auto whole = bytes ? ChatHistoryFile::decodeChat(*bytes) : Result<ChatSession>::failure({});
                session = whole ? std::optional(std::move(whole).value()) : std::nullopt;
                complete = true;
            }
        }
        if (!session) {
            saved.unreadableNames.append(head ? ChatHistoryFile::describe(*head) : QString());
            const auto moved = PrivateFile::moveAside(path, QStringLiteral("corrupt"), now);
            saved.keptAt.append(moved ? moved.value() : path);
            continue;
        }
        // Not a file this app named: left alone.
        if (entry.fileName() != chatFileName(session->id) || found.contains(session->id))
            continue;
        if (!complete)
            saved.summarised.insert(session->id);
        found.insert(session->id, *session);
    }
    disk.order = savedOrder();
    disk.orderOnDisk = true;
    saved.sessions = inOrder(found, disk.order);
    for (const ChatSession& session : std::as_const(saved.sessions))
        disk.written.insert(session.id, session);
}

} // namespace

ChatSessionPersistence::Saved ChatSessionPersistence::readSaved(Disk& disk)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    removeStaleTemporaryFiles(now);
    Saved saved;
    if (QFileInfo::exists(orderFilePath())) {
        readFolder(disk, saved, now);
        return saved;
    }
    saved.fromSingleFile = true;
    ChatHistoryFile::EachRead read;
    const QString current = sessionsFilePath();
    switch (readSingleFile(current, read)) {
    case ReadOutcome::Read:
        saved.sessions = read.sessions;
        saved.unreadableNames = read.unreadable;
        disk.oldFile = current;
        if (!read.unreadable.isEmpty()) {
            const auto kept = keepAside(current, QStringLiteral("corrupt"), now);
            saved.keptAt.append(kept ? kept.value() : current);
            // Without a copy aside, the file itself stays.
            if (!kept)
                disk.oldFile.reset();
        }
        return saved;
    case ReadOutcome::Unreadable:
        saved.unreadable = true;
        break;
    case ReadOutcome::Missing:
        break;
    }
    read = {};
    // The legacy file is only ever read.
    if (readSingleFile(legacySessionsFilePath(), read) == ReadOutcome::Read) {
        saved.sessions = read.sessions;
        saved.unreadableNames = read.unreadable;
        if (!read.unreadable.isEmpty())
            saved.keptAt.append(legacySessionsFilePath());
    } else {
        saved.fromSingleFile = false;
    }
    return saved;
}

QList<ChatSession> ChatSessionPersistence::load() { return take(readSaved(*m_disk), true); }

QList<ChatSession> ChatSessionPersistence::take(Saved saved, bool writeNow)
{
    if (saved.unreadable) {
        m_unreadablePath = sessionsFilePath();
        moveUnreadableAside(); // now when it can, else before the first write
    }
    m_summarised = saved.summarised;
    if (!saved.unreadableNames.isEmpty())
        Q_EMIT unreadableChats(saved.unreadableNames, saved.keptAt);
    if (!saved.fromSingleFile)
        return saved.sessions;
    // An older version's history moves into the folder at once.
    if (!writeNow) {
        m_pending = Snapshot { saved.sessions, {} };
        saveNow();
        return saved.sessions;
    }
    const Status folder = moveUnreadableAside();
    if (!folder || !writeChanges(*m_disk, saved.sessions, {}))
        m_pending = Snapshot { saved.sessions, {} };
    return saved.sessions;
}

void ChatSessionPersistence::loadMessages(const QString& id)
{
    // The destructor waits for this work, so `this` outlives it; the queued
    // call is dropped if the object is gone by the time it would run.
    m_executor.run([this, id, disk = m_disk] {
        const QString path = chatFilePath(id);
        const std::optional<QByteArray> bytes = readBytes(path);
        auto whole = bytes ? ChatHistoryFile::decodeChat(*bytes) : Result<ChatSession>::failure({});
        if (whole && whole.value().id == id) {
            disk->written.insert(id, whole.value());
            QMetaObject::invokeMethod(
                this,
                [this, id, messages = whole.value().messages] {
                    m_summarised.remove(id);
                    Q_EMIT messagesLoaded(id, messages);
                },
                Qt::QueuedConnection);
            return;
        }
        if (!bytes && !QFileInfo::exists(path))
            return; // deleted meanwhile
        const QString name = bytes ? ChatHistoryFile::describe(bytes->left(bytes->indexOf('\n'))) : QString();
        const auto moved = PrivateFile::moveAside(path, QStringLiteral("corrupt"), QDateTime::currentDateTimeUtc());
        disk->written.remove(id);
        QMetaObject::invokeMethod(
            this,
            [this, id, name, kept = moved ? moved.value() : path] {
                m_summarised.remove(id);
                Q_EMIT messagesUnreadable(id);
                Q_EMIT unreadableChats({ name }, { kept });
            },
            Qt::QueuedConnection);
    });
}

void ChatSessionPersistence::waitForMessages()
{
    m_executor.waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

QList<ChatSession> ChatSessionPersistence::readAll()
{
    if (!QFileInfo::exists(orderFilePath())) {
        const std::optional<QByteArray> bytes = readBytes(sessionsFilePath());
        auto read = bytes ? ChatHistoryFile::decodeEach(*bytes) : Result<ChatHistoryFile::EachRead>::failure({});
        return read ? read.value().sessions : QList<ChatSession>();
    }
    const QDir folder(chatsFolderPath());
    QHash<QString, ChatSession> found;
    for (const QFileInfo& entry :
        folder.entryInfoList({ QStringLiteral("*.json") }, QDir::Files | QDir::NoSymLinks, QDir::Name)) {
        if (entry.fileName() == orderFileName)
            continue;
        const std::optional<QByteArray> bytes = readBytes(entry.absoluteFilePath());
        auto whole = bytes ? ChatHistoryFile::decodeChat(*bytes) : Result<ChatSession>::failure({});
        if (whole && entry.fileName() == chatFileName(whole.value().id) && !found.contains(whole.value().id))
            found.insert(whole.value().id, std::move(whole).value());
    }
    return inOrder(found, savedOrder());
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
    m_executor.run([this, read, disk = m_disk] {
        *read = readSaved(*disk);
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

void ChatSessionPersistence::schedule(const QList<ChatSession>& sessions, const QSet<QString>& summarised)
{
    m_pending = Snapshot { sessions, summarised };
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
    Snapshot snapshot = *std::exchange(m_pending, std::nullopt);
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
    m_executor.run([this, writeId, snapshot, outcome, disk = m_disk] {
        *outcome = writeChanges(*disk, snapshot.sessions, snapshot.summarised);
        QMetaObject::invokeMethod(
            this, [this, writeId, snapshot, outcome] { finishWrite(writeId, *outcome, snapshot); },
            Qt::QueuedConnection);
    });
}

void ChatSessionPersistence::finishWrite(quint64 writeId, const Status& status, const Snapshot& snapshot)
{
    if (writeId != m_writeId || !m_writing)
        return; // flush() already took care of it
    m_writing = false;
    m_writingSnapshot = {};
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

void ChatSessionPersistence::keepForRetry(const Snapshot& snapshot)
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
        m_writingSnapshot = {};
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
        status = writeChanges(*m_disk, m_pending->sessions, m_pending->summarised);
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
