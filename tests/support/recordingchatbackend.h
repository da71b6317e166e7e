#pragma once

#include "chat/agentchatbackend.h"
#include "chat/chatturn.h"

#include <QList>
#include <QPointer>
#include <QStringList>

// A backend whose turns the test plays: it records each prompt and hands out
// turns that the test posts events to and finishes.
class RecordingChatBackend final : public AgentChatBackend {
public:
    RecordingChatBackend(AgentPlatform platform, bool approvals = false);

    AgentPlatform platform() const override { return m_platform; }
    bool supportsApprovals() const override { return m_approvals; }
    std::unique_ptr<ChatTurn> send(const QString& prompt, const ChatSession& session) override;
    Status respond(const QString& approvalId, bool approve, const ChatSession& session) override;
    void interrupt(const ChatSession& session) override;
    void end(const ChatSession& session) override;
    void stopBackgroundWork(const ChatSession& session) override;
    // As when the agent's turn left these commands running.
    void leaveRunning(const QString& sessionId, const QStringList& commands)
    {
        reportBackgroundWork(sessionId, commands);
    }
    // As when the agent starts a turn of its own between the user's; the
    // test posts to it and finishes it.
    QPointer<ChatTurn> startOwnTurn(const QString& sessionId)
    {
        auto turn = std::make_unique<ChatTurn>();
        QPointer<ChatTurn> own = turn.get();
        handOverOwnTurn(sessionId, std::move(turn), false);
        return own;
    }
    // As when a sub-agent working in the background between turns reports.
    void reportDetached(const QString& sessionId, const ChatEvent& event) { postDetached(sessionId, event); }

    QStringList prompts;
    QList<QPointer<ChatTurn>> turns;
    QStringList interrupts;
    QStringList ends;
    QStringList backgroundStops;

private:
    AgentPlatform m_platform;
    bool m_approvals;
};
