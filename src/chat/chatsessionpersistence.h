#pragma once

#include "chat/chatsession.h"
#include "support/result.h"
#include "support/serialexecutor.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Keeps the conversations in the app's data folder, one file per chat in
// "chats" (see ChatHistoryFile::encodeChat) and their list order in
// "chats/order.json", so a save writes only the chats that changed, whatever
// the size of the history, and one chat that does not read costs only itself.
//
// Loading reads the chats' first lines only: the list gets each chat with
// its first prompt and last message (summarised()), and loadMessages() reads
// the rest of one chat when it opens. A history an older version kept in
// "chat-sessions.json" (or the legacy folder's copy) is read chat by chat and
// moved into the folder; the old file goes only once the folder holds it all.
// Loading can run off the main thread (loadInBackground); no write starts
// before it has ended, so no chat file is replaced by a list that lacks it.
// A chat that cannot be read is renamed to "<file>.corrupt-<time>" and named
// by unreadableChats(); its bytes stay as they were.
//
// Saving is debounced: each schedule() replaces the pending snapshot and
// restarts the wait, but a change never waits longer than maximumSaveDelay,
// so a streaming answer reaches the file while it streams. One write runs at
// a time, off the main thread, always with the newest snapshot, so no file
// goes back to an older state; a failed write stays pending and is tried
// again. saveNow() skips the wait; flush() writes what is pending at once, on
// the calling thread.
class ChatSessionPersistence final : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds saveDelay { 450 };
        std::chrono::milliseconds retryDelay { 2000 };
        std::chrono::milliseconds maximumSaveDelay { 2000 };
    };
    // Told how the write of a snapshot it waited for ended.
    using Written = std::function<void(const Status&)>;

    // Temporary files of an interrupted save older than this are removed by load().
    static constexpr qint64 staleTemporaryAgeSeconds = 3600;
    // The single file of older versions, read once and then replaced by the folder.
    static QString sessionsFilePath();
    static QString legacySessionsFilePath();
    static QString chatsFolderPath();

    explicit ChatSessionPersistence(QObject* parent = nullptr);
    ChatSessionPersistence(Options options, QObject* parent);
    // Writes what is still pending.
    ~ChatSessionPersistence() override;

    // The saved conversations, or none. Call once, before the first schedule().
    QList<ChatSession> load();
    // The same, read on the history thread; loaded() brings them. Writes
    // wait for it; flush() waits for it and emits loaded() first.
    void loadInBackground();
    bool isLoading() const { return m_loading; }
    // Blocks until the reading has ended and loaded() was emitted.
    void waitForLoad();
    // The loaded chats that hold only what the list shows (their first
    // prompt and last message) until loadMessages() brings the rest.
    QSet<QString> summarised() const { return m_summarised; }
    // Reads the chat's messages behind; messagesLoaded() brings them, or
    // unreadableChats() names the chat and messagesLoaded() is not emitted.
    void loadMessages(const QString& id);
    // Blocks until the messages asked for have been read and told.
    void waitForMessages();

    // Saves `sessions` after the quiet period. The chats in `summarised`
    // hold only their summary: their messages on disk are kept.
    void schedule(const QList<ChatSession>& sessions, const QSet<QString>& summarised = {});
    // Writes the pending snapshot as soon as the running write is done, and
    // tells `written`, on this object's thread, once it is on disk or failed.
    void saveNow(Written written = {});
    // Waits for a running write, then writes the pending snapshot now.
    Status flush();

    bool hasPendingSave() const { return m_pending.has_value() || m_writing; }

    // Every saved chat with all its messages, in list order, read at once:
    // for tools and tests.
    static QList<ChatSession> readAll();

Q_SIGNALS:
    void loaded(const QList<ChatSession>& sessions);
    void messagesLoaded(const QString& id, const QList<ChatMessage>& messages);
    // The chat's file turned out unreadable when its messages were read; it
    // is set aside and named by unreadableChats() next.
    void messagesUnreadable(const QString& id);
    // A snapshot reached the file.
    void saved();
    void saveFailed(const QString& message);
    // The file could not be read and was renamed to `path`; nothing replaced it.
    void unreadableFileMoved(const QString& path);
    // These chats could not be read; `keptAt` holds their bytes as they were.
    // Each is named by its title where one could be made out, else empty.
    void unreadableChats(const QStringList& names, const QStringList& keptAt);

private:
    struct Saved;
    struct Snapshot {
        QList<ChatSession> sessions;
        QSet<QString> summarised;
    };
    // What is on disk; touched only by the work on m_executor, or by the
    // calling thread while that is idle.
    struct Disk;
    static Saved readSaved(Disk& disk);
    QList<ChatSession> take(Saved saved, bool writeLegacyNow);
    void finishLoad();
    void startWrite();
    void finishWrite(quint64 writeId, const Status& status, const Snapshot& snapshot);
    Status moveUnreadableAside();
    void keepForRetry(const Snapshot& snapshot);
    void restartTimer();
    static void tell(const QList<Written>& waiters, const Status& status);

    Options m_options;
    QTimer m_timer;
    std::optional<Snapshot> m_pending;
    bool m_writing = false;
    quint64 m_writeId = 0;
    std::shared_ptr<Status> m_writeOutcome; // of the running write
    Snapshot m_writingSnapshot;
    QList<Written> m_pendingWaiters; // for the pending snapshot
    QList<Written> m_writingWaiters; // for the running write
    bool m_urgent = false; // the pending snapshot goes as soon as the writer is free
    QElapsedTimer m_unsavedSince; // the oldest change not yet handed to a write
    // An unreadable file still in the way of the first write.
    std::optional<QString> m_unreadablePath;
    bool m_loading = false;
    QSet<QString> m_summarised;
    std::shared_ptr<Saved> m_read; // by the history thread, for finishLoad()
    std::shared_ptr<Disk> m_disk;
    SerialExecutor m_executor { QStringLiteral("vantrel.chat-history") };
};
