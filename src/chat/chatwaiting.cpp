/*
 * Turns a chat's open request into the words shown for it, and matches monitored agents to waiting
 * chats. sentence() and both status() functions sort a request the same way, questions first, then
 * a plan, then a tool, so their texts agree; activity() reuses status() for the first two.
 */
#include "chat/chatwaiting.h"

#include "chat/chatmarkdown.h"
#include "chat/chatsession.h"
#include "models/agentsession.h"

#include <algorithm>

namespace ChatWaiting {

QString sentence(const ChatSession& session, const ChatOpenRequest& open, bool action)
{
    const PermissionRequest& request = open.request;
    const QString who
        = open.background ? QStringLiteral("A background agent") : AgentPlatforms::displayName(session.platform);
    if (request.asksQuestions())
        return who
            + (request.questions.size() == 1 ? QStringLiteral(" asks you a question")
                                             : QStringLiteral(" asks you questions"));
    if (request.proposesPlan())
        return who + QStringLiteral(" asks you to approve a plan");
    QString text = who + QStringLiteral(" asks to use ") + ChatMarkdown::withVisibleControls(request.toolName);
    if (!action)
        return text;
    // The action comes from the agent: a long one keeps its start.
    constexpr qsizetype actionLimit = 200;
    // simplified() runs first, folding line breaks and tabs into single spaces, so a command of
    // several lines reads as one.
    QString shown = ChatMarkdown::withVisibleControls(request.summary.simplified());
    // The limit counts UTF-16 units. If the 200th is the first half of a surrogate pair, the cut
    // moves to 199 so that no half character is left; the ellipsis comes on top.
    if (shown.size() > actionLimit)
        shown = shown.left(actionLimit - (shown.at(actionLimit - 1).isHighSurrogate() ? 1 : 0))
            + QStringLiteral("\u2026");
    return shown.isEmpty() ? text : text + QStringLiteral(": ") + shown;
}

QString status(const PermissionRequest& request)
{
    if (request.asksQuestions())
        return QStringLiteral("Needs your answer");
    if (request.proposesPlan())
        return QStringLiteral("Plan to review");
    return QStringLiteral("Needs approval");
}

QString status(const ChatSession& session)
{
    if (const std::optional<ChatOpenRequest> open = session.openRequest())
        return status(open->request);
    // The turn waits, its request not (yet) in the chat.
    return session.waitsForUser() ? QStringLiteral("Needs approval") : QString();
}

QString activity(const ChatSession& session)
{
    // Without an open request the approval text is returned, even for a chat that waits on
    // nothing, so ask while the turn waits.
    const std::optional<ChatOpenRequest> open = session.openRequest();
    if (open && (open->request.asksQuestions() || open->request.proposesPlan()))
        return status(open->request);
    return QStringLiteral("Action needs your approval");
}

bool runsWaitingAgent(const QList<ChatSession>& chats, const AgentSession& agent)
{
    // The monitor knows a Claude session by its transcript's id.
    const QString prefix = QStringLiteral("claude:");
    if (agent.platform != AgentPlatform::Claude || !agent.id.startsWith(prefix))
        return false;
    // "claude:abc" is compared as "abc". The view points into agent.id, which outlives the search
    // below.
    const QStringView id = QStringView(agent.id).sliced(prefix.size());
    return std::any_of(chats.cbegin(), chats.cend(), [&](const ChatSession& chat) {
        return chat.platform == AgentPlatform::Claude && chat.providerSessionId && *chat.providerSessionId == id
            && chat.waitsForUser();
    });
}

} // namespace ChatWaiting
