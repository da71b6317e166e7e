#include "chat/backends/zevevchatbackend.h"

#include "chat/backends/jsonlookup.h"
#include "chat/chatbackendsupport.h"
#include "chat/chattoolclassifier.h"

#include <QJsonArray>

#include <cmath>

using namespace JsonLookup;
using ChatBackendSupport::compact;
using ChatBackendSupport::toolResultLimit;
using ChatBackendSupport::toolSummaryLimit;

namespace {

bool hasError(const QJsonObject& item)
{
    // An "error" that is null reports that there was none.
    const auto it = item.constFind(QLatin1StringView("error"));
    return it != item.constEnd() && !it.value().isNull();
}

std::optional<QString> boundedText(const std::optional<QJsonValue>& value)
{
    if (!value)
        return std::nullopt;
    return compact(textOf(*value), toolResultLimit);
}

QString messageText(const QJsonObject& item)
{
    if (auto text = string(item, { "content", "text" }))
        return *text;
    const QJsonValue content = item.value(QLatin1StringView("content"));
    return content.isArray() ? joinedTexts(content.toArray()) : QString();
}

QString summarize(const QString& name, const std::optional<QJsonValue>& input)
{
    if (input && input->isObject())
        return ChatBackendSupport::summarizeTool(name, input->toObject());
    if (input) {
        const QString text = textOf(*input);
        if (!text.isEmpty())
            return compact(text, toolSummaryLimit);
    }
    return name;
}

// The item's own word on how it ended: "completed", "failed", "declined",
// or "in_progress" while it runs.
QString itemStatus(const QJsonObject& item) { return string(item, { "status" }).value_or(QString()).toLower(); }

void commandExecution(const QJsonObject& item, QList<ChatEvent>& events)
{
    const QString id = string(item, { "id", "call_id" }).value_or(newId());
    const QString command = string(item, { "command" }).value_or(QString());
    const QString name = QStringLiteral("Bash");
    events.append(ChatEvent::toolCallStart({ id, name, compact(command, toolSummaryLimit), ToolCallStatus::Running,
        std::nullopt, ChatToolClassifier::classify(name, command) }));
    const QJsonValue exitCode = item.value(QLatin1StringView("exit_code"));
    const bool hasExitCode = exitCode.isDouble() && exitCode.toDouble() == std::trunc(exitCode.toDouble());
    const QString status = itemStatus(item);
    // A command that was declined or could not be run has no exit code.
    const bool declined = status == QLatin1StringView("declined");
    const bool ended
        = hasExitCode || declined || status == QLatin1StringView("failed") || status == QLatin1StringView("completed");
    if (!ended)
        return;
    std::optional<QString> result;
    if (auto output = string(item, { "aggregated_output", "output" }); output && !output->isEmpty())
        result = compact(*output, toolResultLimit);
    const bool failed = status == QLatin1StringView("failed") || (!declined && hasExitCode && exitCode.toDouble() != 0);
    // A failure that printed nothing still says how it ended.
    if (failed && !result && hasExitCode && exitCode.toDouble() != 0)
        result = QStringLiteral("exit ") + QString::number(exitCode.toDouble(), 'f', 0);
    const ToolCallStatus outcome = declined ? ToolCallStatus::Denied
        : failed                            ? ToolCallStatus::Failed
                                            : ToolCallStatus::Completed;
    events.append(ChatEvent::toolCallUpdate(id, outcome, result));
}

// The status word of a file change's kind: "add", "update" or "delete", or
// the older form, an object naming it as its "type".
QString changeStatus(const QJsonObject& entry)
{
    const QJsonValue kind = entry.value(QLatin1StringView("kind"));
    const QString word = kind.isObject() ? string(kind.toObject(), { "type" }).value_or(QString()) : kind.toString();
    if (word == QLatin1StringView("add"))
        return QStringLiteral("created");
    if (word == QLatin1StringView("delete"))
        return QStringLiteral("deleted");
    return QStringLiteral("modified");
}

// The program reports an item when it starts and again when it is done,
// under the same id. A change it could not make, or was not let make, says
// so in place of its kind.
void fileChanges(const QJsonObject& item, QList<ChatEvent>& events)
{
    const QString id = string(item, { "id" }).value_or(QString());
    const QString status = itemStatus(item);
    const bool notMade = status == QLatin1StringView("failed") || status == QLatin1StringView("declined");
    const QJsonValue changes = item.value(QLatin1StringView("changes"));
    if (!changes.isArray()) {
        const QString path = string(item, { "path", "file_path" }).value_or(QString());
        if (!path.isEmpty())
            events.append(ChatEvent::fileChanged(
                { path, string(item, { "status" }).value_or(QStringLiteral("modified")), string(item, { "diff" }) },
                id));
        return;
    }
    for (const QJsonValue& value : changes.toArray()) {
        const QJsonObject entry = value.toObject();
        const QString path = string(entry, { "path" }).value_or(QString());
        if (path.isEmpty())
            continue;
        std::optional<QString> diff = string(entry, { "diff", "unified_diff" });
        if (!diff)
            diff = string(object(entry, "kind"), { "unified_diff", "diff" });
        events.append(ChatEvent::fileChanged({ path, notMade ? status : changeStatus(entry), diff }, id));
    }
}

// What a web search looked for: its query, or what its action did.
QString webSearchSummary(const QJsonObject& item)
{
    const QString query = string(item, { "query" }).value_or(QString());
    if (!query.isEmpty())
        return query;
    const QJsonObject action = object(item, "action");
    for (const char* key : { "query", "url", "pattern" }) {
        const QString text = string(action, { key }).value_or(QString());
        if (!text.isEmpty())
            return text;
    }
    return nonEmptyStrings(action.value(QLatin1StringView("queries")).toArray()).join(QStringLiteral(" \u00B7 "));
}

void genericTool(const QJsonObject& item, const QString& envelopeType, QList<ChatEvent>& events)
{
    const QString id = string(item, { "id", "call_id", "tool_call_id" }).value_or(newId());
    const QString server = string(item, { "server", "server_name" }).value_or(QString());
    QString name = string(item, { "name", "tool", "tool_name", "type" }).value_or(QStringLiteral("tool"));
    if (!server.isEmpty())
        name = server + QLatin1Char('.') + name;
    QString summary = string(item, { "type" }) == QLatin1StringView("web_search")
        ? compact(webSearchSummary(item), toolSummaryLimit)
        : QString();
    // A sub-agent's call (spawn_agent, send_input) says what it was asked.
    if (summary.isEmpty())
        summary = summarize(name, firstPresent(item, { "arguments", "input", "params", "prompt" }));
    const QString statusText = string(item, { "status" }).value_or(envelopeType).toLower();
    ToolCallStatus status = ToolCallStatus::Running;
    if (statusText.contains(QLatin1StringView("fail")) || hasError(item))
        status = ToolCallStatus::Failed;
    else if (statusText.contains(QLatin1StringView("complete")) || statusText.contains(QLatin1StringView("success")))
        status = ToolCallStatus::Completed;
    std::optional<QJsonValue> resultValue;
    for (const char* key : { "result", "output", "error" }) {
        const QJsonValue value = item.value(QLatin1StringView(key));
        if (!value.isUndefined() && !value.isNull()) {
            resultValue = value;
            break;
        }
    }
    events.append(ChatEvent::toolCallStart(
        { id, name, summary, status, boundedText(resultValue), ChatToolClassifier::classify(name, summary) }));
}

void toolOutput(const QJsonObject& item, QList<ChatEvent>& events)
{
    const QString id = string(item, { "call_id", "tool_call_id", "id" }).value_or(newId());
    events.append(ChatEvent::toolCallUpdate(id, hasError(item) ? ToolCallStatus::Failed : ToolCallStatus::Completed,
        boundedText(firstPresent(item, { "output", "result", "content" }))));
}

// The text of an item reported again as it grows: only what the earlier
// reports of that item did not hold, or the whole text in their place.
void itemText(ChatEvent::Kind kind, const QJsonObject& item, const QString& text, OneShotChatBackend::TurnState* state,
    QList<ChatEvent>& events)
{
    if (text.isEmpty())
        return;
    // Each item is a paragraph of its own, as the program shows it.
    const QString id = string(item, { "id" }).value_or(QString());
    if (!state || id.isEmpty()) {
        events.append(kind == ChatEvent::Kind::TextDelta ? ChatEvent::textDelta(text, {}, true)
                                                         : ChatEvent::thinkingDelta(text, {}, true));
        return;
    }
    QString& shown = state->itemTexts[QString::number(int(kind)) + QLatin1Char('\n') + id];
    if (auto event = ChatBackendSupport::restate(kind, shown, text)) {
        event->startsBlock = shown.isEmpty();
        events.append(*event);
    }
    shown = text;
}

void mapItem(const QJsonObject& line, OneShotChatBackend::TurnState* state, QList<ChatEvent>& events)
{
    const QString envelopeType = string(line, { "type" }).value_or(QString());
    const QJsonValue itemValue = line.value(QLatin1StringView("item"));
    const QJsonObject item = itemValue.isObject() ? itemValue.toObject() : line;
    const QString type = string(item, { "type" }).value_or(envelopeType);

    auto is = [&type](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (type == QLatin1StringView(name))
                return true;
        }
        return false;
    };
    if (is({ "agent_message", "message" })) {
        itemText(ChatEvent::Kind::TextDelta, item, messageText(item), state, events);
    } else if (is({ "reasoning" })) {
        itemText(ChatEvent::Kind::ThinkingDelta, item, string(item, { "content", "text" }).value_or(QString()), state,
            events);
    } else if (is({ "command_execution" })) {
        commandExecution(item, events);
    } else if (is({ "file_change" })) {
        fileChanges(item, events);
    } else if (is({ "error" })) {
        // A warning of the agent's; the turn goes on.
        const QString message = string(item, { "message", "text" }).value_or(QString());
        if (!message.isEmpty())
            events.append(ChatEvent::notice(compact(message, toolSummaryLimit)));
    } else if (is({ "mcp_tool_call", "function_call", "custom_tool_call", "tool_call", "web_search", "computer_use",
                   "computer_use_call", "collab_tool_call" })) {
        genericTool(item, envelopeType, events);
    } else if (is({ "function_call_output", "custom_tool_call_output", "mcp_tool_call_output", "tool_result",
                   "tool_output" })) {
        toolOutput(item, events);
    }
}

} // namespace

