#pragma once

#include "chat/chatsession.h"
#include "chat/chatturn.h"
#include "models/agentplatform.h"
#include "support/result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The one interface through which the conversation store drives an agent.
// A backend keeps one runtime per conversation it has been sent to, each
// owning the agent's child processes; none outlives its runtime, and the
// backend's destructor ends them all.
//
// A backend lives on one thread (the store's) and every call is made there;
// none of them blocks: processes are started and written to without waiting.
class AgentChatBackend {
public:
    virtual ~AgentChatBackend() = default;

    virtual AgentPlatform platform() const = 0;
    // Whether the agent stops to wait for the user's answer to a permission
    // request; agents that run one process per turn cannot.
    virtual bool supportsApprovals() const { return false; }

    // Starts a turn with `prompt` for a copy of the conversation and returns
    // its event stream, which always finishes: after a turn-complete event,
    // after an error, or when the agent's process ends. The caller owns it;
    // cancelling or destroying it stops the turn's process.
    virtual std::unique_ptr<ChatTurn> send(const QString& prompt, const ChatSession& session) = 0;

    // Answers the permission request `approvalId`. Fails when the agent is
    // not waiting for that answer; backends whose agents never ask accept any
    // answer and do nothing.
    virtual Status respond(const QString& approvalId, bool approve, const ChatSession& session) = 0;
    // The same, for a request that asks for more than a yes (questions, a
    // plan): an approval carries the user's answers and edited plan.
    virtual Status answer(
        const QString& approvalId, bool approve, const ApprovalDetails& details, const ChatSession& session)
    {
        Q_UNUSED(details);
        return respond(approvalId, approve, session);
    }
    // Whether answer() with these arguments would be taken now; sends nothing.
    virtual Status canAnswer(
        const QString& approvalId, bool approve, const ApprovalDetails& details, const ChatSession& session) const
    {
        Q_UNUSED(approvalId);
        Q_UNUSED(approve);
        Q_UNUSED(details);
        Q_UNUSED(session);
        return Status::success();
    }

    // How far an answer given through answer() got: the agent's program read
    // it from its input, has not read it yet (and still runs), or never will
    // (its program ended first, or no such answer was written).
    enum class AnswerRead { Yes, NotYet, Never };
    virtual AnswerRead answerRead(const QString& approvalId, const ChatSession& session) const
    {
        Q_UNUSED(approvalId);
        Q_UNUSED(session);
        return AnswerRead::Yes;
    }

    // Stops the conversation's running turn, if any.
    virtual void interrupt(const ChatSession& session) = 0;

    // Forgets the conversation and stops its process.
    virtual void end(const ChatSession& session) = 0;

    // Where the turns go that the agent starts on its own, during or between
    // the user's (a background task reporting back): the conversation's id,
    // the turn's stream, which the receiver owns, and whether the agent runs
    // it while the user's prompt still waits for its answer.
    using OwnTurnHandler
        = std::function<void(const QString& sessionId, std::unique_ptr<ChatTurn> turn, bool beforeAnswer)>;
    void setOwnTurnHandler(OwnTurnHandler handler) { m_ownTurnHandler = std::move(handler); }

    // Where the backend says which commands the agent left running in the
    // background once a turn was over (a development server): the
    // conversation's id and the commands still running, empty when none is
    // left. They run until they end, are stopped, or the conversation ends.
    using BackgroundWorkHandler = std::function<void(const QString& sessionId, const QStringList& commands)>;
    void setBackgroundWorkHandler(BackgroundWorkHandler handler) { m_backgroundWorkHandler = std::move(handler); }
    // Ends what the conversation's agent left running in the background.
    virtual void stopBackgroundWork(const ChatSession&) { }
    // Whether stopping a turn ends that background work too.
    virtual bool stopEndsBackgroundWork() const { return false; }

    // Where the events go that belong to no turn: the calls and requests of
    // a sub-agent that works on in the background after the turn that
    // started it, and the answers to them. Each belongs to the message that
    // holds the call that started the sub-agent (`toolCall.parentId` of a
    // call or request), or to the call it updates.
    using DetachedEventHandler = std::function<void(const QString& sessionId, const ChatEvent& event)>;
    void setDetachedEventHandler(DetachedEventHandler handler) { m_detachedEventHandler = std::move(handler); }

protected:
    // Whether someone took the turn; without a receiver it is dropped.
    bool handOverOwnTurn(const QString& sessionId, std::unique_ptr<ChatTurn> turn, bool beforeAnswer) const
    {
        if (!m_ownTurnHandler)
            return false;
        m_ownTurnHandler(sessionId, std::move(turn), beforeAnswer);
        return true;
    }

    void reportBackgroundWork(const QString& sessionId, const QStringList& commands) const
    {
        if (m_backgroundWorkHandler)
            m_backgroundWorkHandler(sessionId, commands);
    }

    void postDetached(const QString& sessionId, const ChatEvent& event) const
    {
        if (m_detachedEventHandler)
            m_detachedEventHandler(sessionId, event);
    }

private:
    OwnTurnHandler m_ownTurnHandler;
    BackgroundWorkHandler m_backgroundWorkHandler;
    DetachedEventHandler m_detachedEventHandler;
};
