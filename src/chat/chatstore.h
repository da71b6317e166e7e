#pragma once

#include "chat/agentchatbackend.h"
#include "chat/chatsession.h"
#include "chat/chatturnmark.h"
#include "chat/cliavailability.h"
#include "models/agentplatform.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class ChatSessionPersistence;
class ChatTurn;
class CLIDiscovery;
class Settings;
struct ChatEvent;
struct ZevevChatHistoryRecord;

// The one store of conversations, on the main thread: it starts, sends to,
// answers, interrupts, selects and deletes conversations, applies the agents'
// turn events to them, keeps them in the history file and lists past Zevev
// threads as history conversations.
//
// Each turn carries a token. Only the conversation's current turn may change
// its status, its last error or messages other than the turn's own answer, so
// the late events and the end of an interrupted turn never touch the next one.
class ChatStore final : public QObject {
    Q_OBJECT
public:
    using Backends = std::vector<std::unique_ptr<AgentChatBackend>>;

    struct Options {
        std::chrono::milliseconds saveDelay { 450 };
        std::chrono::milliseconds saveRetryDelay { 2000 };
        int historyImportLimit = 80;
        std::chrono::milliseconds maximumSaveDelay { 2000 };
    };

    static inline const QString recentProjectsKey = QStringLiteral("chatRecentProjects");
    static inline const QString activeSessionKey = QStringLiteral("chatActiveSessionID");
    static inline const QString hiddenHistoryKey = QStringLiteral("chatHiddenProviderHistoryIDs");
    static inline const QString historyIdPrefix = QStringLiteral("history:zevev:");
    static constexpr int maximumRecentProjects = 8;
    // How long quitting waits for the agents' programs to read the answers given before it.
    static constexpr std::chrono::milliseconds answerReadBound { 2000 };

    // The Claude, Zevev and Cursor backends.
    static Backends standardBackends(const CLIDiscovery& discovery);

    ChatStore(Settings& settings, CLIDiscovery& discovery, Backends backends, QObject* parent = nullptr);
    ChatStore(Settings& settings, CLIDiscovery& discovery, Backends backends, Options options, QObject* parent);
    // shutdown(), if not done yet.
    ~ChatStore() override;

    const QList<ChatSession>& sessions() const { return m_sessions; }
    // The conversation with `id`, or null.
    const ChatSession* session(const QString& id) const;
    QHash<AgentPlatform, CLIAvailability> availability() const { return m_availability; }
    // The platform's entry, else what discovery knows of it.
    CLIAvailability availabilityOf(AgentPlatform platform) const;
    // Whether the saved conversations are still being read; they join
    // sessions() at the end, after any started meanwhile.
    bool isLoadingHistory() const;
    // Blocks until they have joined, for tools without a window to keep alive.
    void waitForHistory();
    bool isLoadingProviderHistory() const { return m_loadingProviderHistory; }
    QSet<QString> hydratingHistorySessionIDs() const { return m_hydrating; }
    // Whether the chat holds all its messages; a saved chat holds only its
    // first prompt and last message until it is opened (selectSession).
    bool hasAllMessages(const QString& sessionId) const { return !m_unloaded.contains(sessionId); }
    // Why an opened imported conversation shows no messages (its transcript
    // is gone), shown in their place; none otherwise.
    std::optional<QString> historyNote(const QString& sessionId) const;
    std::optional<QString> activeSessionID() const { return m_activeSessionID; }
    // Stored under activeSessionKey; none removes the key.
    void setActiveSessionID(const std::optional<QString>& id);
    std::optional<ChatSession> activeSession() const;
    bool isSending(const QString& sessionId) const;
    // Looks for the agents' programs again, off the main thread; the new
    // result replaces availability() (availabilityChanged) and what the
    // backends launch.
    void rediscoverAvailability();
    bool isDiscoveringAvailability() const;
    bool hasPendingSave() const;
    // What the user must know about the history file: it could not be read
    // and was moved aside, or saving fails (with the reason). Said once;
    // none when there is nothing to say.
    std::optional<QString> historyProblem() const { return m_historyProblem; }
    void dismissHistoryProblem();

