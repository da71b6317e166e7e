#pragma once

#include "chat/agentchatbackend.h"
#include "chat/backends/backendruntime.h"
#include "chat/backends/backendruntimetable.h"
#include "chat/chatevent.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

class CLIDiscovery;

// The common part of the agents that run one child process per turn: each
// prompt starts the program anew (resuming the agent's own session when the
// conversation has one), the turn lasts as long as that child's output, and
// the agent never asks for approvals. A subclass gives the command line and
// the mapping of output lines to events.
class OneShotChatBackend : public QObject, public AgentChatBackend {
    Q_OBJECT
public:
    ~OneShotChatBackend() override;

    AgentPlatform platform() const final { return m_platform; }
    std::unique_ptr<ChatTurn> send(const QString& prompt, const ChatSession& session) final;
    Status respond(const QString& approvalId, bool approve, const ChatSession& session) final;
    void interrupt(const ChatSession& session) final;
    void end(const ChatSession& session) final;
    void stopBackgroundWork(const ChatSession& session) final;

    // The process id of the conversation's current child, or -1.
    qint64 processId(const QString& sessionId) const;

    // What the lines of the current turn have told so far, for mappings that
    // need more than one line; a turn starts with an empty one.
    struct TurnState {
        // Text streamed in pieces and not yet restated by a whole message.
        QString streamedText;
        // Whether any answer text was passed on.
        bool textShown = false;
        // Tool calls started and not yet ended, by call id.
        QHash<QString, ToolCall> startedToolCalls;
        // File changes reported under an item id, by item id and path.
        QHash<QString, FileChange> fileChanges;
        // The text passed on so far of items reported as they grow, by kind and item id.
        QHash<QString, QString> itemTexts;
        // Commands the agent started in the background, which outlive the turn.
        QStringList backgroundCommands;
        // A model API error the program reported, held back until its next
        // line says whether it failed the turn (which repeats it).
        QString heldError;
        // A held error told since, as nothing followed it for a while: the
        // turn's failure with the same words does not repeat them.
        QString toldError;
        // The turn is over though the program goes on (for what it left
        // running in the background); its later lines mean nothing.
        bool settled = false;
    };

protected:
    using TurnEnd = BackendRuntime::TurnEnd;
    OneShotChatBackend(AgentPlatform platform, const CLIDiscovery& discovery, TurnEnd turnEnd, QObject* parent);

    // Ends every conversation's process. A subclass's destructor calls it:
    // the lines being read are mapped by the subclass until then.
    void endRuntimes();

    // `providerSessionId` is empty for a new agent session.
    virtual QStringList arguments(
        const QString& prompt, const QString& providerSessionId, ChatMode mode, bool autoApply) const = 0;
    // `providerSessionId` is the runtime's known agent session id, which a
    // line may set. Called off the main thread, one line after another.
    virtual QList<ChatEvent> eventsForLine(
        const QJsonObject& line, std::optional<QString>& providerSessionId, TurnState& state) const = 0;
    // One line on what to do about a failed run, from the end of its stderr;
    // empty when there is nothing to add to the program's own words.
    virtual QString failureHint(const QString&) const { return {}; }
    // Whether that stderr says the agent's session can never be resumed.
    virtual bool sessionGone(const QString&) const { return false; }

private:
    class Runtime;

    AgentPlatform m_platform;
    const CLIDiscovery& m_discovery;
    TurnEnd m_turnEnd;
    BackendRuntimeTable<Runtime> m_runtimes;
};
