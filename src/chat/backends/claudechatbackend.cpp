#include "chat/backends/claudechatbackend.h"

#include "chat/backends/backendprocess.h"
#include "chat/backends/jsonlookup.h"
#include "chat/chatbackendsupport.h"
#include "chat/chattoolclassifier.h"
#include "chat/chatturn.h"
#include "chat/clidiscovery.h"
#include "chat/subprocessrunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

using namespace JsonLookup;

namespace {

const QString program = QStringLiteral("claude");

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

void recordDelta(ClaudeChatBackend::LineState& state, ChatEvent::Kind kind, int index, const QString& text)
{
    if (state.newBlock || state.streamed.isEmpty() || state.streamed.constLast().kind != kind
        || state.streamed.constLast().index != index)
        state.streamed.append({ kind, index, QString() });
    state.newBlock = false;
    state.streamed.last().text += text;
}

// A whole text or thinking block, set against what the stream delivered.
void restate(ClaudeChatBackend::LineState& state, ChatEvent::Kind kind, const QString& text, QList<ChatEvent>& events)
{
    const auto it = std::find_if(state.streamed.begin(), state.streamed.end(),
        [kind](const ClaudeChatBackend::StreamedText& streamed) { return streamed.kind == kind; });
    if (it == state.streamed.end()) {
        if (auto event = ChatBackendSupport::restate(kind, QString(), text))
            events.append(*event);
        return;
    }
    const QString streamed = it->text;
    state.streamed.erase(it);
    state.newBlock = true;
    if (auto event = ChatBackendSupport::restate(kind, streamed, text))
        events.append(*event);
}

void assistantBlock(const QJsonObject& block, ClaudeChatBackend::LineState& state, QList<ChatEvent>& events)
{
    const QString type = string(block, { "type" }).value_or(QString());
    if (type == QLatin1StringView("text")) {
        if (auto text = string(block, { "text" }))
            restate(state, ChatEvent::Kind::TextDelta, *text, events);
    } else if (type == QLatin1StringView("thinking")) {
        if (auto text = string(block, { "thinking" }))
            restate(state, ChatEvent::Kind::ThinkingDelta, *text, events);
    } else if (type == QLatin1StringView("tool_use")) {
        const QString id = string(block, { "id" }).value_or(newId());
        const QString name = string(block, { "name" }).value_or(QStringLiteral("tool"));
        const QString summary = ChatBackendSupport::summarizeTool(name, object(block, "input"));
        // Whether it needs the user's approval is the agent's to ask, with a
        // control request.
        events.append(ChatEvent::toolCallStart(
            { id, name, summary, ToolCallStatus::Running, std::nullopt, ChatToolClassifier::classify(name, summary) }));
    }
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
    } else if (requestValue.isObject()
        && (subtype == QLatin1StringView("can_use_tool") || subtype == QLatin1StringView("permission"))) {
        const QString name = string(request, { "tool_name" }).value_or(QStringLiteral("tool"));
        QJsonObject input = object(request, "input");
        if (!request.value(QLatin1StringView("input")).isObject())
            input = object(request, "tool_input");
        const QString toolUseId = string(request, { "tool_use_id" }).value_or(requestId);
        const QString summary = ChatBackendSupport::summarizeTool(name, input);
        state.pendingPermissions.insert(requestId,
            { toolUseId, name, summary, ToolCallStatus::Pending, std::nullopt,
                ChatToolClassifier::classify(name, summary) });
        out.events.append(ChatEvent::permission({ requestId, name, summary, std::nullopt }));
    } else {
        // Answered, so that the agent never waits for a reply that cannot come.
        out.replies.append(errorResponse(requestId, QStringLiteral("Unsupported control request: ") + subtype));
    }
}

