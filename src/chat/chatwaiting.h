#pragma once

#include <QList>
#include <QString>

struct AgentSession;
struct ChatOpenRequest;
struct ChatSession;
struct PermissionRequest;

// How the app names what a chat waits on, in the composer, on the Agents
// page and in the notification.
namespace ChatWaiting {

// "Claude asks to use Bash", "A background agent asks you a question", "…
// asks you to approve a plan"; with `action`, a command's text follows (bounded,
// control characters made visible): "A background agent asks to use Bash: make check".
QString sentence(const ChatSession& session, const ChatOpenRequest& open, bool action);

// What waits, as a chat's status reads: "Needs approval" for a tool,
// "Needs your answer" for questions, "Plan to review" for a plan.
QString status(const PermissionRequest& request);
// The status of what `session` waits on, the turn's request or one of work in
// the background; empty while it waits on nothing.
QString status(const ChatSession& session);
// What the line above the composer says while the turn waits on `session`'s
// request: "Action needs your approval" for a tool, else as its status reads.
QString activity(const ChatSession& session);

// Whether one of `chats` runs the monitored `agent` (the Claude session the
// chat resumes) and waits for the user.
bool runsWaitingAgent(const QList<ChatSession>& chats, const AgentSession& agent);

} // namespace ChatWaiting