    // Sends `prompt` in the conversation, or says why not: it is unknown,
    // busy, loading its transcript, or its agent's program is missing. While
    // the programs are still being looked for, the prompt is taken and waits:
    // its turn starts when discovery ends, or ends in an error block.
    Status send(const QString& prompt, const QString& sessionId);
    // Whether the conversation's prompt waits for the end of discovery.
    bool isWaitingForDiscovery(const QString& sessionId) const;
    // Whether the search for the agents' programs has not ended yet.
    bool isDiscoveringPrograms() const;
    // "<Agent> CLI isn’t available. Install it or choose another provider."
    static QString programMissingText(AgentPlatform platform);
    // Whether the platform's agent waits for answers to its permission requests.
    bool supportsApprovals(AgentPlatform platform) const;
    // Answers the open permission request `approvalId` of the running turn;
    // anything else (an unknown or answered request) changes nothing.
    // An approval carries the user's answers to the agent's questions and
    // the plan as the user edited it; the request keeps them.
    void respond(
        const QString& approvalId, bool approve, const QString& sessionId, const ApprovalDetails& details = {});
    void interrupt(const QString& sessionId);
    // The commands the conversation's agent left running in the background
    // after its turn (a development server), which run until they end, are
    // stopped, or the conversation or the app ends; empty when none.
    QStringList backgroundWork(const QString& sessionId) const { return m_backgroundWork.value(sessionId); }
    void stopBackgroundWork(const QString& sessionId);
    // Ends the conversation's agent process and removes it; imported history
    // is also kept out of later imports.
    void deleteSession(const QString& id);
    void setAutoApply(bool autoApply, const QString& sessionId);

    // Stored project folders that still exist, newest first.
    QList<QUrl> recentProjects() const;
    void rememberProject(const QUrl& projectURL);
    // A new idle conversation, first in the list and selected; its id.
    QString startSession(AgentPlatform platform, const QUrl& projectURL, ChatMode mode);
    void selectSession(const QString& id);

    // Lists past Zevev threads that are neither present nor hidden.
    void reloadProviderHistory();
    // Loads an imported conversation's transcript into its messages.
    void hydrateHistoryIfNeeded(const QString& sessionId);

    // For quitting: ends every agent process and writes the pending save now.
    void shutdown();

Q_SIGNALS:
    void sessionsChanged();
    void availabilityChanged();
    void historyLoadingChanged(bool loading);
    void loadingProviderHistoryChanged(bool loading);
    void hydratingHistorySessionIDsChanged();
    void activeSessionIDChanged(const std::optional<QString>& id);
    void historyProblemChanged();
    void backgroundWorkChanged(const QString& sessionId);

private:
    struct Turn;
    // An answer on its way to the disk, then to its agent.
    struct AnswerInFlight {
        QString sessionId;
        QString approvalId;
        bool approve = false;
        ApprovalDetails details;
        QString heldCallId; // the call the answer marked, if any
    };
    struct WaitingTurn {
        QString prompt;
        QString userMessageId;
        QString assistantMessageId;
        ChatSessionStatus statusBefore = ChatSessionStatus::Idle;
    };