ZevevChatBackend::ZevevChatBackend(const CLIDiscovery& discovery, QObject* parent)
    : OneShotChatBackend(AgentPlatform::Zevev, discovery, TurnEnd::StreamEndsOnly, parent)
{
}

ZevevChatBackend::~ZevevChatBackend() { endRuntimes(); }

QStringList ZevevChatBackend::commandLine(const QString& prompt, const QString& threadId, ChatMode mode)
{
    QStringList arguments { QStringLiteral("exec") };
    if (!threadId.isEmpty())
        arguments << QStringLiteral("resume") << threadId;
    // Both settings as configuration overrides: "exec resume" takes no
    // --sandbox, and neither form takes --ask-for-approval. In Agent mode
    // writes stay inside the workspace sandbox and nothing escalates: with
    // "never" the program declines every escalation itself (it no longer
    // takes "untrusted", and "exec" cannot ask the user).
    arguments << QStringLiteral("--json") << QStringLiteral("-c")
              << (mode == ChatMode::Agent ? QStringLiteral("sandbox_mode=\"workspace-write\"")
                                          : QStringLiteral("sandbox_mode=\"read-only\""));
    if (mode == ChatMode::Agent)
        arguments << QStringLiteral("-c") << QStringLiteral("approval_policy=\"never\"");
    arguments << QStringLiteral("--") << prompt;
    return arguments;
}

