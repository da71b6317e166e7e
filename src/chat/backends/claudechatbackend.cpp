#include "chat/backends/claudechatbackend.h"

#include "chat/backends/backendprocess.h"
#include "chat/backends/backendruntime.h"
#include "chat/backends/jsonlookup.h"
#include "chat/chatbackendsupport.h"
#include "chat/chattoolclassifier.h"
#include "chat/chatturn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <utility>

using namespace JsonLookup;

namespace {

QJsonObject controlResponse(const QJsonObject& response)
{
    return { { QStringLiteral("type"), QStringLiteral("control_response") }, { QStringLiteral("response"), response } };
}

QJsonObject successResponse(const QString& requestId, const QJsonObject& body)
{
    return controlResponse({ { QStringLiteral("subtype"), QStringLiteral("success") },
        { QStringLiteral("request_id"), requestId }, { QStringLiteral("response"), body } });
}

QJsonObject errorResponse(const QString& requestId, const QString& message)
{
    return controlResponse({ { QStringLiteral("subtype"), QStringLiteral("error") },
        { QStringLiteral("request_id"), requestId }, { QStringLiteral("error"), message } });
}

QString toolResultText(const QJsonObject& item)
{
    const QJsonValue content = item.value(QLatin1StringView("content"));
    if (content.isString())
        return content.toString();
    if (content.isArray())
        return joinedTexts(content.toArray());
    return {};
}

void startMessage(ClaudeChatBackend::LineState& state)
{
    state.messageId.clear();
    state.blocksBefore = 0;
}

// Whether the piece begins a block of the agent's.
bool recordDelta(ClaudeChatBackend::LineState& state, ChatEvent::Kind kind, int index, const QString& text)
{
    const bool starts = state.newBlock || state.streamed.isEmpty() || state.streamed.constLast().kind != kind
        || state.streamed.constLast().index != index;
    if (starts)
        state.streamed.append({ kind, index, QString() });
    state.newBlock = false;
    state.streamed.last().text += text;
    return starts;
}

// A whole text or thinking block, set against what the stream delivered of
// it: the streamed block of its index, else the first of its kind. A thinking
// block whose index the line lists as narration is prose for the user.
void restate(ClaudeChatBackend::LineState& state, ChatEvent::Kind kind, const QString& text, int position,
    const QSet<int>& narration, QList<ChatEvent>& events)
{
    auto it = std::find_if(state.streamed.begin(), state.streamed.end(),
        [kind, position](const ClaudeChatBackend::StreamedText& streamed) {
            return streamed.kind == kind && streamed.index == position;
        });
    if (it == state.streamed.end())
        it = std::find_if(state.streamed.begin(), state.streamed.end(),
            [kind](const ClaudeChatBackend::StreamedText& streamed) { return streamed.kind == kind; });
    const bool streamedBefore = it != state.streamed.end();
    const QString streamed = streamedBefore ? it->text : QString();
    const int index = streamedBefore && it->index >= 0 ? it->index : position;
    if (streamedBefore) {
        state.streamed.erase(it);
        state.newBlock = true;
    }
    if (kind == ChatEvent::Kind::ThinkingDelta && narration.contains(index)) {
        if (!text.isEmpty())
            events.append(ChatEvent::narration(text, streamed));
        return;
    }
    if (auto event = ChatBackendSupport::restate(kind, streamed, text)) {
        event->startsBlock = !streamedBefore;
        events.append(*event);
    }
}

// Whose call the line's content belongs to: a sub-agent's lines carry the id
// of the main agent's call that started it.
std::optional<QString> parentCall(const QJsonObject& line)
{
    auto parent = string(line, { "parent_tool_use_id" });
    if (parent && parent->isEmpty())
        parent.reset();
    return parent;
}

bool startsSubAgent(const QString& name)
{
    return name == QLatin1StringView("Task") || name == QLatin1StringView("Agent");
}

void assistantBlock(const QJsonObject& block, int position, const QSet<int>& narration,
    const std::optional<QString>& parent, ClaudeChatBackend::LineState& state, QList<ChatEvent>& events)
{
    const QString type = string(block, { "type" }).value_or(QString());
    // A sub-agent's words reach the main agent as its call's result.
    if (parent && type != QLatin1StringView("tool_use"))
        return;
    if (type == QLatin1StringView("text")) {
        if (auto text = string(block, { "text" }))
            restate(state, ChatEvent::Kind::TextDelta, *text, position, narration, events);
    } else if (type == QLatin1StringView("thinking")) {
        if (auto text = string(block, { "thinking" }))
            restate(state, ChatEvent::Kind::ThinkingDelta, *text, position, narration, events);
    } else if (type == QLatin1StringView("tool_use")) {
        const QString id = string(block, { "id" }).value_or(newId());
        const QString name = string(block, { "name" }).value_or(QStringLiteral("tool"));
        const QJsonObject input = object(block, "input");
        // A sub-agent's call says what the sub-agent is to do.
        const auto description = startsSubAgent(name) ? string(input, { "description" }) : std::nullopt;
        const QString summary = description && !description->isEmpty()
            ? ChatBackendSupport::compact(*description, ChatBackendSupport::toolSummaryLimit)
            : ChatBackendSupport::summarizeTool(name, input);
        // Whether it needs the user's approval is the agent's to ask, with a
        // control request; one already asked holds the call back.
        const bool held = std::any_of(state.pendingPermissions.cbegin(), state.pendingPermissions.cend(),
            [&id](const ClaudeChatBackend::PendingPermission& pending) { return pending.call.id == id; });
        ToolCall call { id, name, summary, held ? ToolCallStatus::Pending : ToolCallStatus::Running, std::nullopt,
            ChatToolClassifier::classify(name, summary) };
        call.parentId = parent.value_or(QString());
        if (parent)
            state.subAgentCalls.insert(id, *parent);
        if (!held) {
            constexpr qsizetype askableLimit = 4096;
            if (state.askableCalls.size() == askableLimit)
                state.askableCalls.removeFirst();
            state.askableCalls.append({ id, name, input });
        }
        events.append(ChatEvent::toolCallStart(call));
    }
}

bool asksQuestions(const QString& toolName) { return toolName == QLatin1StringView("AskUserQuestion"); }
bool proposesPlan(const QString& toolName) { return toolName == QLatin1StringView("ExitPlanMode"); }

// What a question or a plan shows the user, bounded: the answers go back
// under the questions' whole texts, which the request's input keeps.
void askedOfTheUser(const QString& toolName, const QJsonObject& input, PermissionRequest& request)
{
    using ChatBackendSupport::compact;
    if (asksQuestions(toolName)) {
        request.questions = ClaudeChatBackend::questions(input);
        for (AgentQuestion& question : request.questions) {
            question.question = compact(question.question, 2000);
            question.header = compact(question.header, 120);
            for (AgentQuestion::Option& option : question.options) {
                option.label = compact(option.label, 300);
                option.description = compact(option.description, 1000);
            }
        }
    } else if (proposesPlan(toolName)) {
        request.plan = ChatBackendSupport::boundGiant(string(input, { "plan" }).value_or(QString()));
    }
}

// The main agent's call that started the sub-agent asking, when a sub-agent
// asks: the request names the sub-agent, or its call came on a sub-agent's line.
std::optional<QString> subAgentRequestParent(
    const QJsonObject& request, const QString& toolUseId, const ClaudeChatBackend::LineState& state)
{
    if (const auto parent = state.subAgentCalls.constFind(toolUseId); parent != state.subAgentCalls.cend())
        return *parent;
    const QString agent = string(request, { "agent_id" }).value_or(QString());
    if (const auto parent = state.subAgents.constFind(agent); !agent.isEmpty() && parent != state.subAgents.cend())
        return *parent;
    return std::nullopt;
}

bool isPermissionRequest(const QString& subtype)
{
    return subtype == QLatin1StringView("can_use_tool") || subtype == QLatin1StringView("permission");
}

// Whether the line is a sub-agent's: its words and calls, or its request.
bool ofSubAgent(const QJsonObject& line, const QString& type, const ClaudeChatBackend::LineState& state)
{
    if (parentCall(line))
        return true;
    if (type != QLatin1StringView("control_request"))
        return false;
    const QJsonObject request = object(line, "request");
    if (!isPermissionRequest(string(request, { "subtype" }).value_or(QString())))
        return false;
    const QString requestId
        = string(line, { "request_id" }).value_or(string(request, { "request_id" }).value_or(QString()));
    return subAgentRequestParent(request, string(request, { "tool_use_id" }).value_or(requestId), state).has_value();
}

// What the agent runs in the background, as a "background_tasks_changed"
// line lists it: each task's description.
QStringList backgroundTasks(const QJsonObject& line)
{
    constexpr qsizetype listLimit = 64;
    QStringList tasks;
    for (const QJsonValue& value : line.value(QLatin1StringView("tasks")).toArray()) {
        const QJsonObject task = value.toObject();
        QString description = string(task, { "description" }).value_or(QString()).simplified();
        if (description.isEmpty())
            description = string(task, { "task_id" }).value_or(QString());
        if (description.isEmpty())
            continue;
        tasks.append(ChatBackendSupport::compact(description, ChatBackendSupport::toolSummaryLimit));
        if (tasks.size() == listLimit)
            break;
    }
    return tasks;
}

// The call a permission request asks about: the one it names, else the
// first call of its tool and input that no request named yet (the agent asks
// in the order of its calls).
std::optional<QString> askedCall(
    const QJsonObject& request, const QString& name, const QJsonObject& input, ClaudeChatBackend::LineState& state)
{
    auto& calls = state.askableCalls;
    if (const auto named = string(request, { "tool_use_id" })) {
        calls.removeIf([&named](const ClaudeChatBackend::AskableCall& call) { return call.id == *named; });
        return named;
    }
    const auto found = std::find_if(calls.cbegin(), calls.cend(),
        [&](const ClaudeChatBackend::AskableCall& call) { return call.name == name && call.input == input; });
    if (found == calls.cend())
        return std::nullopt;
    const QString id = found->id;
    calls.erase(found);
    return id;
}

void controlRequest(const QJsonObject& line, ClaudeChatBackend::LineState& state, ClaudeChatBackend::LineOutcome& out)
{
    const QJsonValue requestValue = line.value(QLatin1StringView("request"));
    const QJsonObject request = requestValue.toObject();
    const QString requestId
        = string(line, { "request_id" }).value_or(string(request, { "request_id" }).value_or(QString()));
    if (requestId.isEmpty())
        return;
    const QString subtype = string(request, { "subtype" }).value_or(QString());
    if (requestValue.isObject() && subtype == QLatin1StringView("initialize")) {
        out.replies.append(successResponse(requestId, {}));
    } else if (requestValue.isObject() && isPermissionRequest(subtype)) {
        const QString name = string(request, { "tool_name" }).value_or(QStringLiteral("tool"));
        QJsonObject input = object(request, "input");
        if (!request.value(QLatin1StringView("input")).isObject())
            input = object(request, "tool_input");
        const QString toolUseId = askedCall(request, name, input, state).value_or(requestId);
        const QString summary = ChatBackendSupport::summarizeTool(name, input);
        ToolCall call { toolUseId, name, summary, ToolCallStatus::Pending, std::nullopt,
            ChatToolClassifier::classify(name, summary) };
        call.parentId = subAgentRequestParent(request, toolUseId, state).value_or(QString());
        state.pendingPermissions.insert(requestId, { call, input });
        // The call waits for the answer; it runs only once approved.
        out.events.append(ChatEvent::toolCallStart(call));
        PermissionRequest asked { requestId, name, summary, std::nullopt };
        askedOfTheUser(name, input, asked);
        out.events.append(ChatEvent::permission(asked));
        // A sub-agent's request goes where its call goes.
        out.events.last().toolCall = call;
    } else {
        // Answered, so that the agent never waits for a reply that cannot come.
        out.replies.append(errorResponse(requestId, QStringLiteral("Unsupported control request: ") + subtype));
    }
}

// A turn that ended as it should but with a warning ("success" with the error
// flag and no failed call of the model API: actions the mode refused) is no
// failure; its result is the answer already shown.
bool endedWithWarnings(const QJsonObject& line)
{
    const QJsonValue apiStatus = line.value(QLatin1StringView("api_error_status"));
    return string(line, { "subtype" }) == QStringLiteral("success")
        && line.value(QLatin1StringView("is_error")).toBool() && (apiStatus.isUndefined() || apiStatus.isNull());
}

QString resultError(const QJsonObject& line)
{
    const QString subtype = string(line, { "subtype" }).value_or(QString());
    const bool failed
        = line.value(QLatin1StringView("is_error")).toBool() || subtype.startsWith(QLatin1StringView("error"));
    if (!failed || endedWithWarnings(line))
        return {};
    const QString result = string(line, { "result" }).value_or(QString()).trimmed();
    if (!result.isEmpty())
        return result;
    QStringList errors;
    for (const QJsonValue& error : line.value(QLatin1StringView("errors")).toArray()) {
        if (error.isString() && !error.toString().isEmpty())
            errors.append(error.toString());
    }
    if (!errors.isEmpty())
        return errors.join(QLatin1Char('\n'));
    return subtype.isEmpty() ? QStringLiteral("Claude reported an error")
                             : QStringLiteral("Claude reported an error (%1)").arg(subtype);
}

// The program tells a failed call of the model API as a message of the
// agent's own making, whose text is the API's reply; the turn's result then
// repeats it as its error.
std::optional<QString> apiErrorMessage(const QJsonObject& line, const QJsonObject& message)
{
    const QString text = joinedTexts(message.value(QLatin1StringView("content")).toArray()).trimmed();
    const bool marked = line.value(QLatin1StringView("error")).isString()
        || line.value(QLatin1StringView("isApiErrorMessage")).toBool()
        || (string(message, { "model" }) == QStringLiteral("<synthetic>")
            && text.startsWith(QLatin1StringView("API Error")));
    if (!marked || text.isEmpty())
        return std::nullopt;
    return text;
}

ChatEvent backgroundCallUpdate(const QString& call, ToolCallStatus status, const std::optional<QString>& result)
{
    ChatEvent update = ChatEvent::toolCallUpdate(call, status, result);
    update.toolCall.inBackground = true;
    return update;
}

// The end of a sub-agent that worked in the background, as its task's
// notification tells it: its call ends there, wherever it stands.
std::optional<ChatEvent> backgroundCallEnded(const QJsonObject& line, ClaudeChatBackend::LineState& state)
{
    const QString call = state.subAgents.value(string(line, { "task_id" }).value_or(QString()));
    if (call.isEmpty() || !state.backgroundCalls.remove(call))
        return std::nullopt;
    const QString status = string(line, { "status" }).value_or(QString());
    const QString summary = ChatBackendSupport::compact(
        string(line, { "summary" }).value_or(QString()).trimmed(), ChatBackendSupport::toolSummaryLimit);
    const std::optional<QString> result = summary.isEmpty() ? std::nullopt : std::optional(summary);
    if (status == QLatin1StringView("completed"))
        return backgroundCallUpdate(call, ToolCallStatus::Completed, result);
    if (status == QLatin1StringView("stopped") || status == QLatin1StringView("killed"))
        return backgroundCallUpdate(call, ToolCallStatus::Failed, result.value_or(BackgroundCalls::stoppedResult()));
    return backgroundCallUpdate(call, ToolCallStatus::Failed, result);
}

QString compactJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The program calls the model API again after a failed call and says so;
// the user would otherwise see only that it works.
QString retryInWords(const QJsonObject& line)
{
    const QJsonValue status = line.value(QLatin1StringView("error_status"));
    QString words = status.isDouble() && status.toInt() >= 100 && status.toInt() <= 999
        ? QStringLiteral("The model\u2019s API answered HTTP %1").arg(status.toInt())
        : QStringLiteral("The model\u2019s API failed");
    const QString error = string(line, { "error" }).value_or(QString()).simplified();
    if (!error.isEmpty())
        words += QStringLiteral(" (") + ChatBackendSupport::compact(error, 200) + u')';
    const QJsonValue attempt = line.value(QLatin1StringView("attempt"));
    const QJsonValue most = line.value(QLatin1StringView("max_retries"));
    if (attempt.isDouble() && most.isDouble())
        return words + QStringLiteral("; Claude tries again (%1 of %2).").arg(attempt.toInt()).arg(most.toInt());
    return words + QStringLiteral("; Claude tries again.");
}

// Which tasks' ends start a turn: a notification between turns of a task of
// the main agent's. A sub-agent's task says so when it starts (and its lines
// name the call that started the sub-agent).
void followTasks(const QJsonObject& line, const QString& subtype, ClaudeChatBackend::LineState& state)
{
    constexpr qsizetype taskLimit = 4096;
    const QString task = string(line, { "task_id" }).value_or(QString());
    if (subtype == QLatin1StringView("task_started")) {
        const bool subAgents = line.value(QLatin1StringView("owned_by_subagent")).toBool() || parentCall(line);
        if (subAgents && !task.isEmpty() && state.subAgentTasks.size() < taskLimit)
            state.subAgentTasks.insert(task);
        // A sub-agent's task: its id is the sub-agent's, its call the one that started it.
        const QString call = string(line, { "tool_use_id" }).value_or(QString());
        if (!subAgents && string(line, { "task_type" }) == QStringLiteral("local_agent") && !task.isEmpty()
            && !call.isEmpty() && state.subAgents.size() < taskLimit) {
            state.subAgents.insert(task, call);
            if (line.value(QLatin1StringView("is_backgrounded")).toBool())
                state.backgroundCalls.insert(call);
        }
    } else if (subtype == QLatin1StringView("task_notification")) {
        const bool subAgents = state.subAgentTasks.remove(task) || parentCall(line);
        if (!subAgents && !state.promptOpen && !state.inOwnTurn)
            state.ownTurnDue = true;
    }
}

// The agent says which permission mode it runs in when it starts and when
// the mode changes; leaving plan mode (once the user approved a plan) is
// news for the user, and a change is the chat's mode from then on.
void followPermissionMode(const QJsonObject& line, ClaudeChatBackend::LineState& state, QList<ChatEvent>& events)
{
    const auto mode = string(line, { "permissionMode" });
    if (!mode || mode->isEmpty() || mode->size() > 64)
        return;
    const bool plan = *mode == QLatin1StringView("plan");
    const bool wasPlan = state.permissionMode == QLatin1StringView("plan");
    if (wasPlan && !plan)
        events.append(ChatEvent::notice(QStringLiteral("Claude left plan mode.")));
    if (!state.permissionMode.isEmpty() && plan != wasPlan)
        events.append(ChatEvent::modeReported(plan ? ChatMode::Plan : ChatMode::Agent));
    state.permissionMode = *mode;
}

} // namespace