QString resultError(const QJsonObject& line)
{
    const QString subtype = string(line, { "subtype" }).value_or(QString());
    const bool failed
        = line.value(QLatin1StringView("is_error")).toBool() || subtype.startsWith(QLatin1StringView("error"));
    if (!failed)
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

QString compactJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

class ClaudeChatBackend::SessionRuntime final : public QObject {
public:
    SessionRuntime(ClaudeChatBackend& backend, const ChatSession& session)
        : QObject(&backend)
        , m_discovery(backend.m_discovery)
        , m_projectURL(session.projectURL)
        , m_mode(session.mode)
    {
    }

    ~SessionRuntime() override { shutdown(); }

    qint64 processId() const { return m_runner ? m_runner->processId() : -1; }

    void send(ChatTurn* turn, const QString& prompt, const std::optional<QString>& providerSessionId)
    {
        closeTurn();
        m_turn = turn;
        m_sawOutput = false;
        m_errorPosted = false;
        m_state.streamed.clear();
        m_state.newBlock = true;
        turn->setCancelHandler([self = QPointer<SessionRuntime>(this), turn] {
            if (self && self->m_turn == turn) {
                self->m_turn = nullptr;
                self->stopProcess();
            }
        });
        if (!ensureSpawned(providerSessionId))
            return;
        m_runner->send(compactJson(userMessage(prompt, BackendProcess::resumableId(m_state.providerSessionId))));
    }

    Status respond(const QString& requestId, bool approve)
    {
        if (!m_runner || !m_state.pendingPermissions.contains(requestId))
            return Status::failure(QStringLiteral("No pending permission request %1").arg(requestId));
        m_state.pendingPermissions.remove(requestId);
        m_runner->send(compactJson(permissionResponse(requestId, approve)));
        return Status::success();
    }

    void interrupt()
    {
        stopProcess();
        closeTurn();
    }

    void shutdown() { interrupt(); }

private:
    bool ensureSpawned(const std::optional<QString>& providerSessionId)
    {
        if (m_runner)
            return true;
        m_state.providerSessionId = providerSessionId;
        m_state.pendingPermissions.clear();
        const auto path = m_discovery.availability(AgentPlatform::Claude).path;
        if (!path) {
            failStart(QStringLiteral("not found"));
            return false;
        }
        SubprocessRunner::Config config;
        config.executable = *path;
        config.arguments = commandLine(m_mode, BackendProcess::resumableId(providerSessionId));
        config.currentDirectoryURL = m_projectURL;
        config.writesStdin = true;
        auto* runner = new SubprocessRunner(this);
        connect(runner, &SubprocessRunner::lineReceived, this, &SessionRuntime::handleLine);
        connect(runner, &SubprocessRunner::finished, this, [this, runner] { handleFinished(runner); });
        const Status started = runner->start(config);
        if (!started) {
            delete runner;
            failStart(started.error());
            return false;
        }
        m_runner = runner;
        return true;
    }

    void failStart(const QString& reason)
    {
        if (ChatTurn* turn = m_turn.data()) {
            m_turn = nullptr;
            turn->post(ChatEvent::error(BackendProcess::startFailure(program, reason)));
            turn->finish();
        }
    }

    void stopProcess()
    {
        m_state.pendingPermissions.clear();
        if (SubprocessRunner* runner = std::exchange(m_runner, nullptr)) {
            disconnect(runner, nullptr, this, nullptr);
            runner->terminate();
            runner->deleteLater();
        }
    }

    void closeTurn()
    {
        if (ChatTurn* turn = m_turn.data()) {
            m_turn = nullptr;
            turn->post(ChatEvent::turnComplete());
            turn->finish();
        }
    }

    void handleLine(const SubprocessRunner::Line& line)
    {
        m_sawOutput = true;
        if (line.kind != SubprocessRunner::Line::Kind::Json)
            return;
        const LineOutcome outcome = mapLine(line.object, m_state);
        for (const QJsonObject& reply : outcome.replies)
            m_runner->send(compactJson(reply));
        ChatTurn* turn = m_turn.data();
        if (!turn)
            return;
        for (const ChatEvent& event : outcome.events) {
            if (event.kind == ChatEvent::Kind::Error)
                m_errorPosted = true;
            turn->post(event);
        }
        if (outcome.endsTurn) {
            m_turn = nullptr;
            turn->finish();
        }
    }

    void handleFinished(SubprocessRunner* runner)
    {
        if (runner != m_runner)
            return;
        m_runner = nullptr;
        runner->deleteLater();
        m_state.pendingPermissions.clear();
        if (m_turn && !m_errorPosted) {
            const QString failure = BackendProcess::failureText(program, *runner, m_sawOutput);
            if (!failure.isEmpty())
                m_turn->post(ChatEvent::error(failure));
        }
        closeTurn();
    }

    const CLIDiscovery& m_discovery;
    const QUrl m_projectURL;
    const ChatMode m_mode;
    SubprocessRunner* m_runner = nullptr;
    QPointer<ChatTurn> m_turn;
    LineState m_state;
    bool m_sawOutput = false;
    bool m_errorPosted = false;
};

ClaudeChatBackend::ClaudeChatBackend(const CLIDiscovery& discovery, QObject* parent)
    : QObject(parent)
    , m_discovery(discovery)
{
}

ClaudeChatBackend::~ClaudeChatBackend() { qDeleteAll(std::exchange(m_runtimes, {})); }

std::unique_ptr<ChatTurn> ClaudeChatBackend::send(const QString& prompt, const ChatSession& session)
{
    SessionRuntime*& runtime = m_runtimes[session.id];
    if (!runtime)
        runtime = new SessionRuntime(*this, session);
    auto turn = std::make_unique<ChatTurn>();
    runtime->send(turn.get(), prompt, session.providerSessionId);
    return turn;
}

Status ClaudeChatBackend::respond(const QString& approvalId, bool approve, const ChatSession& session)
{
    SessionRuntime* runtime = m_runtimes.value(session.id);
    if (!runtime)
        return Status::failure(QStringLiteral("No pending permission request %1").arg(approvalId));
    return runtime->respond(approvalId, approve);
}

void ClaudeChatBackend::interrupt(const ChatSession& session)
{
    if (SessionRuntime* runtime = m_runtimes.value(session.id))
        runtime->interrupt();
}

void ClaudeChatBackend::end(const ChatSession& session)
{
    if (SessionRuntime* runtime = m_runtimes.take(session.id)) {
        runtime->shutdown();
        runtime->deleteLater();
    }
}

qint64 ClaudeChatBackend::processId(const QString& sessionId) const
{
    const SessionRuntime* runtime = m_runtimes.value(sessionId);
    return runtime ? runtime->processId() : -1;
}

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
    if (type == QLatin1StringView("system")) {
        const QString id = string(line, { "session_id" }).value_or(QString());
        if (!id.isEmpty()) {
            state.providerSessionId = id;
            out.events.append(ChatEvent::sessionReady(id));
        }
    } else if (type == QLatin1StringView("stream_event")) {
        const QJsonObject event = object(line, "event");
        const QString eventType = string(event, { "type" }).value_or(QString());
        if (eventType == QLatin1StringView("message_start") || eventType == QLatin1StringView("content_block_start"))
            state.newBlock = true;
        const QJsonObject delta = object(event, "delta");
        const QString deltaType = string(delta, { "type" }).value_or(QString());
        const int index = event.value(QLatin1StringView("index")).toInt(-1);
        if (deltaType == QLatin1StringView("text_delta")) {
            if (auto text = string(delta, { "text" })) {
                recordDelta(state, ChatEvent::Kind::TextDelta, index, *text);
                out.events.append(ChatEvent::textDelta(*text));
            }
        } else if (deltaType == QLatin1StringView("thinking_delta")) {
            if (auto text = string(delta, { "thinking" })) {
                recordDelta(state, ChatEvent::Kind::ThinkingDelta, index, *text);
                out.events.append(ChatEvent::thinkingDelta(*text));
            }
        }
    } else if (type == QLatin1StringView("assistant")) {
        for (const QJsonValue& block : object(line, "message").value(QLatin1StringView("content")).toArray()) {
            if (block.isObject())
                assistantBlock(block.toObject(), state, out.events);
        }
    } else if (type == QLatin1StringView("user")) {
        for (const QJsonValue& value : object(line, "message").value(QLatin1StringView("content")).toArray()) {
            const QJsonObject item = value.toObject();
            const auto toolUseId = string(item, { "tool_use_id" });
            if (string(item, { "type" }) != QStringLiteral("tool_result") || !toolUseId)
                continue;
            const bool failed = item.value(QLatin1StringView("is_error")).toBool();
            out.events.append(
                ChatEvent::toolCallUpdate(*toolUseId, failed ? ToolCallStatus::Failed : ToolCallStatus::Completed,
                    ChatBackendSupport::compact(toolResultText(item), ChatBackendSupport::toolResultLimit)));
        }
    } else if (type == QLatin1StringView("result")) {
        const QString id = string(line, { "session_id" }).value_or(QString());
        if (!id.isEmpty())
            state.providerSessionId = id;
        const QString error = resultError(line);
        if (!error.isEmpty())
            out.events.append(ChatEvent::error(error));
        out.events.append(ChatEvent::turnComplete());
        out.endsTurn = true;
        state.streamed.clear();
        state.newBlock = true;
    } else if (type == QLatin1StringView("control_request")) {
        controlRequest(line, state, out);
    }
    return out;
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

QJsonObject ClaudeChatBackend::permissionResponse(const QString& requestId, bool approve)
{
    const QJsonObject body = approve ? QJsonObject { { QStringLiteral("behavior"), QStringLiteral("allow") } }
                                     : QJsonObject { { QStringLiteral("behavior"), QStringLiteral("deny") },
                                           { QStringLiteral("message"), QStringLiteral("Denied by user in Vantrel") } };
    return successResponse(requestId, body);
}