QList<ChatEvent> ZevevChatBackend::mapLine(const QJsonObject& line, std::optional<QString>& threadId)
{
    return mapLine(line, threadId, nullptr);
}

QList<ChatEvent> ZevevChatBackend::mapLine(const QJsonObject& line, std::optional<QString>& threadId, TurnState& state)
{
    return mapLine(line, threadId, &state);
}

QList<ChatEvent> ZevevChatBackend::mapLine(const QJsonObject& line, std::optional<QString>& threadId, TurnState* state)
{
    QList<ChatEvent> events;
    const QString type = string(line, { "type" }).value_or(QString());
    const QString failure = type == QLatin1StringView("turn.failed")
        ? string(object(line, "error"), { "message" })
              .value_or(string(line, { "error", "message" }).value_or(QString()))
        : QString();
    if (state && !state->heldError.isEmpty()) {
        const QString held = std::exchange(state->heldError, QString());
        if (held != compact(failure, toolResultLimit))
            events.append(ChatEvent::notice(ChatBackendSupport::errorInWords(held)));
    }
    if (type == QLatin1StringView("thread.started")) {
        const QJsonObject payload = object(line, "payload");
        QString id = string(line, { "thread_id" }).value_or(string(payload, { "thread_id", "id" }).value_or(QString()));
        if (!id.isEmpty()) {
            threadId = id;
            events.append(ChatEvent::sessionReady(id));
        }
    } else if (type == QLatin1StringView("turn.completed")) {
        events.append(ChatEvent::turnComplete());
    } else if (type == QLatin1StringView("turn.failed")) {
        // Words told already, just above, are not told again.
        const bool told = state && !failure.isEmpty() && state->toldError == compact(failure, toolResultLimit);
        events.append(ChatEvent::error(failure.isEmpty() || told
                ? QStringLiteral("Zevev turn failed")
                : QStringLiteral("Zevev turn failed: ") + ChatBackendSupport::errorInWords(failure)));
        events.append(ChatEvent::turnComplete());
    } else if (type == QLatin1StringView("error")) {
        // A notice (a reconnection, a retry); the turn can still complete, and
        // only "turn.failed" or the program's failure ends it as failed. An
        // error that is no retry is held: the turn then often fails with it.
        const QString message = string(line, { "message" }).value_or(QStringLiteral("Zevev error"));
        if (state && !message.startsWith(QLatin1StringView("Reconnecting")))
            state->heldError = compact(message, toolResultLimit);
        else
            events.append(ChatEvent::notice(ChatBackendSupport::errorInWords(message)));
    } else {
        mapItem(line, state, events);
    }
    return events;
}

