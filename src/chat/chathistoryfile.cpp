#include "chat/chathistoryfile.h"

#include "models/modeljsonreader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <charconv>
#include <cmath>

namespace {

constexpr qint64 referenceDateMSecs = 978307200000LL; // 2001-01-01T00:00:00Z
// Far beyond any date a conversation can carry, well inside what QDateTime holds.
constexpr double maximumSeconds = 1e13;

const QString invalidEnvelope = QStringLiteral("Invalid number of keys found, expected one.");

// Writes the compact form field by field; the callers name the keys in
// ascending order.
class Writer final {
public:
    QByteArray take() { return std::move(m_out); }

    void beginObject()
    {
        separate();
        m_out.append('{');
        m_first.append(true);
    }
    void endObject()
    {
        m_out.append('}');
        m_first.removeLast();
    }
    void beginArray()
    {
        separate();
        m_out.append('[');
        m_first.append(true);
    }
    void endArray()
    {
        m_out.append(']');
        m_first.removeLast();
    }
    void key(const char* name)
    {
        separate();
        m_out.append('"').append(name).append("\":");
        m_afterKey = true;
    }
    void string(const QString& text)
    {
        separate();
        m_out.append('"');
        const QByteArray utf8 = text.toUtf8();
        for (const char byte : utf8) {
            const auto c = static_cast<unsigned char>(byte);
            switch (c) {
            case '"':
                m_out.append("\\\"");
                break;
            case '\\':
                m_out.append("\\\\");
                break;
            case '/':
                m_out.append("\\/");
                break;
            case '\b':
                m_out.append("\\b");
                break;
            case '\f':
                m_out.append("\\f");
                break;
            case '\n':
                m_out.append("\\n");
                break;
            case '\r':
                m_out.append("\\r");
                break;
            case '\t':
                m_out.append("\\t");
                break;
            default:
                if (c < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    m_out.append("\\u00").append(hex[c >> 4]).append(hex[c & 0xF]);
                } else {
                    m_out.append(byte);
                }
            }
        }
        m_out.append('"');
    }
    void boolean(bool value)
    {
        separate();
        m_out.append(value ? "true" : "false");
    }
    void number(double value)
    {
        separate();
        // The shortest digits that read back as the same double.
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        m_out.append(buffer, result.ptr - buffer);
    }
    void date(const QDateTime& value) { number(ChatHistoryFile::secondsSinceReferenceDate(value)); }
    void url(const QUrl& value) { string(value.toString(QUrl::FullyEncoded)); }

    void optionalString(const char* name, const std::optional<QString>& value)
    {
        if (value) {
            key(name);
            string(*value);
        }
    }

private:
    void separate()
    {
        if (m_afterKey) {
            m_afterKey = false;
            return;
        }
        if (m_first.isEmpty())
            return;
        if (!m_first.last())
            m_out.append(',');
        m_first.last() = false;
    }

