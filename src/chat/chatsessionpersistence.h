#pragma once

#include "chat/chatsession.h"
#include "support/result.h"
#include "support/serialexecutor.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

// Keeps the conversations in "chat-sessions.json" in the app's data folder.
//
// Loading prefers that file and falls back to the legacy folder's copy, which
// is then written to the new place. A file that cannot be read or decoded is
// renamed to "chat-sessions.json.corrupt-<time>" before anything is written,
// so its content is never lost.
//
// Saving is debounced: each schedule() replaces the pending snapshot and
// restarts the wait. One write runs at a time, always with the newest snapshot,
// so the file never goes back to an older state; a failed write stays pending
// and is tried again. flush() writes what is pending at once.
class ChatSessionPersistence final : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds saveDelay { 450 };
        std::chrono::milliseconds retryDelay { 2000 };
    };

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

    // Saves the first 100 conversations of `sessions` after the quiet period.
    void schedule(const QList<ChatSession>& sessions);
    // Waits for a running write, then writes the pending snapshot now.
    Status flush();

    bool hasPendingSave() const { return m_pending.has_value() || m_writing; }

Q_SIGNALS:
    // A snapshot reached the file.
    void saved();
    void saveFailed(const QString& message);

private:
    void startWrite();
    void finishWrite(quint64 writeId, const Status& status, const QList<ChatSession>& snapshot);
    Status moveUnreadableAside();
    void keepForRetry(const QList<ChatSession>& snapshot);

    Options m_options;
    QTimer m_timer;
    std::optional<QList<ChatSession>> m_pending;
    bool m_writing = false;
    quint64 m_writeId = 0;
    std::shared_ptr<Status> m_writeOutcome; // of the running write
    QList<ChatSession> m_writingSnapshot;
    // An unreadable file still in the way of the first write.
    std::optional<QString> m_unreadablePath;
    SerialExecutor m_executor { QStringLiteral("vantrel.chat-history") };
};