QStringList ZevevChatBackend::arguments(
    const QString& prompt, const QString& providerSessionId, ChatMode mode, bool) const
{
    return commandLine(prompt, providerSessionId, mode);
}

QList<ChatEvent> ZevevChatBackend::eventsForLine(
    const QJsonObject& line, std::optional<QString>& providerSessionId, TurnState& state) const
{
    QList<ChatEvent> events = mapLine(line, providerSessionId, &state);
    // An item reported again says nothing new unless the change itself did.
    events.removeIf([&state](const ChatEvent& event) {
        if (event.kind != ChatEvent::Kind::FileChange || event.itemId.isEmpty())
            return false;
        const QString key = event.itemId + QLatin1Char('\n') + event.fileChange.path;
        const auto earlier = state.fileChanges.constFind(key);
        if (earlier != state.fileChanges.cend() && *earlier == event.fileChange)
            return true;
        state.fileChanges.insert(key, event.fileChange);
        return false;
    });
    return events;
}

namespace {
// A thread archived in another app (or by another run) refuses every resume.
bool threadArchived(const QString& errorOutput)
{
    return errorOutput.contains(QLatin1StringView("thread/resume failed"))
        && errorOutput.contains(QLatin1StringView("is archived"));
}
} // namespace

bool ZevevChatBackend::sessionGone(const QString& errorOutput) const { return threadArchived(errorOutput); }

QString ZevevChatBackend::failureHint(const QString& errorOutput) const
{
    if (threadArchived(errorOutput))
        return QStringLiteral(
            "This Zevev thread was archived elsewhere, so it can\u2019t go on. Send your prompt again "
            "to carry on in a fresh Zevev thread; the messages above stay here, but Zevev won\u2019t "
            "remember them.");
    // The program refuses to work in a folder it does not trust; that stands,
    // but the user needs to know what to do about it.
    if (errorOutput.contains(QLatin1StringView("Not inside a trusted directory")))
        return QStringLiteral(
            "Zevev only works in a folder it trusts: a Git repository, or a folder trusted in Zevev's settings.");
    return {};
}
