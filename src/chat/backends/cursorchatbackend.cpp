#include "chat/backends/cursorchatbackend.h"

#include "chat/backends/jsonlookup.h"
#include "chat/chatbackendsupport.h"
#include "chat/chattoolclassifier.h"

#include <QJsonArray>

using namespace JsonLookup;

namespace {

using ChatBackendSupport::compact;
using ChatBackendSupport::toolResultLimit;
using ChatBackendSupport::toolSummaryLimit;

bool isOneOf(const QString& type, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (type == QLatin1StringView(name))
            return true;
    }
    return false;
}

void appendText(
    QList<ChatEvent>& events, const QString& text, const QString& replacedText = {}, bool startsBlock = false)
{
    if (!text.isEmpty() || !replacedText.isEmpty())
        events.append(ChatEvent::textDelta(text, replacedText, startsBlock));
}

// The text of a message map: its "content" string, or the "text" strings of
// its content parts.
QString messageText(const QJsonObject& message)
{
    if (auto text = string(message, { "content" }))
        return *text;
    const QJsonValue content = message.value(QLatin1StringView("content"));
    return content.isArray() ? joinedTexts(content.toArray()) : QString();
}

void assistantText(const QJsonObject& line, QString& streamedText, QList<ChatEvent>& events)
{
    const QJsonValue content = line.value(QLatin1StringView("content"));
    if (string(line, { "text", "content" }) || content.isArray()) {
        // The older form: pieces as "partial" lines, then the whole text,
        // which may differ from them.
        const QString text = string(line, { "text", "content" }).value_or(joinedTexts(content.toArray()));
        if (auto event = ChatBackendSupport::restate(ChatEvent::Kind::TextDelta, streamedText, text))
            appendText(events, event->text, event->replacedText);
        streamedText.clear();
        return;
    }
    const QString text = messageText(object(line, "message"));
    // With partial output each piece is stamped and has no model call id;
    // each stretch of text then comes again whole, with a model call id, or,
    // for the last stretch, with neither.
    // Each stretch is a paragraph of its own.
    if (line.contains(QLatin1StringView("timestamp_ms")) && !line.contains(QLatin1StringView("model_call_id"))) {
        appendText(events, text, {}, streamedText.isEmpty());
        streamedText += text;
        return;
    }
    // The whole stretch again, which may have been split by tool calls: it
    // adds at most what the pieces lacked at their end.
    if (streamedText.isEmpty())
        appendText(events, text, {}, true);
    else if (text.startsWith(streamedText))
        appendText(events, text.mid(streamedText.size()));
    streamedText.clear();
}

// The "…ToolCall" entry of a tool-call line: the tool's kind ("shell",
// "read", …) and what the program tells about the call.
struct NestedToolCall {
    QString kind;
    QJsonObject body;
};

std::optional<NestedToolCall> nestedToolCall(const QJsonObject& line)
{
    const QJsonObject toolCall = object(line, "tool_call");
    const QLatin1StringView suffix("ToolCall");
    for (auto it = toolCall.constBegin(); it != toolCall.constEnd(); ++it) {
        if (it.key().endsWith(suffix) && it.value().isObject())
            return NestedToolCall { it.key().chopped(suffix.size()), it.value().toObject() };
    }
    return std::nullopt;
}

QString toolName(const QString& kind)
{
    // A shell command is the tool that Claude and Zevev call "Bash".
    if (kind == QLatin1StringView("shell"))
        return QStringLiteral("Bash");
    if (kind.isEmpty())
        return QStringLiteral("tool");
    return QString(kind.at(0).toUpper()) + kind.mid(1);
}

QString toolSummary(const QString& name, const QJsonObject& args)
{
    for (const char* key : { "command", "path" }) {
        const QString text = string(args, { key }).value_or(QString());
        if (!text.isEmpty())
            return compact(text, toolSummaryLimit);
    }
    return args.isEmpty() ? name : ChatBackendSupport::summarizeTool(name, args);
}

std::optional<QString> boundedText(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return compact(text, toolResultLimit);
}

// The program's own words about a failure: a string, or the first of `keys`
// in a map, else the map as JSON.
std::optional<QString> failureWords(const QJsonValue& value, std::initializer_list<const char*> keys)
{
    if (value.isString())
        return boundedText(value.toString());
    const QJsonObject map = value.toObject();
    for (const char* key : keys) {
        if (auto words = string(map, { key }); words && !words->trimmed().isEmpty())
            return boundedText(*words);
    }
    // Only empty words (a reason of ""): none.
    const bool onlyEmpty = std::all_of(map.constBegin(), map.constEnd(),
        [](const QJsonValue& field) { return field.isString() && field.toString().trimmed().isEmpty(); });
    return onlyEmpty ? std::nullopt : boundedText(textOf(map));
}

struct ToolOutcome {
    ToolCallStatus status = ToolCallStatus::Completed;
    std::optional<QString> result;
};

