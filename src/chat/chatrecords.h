#pragma once

#include "chat/chatenums.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The records that the blocks of a message carry. Plain values with
// memberwise equality and hashing.

// One tool invocation, identified by `id` (the agent's id for the call).
struct ToolCall {
    QString id;
    QString name;
    QString summary; // one line describing the input
    ToolCallStatus status = ToolCallStatus::Pending;
    std::optional<QString> result;
    std::optional<ChatToolKind> workspaceKind; // absent: readers classify name and summary
    // The call of the main agent's that started the sub-agent making this
    // one; empty for the main agent's own calls.
    QString parentId {};
    // A sub-agent that works on in the background after its call returned:
    // it runs until the agent reports its end, and ends with the agent's
    // process (a stop, the app's end), which its result then says.
    bool inBackground = false;
    friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

namespace BackgroundCalls {
// The result of a background call that ended with the agent's process.
QString stoppedResult();
QString endedWithTheAppResult();
} // namespace BackgroundCalls

// A question the agent puts to the user, with the answers it suggests. The
// user may choose one option (several where `multiSelect`) or type an answer.
struct AgentQuestion {
    struct Option {
        QString label;
        QString description;
        friend bool operator==(const Option&, const Option&) = default;
    };
    QString question;
    QString header; // a short tag for the question
    QList<Option> options {};
    bool multiSelect = false;
    friend bool operator==(const AgentQuestion&, const AgentQuestion&) = default;
};

// What an approval carries besides the yes: the answers to the request's
// questions, one per question in order, and the plan as the user edited it.
struct ApprovalDetails {
    QStringList answers {};
    std::optional<QString> plan {};
};

// The agent's question whether it may run a tool; `id` is what the answer
// goes back under.
// Whether the user's answer to a request reached the agent: it is written to
// the agent program's input as soon as it is on disk, and lost where the
// program ended before it read it.
enum class AnswerDelivery { Written, Lost };

// What a call held back by an answered request shows beside its card, so
// that the two never disagree: both read it from the request.
enum class HeldCallOutcome {
    AsIs, // the call's own status
    NotRun, // the answer never reached the agent
    EndedBeforeRun, // the agent read the approval only as it was being ended
    Answered, // the agent's questions were answered
};

struct PermissionRequest {
    QString id;
    QString toolName;
    QString summary;
    std::optional<ApprovalResponse> response; // absent while unanswered
    bool expired = false; // the turn ended before an answer; never answerable again
    bool withdrawn = false; // the agent took it back (and it is expired): the call never ran
    // The agent asks the user these questions instead of asking to run a tool.
    QList<AgentQuestion> questions {};
    // The agent proposes this plan (Markdown) and asks to leave plan mode.
    std::optional<QString> plan {};
    // The user's answers to `questions` once given, one per question.
    QStringList answers {};
    AnswerDelivery delivery = AnswerDelivery::Written; // of `response`
    bool asksQuestions() const { return !questions.isEmpty(); }
    bool proposesPlan() const { return plan.has_value(); }
    bool isOpen() const { return !response && !expired; }
    // Whether this request holds `call` back. Some agents ask under an id of
    // their own; the call is then the one with the request's tool and action
    // that has not yet produced anything.
    bool holds(const ToolCall& call) const
    {
        return call.id == id || (!call.result && call.name == toolName && call.summary == summary);
    }
    // Whether the agent took this request back and `call` is the call it
    // held, which never ran (whatever the agent reported of it since).
    bool withdrew(const ToolCall& call) const
    {
        return withdrawn && call.status == ToolCallStatus::Pending
            && (call.id == id || (call.name == toolName && call.summary == summary));
    }
    // Whether the user answered and the answer never reached the agent.
    bool undelivered() const { return response && delivery == AnswerDelivery::Lost; }
    // What `call`, which this request holds, shows; `live` while its turn runs.
    HeldCallOutcome outcomeOf(const ToolCall& call, bool live) const;
    friend bool operator==(const PermissionRequest&, const PermissionRequest&) = default;
};

// A file the agent changed, as the agent names it (absolute or relative to
// the project folder).
struct FileChange {
    QString path;
    QString status; // a free word such as "modified"
    std::optional<QString> diff;
    // The agent could not make the change ("failed") or was not let make it
    // ("declined"): the file is as it was.
    bool notMade() const
    {
        return status.compare(u"failed", Qt::CaseInsensitive) == 0
            || status.compare(u"declined", Qt::CaseInsensitive) == 0;
    }
    friend bool operator==(const FileChange&, const FileChange&) = default;
};

// A group of past tool activity in imported history.
struct ChatActivity {
    QString id;
    QStringList actions;
    std::optional<QList<ToolCall>> toolCalls;
    friend bool operator==(const ChatActivity&, const ChatActivity&) = default;
};

namespace ChatHashing {
template <typename T> size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}
} // namespace ChatHashing

size_t qHash(const ToolCall& value, size_t seed = 0);
size_t qHash(const PermissionRequest& value, size_t seed = 0);
size_t qHash(const FileChange& value, size_t seed = 0);
size_t qHash(const ChatActivity& value, size_t seed = 0);