    void historyRead(QList<ChatSession> saved);
    void messagesRead(const QString& id, QList<ChatMessage> messages);
    void ensureMessages(const QString& id);
    void unreadableChats(const QStringList& names, const QStringList& keptAt);
    qsizetype indexOf(const QString& sessionId) const;
    bool settleTurnMessage(const Turn& turn);
    bool markTurn(const QString& sessionId, const QString& assistantMessageId, ChatTurnMark::Kind kind,
        qsizetype endedInBackground = 0);
    AgentChatBackend* backend(AgentPlatform platform) const;
    void sessionsWritten();
    void holdChanges();
    void watchPersistence();
    void setHistoryProblem(const QString& text);
    bool programsKnown(AgentPlatform platform) const;
    void loadAvailability();
    void startTurn(
        const QString& sessionId, const QString& prompt, const ChatSession& before, const QString& assistantMessageId);
    Turn* addTurn(const QString& sessionId, const QString& assistantMessageId, std::unique_ptr<ChatTurn> stream);
    void adoptOwnTurn(const QString& sessionId, std::unique_ptr<ChatTurn> stream, bool beforeAnswer);
    ChatMessage* ownTurnMessage(ChatSession& session, const Turn& turn);
    // Whether the turn is the agent's own and the chat runs no other of the user's.
    bool ownTurnLeads(const Turn& turn) const;
    bool endOwnTurn(const Turn& turn);
    void releaseWaitingTurns();

    void deliverAnswer(const AnswerInFlight& answer);
    // The card says the answer did not reach the agent, the call that it did
    // not run; whether that is news.
    bool recordUndelivered(const AnswerInFlight& answer);
    // `sessionId` empty: every conversation's; `ending`: the programs end now.
    // `read`: where the answers found read go.
    bool settleWrittenAnswers(const QString& sessionId, bool ending, QList<AnswerInFlight>* read = nullptr);
    // The call the answer approved was ended before it could run: its
    // program read the answer only as it was being ended.
    bool recordEndedBeforeRun(const AnswerInFlight& answer);
    void apply(quint64 token, const ChatEvent& event);
    void applyDetached(const QString& sessionId, const ChatEvent& event);
    static QString heldCallKey(const QString& sessionId, const QString& requestId);
    void noteHeldCall(const QString& sessionId, const ChatEvent& event);
    void finishTurn(quint64 token);
    void dropTurns(const QString& sessionId);
    bool isCurrentTurn(const QString& sessionId, quint64 token) const;
    bool hasRunningTurn(const QString& sessionId) const { return m_currentTurns.contains(sessionId); }

    void mergeHistory(const QList<ZevevChatHistoryRecord>& records);
    void hideHistory(const QString& providerSessionId);
    void sortByLastActivity();
    void setHydrating(const QString& id, bool hydrating);

    Settings& m_settings;
    CLIDiscovery& m_discovery;
    Options m_options;
    Backends m_backends;
    std::unique_ptr<ChatSessionPersistence> m_persistence;

    QList<ChatSession> m_sessions;
    QHash<AgentPlatform, CLIAvailability> m_availability;
    bool m_loadingProviderHistory = false;
    QSet<QString> m_hydrating;
    QSet<QString> m_unloaded; // chats holding only what the list shows: first prompt, last message
    QSet<QString> m_loadingMessages;
    QHash<QString, QString> m_historyNotes; // conversation id → note
    std::optional<QString> m_activeSessionID;
    std::optional<QString> m_historyProblem;
    bool m_saveFailureTold = false; // until a save succeeds again
    // The chats set aside that the notice names, and where they were kept.
    QStringList m_unreadableNames;
    QStringList m_unreadablePlaces;
    QString m_unreadableNotice;

    quint64 m_nextToken = 0;
    QHash<quint64, Turn*> m_turns;
    QHash<QString, quint64> m_currentTurns; // conversation id → token
    QHash<QString, WaitingTurn> m_waitingTurns; // conversation id → prompt held until discovery ends
    QHash<QString, QStringList> m_backgroundWork; // conversation id → commands left running
    bool m_holdingChanges = false; // sessionsChanged() waits for the end of the agents' events
    bool m_changesHeld = false;
    // The call each open request holds, where the agent named it (session id
    // and request id, joined by heldCallKey).
    QHash<QString, QString> m_heldCalls;
    QHash<quint64, AnswerInFlight> m_answersInFlight;
    // Written to their programs, not yet known to be read.
    QList<AnswerInFlight> m_answersWritten;
    quint64 m_nextAnswer = 0;
    bool m_shutDown = false;
};