    QByteArray m_out;
    QList<bool> m_first;
    bool m_afterKey = false;
};

void writeToolCall(Writer& w, const ToolCall& call)
{
    w.beginObject();
    w.key("id");
    w.string(call.id);
    w.key("name");
    w.string(call.name);
    // Written only when set, so that files without it read as before.
    if (!call.parentId.isEmpty()) {
        w.key("parentId");
        w.string(call.parentId);
    }
    w.optionalString("result", call.result);
    w.key("status");
    w.string(ToolCallStatuses::rawValue(call.status));
    w.key("summary");
    w.string(call.summary);
    if (call.workspaceKind) {
        w.key("workspaceKind");
        w.string(ChatToolKinds::rawValue(*call.workspaceKind));
    }
    w.endObject();
}

void writePermissionRequest(Writer& w, const PermissionRequest& request)
{
    w.beginObject();
    // Written only when set, so that files without it read as before.
    if (request.expired) {
        w.key("expired");
        w.boolean(true);
    }
    w.key("id");
    w.string(request.id);
    if (request.response) {
        w.key("response");
        w.string(ApprovalResponses::rawValue(*request.response));
    }
    w.key("summary");
    w.string(request.summary);
    w.key("toolName");
    w.string(request.toolName);
    if (request.withdrawn) {
        w.key("withdrawn");
        w.boolean(true);
    }
    w.endObject();
}

void writeFileChange(Writer& w, const FileChange& change)
{
    w.beginObject();
    w.optionalString("diff", change.diff);
    w.key("path");
    w.string(change.path);
    w.key("status");
    w.string(change.status);
    w.endObject();
}

void writeActivity(Writer& w, const ChatActivity& activity)
{
    w.beginObject();
    w.key("actions");
    w.beginArray();
    for (const QString& action : activity.actions)
        w.string(action);
    w.endArray();
    w.key("id");
    w.string(activity.id);
    if (activity.toolCalls) {
        w.key("toolCalls");
        w.beginArray();
        for (const ToolCall& call : *activity.toolCalls)
            writeToolCall(w, call);
        w.endArray();
    }
    w.endObject();
}

const char* caseName(ChatBlock::Kind kind)
{
    switch (kind) {
    case ChatBlock::Kind::Text:
        return "text";
    case ChatBlock::Kind::Thinking:
        return "thinking";
    case ChatBlock::Kind::ToolCall:
        return "toolCall";
    case ChatBlock::Kind::ToolResult:
        return "toolResult";
    case ChatBlock::Kind::PermissionRequest:
        return "permissionRequest";
    case ChatBlock::Kind::FileChange:
        return "fileChange";
    case ChatBlock::Kind::Activity:
        return "activity";
    case ChatBlock::Kind::Error:
        return "error";
    }
    return "text";
}

void writeBlock(Writer& w, const ChatBlock& block)
{
    w.beginObject();
    w.key(caseName(block.kind()));
    w.beginObject();
    w.key("_0");
    switch (block.kind()) {
    case ChatBlock::Kind::ToolCall:
        writeToolCall(w, *block.toolCall());
        break;
    case ChatBlock::Kind::PermissionRequest:
        writePermissionRequest(w, *block.permissionRequest());
        break;
    case ChatBlock::Kind::FileChange:
        writeFileChange(w, *block.fileChange());
        break;
    case ChatBlock::Kind::Activity:
        writeActivity(w, *block.activity());
        break;
    default:
        w.string(block.string());
    }
    w.endObject();
    w.endObject();
}

void writeMessage(Writer& w, const ChatMessage& message)
{
    w.beginObject();
    w.key("blocks");
    w.beginArray();
    for (const ChatBlock& block : message.blocks)
        writeBlock(w, block);
    w.endArray();
    w.key("id");
    w.string(message.id);
    if (message.platform) {
        w.key("platform");
        w.string(AgentPlatforms::rawValue(*message.platform));
    }
    w.key("role");
    w.string(ChatRoles::rawValue(message.role));
    w.key("timestamp");
    w.date(message.timestamp);
    w.endObject();
}

// A local folder's URL in the form the history keeps: ending in "/".
QUrl folderURL(QUrl url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    if (url.isLocalFile() && !path.endsWith(QLatin1Char('/')))
        url.setPath(path + QLatin1Char('/'), QUrl::DecodedMode);
    return url;
}

// The folder's URL as the app makes it (QUrl::fromLocalFile, no trailing
// slash), whichever form the history held, so that paths shown, copied and
// revealed read the same before and after a restart.
QUrl projectFolderInMemory(QUrl url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    if (url.isLocalFile() && path.size() > 1 && path.endsWith(QLatin1Char('/')))
        url.setPath(path.chopped(1), QUrl::DecodedMode);
    return url;
}

void writeSession(Writer& w, const ChatSession& session)
{
    w.beginObject();
    w.key("autoApply");
    w.boolean(session.autoApply);
    if (session.historySource) {
        w.key("historySource");
        w.string(ChatHistorySources::rawValue(*session.historySource));
    }
    w.optionalString("historyTitle", session.historyTitle);
    if (session.historyTranscriptURL) {
        w.key("historyTranscriptURL");
        w.url(*session.historyTranscriptURL);
    }
    w.key("id");
    w.string(session.id);
    w.optionalString("lastError", session.lastError);
    w.key("messages");
    w.beginArray();
    for (const ChatMessage& message : session.messages)
        writeMessage(w, message);
    w.endArray();
    w.key("mode");
    w.string(ChatModes::rawValue(session.mode));
    w.key("platform");
    w.string(AgentPlatforms::rawValue(session.platform));
    w.key("projectURL");
    w.url(folderURL(session.projectURL));
    w.optionalString("providerSessionId", session.providerSessionId);
    w.key("startedAt");
    w.date(session.startedAt);
    w.key("status");
    w.string(ChatSessionStatuses::rawValue(session.status));
    w.endObject();
}

// ---- Reading ----

QDateTime readDate(ModelJsonReader& r, const QString& key)
{
    const double seconds = r.number(key);
    if (!r.ok())
        return {};
    const auto date = ChatHistoryFile::dateFromReferenceSeconds(seconds);
    if (!date)
        r.fail(key, QStringLiteral("not a date"));
    return date.value_or(QDateTime());
}

std::optional<QUrl> urlFromText(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

QUrl readURL(ModelJsonReader& r, const QString& key)
{
    const QString text = r.string(key);
    if (!r.ok())
        return {};
    const auto url = urlFromText(text);
    if (!url)
        r.fail(key, QStringLiteral("not a URL"));
    return url.value_or(QUrl());
}

std::optional<QUrl> readOptionalURL(ModelJsonReader& r, const QString& key)
{
    const auto text = r.optionalString(key);
    if (!text || !r.ok())
        return std::nullopt;
    const auto url = urlFromText(*text);
    if (!url)
        r.fail(key, QStringLiteral("not a URL"));
    return url;
}

template <typename E, typename F>
std::optional<E> readOptionalEnum(ModelJsonReader& r, const QString& key, F fromRawValue)
{
    const auto text = r.optionalString(key);
    if (!text || !r.ok())
        return std::nullopt;
    const std::optional<E> value = fromRawValue(*text);
    if (!value)
        r.fail(key, QStringLiteral("unknown value \"") + *text + QLatin1Char('"'));
    return value;
}

Result<ToolCall> readToolCall(const QJsonValue& value)
{
    if (!value.isObject())
        return Result<ToolCall>::failure(QStringLiteral("ToolCall: expected an object"));
    ModelJsonReader r(value.toObject(), QStringLiteral("ToolCall"));
    ToolCall call;
    call.id = r.string(QStringLiteral("id"));
    call.name = r.string(QStringLiteral("name"));
    call.parentId = r.optionalString(QStringLiteral("parentId")).value_or(QString());
    call.result = r.optionalString(QStringLiteral("result"));
    call.status = r.enumeration(QStringLiteral("status"), ToolCallStatuses::fromRawValue, ToolCallStatus::Pending);
    call.summary = r.string(QStringLiteral("summary"));
    call.workspaceKind
        = readOptionalEnum<ChatToolKind>(r, QStringLiteral("workspaceKind"), ChatToolKinds::fromRawValue);
    return r.finish(call);
}

Result<PermissionRequest> readPermissionRequest(const QJsonValue& value)
{
    if (!value.isObject())
        return Result<PermissionRequest>::failure(QStringLiteral("PermissionRequest: expected an object"));
    ModelJsonReader r(value.toObject(), QStringLiteral("PermissionRequest"));
    PermissionRequest request;
    request.expired = value.toObject().value(QLatin1StringView("expired")).toBool(false);
    request.withdrawn = value.toObject().value(QLatin1StringView("withdrawn")).toBool(false);
    request.id = r.string(QStringLiteral("id"));
    request.response
        = readOptionalEnum<ApprovalResponse>(r, QStringLiteral("response"), ApprovalResponses::fromRawValue);
    request.summary = r.string(QStringLiteral("summary"));
    request.toolName = r.string(QStringLiteral("toolName"));
    return r.finish(request);
}

Result<FileChange> readFileChange(const QJsonValue& value)
{
    if (!value.isObject())
        return Result<FileChange>::failure(QStringLiteral("FileChange: expected an object"));
    ModelJsonReader r(value.toObject(), QStringLiteral("FileChange"));
    FileChange change;
    change.diff = r.optionalString(QStringLiteral("diff"));
    change.path = r.string(QStringLiteral("path"));
    change.status = r.string(QStringLiteral("status"));
    return r.finish(change);
}

QStringList readStrings(ModelJsonReader& r, const QJsonArray& array, const QString& key)
{
    QStringList strings;
    for (const QJsonValue& item : array) {
        if (!item.isString()) {
            r.fail(key, QStringLiteral("expected a list of strings"));
            return {};
        }
        strings.append(item.toString());
    }
    return strings;
}

Result<QList<ToolCall>> readToolCalls(const QJsonArray& array)
{
    QList<ToolCall> calls;
    for (const QJsonValue& item : array) {
        auto call = readToolCall(item);
        if (!call)
            return Result<QList<ToolCall>>::failure(call.error());
        calls.append(std::move(call).value());
    }
    return calls;
}

Result<ChatActivity> readActivity(const QJsonValue& value)
{
    if (!value.isObject())
        return Result<ChatActivity>::failure(QStringLiteral("ChatActivity: expected an object"));
    ModelJsonReader r(value.toObject(), QStringLiteral("ChatActivity"));
    ChatActivity activity;
    activity.actions = readStrings(r, r.array(QStringLiteral("actions")), QStringLiteral("actions"));
    activity.id = r.string(QStringLiteral("id"));
    const QJsonValue calls = value.toObject().value(QLatin1StringView("toolCalls"));
    if (r.ok() && !calls.isUndefined() && !calls.isNull()) {
        if (!calls.isArray())
            r.fail(QStringLiteral("toolCalls"), QStringLiteral("expected a list"));
        else
            activity.toolCalls = r.take(readToolCalls(calls.toArray()), QStringLiteral("toolCalls"));
    }
    return r.finish(activity);
}

Result<QString> readPayloadString(const QJsonValue& value)
{
    if (!value.isString())
        return Result<QString>::failure(QStringLiteral("expected a string"));
    return value.toString();
}

template <typename T, typename Make> Result<ChatBlock> blockFrom(Result<T> payload, Make make)
{
    if (!payload)
        return Result<ChatBlock>::failure(payload.error());
    return make(std::move(payload).value());
}

Result<ChatBlock> readBlock(const QJsonValue& value)
{
    if (!value.isObject())
        return Result<ChatBlock>::failure(QStringLiteral("ChatBlock: expected an object"));
    static const QStringList cases { QStringLiteral("text"), QStringLiteral("thinking"), QStringLiteral("toolCall"),
        QStringLiteral("toolResult"), QStringLiteral("permissionRequest"), QStringLiteral("fileChange"),
        QStringLiteral("activity"), QStringLiteral("error") };
    const QJsonObject envelope = value.toObject();
    QString found;
    int count = 0;
    for (const QString& name : cases) {
        if (envelope.contains(name)) {
            found = name;
            ++count;
        }
    }
    if (count != 1)
        return Result<ChatBlock>::failure(invalidEnvelope);
    const QJsonValue inner = envelope.value(found);
    if (!inner.isObject())
        return Result<ChatBlock>::failure(
            QStringLiteral("ChatBlock.") + found + QStringLiteral(": expected an object"));
    const QJsonValue payload = inner.toObject().value(QLatin1StringView("_0"));
    if (payload.isUndefined() || payload.isNull())
        return Result<ChatBlock>::failure(QStringLiteral("ChatBlock.") + found + QStringLiteral("._0: missing"));

    Result<ChatBlock> block = Result<ChatBlock>::failure(QString());
    switch (cases.indexOf(found)) {
    case 0:
        block = blockFrom(readPayloadString(payload), &ChatBlock::makeText);
        break;
    case 1:
        block = blockFrom(readPayloadString(payload), &ChatBlock::makeThinking);
        break;
    case 2:
        block = blockFrom(readToolCall(payload), &ChatBlock::makeToolCall);
        break;
    case 3:
        block = blockFrom(readPayloadString(payload), &ChatBlock::makeToolResult);
        break;
    case 4:
        block = blockFrom(readPermissionRequest(payload), &ChatBlock::makePermissionRequest);
        break;
    case 5:
        block = blockFrom(readFileChange(payload), &ChatBlock::makeFileChange);
        break;
    case 6:
        block = blockFrom(readActivity(payload), &ChatBlock::makeActivity);
        break;
    default:
        block = blockFrom(readPayloadString(payload), &ChatBlock::makeError);
    }
    if (!block)
        return Result<ChatBlock>::failure(
            QStringLiteral("ChatBlock.") + found + QStringLiteral("._0: ") + block.error());
    return block;
}

Result<ChatMessage> readMessage(const QJsonValue& value)
{
    if (!value.isObject())
        return Result<ChatMessage>::failure(QStringLiteral("ChatMessage: expected an object"));
    ModelJsonReader r(value.toObject(), QStringLiteral("ChatMessage"));
    ChatMessage message;
    const QJsonArray blocks = r.array(QStringLiteral("blocks"));
    for (const QJsonValue& item : blocks) {
        if (!r.ok())
            break;
        Result<ChatBlock> block = readBlock(item);
        if (!block)
            r.fail(QStringLiteral("blocks"), block.error());
        else
            message.blocks.append(std::move(block).value());
    }
    message.id = r.string(QStringLiteral("id"));
    message.platform = readOptionalEnum<AgentPlatform>(r, QStringLiteral("platform"), AgentPlatforms::fromRawValue);
    message.role = r.enumeration(QStringLiteral("role"), ChatRoles::fromRawValue, ChatRole::User);
    message.timestamp = readDate(r, QStringLiteral("timestamp"));
    return r.finish(message);
}

Result<ChatSession> readSession(const QJsonValue& value)
{
    if (!value.isObject())
        return Result<ChatSession>::failure(QStringLiteral("ChatSession: expected an object"));
    ModelJsonReader r(value.toObject(), QStringLiteral("ChatSession"));
    ChatSession session;
    session.autoApply = r.boolean(QStringLiteral("autoApply"));
    session.historySource
        = readOptionalEnum<ChatHistorySource>(r, QStringLiteral("historySource"), ChatHistorySources::fromRawValue);
    session.historyTitle = r.optionalString(QStringLiteral("historyTitle"));
    session.historyTranscriptURL = readOptionalURL(r, QStringLiteral("historyTranscriptURL"));
    session.id = r.string(QStringLiteral("id"));
    session.lastError = r.optionalString(QStringLiteral("lastError"));
    const QJsonArray messages = r.array(QStringLiteral("messages"));
    for (const QJsonValue& item : messages) {
        if (!r.ok())
            break;
        session.messages.append(r.take(readMessage(item), QStringLiteral("messages")));
    }
    session.mode = r.enumeration(QStringLiteral("mode"), ChatModes::fromRawValue, ChatMode::Agent);
    session.platform = r.enumeration(QStringLiteral("platform"), AgentPlatforms::fromRawValue, AgentPlatform::Claude);
    session.projectURL = projectFolderInMemory(readURL(r, QStringLiteral("projectURL")));
    session.providerSessionId = r.optionalString(QStringLiteral("providerSessionId"));
    session.startedAt = readDate(r, QStringLiteral("startedAt"));
    session.status
        = r.enumeration(QStringLiteral("status"), ChatSessionStatuses::fromRawValue, ChatSessionStatus::Idle);
    return r.finish(session);
}

} // namespace

namespace ChatHistoryFile {

double secondsSinceReferenceDate(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > maximumSeconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + referenceDateMSecs, Qt::UTC);
}

QByteArray encode(const QList<ChatSession>& sessions)
{
    Writer w;
    w.beginArray();
    for (const ChatSession& session : sessions)
        writeSession(w, session);
    w.endArray();
    return w.take();
}

Result<QList<ChatSession>> decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return Result<QList<ChatSession>>::failure(error.errorString());
    if (!document.isArray())
        return Result<QList<ChatSession>>::failure(QStringLiteral("expected a list of conversations"));
    QList<ChatSession> sessions;
    const QJsonArray array = document.array();
    sessions.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        auto session = readSession(array.at(i));
        if (!session)
            return Result<QList<ChatSession>>::failure(
                QStringLiteral("conversation ") + QString::number(i) + QStringLiteral(": ") + session.error());
        sessions.append(std::move(session).value());
    }
    return sessions;
}

} // namespace ChatHistoryFile