class ClaudeChatBackend::SessionRuntime final : public BackendRuntime {
public:
    SessionRuntime(ClaudeChatBackend& backend, const ChatSession& session)
        : BackendRuntime(backend.m_discovery, AgentPlatform::Claude, session, TurnEnd::AlwaysComplete, &backend)
        , m_backend(backend)
        , m_sessionId(session.id)
    {
    }
    ~SessionRuntime() override { finishOwnTurn(); }

    void send(ChatTurn* turn, const QString& prompt, const ChatSession& session)
    {
        const std::optional<QString>& providerSessionId = session.providerSessionId;
        // A new process starts in the mode the chat is in now: the agent may
        // have left plan mode in an earlier one.
        m_mode = session.mode;
        beginTurn(turn);
        QString resumeId;
        {
            QMutexLocker lock(&m_lines->mutex);
            promptWritten(m_lines->state);
        }
        if (!ensureSpawned(providerSessionId))
            return;
        {
            QMutexLocker lock(&m_lines->mutex);
            resumeId = BackendProcess::resumableId(m_lines->state.providerSessionId);
        }
        runner()->send(compactJson(userMessage(prompt, resumeId)));
    }

    // The reply the agent waits for, and the request it answers.
    Result<std::pair<QJsonObject, PendingPermission>> reply(
        const QString& requestId, bool approve, const ApprovalDetails& details) const
    {
        std::optional<PendingPermission> pending;
        if (runner()) {
            QMutexLocker lock(&m_lines->mutex);
            if (const auto found = m_lines->state.pendingPermissions.constFind(requestId);
                found != m_lines->state.pendingPermissions.cend())
                pending = *found;
        }
        if (!pending)
            return Result<std::pair<QJsonObject, PendingPermission>>::failure(
                QStringLiteral("No pending permission request %1").arg(requestId));
        auto built = permissionResponse(requestId, approve, pending->call.name, pending->input, details);
        if (!built)
            return Result<std::pair<QJsonObject, PendingPermission>>::failure(built.error());
        return std::pair { *built, *pending };
    }

