#pragma once

#include <QString>

struct ChatOpenRequest;
struct ChatSession;

// How the app names what a chat waits on, in the composer, on the Agents
// page and in the notification.
namespace ChatWaiting {

// "Claude asks to use Bash", "A background agent asks you a question", "…
// asks you to approve a plan"; with `action`, a command's text follows (bounded,
// control characters made visible): "A background agent asks to use Bash: make check".
QString sentence(const ChatSession& session, const ChatOpenRequest& open, bool action);

} // namespace ChatWaiting
