#include "chat/backends/cursorchatbackend.h"

#include "chat/backends/jsonlookup.h"
#include "chat/chatbackendsupport.h"
#include "chat/chattoolclassifier.h"

#include <QJsonArray>

using namespace JsonLookup;

namespace {

bool isOneOf(const QString& type, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (type == QLatin1StringView(name))
            return true;
    }
    return false;
}

void appendText(QList<ChatEvent>& events, const QString& text, const QString& replacedText = {})
{
    if (!text.isEmpty() || !replacedText.isEmpty())
        events.append(ChatEvent::textDelta(text, replacedText));
}

} // namespace

CursorChatBackend::CursorChatBackend(const CLIDiscovery& discovery, QObject* parent)
    : OneShotChatBackend(AgentPlatform::Cursor, discovery, TurnEnd::AlwaysComplete, parent)
{
}

QStringList CursorChatBackend::commandLine(const QString& prompt, const QString& chatId, ChatMode mode, bool autoApply)
{
    QStringList arguments { QStringLiteral("-p"), QStringLiteral("--output-format"), QStringLiteral("stream-json"),
        QStringLiteral("--stream-partial-output"), QStringLiteral("--mode"), ChatModes::rawValue(mode) };
    if (!chatId.isEmpty())
        arguments << QStringLiteral("--resume") << chatId;
    if (mode == ChatMode::Agent && autoApply)
        arguments << QStringLiteral("--force");
    arguments << QStringLiteral("--") << prompt;
    return arguments;
}

QList<ChatEvent> CursorChatBackend::mapLine(const QJsonObject& line, std::optional<QString>& chatId)
{
    QString streamed;
    return mapLine(line, chatId, streamed);
}

QList<ChatEvent> CursorChatBackend::mapLine(
    const QJsonObject& line, std::optional<QString>& chatId, QString& streamedText)
{
    QList<ChatEvent> events;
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
        streamedText += plainText;
    } else if (isOneOf(type, { "message", "assistant", "agent_message" })) {
        QString text = plainText;
        const QJsonValue content = line.value(QLatin1StringView("content"));
        if (!string(line, { "text", "content" }) && content.isArray())
            text = joinedTexts(content.toArray());
        if (auto event = ChatBackendSupport::restate(ChatEvent::Kind::TextDelta, streamedText, text))
            appendText(events, event->text, event->replacedText);
        streamedText.clear();
    } else if (isOneOf(type, { "thinking", "reasoning" })) {
        if (!plainText.isEmpty())
            events.append(ChatEvent::thinkingDelta(plainText));
    } else if (isOneOf(type, { "tool_call", "command", "command_execution" })) {
        const QString id = string(line, { "id", "call_id" }).value_or(newId());
        const QString name = string(line, { "name", "tool" }).value_or(QStringLiteral("tool"));
        const QString summary = ChatBackendSupport::compact(
            string(line, { "command", "input" }).value_or(name), ChatBackendSupport::toolSummaryLimit);
        events.append(ChatEvent::toolCallStart(
            { id, name, summary, ToolCallStatus::Running, std::nullopt, ChatToolClassifier::classify(name, summary) }));
    } else if (isOneOf(type, { "file_change", "filechange", "file" })) {
        const QString path = string(line, { "path", "file_path" }).value_or(QString());
        if (!path.isEmpty())
            events.append(ChatEvent::fileChanged(
                { path, string(line, { "status" }).value_or(QStringLiteral("modified")), string(line, { "diff" }) }));
    } else if (isOneOf(type, { "done", "result", "complete", "end", "turn.completed" })) {
        if (line.value(QLatin1StringView("is_error")).toBool())
            events.append(ChatEvent::error(
                string(line, { "result", "message", "error" }).value_or(QStringLiteral("Cursor agent error"))));
        events.append(ChatEvent::turnComplete());
    } else if (type == QLatin1StringView("error")) {
        events.append(
            ChatEvent::error(string(line, { "message", "error" }).value_or(QStringLiteral("Cursor agent error"))));
    } else {
        appendText(events, plainText);
    }
    return events;
}

QStringList CursorChatBackend::arguments(
    const QString& prompt, const QString& providerSessionId, ChatMode mode, bool autoApply) const
{
    return commandLine(prompt, providerSessionId, mode, autoApply);
}

QList<ChatEvent> CursorChatBackend::eventsForLine(
    const QJsonObject& line, std::optional<QString>& providerSessionId, QString& streamedText) const
{
    return mapLine(line, providerSessionId, streamedText);
}