    Status respond(const QString& requestId, bool approve, const ApprovalDetails& details)
    {
        const auto built = reply(requestId, approve, details);
        if (!built)
            return Status::failure(built.error());
        {
            QMutexLocker lock(&m_lines->mutex);
            m_lines->state.pendingPermissions.remove(requestId);
        }
        const PendingPermission* pending = &built->second;
        runner()->send(compactJson(built->first));
        m_answers.insert(requestId, { runner(), runner()->stdinSent(), std::nullopt });
        const ChatEvent update = ChatEvent::toolCallUpdate(
            pending->call.id, approve ? ToolCallStatus::Running : ToolCallStatus::Denied, std::nullopt);
        // A sub-agent's request answered between turns: its call is in no turn.
        if (turn())
            post(update);
        else if (!pending->call.parentId.isEmpty())
            m_backend.postDetachedInOrder(m_sessionId, update);
        return Status::success();
    }

    void interrupt() { shutdown(); }

    AnswerRead answerRead(const QString& requestId) const
    {
        const auto found = m_answers.constFind(requestId);
        if (found == m_answers.cend())
            return AnswerRead::Never;
        const bool read = found->runner ? found->runner->stdinRead() >= found->end : found->readAtEnd.value_or(false);
        if (read)
            return AnswerRead::Yes;
        const bool running = found->runner && found->runner == runner() && !found->runner->isFinished();
        return running ? AnswerRead::NotYet : AnswerRead::Never;
    }

private:
    // An answer written to the program: where its last byte is in the
    // program's input, and whether the program had read it when it ended.
    struct WrittenAnswer {
        QPointer<SubprocessRunner> runner;
        qint64 end = 0;
        std::optional<bool> readAtEnd;
    };

