#pragma once

#include "chat/agentchatbackend.h"
#include "chat/backends/backendruntime.h"
#include "chat/backends/backendruntimetable.h"
#include "chat/chatevent.h"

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

    // The process id of the conversation's current child, or -1.
    qint64 processId(const QString& sessionId) const;

protected:
    using TurnEnd = BackendRuntime::TurnEnd;
    OneShotChatBackend(AgentPlatform platform, const CLIDiscovery& discovery, TurnEnd turnEnd, QObject* parent);

    // `providerSessionId` is empty for a new agent session.
    virtual QStringList arguments(
        const QString& prompt, const QString& providerSessionId, ChatMode mode, bool autoApply) const = 0;
    // `providerSessionId` is the runtime's known agent session id, which a
    // line may set; `streamedText` is the turn's text streamed in pieces and
    // not yet restated by a whole message (empty when a turn starts).
    virtual QList<ChatEvent> eventsForLine(
        const QJsonObject& line, std::optional<QString>& providerSessionId, QString& streamedText) const = 0;

private:
    class Runtime;

    AgentPlatform m_platform;
    const CLIDiscovery& m_discovery;
    TurnEnd m_turnEnd;
    BackendRuntimeTable<Runtime> m_runtimes;
};