ToolOutcome toolOutcome(const QJsonObject& result)
{
    if (result.isEmpty())
        return {};
    if (!result.contains(QLatin1StringView("success"))) {
        // Anything but success did not do what was asked: refused (rejected,
        // a permission the program lacks) or failed, in the program's words.
        const QString key = result.constBegin().key().toLower();
        const bool refused = result.contains(QLatin1StringView("rejected"))
            || key.contains(QLatin1StringView("permission")) || key.contains(QLatin1StringView("denied"));
        const QJsonValue words = result.contains(QLatin1StringView("error")) ? result.value(QLatin1StringView("error"))
            : result.contains(QLatin1StringView("rejected")) ? result.value(QLatin1StringView("rejected"))
                                                             : result.constBegin().value();
        std::optional<QString> text = failureWords(words, { "errorMessage", "error", "reason", "message" });
        if (!text)
            text = refused ? QStringLiteral("Cursor did not allow this tool call.")
                           : QStringLiteral("The tool call did not succeed.");
        return { refused ? ToolCallStatus::Denied : ToolCallStatus::Failed, text };
    }
    const QJsonObject success = object(result, "success");
    const QJsonValue exitCode = success.value(QLatin1StringView("exitCode"));
    const bool failed = exitCode.isDouble() && exitCode.toDouble() != 0;
    QStringList output;
    for (const char* key : { "output", "stdout", "content" }) {
        const QString text = string(success, { key }).value_or(QString());
        if (!text.isEmpty()) {
            output.append(text);
            break;
        }
    }
    const QString errorOutput = string(success, { "stderr" }).value_or(QString());
    if (!errorOutput.isEmpty())
        output.append(errorOutput);
    if (output.isEmpty() && !success.isEmpty())
        output.append(textOf(success));
    return { failed ? ToolCallStatus::Failed : ToolCallStatus::Completed, boundedText(output.join(QLatin1Char('\n'))) };
}

// A shell the agent left running in the background: the call returned, the
// command goes on.
bool runsInBackground(const NestedToolCall& call)
{
    const QJsonObject result = object(call.body, "result");
    return call.kind == QLatin1StringView("shell")
        && (result.value(QLatin1StringView("isBackground")).toBool()
            || object(result, "success").value(QLatin1StringView("isBackground")).toBool());
}

void toolCall(const QJsonObject& line, OneShotChatBackend::TurnState& state, QList<ChatEvent>& events)
{
    const std::optional<NestedToolCall> nested = nestedToolCall(line);
    if (!nested) {
        // The older form, every field at the top level.
        const QString id = string(line, { "id", "call_id" }).value_or(newId());
        const QString name = string(line, { "name", "tool" }).value_or(QStringLiteral("tool"));
        const QString summary = compact(string(line, { "command", "input" }).value_or(name), toolSummaryLimit);
        events.append(ChatEvent::toolCallStart(
            { id, name, summary, ToolCallStatus::Running, std::nullopt, ChatToolClassifier::classify(name, summary) }));
        return;
    }
    const QString id = string(line, { "call_id", "id" }).value_or(newId());
    const QString name = toolName(nested->kind);
    const QString summary = toolSummary(name, object(nested->body, "args"));
    const QString subtype = string(line, { "subtype" }).value_or(QString()).toLower();
    if (subtype.isEmpty() || subtype == QLatin1StringView("started")) {
        const ToolCall call { id, name, summary, ToolCallStatus::Running, std::nullopt,
            ChatToolClassifier::classify(name, summary) };
        state.startedToolCalls.insert(id, call);
        events.append(ChatEvent::toolCallStart(call));
    } else if (subtype == QLatin1StringView("completed")) {
        ToolOutcome outcome = toolOutcome(object(nested->body, "result"));
        if (runsInBackground(*nested)) {
            const QString command = string(object(nested->body, "args"), { "command" }).value_or(QString());
            state.backgroundCommands.append(command.isEmpty() ? summary : compact(command, toolSummaryLimit));
            const QJsonObject success = object(object(nested->body, "result"), "success");
            bool printed = false;
            for (const char* key : { "output", "stdout", "content", "stderr" })
                printed = printed || !string(success, { key }).value_or(QString()).isEmpty();
            if (!printed)
                outcome.result = QStringLiteral("Running in the background.");
        }
        if (state.startedToolCalls.remove(id))
            events.append(ChatEvent::toolCallUpdate(id, outcome.status, outcome.result));
        else
            events.append(ChatEvent::toolCallStart(
                { id, name, summary, outcome.status, outcome.result, ChatToolClassifier::classify(name, summary) }));
    }
}

} // namespace

CursorChatBackend::CursorChatBackend(const CLIDiscovery& discovery, QObject* parent)
    : OneShotChatBackend(AgentPlatform::Cursor, discovery, TurnEnd::AlwaysComplete, parent)
{
}