    // The mapping's state, shared by the line thread and the main thread.
    struct Lines {
        QMutex mutex;
        LineState state;
    };

    bool ensureSpawned(const std::optional<QString>& providerSessionId)
    {
        if (runner())
            return true;
        {
            QMutexLocker lock(&m_lines->mutex);
            m_lines->state.providerSessionId = providerSessionId;
            m_lines->state.pendingPermissions.clear();
            m_lines->state.askableCalls.clear();
        }
        return startProcess(commandLine(m_mode, BackendProcess::resumableId(providerSessionId)), Stdin::Pipe,
            [lines = m_lines](const QJsonObject& line) {
                QMutexLocker lock(&lines->mutex);
                LineOutcome outcome = mapLine(line, lines->state);
                return LineMeaning { std::move(outcome.events), std::move(outcome.replies), outcome.endsTurn,
                    outcome.ownTurn, outcome.detached, std::move(outcome.backgroundWork), outcome.ownTurnGoesOn };
            });
    }

    // A question the agent asked dies with its process, and so does a turn
    // it was running on its own.
    void processGone() override
    {
        for (WrittenAnswer& answer : m_answers) {
            if (answer.runner && !answer.readAtEnd)
                answer.readAtEnd = answer.runner->stdinRead() >= answer.end;
        }
        // A background sub-agent's questions are in no turn that could end them.
        QStringList unanswered;
        QSet<QString> background;
        {
            QMutexLocker lock(&m_lines->mutex);
            background = std::exchange(m_lines->state.backgroundCalls, {});
            for (auto it = m_lines->state.pendingPermissions.cbegin(); it != m_lines->state.pendingPermissions.cend();
                 ++it) {
                if (!it->call.parentId.isEmpty())
                    unanswered.append(it.key());
            }
            m_lines->state.pendingPermissions.clear();
            m_lines->state.askableCalls.clear();
            m_lines->state.inOwnTurn = false;
            m_lines->state.ownTurnInPrompt = false;
            m_lines->state.ownTurnDue = false;
            m_lines->state.promptOpen = false;
        }
        finishOwnTurn();
        for (const QString& requestId : std::as_const(unanswered))
            m_backend.postDetachedInOrder(m_sessionId, ChatEvent::permissionWithdrawn(requestId));
        // Sub-agents working in the background end with the process.
        for (const QString& call : std::as_const(background))
            m_backend.postDetachedInOrder(
                m_sessionId, backgroundCallUpdate(call, ToolCallStatus::Failed, BackgroundCalls::stoppedResult()));
        reportBackgroundWork({});
    }

