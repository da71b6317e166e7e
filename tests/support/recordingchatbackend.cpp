/*
 * Answers without any agent: prompts and session ids go into public lists for the test to compare.
 */
#include "recordingchatbackend.h"

RecordingChatBackend::RecordingChatBackend(AgentPlatform platform, bool approvals)
    : m_platform(platform)
    , m_approvals(approvals)
{
}

std::unique_ptr<ChatTurn> RecordingChatBackend::send(const QString& prompt, const ChatSession&)
{
    prompts.append(prompt);
    auto turn = std::make_unique<ChatTurn>();
    // The caller owns the turn. The list keeps a QPointer, which becomes null when the turn is
    // destroyed.
    turns.append(turn.get());
    return turn;
}

// Approval answers succeed and are not recorded.
Status RecordingChatBackend::respond(const QString&, bool, const ChatSession&) { return Status::success(); }

void RecordingChatBackend::interrupt(const ChatSession& session) { interrupts.append(session.id); }

void RecordingChatBackend::end(const ChatSession& session) { ends.append(session.id); }

void RecordingChatBackend::stopBackgroundWork(const ChatSession& session) { backgroundStops.append(session.id); }