CursorChatBackend::~CursorChatBackend() { endRuntimes(); }

QStringList CursorChatBackend::commandLine(const QString& prompt, const QString& chatId, ChatMode mode, bool autoApply)
{
    QStringList arguments { QStringLiteral("-p"), QStringLiteral("--output-format"), QStringLiteral("stream-json"),
        QStringLiteral("--stream-partial-output") };
    // Agent is the program's own mode, which "--mode" does not take.
    if (mode != ChatMode::Agent)
        arguments << QStringLiteral("--mode") << ChatModes::rawValue(mode);
    // Without it the program stops in a folder it was never run in; it
    // trusts the folder only and grants no tool permission.
    arguments << QStringLiteral("--trust");
    if (!chatId.isEmpty())
        arguments << QStringLiteral("--resume") << chatId;
    if (mode == ChatMode::Agent && autoApply)
        arguments << QStringLiteral("--force");
    arguments << QStringLiteral("--") << prompt;
    return arguments;
}

QList<ChatEvent> CursorChatBackend::mapLine(const QJsonObject& line, std::optional<QString>& chatId)
{
    TurnState state;
    return mapLine(line, chatId, state);
}

QList<ChatEvent> CursorChatBackend::mapLine(const QJsonObject& line, std::optional<QString>& chatId, TurnState& state)
{
    QList<ChatEvent> events;
    if (state.settled)
        return events;
    const QString type = string(line, { "type" }).value_or(QString()).toLower();
    if (!chatId) {
        const QString id = string(line, { "chatId", "chat_id", "sessionId", "session_id" }).value_or(QString());
        if (!id.isEmpty()) {
            chatId = id;
            events.append(ChatEvent::sessionReady(id));
        }
    }
    const QString plainText = string(line, { "text", "content" }).value_or(QString());
    if (isOneOf(type, { "partial", "delta", "text", "stream" })) {
        appendText(events, plainText);
        state.streamedText += plainText;
    } else if (isOneOf(type, { "message", "assistant", "agent_message" })) {
        assistantText(line, state.streamedText, events);
        // The last stretch's repeat carries neither a stamp nor a model call
        // id. While a shell the agent started in the background lives, the
        // program writes no result after it and does not exit: the answer is
        // complete, the shell goes on, and the user is told.
        if (!state.backgroundCommands.isEmpty() && line.value(QLatin1StringView("message")).isObject()
            && !line.contains(QLatin1StringView("timestamp_ms"))
            && !line.contains(QLatin1StringView("model_call_id"))) {
            events.append(ChatEvent::notice(QStringLiteral("Still running in the background: ")
                + state.backgroundCommands.join(QStringLiteral(", "))
                + QStringLiteral(". It keeps running until you stop it or quit Vantrel.")));
            events.append(ChatEvent::turnComplete());
            state.settled = true;
        }
    } else if (isOneOf(type, { "thinking", "reasoning" })) {
        if (!plainText.isEmpty())
            events.append(ChatEvent::thinkingDelta(plainText));
    } else if (isOneOf(type, { "tool_call", "command", "command_execution" })) {
        toolCall(line, state, events);
    } else if (isOneOf(type, { "file_change", "filechange", "file" })) {
        const QString path = string(line, { "path", "file_path" }).value_or(QString());
        if (!path.isEmpty())
            events.append(ChatEvent::fileChanged(
                { path, string(line, { "status" }).value_or(QStringLiteral("modified")), string(line, { "diff" }) }));
    } else if (isOneOf(type, { "done", "result", "complete", "end", "turn.completed" })) {
        if (line.value(QLatin1StringView("is_error")).toBool())
            events.append(ChatEvent::error(
                string(line, { "result", "message", "error" }).value_or(QStringLiteral("Cursor agent error"))));
        else if (!state.textShown)
            appendText(events, string(line, { "result" }).value_or(QString()));
        events.append(ChatEvent::turnComplete());
    } else if (type == QLatin1StringView("error")) {
        events.append(
            ChatEvent::error(string(line, { "message", "error" }).value_or(QStringLiteral("Cursor agent error"))));
    } else if (type.isEmpty()) {
        appendText(events, plainText);
    }
    // Other types ("system", "user" echoing the prompt, and any the program
    // adds later) hold no answer.
    for (const ChatEvent& event : events)
        state.textShown |= event.kind == ChatEvent::Kind::TextDelta;
    return events;
}

QStringList CursorChatBackend::arguments(
    const QString& prompt, const QString& providerSessionId, ChatMode mode, bool autoApply) const
{
    return commandLine(prompt, providerSessionId, mode, autoApply);
}

QList<ChatEvent> CursorChatBackend::eventsForLine(
    const QJsonObject& line, std::optional<QString>& providerSessionId, TurnState& state) const
{
    return mapLine(line, providerSessionId, state);
}