    void reportBackgroundWork(const QStringList& work)
    {
        if (std::exchange(m_backgroundWork, work) != work)
            m_backend.reportBackgroundWork(m_sessionId, work);
    }

    void handleLine(const LineMeaning& meaning) override
    {
        for (const QJsonObject& reply : meaning.replies)
            runner()->send(compactJson(reply));
        if (meaning.backgroundWork)
            reportBackgroundWork(*meaning.backgroundWork);
        if (meaning.detached) {
            for (const ChatEvent& event : meaning.events)
                m_backend.postDetachedInOrder(m_sessionId, event);
            return;
        }
        if (meaning.ownTurn) {
            // Any line of the turn but its end opens it; a lone end opens nothing.
            if (!meaning.endsTurn)
                openOwnTurn();
            for (const ChatEvent& event : meaning.events) {
                if (event.kind != ChatEvent::Kind::TurnComplete)
                    openOwnTurn();
                if (m_ownTurn)
                    m_ownTurn->post(event);
            }
            if (meaning.endsTurn)
                finishOwnTurn();
            return;
        }
        if (!meaning.ownTurnGoesOn)
            finishOwnTurn();
        for (const ChatEvent& event : meaning.events)
            post(event);
        if (meaning.endsTurn)
            finishTurn();
    }

    void openOwnTurn()
    {
        if (m_ownTurn)
            return;
        auto turn = std::make_unique<ChatTurn>();
        m_ownTurn = turn.get();
        m_backend.handOverOwnTurn(m_sessionId, std::move(turn), this->turn() != nullptr);
    }

    void finishOwnTurn()
    {
        if (ChatTurn* turn = m_ownTurn.data()) {
            m_ownTurn = nullptr;
            turn->finish();
        }
    }

    ClaudeChatBackend& m_backend;
    const QString m_sessionId;
    ChatMode m_mode = mode();
    std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
    QPointer<ChatTurn> m_ownTurn;
    QStringList m_backgroundWork; // as last reported
    QHash<QString, WrittenAnswer> m_answers; // by request id
};

ClaudeChatBackend::ClaudeChatBackend(const CLIDiscovery& discovery, QObject* parent)
    : QObject(parent)
    , m_discovery(discovery)
{
}

ClaudeChatBackend::~ClaudeChatBackend() = default;

std::unique_ptr<ChatTurn> ClaudeChatBackend::send(const QString& prompt, const ChatSession& session)
{
    SessionRuntime* runtime
        = m_runtimes.obtain(session, [this](const ChatSession& s) { return new SessionRuntime(*this, s); });
    auto turn = std::make_unique<ChatTurn>();
    runtime->send(turn.get(), prompt, session);
    return turn;
}

Status ClaudeChatBackend::respond(const QString& approvalId, bool approve, const ChatSession& session)
{
    return answer(approvalId, approve, {}, session);
}

Status ClaudeChatBackend::answer(
    const QString& approvalId, bool approve, const ApprovalDetails& details, const ChatSession& session)
{
    SessionRuntime* runtime = m_runtimes.find(session.id);
    if (!runtime)
        return Status::failure(QStringLiteral("No pending permission request %1").arg(approvalId));
    return runtime->respond(approvalId, approve, details);
}

Status ClaudeChatBackend::canAnswer(
    const QString& approvalId, bool approve, const ApprovalDetails& details, const ChatSession& session) const
{
    const SessionRuntime* runtime = m_runtimes.find(session.id);
    if (!runtime)
        return Status::failure(QStringLiteral("No pending permission request %1").arg(approvalId));
    const auto built = runtime->reply(approvalId, approve, details);
    return built ? Status::success() : Status::failure(built.error());
}

AgentChatBackend::AnswerRead ClaudeChatBackend::answerRead(const QString& approvalId, const ChatSession& session) const
{
    const SessionRuntime* runtime = m_runtimes.find(session.id);
    return runtime ? runtime->answerRead(approvalId) : AnswerRead::Never;
}

