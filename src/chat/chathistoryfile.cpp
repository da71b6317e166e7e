/*
 * Turns chat sessions into compact JSON and back. Writing goes through a Writer, with nested write
 * functions from session down to block; reading uses simdjson and a FieldReader per object, and
 * follows the same nesting. Key names, block case names and enum raw values must agree on both
 * sides. Sessions are stored either in a plain list or in a two-line chat file, whose first line
 * is a short summary that can be read without the rest. Failures travel up as Result values and
 * gain type and key names on the way.
 */
#include "chat/chathistoryfile.h"

#include <QtConcurrent>

#include <simdjson.h>

#include <array>
#include <charconv>
#include <cmath>

namespace {

// The zero point of stored dates, in milliseconds since the Unix epoch; earlier dates are written
// as negative seconds.
constexpr qint64 referenceDateMSecs = 978307200000LL; // 2001-01-01T00:00:00Z
// Far beyond any date a conversation can carry, well inside what QDateTime holds.
constexpr double maximumSeconds = 1e13;

// Reported by readBlock when a block has none, or more than one, of the known case keys.
const QString invalidEnvelope = QStringLiteral("Invalid number of keys found, expected one.");

// Writes the compact form field by field; the callers name the keys in
// ascending order.
class Writer final {
public:
    // Moves the text out, so the writer is spent afterwards. Call it once the outermost container
    // is closed.
    QByteArray take() { return std::move(m_out); }

