#include "chat/chatrecords.h"

using ChatHashing::hashOptional;

size_t qHash(const ToolCall& value, size_t seed)
{
    seed = qHashMulti(seed, value.id, value.name, value.summary, value.status, value.parentId, value.inBackground);
    seed = hashOptional(value.result, seed);
    return hashOptional(value.workspaceKind, seed);
}

size_t qHash(const PermissionRequest& value, size_t seed)
{
    seed = qHashMulti(seed, value.id, value.toolName, value.summary, value.expired, value.withdrawn, value.answers);
    seed = qHashMulti(seed, value.questions.size(), value.plan.value_or(QString()), int(value.delivery));
    return hashOptional(value.response, seed);
}

size_t qHash(const FileChange& value, size_t seed)
{
    return hashOptional(value.diff, qHashMulti(seed, value.path, value.status));
}

size_t qHash(const ChatActivity& value, size_t seed)
{
    seed = qHashMulti(seed, value.id, value.actions);
    if (!value.toolCalls)
        return qHash(false, seed);
    return qHashRange(value.toolCalls->cbegin(), value.toolCalls->cend(), seed);
}

HeldCallOutcome PermissionRequest::outcomeOf(const ToolCall& call, bool live) const
{
    if (!response)
        return HeldCallOutcome::AsIs;
    if (delivery == AnswerDelivery::Lost)
        return HeldCallOutcome::NotRun;
    const bool reported = call.status == ToolCallStatus::Completed || call.status == ToolCallStatus::Failed;
    if (*response == ApprovalResponse::Approved && asksQuestions() && call.status != ToolCallStatus::Failed)
        return HeldCallOutcome::Answered;
    // Claude says nothing when an approved call starts, only when it ends:
    // a call still "running" may have done part of its work, and reads as
    // stopped. One left "approved" never went further than the answer (its
    // program read it only as it was being ended), and a plan that was being
    // carried out would have been reported at once.
    if (!live && !reported && *response == ApprovalResponse::Approved
        && (call.status == ToolCallStatus::Approved || (proposesPlan() && call.status == ToolCallStatus::Running)))
        return HeldCallOutcome::EndedBeforeRun;
    return HeldCallOutcome::AsIs;
}

namespace BackgroundCalls {
QString stoppedResult() { return QStringLiteral("Stopped: it ended with the agent\u2019s process."); }
QString endedWithTheAppResult() { return QStringLiteral("Ended with the app: Vantrel closed while it ran."); }
} // namespace BackgroundCalls
