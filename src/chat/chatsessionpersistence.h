#pragma once

#include "chat/chatsession.h"
#include "support/result.h"
#include "support/serialexecutor.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Keeps the conversations in "chat-sessions.json" in the app's data folder.
//
// Loading prefers that file and falls back to the legacy folder's copy, which
// is then written to the new place. It can run off the main thread
// (loadInBackground); no write starts before it has ended, so the file is
// never replaced by a list that lacks what it held. A file that cannot be read or decoded is
// renamed to "chat-sessions.json.corrupt-<time>" before anything is written,
// so its content is never lost.
//
// Saving is debounced: each schedule() replaces the pending snapshot and
// restarts the wait, but a change never waits longer than maximumSaveDelay,
// so a streaming answer reaches the file while it streams. One write runs at
// a time, off the main thread, always with the newest snapshot, so the file
// never goes back to an older state; a failed write stays pending and is
// tried again. saveNow() skips the wait; flush() writes what is pending at
// once, on the calling thread.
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

    static constexpr qsizetype maximumSavedSessions = 100;
    // Temporary files of an interrupted save older than this are removed by load().
    static constexpr qint64 staleTemporaryAgeSeconds = 3600;
    static QString sessionsFilePath();
    static QString legacySessionsFilePath();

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

    // Saves the first 100 conversations of `sessions` after the quiet period.
    void schedule(const QList<ChatSession>& sessions);
    // Writes the pending snapshot as soon as the running write is done, and
    // tells `written`, on this object's thread, once it is on disk or failed.
    void saveNow(Written written = {});
    // Waits for a running write, then writes the pending snapshot now.
    Status flush();

    bool hasPendingSave() const { return m_pending.has_value() || m_writing; }

Q_SIGNALS:
    void loaded(const QList<ChatSession>& sessions);
    // A snapshot reached the file.
    void saved();
    void saveFailed(const QString& message);
    // The file could not be read and was renamed to `path`; nothing replaced it.
    void unreadableFileMoved(const QString& path);

private:
    struct Saved;
    static Saved readSaved();
    QList<ChatSession> take(Saved saved, bool writeLegacyNow);
    void finishLoad();
    void startWrite();
    void finishWrite(quint64 writeId, const Status& status, const QList<ChatSession>& snapshot);
    Status moveUnreadableAside();
    void keepForRetry(const QList<ChatSession>& snapshot);
    void restartTimer();
    static void tell(const QList<Written>& waiters, const Status& status);

    Options m_options;
    QTimer m_timer;
    std::optional<QList<ChatSession>> m_pending;
    bool m_writing = false;
    quint64 m_writeId = 0;
    std::shared_ptr<Status> m_writeOutcome; // of the running write
    QList<ChatSession> m_writingSnapshot;
    QList<Written> m_pendingWaiters; // for the pending snapshot
    QList<Written> m_writingWaiters; // for the running write
    bool m_urgent = false; // the pending snapshot goes as soon as the writer is free
    QElapsedTimer m_unsavedSince; // the oldest change not yet handed to a write
    // An unreadable file still in the way of the first write.
    std::optional<QString> m_unreadablePath;
    bool m_loading = false;
    std::shared_ptr<Saved> m_read; // by the history thread, for finishLoad()
    SerialExecutor m_executor { QStringLiteral("vantrel.chat-history") };
};
