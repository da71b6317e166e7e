#pragma once

#include "chat/chatenums.h"
#include "chat/chatsession.h"
#include "models/agentplatform.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The composer's rules as plain functions of its inputs: what it shows, how
// tall the editor is, when a prompt may go and what text it becomes.
namespace ChatComposerRules {

// What the composer knows of the active conversation.
struct SessionState {
    ChatSession session;
    bool hydrating = false; // its imported history is being loaded
    bool waitingForDiscovery = false; // its prompt waits for the agents' programs to be found
};

// 62 to 150: 20 per row plus 18, a row being up to 72 user-perceived characters.
int editorHeight(const QString& draft);
QString placeholder(const std::optional<SessionState>& state);
std::optional<QString> activitySummary(const std::optional<SessionState>& state);
// The line above the card on a request that background work waits on, "A
// background agent asks to use Bash: make check"; none when none waits.
std::optional<QString> waitingRequestText(const ChatSession& session);

// The line above the card about the agent's program: none when it was found.
struct AvailabilityNote {
    QString text;
    bool warning = false; // missing, rather than still looked for
};
std::optional<AvailabilityNote> availabilityNote(AgentPlatform platform, bool programFound, bool discovering);

// The draft after an inserted text: the text alone, or after a line feed.
QString insertText(const QString& draft, const QString& text);
// Appends the URLs not yet in `list`, in order; whether anything was added.
bool appendUnique(QList<QUrl>& list, const QList<QUrl>& urls);

struct SendInputs {
    bool hasSession = false;
    bool hydrating = false;
    QString draft;
    qsizetype attachmentCount = 0;
    bool hasProject = false;
    bool programFound = false;
    bool discovering = false; // the program may still be found
    bool sessionBusy = false;
};
bool canSend(const SendInputs& inputs);
// The trimmed draft, followed by the file references' block when there are any.
QString buildPrompt(const QString& draft, const QList<QUrl>& attachments);
// The local path of a file reference with the name's own bytes: bytes that
// are not UTF-8 (percent-encoded by another program, or carried by the Files
// pane) stay as the Files pane carries them.
QString referencePath(const QUrl& url);
// The last part of a reference's path as the user reads it on one line.
QString referenceName(const QUrl& url);
// A path as it appears inside a reference line: backticks and control
// characters escaped, so that a file name can neither close the quote nor
// start a line of its own.
QString escapeReferencePath(const QString& path);

QString modeLabel(ChatMode mode);
QString modeIcon(ChatMode mode);
// `approvals`: whether the agent waits for the user's answer before acting.
QString modeHelp(ChatMode mode, bool approvals);

} // namespace ChatComposerRules