void ClaudeChatBackend::interrupt(const ChatSession& session)
{
    if (SessionRuntime* runtime = m_runtimes.find(session.id))
        runtime->interrupt();
}

void ClaudeChatBackend::end(const ChatSession& session) { m_runtimes.end(session.id); }

// After the events of the turns before it, which reach the store from the
// event loop: a sub-agent's question never lands in a turn that then ends.
void ClaudeChatBackend::postDetachedInOrder(const QString& sessionId, const ChatEvent& event)
{
    QMetaObject::invokeMethod(
        this, [this, sessionId, event] { postDetached(sessionId, event); }, Qt::QueuedConnection);
}

void ClaudeChatBackend::stopBackgroundWork(const ChatSession& session)
{
    if (SessionRuntime* runtime = m_runtimes.find(session.id))
        runtime->interrupt();
}

qint64 ClaudeChatBackend::processId(const QString& sessionId) const { return m_runtimes.processId(sessionId); }

QStringList ClaudeChatBackend::commandLine(ChatMode mode, const QString& resumeId)
{
    QStringList arguments { QStringLiteral("--input-format"), QStringLiteral("stream-json"),
        QStringLiteral("--output-format"), QStringLiteral("stream-json"), QStringLiteral("--verbose"),
        QStringLiteral("--include-partial-messages"), QStringLiteral("--permission-prompt-tool"),
        QStringLiteral("stdio"), QStringLiteral("--permission-mode"),
        mode == ChatMode::Agent ? QStringLiteral("default") : QStringLiteral("plan") };
    if (!resumeId.isEmpty())
        arguments << QStringLiteral("--resume") << resumeId;
    return arguments;
}

