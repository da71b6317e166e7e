#pragma once

#include "chat/chatevent.h"
#include "chat/chatstore.h"
#include "support/recordingchatbackend.h"

#include <QTest>

// The three things an agent can wait on the user for, and a chat brought to
// wait on one, from its turn or from a sub-agent in the background.
namespace WaitingRequests {

// "approval" (to run a command), "question" or "plan".
inline PermissionRequest of(const QString& kind)
{
    PermissionRequest request;
    request.id = QStringLiteral("perm-1");
    request.toolName = QStringLiteral("Bash");
    request.summary = QStringLiteral("make check");
    if (kind == QLatin1String("question")) {
        request.toolName = QStringLiteral("AskUserQuestion");
        request.summary.clear();
        request.questions = { { QStringLiteral("Which suite?"), QStringLiteral("Suite"),
            { { QStringLiteral("unit"), QString() }, { QStringLiteral("all"), QString() } } } };
    } else if (kind == QLatin1String("plan")) {
        request.toolName = QStringLiteral("ExitPlanMode");
        request.summary.clear();
        request.plan = QStringLiteral("1. Add the test\n2. Mend it");
    }
    return request;
}

// Sends a prompt to `sessionId`; its turn starts a sub-agent that asks
// `request`, while the turn runs or (`background`) after it ended. False when
// the chat never comes to wait.
inline bool ask(ChatStore& store, RecordingChatBackend& backend, const QString& sessionId,
    const PermissionRequest& request, bool background)
{
    const qsizetype before = backend.turns.size();
    if (!store.send(QStringLiteral("survey"), sessionId).ok()
        || !QTest::qWaitFor([&] { return backend.turns.size() > before; }))
        return false;
    ChatTurn* turn = backend.turns.last();
    ToolCall agent;
    agent.id = QStringLiteral("toolu_agent");
    agent.name = QStringLiteral("Agent");
    agent.summary = QStringLiteral("Survey");
    agent.status = ToolCallStatus::Running;
    turn->post(ChatEvent::toolCallStart(agent));
    ChatEvent asked = ChatEvent::permission(request);
    asked.toolCall.parentId = agent.id;
    if (background) {
        turn->post(ChatEvent::turnComplete());
        turn->finish();
        if (!QTest::qWaitFor([&] { return store.session(sessionId)->status == ChatSessionStatus::Idle; }))
            return false;
        backend.reportDetached(sessionId, asked);
    } else {
        turn->post(asked);
    }
    return QTest::qWaitFor([&] { return store.session(sessionId)->waitsForUser(); });
}

} // namespace WaitingRequests
