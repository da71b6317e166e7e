#pragma once

#include "chat/agentchatbackend.h"
#include "chat/backends/backendruntimetable.h"
#include "chat/chatevent.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

class CLIDiscovery;

// Claude Code over its stream-JSON protocol: one long-lived `claude` process
// per conversation; each prompt is a JSON line on its stdin, each stdout line
// a JSON object, and permission questions travel as control requests from the
// agent with control responses back.
class ClaudeChatBackend final : public QObject, public AgentChatBackend {
    Q_OBJECT
public:
    explicit ClaudeChatBackend(const CLIDiscovery& discovery, QObject* parent = nullptr);
    ~ClaudeChatBackend() override;

    AgentPlatform platform() const override { return AgentPlatform::Claude; }
    bool supportsApprovals() const override { return true; }
    // What runs in the background lives in the agent's process: this ends it,
    // and the next prompt resumes the agent's session.
    void stopBackgroundWork(const ChatSession& session) override;
    bool stopEndsBackgroundWork() const override { return true; }
    std::unique_ptr<ChatTurn> send(const QString& prompt, const ChatSession& session) override;
    Status respond(const QString& approvalId, bool approve, const ChatSession& session) override;
    Status answer(
        const QString& approvalId, bool approve, const ApprovalDetails& details, const ChatSession& session) override;
    Status canAnswer(const QString& approvalId, bool approve, const ApprovalDetails& details,
        const ChatSession& session) const override;
    AnswerRead answerRead(const QString& approvalId, const ChatSession& session) const override;
    void interrupt(const ChatSession& session) override;
    void end(const ChatSession& session) override;

    // The process id of the conversation's agent, or -1.
    qint64 processId(const QString& sessionId) const;

    // `resumeId` empty: a new agent session.
    static QStringList commandLine(ChatMode mode, const QString& resumeId);

    // Text or thinking that arrived as stream deltas and that the agent has
    // not yet restated in a whole message.
    struct StreamedText {
        ChatEvent::Kind kind;
        int index;
        QString text;
    };
    // A permission request the agent waits on: the call it holds back, and
    // the input the agent asked to run it with, echoed back with an approval.
    struct PendingPermission {
        ToolCall call;
        QJsonObject input;
    };
    // A call the agent made that no permission request has named yet: a
    // request without the call's id is the first such call of its tool and
    // input.
    struct AskableCall {
        QString id;
        QString name;
        QJsonObject input;
    };
    // What a runtime remembers between lines.
    struct LineState {
        std::optional<QString> providerSessionId;
        QHash<QString, PendingPermission> pendingPermissions; // by control request id
        // Calls whose permission request the agent took back: they never ran.
        QSet<QString> withdrawnCalls;
        QList<AskableCall> askableCalls;
        // Sub-agents' calls: the main agent's call that started each.
        QHash<QString, QString> subAgentCalls;
        QList<StreamedText> streamed;
        bool newBlock = true;
        // A prompt was written that the agent has not answered yet: from the
        // agent's first word after it to its result without "origin", all it
        // writes is that prompt's turn.
        bool promptOpen = false;
        // The prompt's turn has said something: a start after that is a
        // turn the agent runs on its own.
        bool promptTurnBegun = false;
        // The agent's own turn began inside the prompt's: a result without
        // "origin" is still the prompt's.
        bool ownTurnInPrompt = false;
        // Between turns the main agent's task ended: the agent is about to run
        // a turn about it on its own.
        bool ownTurnDue = false;
        // From the start of a turn the agent runs on its own to its result.
        bool inOwnTurn = false;
        // Tasks a sub-agent started: their end starts no turn.
        QSet<QString> subAgentTasks;
        // The permission mode the agent last said it runs in.
        QString permissionMode;
        // Sub-agents by their id (their task's): the main agent's call that
        // started each.
        QHash<QString, QString> subAgents;
        // The main agent's message the current assistant line belongs to, and
        // how many of its blocks earlier lines held: a block on a line of its
        // own is known, and listed as narration, by its index in the message.
        QString messageId;
        int blocksBefore = 0;
        // The main agent's calls whose sub-agent works on in the background.
        QSet<QString> backgroundCalls;
        // The model API's error the turn already showed: its result repeats it.
        QString errorShown;
        // The turn showed a warning of the program's own.
        bool warned = false;
    };
    struct LineOutcome {
        QList<ChatEvent> events;
        QList<QJsonObject> replies; // envelopes to write to the agent's stdin
        // The events belong to a turn the agent started on its own, not to
        // the user's prompt; `endsTurn` then ends that turn only. A line of
        // no turn at all has no events.
        bool ownTurn = false;
        bool endsTurn = false;
        // The events are a background sub-agent's between turns: they belong
        // to its call, not to any turn.
        bool detached = false;
        // What runs in the background now, when the line lists it.
        std::optional<QStringList> backgroundWork;
        // The prompt's turn ends here; the agent's own turn, begun inside
        // it, goes on.
        bool ownTurnGoesOn = false;
    };
    static LineOutcome mapLine(const QJsonObject& line, LineState& state);
    // A prompt is written to the agent.
    static void promptWritten(LineState& state);

    static QJsonObject userMessage(const QString& prompt, const QString& providerSessionId);
    // An approval carries the request's input unchanged as "updatedInput";
    // the agent refuses an approval without it.
    static QJsonObject permissionResponse(const QString& requestId, bool approve, const QJsonObject& input);
    // The answer to a request of the tool `toolName`: the user's answers to
    // the agent's questions go into the approval's input under each question's
    // text, an edited plan replaces the proposed one, and a denial says what
    // the user declined. Fails when a question is left without an answer.
    static Result<QJsonObject> permissionResponse(const QString& requestId, bool approve, const QString& toolName,
        const QJsonObject& input, const ApprovalDetails& details);
    // The questions of an AskUserQuestion input, with their whole texts.
    static QList<AgentQuestion> questions(const QJsonObject& input);

private:
    class SessionRuntime;

    void postDetachedInOrder(const QString& sessionId, const ChatEvent& event);

    const CLIDiscovery& m_discovery;
    BackendRuntimeTable<SessionRuntime> m_runtimes;
};