ClaudeChatBackend::LineOutcome ClaudeChatBackend::mapLine(const QJsonObject& line, LineState& state)
{
    LineOutcome out;
    const QString type = string(line, { "type" }).value_or(QString());
    const QString subtype = string(line, { "subtype" }).value_or(QString());
    if (type == QLatin1StringView("system"))
        followTasks(line, subtype, state);
    if (type == QLatin1StringView("system") && subtype == QLatin1StringView("background_tasks_changed"))
        out.backgroundWork = backgroundTasks(line);
    // Between turns the agent's own turn starts with its first line after a
    // notification of the main agent's task, or with anything it says. A
    // sub-agent working in the background starts none: what it does and asks
    // belongs to the call that started it.
    const QString request = string(object(line, "request"), { "subtype" }).value_or(QString());
    const bool subAgent = ofSubAgent(line, type, state);
    const bool says = !subAgent
        && (type == QLatin1StringView("stream_event") || type == QLatin1StringView("assistant")
            || type == QLatin1StringView("user")
            || (type == QLatin1StringView("control_request") && isPermissionRequest(request)));
    const bool starts = type == QLatin1StringView("system") && subtype == QLatin1StringView("init") && !subAgent;
    if (!state.promptOpen && !state.inOwnTurn && (says || (state.ownTurnDue && starts))) {
        state.inOwnTurn = true;
        state.ownTurnDue = false;
    }
    // The program starts each turn anew: a start after the prompt's turn
    // began is a turn of its own (about a background task that ended), run
    // while the prompt's turn waits; what the prompt's turn wrote stays its.
    if (state.promptOpen && !state.inOwnTurn && starts && state.promptTurnBegun) {
        state.inOwnTurn = true;
        state.ownTurnInPrompt = true;
    }
    else if (state.promptOpen && !state.inOwnTurn && says)
        state.promptTurnBegun = true;
    out.ownTurn = state.inOwnTurn;
    if (type == QLatin1StringView("system") && subtype == QLatin1StringView("task_notification")) {
        // Its call is in the turn that started it, long over or not.
        if (auto ended = backgroundCallEnded(line, state)) {
            out.events = { *ended };
            // What its sub-agent still asked can no longer be answered.
            for (auto it = state.pendingPermissions.begin(); it != state.pendingPermissions.end();) {
                if (it->call.parentId != ended->toolCallId) {
                    ++it;
                    continue;
                }
                state.withdrawnCalls.insert(it->call.id);
                out.events.append(ChatEvent::permissionWithdrawn(it.key()));
                it = state.pendingPermissions.erase(it);
            }
            out.detached = true;
            return out;
        }
    }
    const bool ofNoTurn = !state.inOwnTurn && !state.promptOpen;
    if (type == QLatin1StringView("system")) {
        const QString id = string(line, { "session_id" }).value_or(QString());
        if (!id.isEmpty()) {
            state.providerSessionId = id;
            out.events.append(ChatEvent::sessionReady(id));
        }
        followPermissionMode(line, state, out.events);
        if (subtype == QLatin1StringView("api_retry"))
            out.events.append(ChatEvent::notice(retryInWords(line)));
        if (subtype == QLatin1StringView("informational") && string(line, { "level" }) == QStringLiteral("warning")) {
            const QString content = string(line, { "content" }).value_or(QString()).trimmed();
            if (!content.isEmpty()) {
                out.events.append(
                    ChatEvent::notice(ChatBackendSupport::compact(content, ChatBackendSupport::toolSummaryLimit)));
                state.warned = true;
            }
        }
    } else if (type == QLatin1StringView("stream_event")) {
        if (parentCall(line))
            return out;
        const QJsonObject event = object(line, "event");
        const QString eventType = string(event, { "type" }).value_or(QString());
        if (eventType == QLatin1StringView("message_start") || eventType == QLatin1StringView("content_block_start"))
            state.newBlock = true;
        if (eventType == QLatin1StringView("message_start"))
            startMessage(state);
        const QJsonObject delta = object(event, "delta");
        const QString deltaType = string(delta, { "type" }).value_or(QString());
        const int index = event.value(QLatin1StringView("index")).toInt(-1);
        if (deltaType == QLatin1StringView("text_delta")) {
            if (auto text = string(delta, { "text" })) {
                const bool starts = recordDelta(state, ChatEvent::Kind::TextDelta, index, *text);
                out.events.append(ChatEvent::textDelta(*text, {}, starts));
            }
        } else if (deltaType == QLatin1StringView("thinking_delta")) {
            // Narration streams as thinking too; its block's whole form says so.
            if (auto text = string(delta, { "thinking" })) {
                const bool starts = recordDelta(state, ChatEvent::Kind::ThinkingDelta, index, *text);
                out.events.append(ChatEvent::thinkingDelta(*text, {}, starts));
            }
        }
    } else if (type == QLatin1StringView("assistant")) {
        QSet<int> narration;
        for (const QJsonValue& index : line.value(QLatin1StringView("narration_block_indexes")).toArray()) {
            if (index.isDouble())
                narration.insert(index.toInt(-1));
        }
        const auto parent = parentCall(line);
        const QJsonObject message = object(line, "message");
        const QJsonArray content = message.value(QLatin1StringView("content")).toArray();
        const auto failed = parent ? std::nullopt : apiErrorMessage(line, message);
        if (failed) {
            out.events.append(ChatEvent::error(ChatBackendSupport::errorInWords(*failed)));
            state.errorShown = *failed;
        }
        // The program writes a message's blocks on lines of their own, each
        // under the message's id.
        int before = 0;
        if (!parent) {
            const QString id = string(message, { "id" }).value_or(QString());
            if (!id.isEmpty() && id != state.messageId) {
                startMessage(state);
                state.messageId = id;
            }
            before = state.blocksBefore;
            state.blocksBefore += int(content.size());
        }
        for (int position = 0; !failed && position < content.size(); ++position) {
            if (content.at(position).isObject())
                assistantBlock(
                    content.at(position).toObject(), before + position, narration, parent, state, out.events);
        }
    } else if (type == QLatin1StringView("user")) {
        // The main agent's next message answers what this one reports.
        if (!parentCall(line))
            startMessage(state);
        for (const QJsonValue& value : object(line, "message").value(QLatin1StringView("content")).toArray()) {
            const QJsonObject item = value.toObject();
            const auto toolUseId = string(item, { "tool_use_id" });
            if (string(item, { "type" }) != QStringLiteral("tool_result") || !toolUseId)
                continue;
            const bool failed = item.value(QLatin1StringView("is_error")).toBool();
            state.askableCalls.removeIf(
                [&toolUseId](const ClaudeChatBackend::AskableCall& call) { return call.id == *toolUseId; });
            // A call that reported its outcome waits for no answer.
            state.pendingPermissions.removeIf(
                [&toolUseId](const auto& pending) { return pending.value().call.id == *toolUseId; });
            // A sub-agent sent to the background: its call runs on until its
            // task's notification.
            if (!failed && state.backgroundCalls.contains(*toolUseId)) {
                out.events.append(backgroundCallUpdate(*toolUseId, ToolCallStatus::Running,
                    ChatBackendSupport::compact(toolResultText(item), ChatBackendSupport::toolResultLimit)));
                continue;
            }
            // A call whose request was withdrawn did not fail: it never ran.
            const ToolCallStatus status = !failed           ? ToolCallStatus::Completed
                : state.withdrawnCalls.contains(*toolUseId) ? ToolCallStatus::Pending
                                                            : ToolCallStatus::Failed;
            out.events.append(ChatEvent::toolCallUpdate(*toolUseId, status,
                ChatBackendSupport::compact(toolResultText(item), ChatBackendSupport::toolResultLimit)));
        }
    } else if (type == QLatin1StringView("result")) {
        // A result with an origin ends a turn the agent ran on its own; only
        // the one without answers the prompt. One with an origin while the
        // prompt waits (a turn the agent had waiting on a resume, or began
        // as the prompt came) says that what came since the prompt was that
        // turn's.
        const QJsonValue origin = line.value(QLatin1StringView("origin"));
        const bool ownResult = !origin.isUndefined() && !origin.isNull();
        const QString id = string(line, { "session_id" }).value_or(QString());
        if (!id.isEmpty())
            state.providerSessionId = id;
        const QString said = resultError(line);
        const QString shown = std::exchange(state.errorShown, QString());
        if (endedWithWarnings(line) && !std::exchange(state.warned, false)) {
            QStringList warnings;
            for (const QJsonValue& warning : line.value(QLatin1StringView("errors")).toArray()) {
                if (warning.isString() && !warning.toString().trimmed().isEmpty())
                    warnings.append(warning.toString().trimmed());
            }
            if (!warnings.isEmpty())
                out.events.append(ChatEvent::notice(
                    ChatBackendSupport::compact(warnings.join(u'\n'), ChatBackendSupport::toolSummaryLimit)));
        }
        state.warned = false;
        const QString error = said.isEmpty() || said == shown ? QString() : ChatBackendSupport::errorInWords(said);
        if (!state.inOwnTurn && state.promptOpen && ownResult) {
            out.events.append(ChatEvent::ownTurnEnded(error));
            // The prompt's own turn is still to begin.
            state.promptTurnBegun = false;
        } else if (state.inOwnTurn && state.ownTurnInPrompt && state.promptOpen && !ownResult) {
            // The prompt's turn ends before the turn the agent began inside it.
            if (!error.isEmpty())
                out.events.append(ChatEvent::error(error));
            out.events.append(ChatEvent::turnComplete());
            out.endsTurn = true;
            out.ownTurn = false;
            out.ownTurnGoesOn = true;
            state.promptOpen = false;
            state.promptTurnBegun = false;
            state.ownTurnInPrompt = false;
            return out;
        } else {
            if (!error.isEmpty())
                out.events.append(ChatEvent::error(error));
            out.events.append(ChatEvent::turnComplete());
            out.endsTurn = true;
            // A lone result between turns is the agent's own, and opens nothing.
            out.ownTurn = state.inOwnTurn || !state.promptOpen;
            if (state.inOwnTurn) {
                state.inOwnTurn = false;
                state.ownTurnInPrompt = false;
            } else {
                state.promptOpen = false;
                state.promptTurnBegun = false;
            }
        }
        state.streamed.clear();
        state.newBlock = true;
        startMessage(state);
        return out;
    } else if (type == QLatin1StringView("control_request")) {
        controlRequest(line, state, out);
    } else if (type == QLatin1StringView("control_cancel_request")) {
        // The agent no longer waits for this answer.
        const QString requestId = string(line, { "request_id" }).value_or(QString());
        if (const auto pending = state.pendingPermissions.constFind(requestId);
            pending != state.pendingPermissions.cend()) {
            state.withdrawnCalls.insert(pending->call.id);
            state.pendingPermissions.erase(pending);
            out.events.append(ChatEvent::permissionWithdrawn(requestId));
        }
    }
    // A request taken back between turns was a sub-agent's, or one of a
    // turn that is over: either way its card must say so.
    if (ofNoTurn && (subAgent || type == QLatin1StringView("control_cancel_request"))) {
        out.events.removeIf([](const ChatEvent& event) {
            return event.kind != ChatEvent::Kind::ToolCallStart && event.kind != ChatEvent::Kind::ToolCallUpdate
                && event.kind != ChatEvent::Kind::PermissionRequest
                && event.kind != ChatEvent::Kind::PermissionWithdrawn;
        });
        out.detached = !out.events.isEmpty();
    } else if (ofNoTurn) {
        out.events.clear();
    }
    return out;
}