    // The separator comes before the push, so the enclosing container's flag decides about the
    // comma. The pushed flag then says that the new object has no entry yet.
    void beginObject()
    {
        separate();
        m_out.append('{');
        m_first.append(true);
    }
    // Dropping the flag makes the enclosing container's flag the last one again. A begin without
    // its end would leave later commas to the wrong level.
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
    // The name goes out unescaped, so it has to be free of quotes, backslashes and control
    // characters, as the literals used here are. Setting m_afterKey lets the value that follows
    // skip its comma.
    void key(const char* name)
    {
        separate();
        m_out.append('"').append(name).append("\":");
        m_afterKey = true;
    }
    // Escapes byte by byte after the conversion to UTF-8. That works because the bytes of a
    // multi-byte character are 0x80 or above and cannot be mistaken for a quote or a backslash.
    // Line breaks become escapes too, which the two-line chat file depends on.
    void string(const QString& text)
    {
        separate();
        m_out.append('"');
        const QByteArray utf8 = text.toUtf8();
        for (const char byte : utf8) {
            // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the test
            // below 0x20; the cast keeps it a large number.
            const auto c = static_cast<unsigned char>(byte);
            switch (c) {
            case '"':
                m_out.append("\\\"");
                break;
            case '\\':
                m_out.append("\\\\");
                break;
            // JSON allows a slash with or without the escape; the parser gives back the same
            // character.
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
        // Fixed notation keeps exponents out of the file. 1.5 is written as 1.5 and 12.0 as 12,
        // without a decimal point, so the reader has to accept whole numbers as well.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        m_out.append(buffer, result.ptr - buffer);
    }
    void date(const QDateTime& value) { number(ChatHistoryFile::secondsSinceReferenceDate(value)); }
    // Fully encoded text, so that a space or a non-ASCII letter in a path goes out percent-encoded
    // and fits the strict parse in urlFromText.
    void url(const QUrl& value) { string(value.toString(QUrl::FullyEncoded)); }

    // No value writes no key at all, whereas a present but empty string is written as "". The
    // reader can so tell the two apart.
    void optionalString(const char* name, const std::optional<QString>& value)
    {
        if (value) {
            key(name);
            string(*value);
        }
    }

private:
    // Runs before every key, value and opening bracket. For {"id":"x","name":"y"}: the key id
    // finds the flag true, writes no comma and clears it; the value x finds m_afterKey set and
    // returns at once; the key name finds the flag false and writes the comma. Outside any
    // container there is nothing to separate.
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
    // One flag per open container, the innermost last; true until that container gets its first
    // entry.
    QList<bool> m_first;
    bool m_afterKey = false;
};

// Keys stay in ascending order with the optional ones in their sorted places, so a new key belongs
// where it sorts, not at the end.
void writeToolCall(Writer& w, const ToolCall& call)
{
    w.beginObject();
    w.key("id");
    w.string(call.id);
    // Written when true; readToolCall takes an absent key as false.
    if (call.inBackground) {
        w.key("inBackground");
        w.boolean(true);
    }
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

void writeQuestion(Writer& w, const AgentQuestion& question)
{
    w.beginObject();
    w.key("header");
    w.string(question.header);
    w.key("multiSelect");
    w.boolean(question.multiSelect);
    w.key("options");
    w.beginArray();
    for (const AgentQuestion::Option& option : question.options) {
        w.beginObject();
        w.key("description");
        w.string(option.description);
        w.key("label");
        w.string(option.label);
        w.endObject();
    }
    w.endArray();
    w.key("question");
    w.string(question.question);
    w.endObject();
}

void writePermissionRequest(Writer& w, const PermissionRequest& request)
{
    w.beginObject();
    // Written only when set, so that files without it read as before.
    if (!request.answers.isEmpty()) {
        w.key("answers");
        w.beginArray();
        for (const QString& answer : request.answers)
            w.string(answer);
        w.endArray();
    }
    // Stored as the single word "lost". The reader turns that word into Lost and any other string
    // into Written.
    if (request.delivery != AnswerDelivery::Written) {
        w.key("delivery");
        w.string(QStringLiteral("lost"));
    }
    if (request.expired) {
        w.key("expired");
        w.boolean(true);
    }
    w.key("id");
    w.string(request.id);
    w.optionalString("plan", request.plan);
    if (!request.questions.isEmpty()) {
        w.key("questions");
        w.beginArray();
        for (const AgentQuestion& question : request.questions)
            writeQuestion(w, question);
        w.endArray();
    }
    // No key means that the record holds no response, which is different from a denial.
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

// The status is a free string here and is not checked against a list of names, unlike the status
// of a tool call.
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
    // A list that is present but empty is written as [], so it stays distinct from an activity
    // without a list.
    if (activity.toolCalls) {
        w.key("toolCalls");
        w.beginArray();
        for (const ToolCall& call : *activity.toolCalls)
            writeToolCall(w, call);
        w.endArray();
    }
    w.endObject();
}

// These names are the envelope keys of a block and must match the cases table in readBlock. The
// switch has no default, which lets a compiler warn about a kind that was added without a name.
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

// Wraps the payload in two objects, the outer one keyed by the kind: a text block "hi" becomes
// {"text":{"_0":"hi"}}. readBlock unwraps the same two levels.
void writeBlock(Writer& w, const ChatBlock& block)
{
    w.beginObject();
    w.key(caseName(block.kind()));
    w.beginObject();
    w.key("_0");
    switch (block.kind()) {
    // The accessors can be dereferenced because the make functions pair each record kind with its
    // record; with another payload they would return null.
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
    // Text, thinking, tool result and error blocks, whose payload is a plain string. A new kind
    // that carries a record needs a case of its own above.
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
    // The path is read decoded and set back in decoded mode, so a percent sign in a folder name is
    // taken as a character, not as the start of an escape.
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
    // The size test keeps the root folder "/" from becoming an empty path. "/home/a/" becomes
    // "/home/a"; one slash is removed, not a run of them.
    if (url.isLocalFile() && path.size() > 1 && path.endsWith(QLatin1Char('/')))
        url.setPath(path.chopped(1), QUrl::DecodedMode);
    return url;
}

// Writes the session with whatever messages it holds. encodeChat passes both the full session and
// its summary through here, so both have the same shape and readSession reads either.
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
    // The stored form ends in a slash; readSession takes it off again through
    // projectFolderInMemory.
    w.url(folderURL(session.projectURL));
    w.optionalString("providerSessionId", session.providerSessionId);
    w.key("startedAt");
    w.date(session.startedAt);
    w.key("status");
    w.string(ChatSessionStatuses::rawValue(session.status));
    w.endObject();
}

// ---- Reading ----

using Element = simdjson::dom::element;

// Copies the characters into a QString. The views come from the parser's own memory and would
// dangle once the parser is gone.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), qsizetype(value.size())); }

// A present value: absent keys and nulls are left out alike.
std::optional<Element> member(simdjson::dom::object object, std::string_view key)
{
    Element value;
    if (object.at_key(key).get(value) != simdjson::SUCCESS || value.is_null())
        return std::nullopt;
    return value;
}

// The fields of one object of the file, the first problem kept with its type
// and key ("ToolCall.status: missing").
class FieldReader final {
public:
    // typeName is kept as a pointer and used when an error is built, so it must outlive the
    // reader, as a string literal does.
    FieldReader(simdjson::dom::object object, const char* typeName)
        : m_object(object)
        , m_typeName(typeName)
    {
    }

    simdjson::dom::object object() const { return m_object; }

    // Later problems are dropped, so the report names the first one. Reading goes on with default
    // values after a failure, and finish discards them.
    void fail(std::string_view key, const QString& message)
    {
        if (m_error.isEmpty())
            m_error = QLatin1StringView(m_typeName) + QLatin1Char('.') + text(key) + QStringLiteral(": ") + message;
    }
    bool ok() const { return m_error.isEmpty(); }

    // The last step of reading an object: without it, a value half filled with defaults would pass
    // as a good one.
    template <typename T> Result<T> finish(T value) const
    {
        if (!ok())
            return Result<T>::failure(m_error);
        return value;
    }
    // Unwraps the result of a nested reader and puts this object's type and key before its error.
    // A message without a role comes out as "ChatSession.messages: ChatMessage.role: missing". On
    // failure the caller gets an empty T and has to look at ok().
    template <typename T> T take(Result<T> result, std::string_view key)
    {
        if (result.ok())
            return std::move(result).value();
        fail(key, result.error());
        return T {};
    }

    std::optional<Element> required(std::string_view key)
    {
        auto value = member(m_object, key);
        if (!value)
            fail(key, QStringLiteral("missing"));
        return value;
    }

    // An empty return may be a stored empty string or a failure; ok() tells which.
    QString string(std::string_view key)
    {
        const auto value = required(key);
        return value ? stringOf(*value, key).value_or(QString()) : QString();
    }
    // An absent key or a null is no error, but a value of another type is: it fails the whole
    // object.
    std::optional<QString> optionalString(std::string_view key)
    {
        const auto value = member(m_object, key);
        return value ? stringOf(*value, key) : std::nullopt;
    }
    double number(std::string_view key)
    {
        const auto value = required(key);
        double number = 0;
        // A missing key was already reported by required and leaves the 0 in place. get_double
        // also converts whole numbers, which is needed because a date on a full second is written
        // without a decimal point.
        if (value && value->get_double().get(number) != simdjson::SUCCESS) {
            fail(key, QStringLiteral("expected a number"));
            return 0;
        }
        return number;
    }
    // More lenient than optionalString: a value of another type counts as absent and records no
    // failure.
    std::optional<bool> optionalBoolean(std::string_view key)
    {
        const auto value = member(m_object, key);
        bool flag = false;
        if (!value || value->get_bool().get(flag) != simdjson::SUCCESS)
            return std::nullopt;
        return flag;
    }
    bool boolean(std::string_view key)
    {
        const auto value = required(key);
        bool flag = false;
        if (value && value->get_bool().get(flag) != simdjson::SUCCESS) {
            fail(key, QStringLiteral("expected true or false"));
            return false;
        }
        return flag;
    }
    // Gives no value when the key is missing or holds something else, with the failure already
    // recorded, so callers can simply skip their loop.
    std::optional<simdjson::dom::array> array(std::string_view key)
    {
        const auto value = required(key);
        simdjson::dom::array list;
        if (!value)
            return std::nullopt;
        if (value->get_array().get(list) != simdjson::SUCCESS) {
            fail(key, QStringLiteral("expected a list"));
            return std::nullopt;
        }
        return list;
    }
    template <typename E, typename F> E enumeration(std::string_view key, F fromRawValue, E fallback)
    {
        const QString raw = string(key);
        // Also true of a failure in an earlier field. The fallback is then harmless, since finish
        // throws the whole object away.
        if (!ok())
            return fallback;
        if (const std::optional<E> value = fromRawValue(raw))
            return *value;
        fail(key, QStringLiteral("unknown value \"") + raw + QLatin1Char('"'));
        return fallback;
    }

private:
    std::optional<QString> stringOf(Element value, std::string_view key)
    {
        std::string_view chars;
        if (value.get_string().get(chars) != simdjson::SUCCESS) {
            fail(key, QStringLiteral("expected a string"));
            return std::nullopt;
        }
        return text(chars);
    }

    simdjson::dom::object m_object;
    const char* m_typeName;
    // Empty means that nothing has failed so far; ok() rests on that.
    QString m_error;
};

// The value `read` makes of the object `value` holds, or the failure
// "<type>: expected an object".
template <typename T, typename Read> Result<T> readObject(Element value, const char* typeName, Read read)
{
    simdjson::dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS)
        return Result<T>::failure(QLatin1StringView(typeName) + QStringLiteral(": expected an object"));
    FieldReader r(object, typeName);
    // The callback runs to its end even after a failed field, so it must cope with default values.
    // The check comes afterwards in finish.
    T result = read(r);
    return r.finish(std::move(result));
}

QDateTime readDate(FieldReader& r, std::string_view key)
{
    const double seconds = r.number(key);
    // A missing or wrong number came back as 0, which would be a valid date, so the failure has to
    // be caught before the conversion.
    if (!r.ok())
        return {};
    const auto date = ChatHistoryFile::dateFromReferenceSeconds(seconds);
    if (!date)
        r.fail(key, QStringLiteral("not a date"));
    return date.value_or(QDateTime());
}

// Strict mode rejects text that is not a proper URL instead of repairing it. Empty text is refused
// as well.
std::optional<QUrl> urlFromText(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

QUrl readURL(FieldReader& r, std::string_view key)
{
    const QString text = r.string(key);
    if (!r.ok())
        return {};
    const auto url = urlFromText(text);
    if (!url)
        r.fail(key, QStringLiteral("not a URL"));
    return url.value_or(QUrl());
}

// Absent gives no value without complaint, but text that is present and not a URL fails the
// object.
std::optional<QUrl> readOptionalURL(FieldReader& r, std::string_view key)
{
    const auto text = r.optionalString(key);
    if (!text || !r.ok())
        return std::nullopt;
    const auto url = urlFromText(*text);
    if (!url)
        r.fail(key, QStringLiteral("not a URL"));
    return url;
}

// An absent key is fine, an unknown name is not: a tool call with a workspaceKind outside the
// table is refused, not read without its kind.
template <typename E, typename F>
std::optional<E> readOptionalEnum(FieldReader& r, std::string_view key, F fromRawValue)
{
    const auto text = r.optionalString(key);
    if (!text || !r.ok())
        return std::nullopt;
    const std::optional<E> value = fromRawValue(*text);
    if (!value)
        r.fail(key, QStringLiteral("unknown value \"") + *text + QLatin1Char('"'));
    return value;
}

// Reads what writeToolCall writes. id, name, status and summary are required; the keys that are
// left out on writing fall back to an empty or unset value.
Result<ToolCall> readToolCall(Element value)
{
    return readObject<ToolCall>(value, "ToolCall", [](FieldReader& r) {
        ToolCall call;
        call.id = r.string("id");
        call.name = r.string("name");
        call.parentId = r.optionalString("parentId").value_or(QString());
        call.inBackground = r.optionalBoolean("inBackground").value_or(false);
        call.result = r.optionalString("result");
        call.status = r.enumeration("status", ToolCallStatuses::fromRawValue, ToolCallStatus::Pending);
        call.summary = r.string("summary");
        call.workspaceKind = readOptionalEnum<ChatToolKind>(r, "workspaceKind", ChatToolKinds::fromRawValue);
        return call;
    });
}

// What a request asked of the user and what the user answered. Read
// leniently: a value of another shape is left out, never a reason to set the
// chat aside.
QString stringMember(simdjson::dom::object object, std::string_view key)
{
    std::string_view chars;
    const auto value = member(object, key);
    return value && value->get_string().get(chars) == simdjson::SUCCESS ? text(chars) : QString();
}

// Anything but a list gives no questions, and an entry that is not an object is skipped. Within a
// question, a bad field leaves that field at its default and the question stays.
QList<AgentQuestion> readQuestions(simdjson::dom::object request)
{
    QList<AgentQuestion> questions;
    simdjson::dom::array list;
    const auto value = member(request, "questions");
    if (!value || value->get_array().get(list) != simdjson::SUCCESS)
        return questions;
    for (Element item : list) {
        simdjson::dom::object object;
        if (item.get_object().get(object) != simdjson::SUCCESS)
            continue;
        AgentQuestion question { stringMember(object, "question"), stringMember(object, "header") };
        bool multiSelect = false;
        if (const auto flag = member(object, "multiSelect");
            flag && flag->get_bool().get(multiSelect) == simdjson::SUCCESS)
            question.multiSelect = multiSelect;
        simdjson::dom::array options;
        if (const auto found = member(object, "options");
            found && found->get_array().get(options) == simdjson::SUCCESS) {
            for (Element optionValue : options) {
                simdjson::dom::object option;
                // An option without a usable label or description is still added, with empty text
                // in that place, so the number of options that are objects is kept.
                if (optionValue.get_object().get(option) == simdjson::SUCCESS)
                    question.options.append({ stringMember(option, "label"), stringMember(option, "description") });
            }
        }
        questions.append(question);
    }
    return questions;
}

QStringList readAnswers(simdjson::dom::object request)
{
    QStringList answers;
    simdjson::dom::array list;
    const auto value = member(request, "answers");
    if (!value || value->get_array().get(list) != simdjson::SUCCESS)
        return answers;
    for (Element item : list) {
        std::string_view chars;
        // An entry that is not a string becomes an empty answer instead of being skipped, so the
        // later answers keep their positions: ["a", 3, "b"] gives "a", "" and "b".
        answers.append(item.get_string().get(chars) == simdjson::SUCCESS ? text(chars) : QString());
    }
    return answers;
}

// Mixes two degrees of strictness. id, summary and toolName must be present, and a response must
// be a known name if it is there. The flags, delivery, questions, answers and plan are ignored
// when their shape is wrong, so they cannot fail the chat.
Result<PermissionRequest> readPermissionRequest(Element value)
{
    return readObject<PermissionRequest>(value, "PermissionRequest", [](FieldReader& r) {
        PermissionRequest request;
        bool flag = false;
        if (const auto expired = member(r.object(), "expired");
            expired && expired->get_bool().get(flag) == simdjson::SUCCESS)
            request.expired = flag;
        flag = false;
        if (const auto withdrawn = member(r.object(), "withdrawn");
            withdrawn && withdrawn->get_bool().get(flag) == simdjson::SUCCESS)
            request.withdrawn = flag;
        request.id = r.string("id");
        request.response = readOptionalEnum<ApprovalResponse>(r, "response", ApprovalResponses::fromRawValue);
        std::string_view delivery;
        if (const auto found = member(r.object(), "delivery");
            found && found->get_string().get(delivery) == simdjson::SUCCESS)
            request.delivery = delivery == "lost" ? AnswerDelivery::Lost : AnswerDelivery::Written;
        request.summary = r.string("summary");
        request.toolName = r.string("toolName");
        request.questions = readQuestions(r.object());
        request.answers = readAnswers(r.object());
        std::string_view plan;
        if (const auto found = member(r.object(), "plan"); found && found->get_string().get(plan) == simdjson::SUCCESS)
            request.plan = text(plan);
        return request;
    });
}

Result<FileChange> readFileChange(Element value)
{
    return readObject<FileChange>(value, "FileChange", [](FieldReader& r) {
        FileChange change;
        change.diff = r.optionalString("diff");
        change.path = r.string("path");
        change.status = r.string("status");
        return change;
    });
}

// Stricter than readAnswers: one entry that is not a string fails the field and with it the
// object.
QStringList readStrings(FieldReader& r, std::string_view key)
{
    const auto list = r.array(key);
    if (!list)
        return {};
    QStringList strings;
    for (Element item : *list) {
        std::string_view chars;
        if (item.get_string().get(chars) != simdjson::SUCCESS) {
            r.fail(key, QStringLiteral("expected a list of strings"));
            return {};
        }
        strings.append(text(chars));
    }
    return strings;
}

// Stops at the first bad call and returns its error as it is; readActivity adds the type and key.
Result<QList<ToolCall>> readToolCalls(simdjson::dom::array array)
{
    QList<ToolCall> calls;
    for (Element item : array) {
        auto call = readToolCall(item);
        if (!call)
            return Result<QList<ToolCall>>::failure(call.error());
        calls.append(std::move(call).value());
    }
    return calls;
}

Result<ChatActivity> readActivity(Element value)
{
    return readObject<ChatActivity>(value, "ChatActivity", [](FieldReader& r) {
        ChatActivity activity;
        activity.actions = readStrings(r, "actions");
        activity.id = r.string("id");
        const auto calls = member(r.object(), "toolCalls");
        // The list is skipped once a field has failed, as the result would be dropped anyway. An
        // absent or null list leaves toolCalls unset, while [] sets it to an empty list.
        if (r.ok() && calls) {
            simdjson::dom::array list;
            if (calls->get_array().get(list) != simdjson::SUCCESS)
                r.fail("toolCalls", QStringLiteral("expected a list"));
            else
                activity.toolCalls = r.take(readToolCalls(list), "toolCalls");
        }
        return activity;
    });
}

// Its error carries no type name because readBlock puts the case name before it.
Result<QString> readPayloadString(Element value)
{
    std::string_view chars;
    if (value.get_string().get(chars) != simdjson::SUCCESS)
        return Result<QString>::failure(QStringLiteral("expected a string"));
    return text(chars);
}

// Passes a failure on, or hands the payload to one of ChatBlock's make functions, which fixes the
// kind that goes with it.
template <typename T, typename Make> Result<ChatBlock> blockFrom(Result<T> payload, Make make)
{
    if (!payload)
        return Result<ChatBlock>::failure(payload.error());
    return make(std::move(payload).value());
}

Result<ChatBlock> readBlock(Element value)
{
    simdjson::dom::object envelope;
    if (value.get_object().get(envelope) != simdjson::SUCCESS)
        return Result<ChatBlock>::failure(QStringLiteral("ChatBlock: expected an object"));
    // The position in this table is what the switch below tests, and the names are those of
    // caseName. A change to the order or to a name has to be made in both places.
    static constexpr std::array<std::string_view, 8> cases { "text", "thinking", "toolCall", "toolResult",
        "permissionRequest", "fileChange", "activity", "error" };
    qsizetype found = -1;
    int count = 0;
    for (qsizetype i = 0; i < qsizetype(cases.size()); ++i) {
        Element ignored;
        // Counts the key's presence, whatever its value. A null therefore passes here and fails
        // below, where an object is expected. Keys outside the table are not counted and do not
        // make the block invalid.
        if (envelope.at_key(cases[i]).get(ignored) == simdjson::SUCCESS) {
            found = i;
            ++count;
        }
    }
    // Two known keys would leave the kind ambiguous, and none would leave it unknown, so found is
    // used only when the count is exactly one.
    if (count != 1)
        return Result<ChatBlock>::failure(invalidEnvelope);
    const QString name = text(cases[found]);
    simdjson::dom::object inner;
    if (envelope.at_key(cases[found]).get_object().get(inner) != simdjson::SUCCESS)
        return Result<ChatBlock>::failure(QStringLiteral("ChatBlock.") + name + QStringLiteral(": expected an object"));
    const auto payload = member(inner, "_0");
    if (!payload)
        return Result<ChatBlock>::failure(QStringLiteral("ChatBlock.") + name + QStringLiteral("._0: missing"));

    // A placeholder that one of the branches below replaces.
    Result<ChatBlock> block = Result<ChatBlock>::failure(QString());
    switch (found) {
    case 0:
        block = blockFrom(readPayloadString(*payload), &ChatBlock::makeText);
        break;
    case 1:
        block = blockFrom(readPayloadString(*payload), &ChatBlock::makeThinking);
        break;
    case 2:
        block = blockFrom(readToolCall(*payload), &ChatBlock::makeToolCall);
        break;
    case 3:
        block = blockFrom(readPayloadString(*payload), &ChatBlock::makeToolResult);
        break;
    case 4:
        block = blockFrom(readPermissionRequest(*payload), &ChatBlock::makePermissionRequest);
        break;
    case 5:
        block = blockFrom(readFileChange(*payload), &ChatBlock::makeFileChange);
        break;
    case 6:
        block = blockFrom(readActivity(*payload), &ChatBlock::makeActivity);
        break;
    // found lies between 0 and 7 here, so what is left is index 7, "error".
    default:
        block = blockFrom(readPayloadString(*payload), &ChatBlock::makeError);
    }
    // Places the failure inside the block, for example "ChatBlock.toolCall._0: ToolCall.status:
    // missing".
    if (!block)
        return Result<ChatBlock>::failure(
            QStringLiteral("ChatBlock.") + name + QStringLiteral("._0: ") + block.error());
    return block;
}

Result<ChatMessage> readMessage(Element value)
{
    return readObject<ChatMessage>(value, "ChatMessage", [](FieldReader& r) {
        ChatMessage message;
        if (const auto blocks = r.array("blocks")) {
            message.blocks.reserve(qsizetype(blocks->size()));
            for (Element item : *blocks) {
                Result<ChatBlock> block = readBlock(item);
                if (!block) {
                    // One bad block fails the message, and through readSession the conversation,
                    // so the loop has no reason to go on.
                    r.fail("blocks", block.error());
                    break;
                }
                message.blocks.append(std::move(block).value());
            }
        }
        message.id = r.string("id");
        message.platform = readOptionalEnum<AgentPlatform>(r, "platform", AgentPlatforms::fromRawValue);
        message.role = r.enumeration("role", ChatRoles::fromRawValue, ChatRole::User);
        message.timestamp = readDate(r, "timestamp");
        return message;
    });
}

// Reads what writeSession writes, be it a full session or a summary. The fallbacks given for mode,
// platform and status do not stand in for unknown names: such a name is recorded as a failure and
// the session is refused.
Result<ChatSession> readSession(Element value)
{
    return readObject<ChatSession>(value, "ChatSession", [](FieldReader& r) {
        ChatSession session;
        session.autoApply = r.boolean("autoApply");
        session.historySource
            = readOptionalEnum<ChatHistorySource>(r, "historySource", ChatHistorySources::fromRawValue);
        session.historyTitle = r.optionalString("historyTitle");
        session.historyTranscriptURL = readOptionalURL(r, "historyTranscriptURL");
        session.id = r.string("id");
        session.lastError = r.optionalString("lastError");
        if (const auto messages = r.array("messages")) {
            session.messages.reserve(qsizetype(messages->size()));
            for (Element item : *messages) {
                // Stops after the first message that failed, and also skips the messages when an
                // earlier field had failed, which saves reading a long list for nothing.
                if (!r.ok())
                    break;
                session.messages.append(r.take(readMessage(item), "messages"));
            }
        }
        session.mode = r.enumeration("mode", ChatModes::fromRawValue, ChatMode::Agent);
        session.platform = r.enumeration("platform", AgentPlatforms::fromRawValue, AgentPlatform::Claude);
        // If the URL failed, this handles an empty one, which is not a local file and passes
        // through unchanged.
        session.projectURL = projectFolderInMemory(readURL(r, "projectURL"));
        session.providerSessionId = r.optionalString("providerSessionId");
        session.startedAt = readDate(r, "startedAt");
        session.status = r.enumeration("status", ChatSessionStatuses::fromRawValue, ChatSessionStatus::Idle);
        return session;
    });
}

// The elements given to read point into the parser, which ends with this function. read must
// therefore return values that own their data, as those built with text() do.
template <typename T, typename Read> Result<T> parsed(const QByteArray& bytes, Read read)
{
    simdjson::dom::parser parser;
    Element document;
    // simdjson may read up to SIMDJSON_PADDING bytes past the end of its input. Spare capacity in
    // the array covers that and the bytes are parsed in place; otherwise the third argument makes
    // the parser copy them into a padded buffer first.
    const bool padded = bytes.capacity() - bytes.size() >= qsizetype(simdjson::SIMDJSON_PADDING);
    const auto error = parser.parse(bytes.constData(), size_t(bytes.size()), !padded).get(document);
    if (error != simdjson::SUCCESS)
        return Result<T>::failure(QString::fromUtf8(simdjson::error_message(error)));
    return read(document);
}

// The byte ranges of the top level list's elements, found by their brackets
// and quotes alone, so that one that does not parse leaves the others whole.
// Empty when the bytes do not start a list.
std::optional<QList<std::pair<qsizetype, qsizetype>>> elementRanges(const QByteArray& bytes)
{
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    qsizetype i = 0;
    const qsizetype size = bytes.size();
    while (i < size && blank(bytes.at(i)))
        ++i;
    // Only the opening bracket is required. A list that breaks off before its closing bracket
    // still gives the elements found up to there.
    if (i >= size || bytes.at(i) != '[')
        return std::nullopt;
    ++i;
    QList<std::pair<qsizetype, qsizetype>> ranges;
    while (i < size) {
        // Commas are skipped like blanks, so doubled or trailing ones add no empty elements.
        while (i < size && (blank(bytes.at(i)) || bytes.at(i) == ','))
            ++i;
        if (i >= size || (bytes.at(i) == ']'))
            break;
        // Finds the end of one element. In [{"a":"]"},7] the object starts at 1; the bracket at 7
        // is inside a string and ignored, and the brace at 9 brings the depth back to 0, giving
        // start 1 and length 9. The 7 starts at 11 and ends before the closing bracket, giving
        // start 11 and length 1.
        const qsizetype start = i;
        int depth = 0;
        bool inString = false;
        for (; i < size; ++i) {
            const char c = bytes.at(i);
            if (inString) {
                // Steps over the escaped character, so that \" does not end the string. At the
                // very end of the bytes this can move i past size, which the std::min below
                // corrects.
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
                continue;
            }
            if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                // Braces and brackets share one counter. A mismatched pair is not noticed here and
                // is left for the parser to refuse.
                ++depth;
            } else if (c == '}' || c == ']') {
                // At depth 0 this bracket belongs to the list, not to the element: it ends a bare
                // value such as a number and is left for the outer loop.
                if (depth == 0)
                    break;
                --depth;
                if (depth == 0) {
                    // Takes the closing bracket into the range before leaving.
                    ++i;
                    break;
                }
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        // A stray closing bracket is an element of its own, so the scan moves on.
        if (i == start)
            ++i;
        ranges.append({ start, std::min(i, size) - start });
    }
    return ranges;
}

// Puts the name on one line and limits it to 60 UTF-16 units: 75 become the first 59 and an
// ellipsis.
QString shortName(QString name)
{
    name = name.simplified();
    if (name.size() > 60)
        name = name.left(59) + QChar(0x2026);
    return name;
}

} // namespace

namespace ChatHistoryFile {

// Splits the list first and parses the elements separately, so a damaged conversation costs no
// other. It fails only when the bytes do not start a list; otherwise the readable sessions and the
// names of the unreadable ones are returned side by side.
Result<EachRead> decodeEach(const QByteArray& bytes)
{
    const auto ranges = elementRanges(bytes);
    if (!ranges)
        return Result<EachRead>::failure(QStringLiteral("expected a list of conversations"));
    // Each on its own, side by side: a long history is read in a fraction of the time.
    const QList<Result<ChatSession>> sessions
        = QtConcurrent::blockingMapped(*ranges, [&bytes](const std::pair<qsizetype, qsizetype>& range) {
              // A copy of its own for this task, and parsed makes its own parser, so the tasks
              // share nothing but the source bytes. Those are captured by reference, which holds
              // because the call blocks until the tasks are done.
              const QByteArray element = bytes.mid(range.first, range.second);
              auto session = parsed<ChatSession>(element, [](Element value) { return readSession(value); });
              return session ? session : Result<ChatSession>::failure(describe(element));
          });
    EachRead read;
    // The mapped results keep the order of the ranges, so both lists follow the file. A failure
    // holds the name from describe here, not an error message.
    for (const Result<ChatSession>& session : sessions) {
        if (session)
            read.sessions.append(session.value());
        else
            read.unreadable.append(session.error());
    }
    return read;
}

// Finds a short name for a conversation that could not be read. It tries the history title, then
// the text that opens the first user message, then the id, and looks at these few fields alone, so
// damage elsewhere in well-formed JSON does not matter. If the JSON does not parse, or none of
// them is there, the name is empty.
QString describe(const QByteArray& element)
{
    // Bytes that are not UTF-8 are read as replacement characters here.
    const QByteArray lossy = QString::fromUtf8(element).toUtf8();
    const auto name = parsed<QString>(lossy, [](Element value) -> Result<QString> {
        simdjson::dom::object object;
        if (value.get_object().get(object) != simdjson::SUCCESS)
            return QString();
        // A chat file's first line holds the chat as its summary.
        if (simdjson::dom::object summary; object.at_key("summary").get_object().get(summary) == simdjson::SUCCESS)
            object = summary;
        std::string_view found;
        if (object.at_pointer("/historyTitle").get(found) == simdjson::SUCCESS && !found.empty())
            return shortName(text(found));
        simdjson::dom::array messages;
        if (object.at_key("messages").get_array().get(messages) == simdjson::SUCCESS) {
            for (Element message : messages) {
                std::string_view role;
                if (message.at_key("role").get(role) != simdjson::SUCCESS || role != "user")
                    continue;
                // The path asks for the text of the message's first block, so another kind of
                // block in front gives no match.
                if (message.at_pointer("/blocks/0/text/_0").get(found) == simdjson::SUCCESS && !found.empty())
                    return shortName(text(found));
                // The search ends at the first user message even when it gave no text; a later one
                // is not used and the id is tried next.
                break;
            }
        }
        if (object.at_key("id").get(found) == simdjson::SUCCESS)
            return shortName(text(found));
        return QString();
    });
    return name ? name.value() : QString();
}

// Keeps the session's own fields and at most two messages: the first user message, cut down to
// text, and the last message without its blocks. Messages u1, a1, u2, a2, with u from the user,
// become u1 with up to 1,000 UTF-16 units of text and an empty a2.
ChatSession summaryOf(const ChatSession& session)
{
    ChatSession summary = session;
    summary.messages.clear();
    // What the title is made of; it never looks further.
    constexpr qsizetype titleScan = 1'000;
    for (const ChatMessage& message : session.messages) {
        if (message.role != ChatRole::User)
            continue;
        ChatMessage first = message;
        first.blocks.clear();
        first.blocks.append(ChatBlock::makeText(message.textContent().left(titleScan)));
        summary.messages.append(first);
        break;
    }
    // The last message stays for its id, role and time. When it has the id of the user message
    // already kept, it is not added a second time and just its timestamp is taken over.
    if (!session.messages.isEmpty()) {
        ChatMessage last = session.messages.constLast();
        last.blocks.clear();
        if (summary.messages.isEmpty() || summary.messages.constFirst().id != last.id)
            summary.messages.append(last);
        else
            summary.messages.first().timestamp = last.timestamp;
    }
    return summary;
}

// Writes two lines: an object with the summary and the complete flag, then the whole session. Line
// breaks inside strings are escaped by the Writer, so the first newline byte is the end of the
// first line, which decodeChat relies on.
QByteArray encodeChat(const ChatSession& session)
{
    const ChatSession summary = summaryOf(session);
    // True when the summary lost nothing, as for a session without messages; the first line then
    // already holds the entire conversation.
    const bool complete = summary == session;
    Writer head;
    writeSession(head, summary);
    Writer whole;
    writeSession(whole, session);
    return QByteArrayLiteral("{\"complete\":") + (complete ? QByteArrayLiteral("true") : QByteArrayLiteral("false"))
        + QByteArrayLiteral(",\"summary\":") + head.take() + QByteArrayLiteral("}\n") + whole.take() + '\n';
}

// Takes the first line alone. A flag that is not a boolean is reported as missing, just like an
// absent one, and a bad summary brings its own error from readSession.
Result<ChatHead> decodeChatHead(const QByteArray& line)
{
    return parsed<ChatHead>(line, [](Element value) -> Result<ChatHead> {
        bool complete = false;
        if (value.at_key("complete").get(complete) != simdjson::SUCCESS)
            return Result<ChatHead>::failure(QStringLiteral("complete: missing"));
        Element summary;
        if (value.at_key("summary").get(summary) != simdjson::SUCCESS)
            return Result<ChatHead>::failure(QStringLiteral("summary: missing"));
        auto session = readSession(summary);
        if (!session)
            return Result<ChatHead>::failure(session.error());
        return ChatHead { std::move(session).value(), complete };
    });
}

// Skips the first line without parsing it and reads the full session after it, so a damaged
// summary does not get in the way.
Result<ChatSession> decodeChat(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf('\n');
    if (end < 0)
        return Result<ChatSession>::failure(QStringLiteral("no conversation after the first line"));
    QByteArray whole = bytes.mid(end + 1);
    // Makes the spare room that parsed looks for, so that a long conversation is not copied a
    // second time.
    whole.reserve(whole.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    return parsed<ChatSession>(whole, [](Element value) { return readSession(value); });
}

// Written as a plain JSON list of strings in the given order; duplicates are kept.
QByteArray encodeOrder(const QStringList& ids)
{
    Writer w;
    w.beginArray();
    for (const QString& id : ids)
        w.string(id);
    w.endArray();
    return w.take();
}

// One entry that is not a string fails the whole list, so a caller does not get an order with
// gaps.
Result<QStringList> decodeOrder(const QByteArray& bytes)
{
    return parsed<QStringList>(bytes, [](Element value) -> Result<QStringList> {
        simdjson::dom::array array;
        if (value.get_array().get(array) != simdjson::SUCCESS)
            return Result<QStringList>::failure(QStringLiteral("expected a list of ids"));
        QStringList ids;
        for (Element item : array) {
            std::string_view id;
            if (item.get(id) != simdjson::SUCCESS)
                return Result<QStringList>::failure(QStringLiteral("expected a list of ids"));
            ids.append(text(id));
        }
        return ids;
    });
}

// The difference is taken in whole milliseconds and divided last: half a second after the
// reference date gives 0.5.
double secondsSinceReferenceDate(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
}

// The limits are checked before the multiplication, since llround has no usable result for
// infinities or values beyond its range. Rounding to the nearest millisecond undoes small errors
// of the division in secondsSinceReferenceDate. The date comes back in UTC.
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

// The strict counterpart of decodeEach: the first conversation that fails makes the whole call
// fail, and its position, counted from 0, goes into the message, as in "conversation 2:
// ChatSession.id: missing".
Result<QList<ChatSession>> decode(const QByteArray& bytes)
{
    // Has to live until the loop is done, because document and the items taken from it point into
    // its memory.
    simdjson::dom::parser parser;
    simdjson::dom::element document;
    // Bytes read with room for the parser's padding are parsed where they are.
    const bool padded = bytes.capacity() - bytes.size() >= qsizetype(simdjson::SIMDJSON_PADDING);
    const auto error = parser.parse(bytes.constData(), size_t(bytes.size()), !padded).get(document);
    if (error != simdjson::SUCCESS)
        return Result<QList<ChatSession>>::failure(QString::fromUtf8(simdjson::error_message(error)));
    simdjson::dom::array array;
    if (document.get_array().get(array) != simdjson::SUCCESS)
        return Result<QList<ChatSession>>::failure(QStringLiteral("expected a list of conversations"));
    QList<ChatSession> sessions;
    sessions.reserve(qsizetype(array.size()));
    qsizetype index = 0;
    for (Element item : array) {
        auto session = readSession(item);
        if (!session)
            return Result<QList<ChatSession>>::failure(
                QStringLiteral("conversation ") + QString::number(index) + QStringLiteral(": ") + session.error());
        sessions.append(std::move(session).value());
        ++index;
    }
    return sessions;
}

} // namespace ChatHistoryFile