void ClaudeChatBackend::promptWritten(LineState& state)
{
    // The agent's own turn goes on first, and its text keeps its place.
    if (!state.inOwnTurn) {
        state.streamed.clear();
        state.newBlock = true;
        startMessage(state);
    }
    state.promptOpen = true;
    state.promptTurnBegun = false;
    state.ownTurnDue = false;
}

QJsonObject ClaudeChatBackend::userMessage(const QString& prompt, const QString& providerSessionId)
{
    QJsonObject envelope { { QStringLiteral("type"), QStringLiteral("user") },
        { QStringLiteral("message"),
            QJsonObject { { QStringLiteral("role"), QStringLiteral("user") }, { QStringLiteral("content"), prompt } } },
        { QStringLiteral("parent_tool_use_id"), QJsonValue::Null } };
    if (!providerSessionId.isEmpty())
        envelope.insert(QStringLiteral("session_id"), providerSessionId);
    return envelope;
}

QList<AgentQuestion> ClaudeChatBackend::questions(const QJsonObject& input)
{
    // The agent asks one to four questions with two to four options each;
    // anything past these bounds is not a question it would wait on.
    constexpr qsizetype questionLimit = 16;
    constexpr qsizetype optionLimit = 32;
    QList<AgentQuestion> found;
    for (const QJsonValue& value : input.value(QLatin1StringView("questions")).toArray()) {
        const QJsonObject item = value.toObject();
        const QString text = string(item, { "question" }).value_or(QString());
        if (text.trimmed().isEmpty())
            continue;
        AgentQuestion question { text, string(item, { "header" }).value_or(QString()) };
        question.multiSelect = item.value(QLatin1StringView("multiSelect")).toBool();
        for (const QJsonValue& optionValue : item.value(QLatin1StringView("options")).toArray()) {
            const QJsonObject option = optionValue.toObject();
            const QString label = string(option, { "label" }).value_or(QString());
            if (!label.trimmed().isEmpty() && question.options.size() < optionLimit)
                question.options.append({ label, string(option, { "description" }).value_or(QString()) });
        }
        found.append(question);
        if (found.size() == questionLimit)
            break;
    }
    return found;
}

Result<QJsonObject> ClaudeChatBackend::permissionResponse(const QString& requestId, bool approve,
    const QString& toolName, const QJsonObject& input, const ApprovalDetails& details)
{
    if (!approve) {
        // The program reads the message as the call's error and goes on.
        const QString message = asksQuestions(toolName) ? QStringLiteral("The user declined to answer these questions.")
            : proposesPlan(toolName)                    ? QStringLiteral("The user did not approve this plan.")
                                                        : QStringLiteral("Denied by user in Vantrel");
        return successResponse(requestId,
            { { QStringLiteral("behavior"), QStringLiteral("deny") }, { QStringLiteral("message"), message } });
    }
    QJsonObject updated = input;
    if (asksQuestions(toolName)) {
        // The answers go under each question's whole text; without them the
        // agent is told that the user did not answer.
        const QList<AgentQuestion> asked = questions(input);
        if (details.answers.size() != asked.size()
            || std::any_of(details.answers.cbegin(), details.answers.cend(),
                [](const QString& answer) { return answer.trimmed().isEmpty(); }))
            return Result<QJsonObject>::failure(QStringLiteral("Answer every question first."));
        QJsonObject answers;
        for (qsizetype i = 0; i < asked.size(); ++i)
            answers.insert(asked.at(i).question, details.answers.at(i));
        updated.insert(QStringLiteral("answers"), answers);
    } else if (proposesPlan(toolName) && details.plan) {
        updated.insert(QStringLiteral("plan"), *details.plan);
    }
    return successResponse(requestId,
        { { QStringLiteral("behavior"), QStringLiteral("allow") }, { QStringLiteral("updatedInput"), updated } });
}

QJsonObject ClaudeChatBackend::permissionResponse(const QString& requestId, bool approve, const QJsonObject& input)
{
    const QJsonObject body = approve ? QJsonObject { { QStringLiteral("behavior"), QStringLiteral("allow") },
        { QStringLiteral("updatedInput"), input } }
                                     : QJsonObject { { QStringLiteral("behavior"), QStringLiteral("deny") },
                                           { QStringLiteral("message"), QStringLiteral("Denied by user in Vantrel") } };
    return successResponse(requestId, body);
}
