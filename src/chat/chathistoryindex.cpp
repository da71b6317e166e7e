/*
 * Lists past Zevev chats from its SQLite state database and rebuilds the messages of one chat from
 * its JSON-lines transcript. Listing turns each database row into a record with title, folder,
 * dates and mode, and leaves the transcript unopened. Loading reads a bounded tail of the
 * transcript, plain or zstd-compressed, and feeds it line by line, oldest first, into one growing
 * message list. That order matters: a tool call joins the activity at the end of the list, and a
 * later output line looks back through the list for its call. Missing files and failed reads give
 * empty results instead of errors.
 */
#include "chat/chathistoryindex.h"

#include "chat/chatbackendsupport.h"
#include "chat/chattoolclassifier.h"
#include "collectors/agentlogformat.h"
#include "collectors/zevevstatedatabase.h"
#include "collectors/zstdstream.h"
#include "platform/paths.h"
#include "support/sqlitereadonly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <simdjson.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string_view>

namespace {

// Counted in graphemes, as a reader sees characters, so a title may hold more than 120 UTF-16
// units.
constexpr int maximumTitleCharacters = 120;

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// ---- Thread list ----

QString historyQuery(int limit)
{
    // The number joined on at the end is an int, so no outside text enters the SQL. Rows without
    // an id, folder, rollout path or any title text are dropped here, so they don't use up the
    // limit.
    return QStringLiteral("SELECT id, title, first_user_message, cwd, created_at, created_at_ms,\n"
                          "       updated_at, updated_at_ms, rollout_path, sandbox_policy\n"
                          "FROM threads\n"
                          "WHERE IFNULL(archived, 0) = 0\n"
                          "  AND IFNULL(id, '') <> '' AND IFNULL(cwd, '') <> '' AND IFNULL(rollout_path, '') <> ''\n"
                          "  AND (TRIM(IFNULL(title, '')) <> '' OR TRIM(IFNULL(first_user_message, '')) <> '')\n"
                          "ORDER BY COALESCE(NULLIF(recency_at_ms, 0), updated_at_ms, recency_at, updated_at, 0) DESC\n"
                          "LIMIT ")
        + QString::number(limit);
}

std::optional<double> positiveNumber(const QString& text)
{
    // Empty or non-numeric text fails the conversion. Qt also parses "inf" and "nan", hence the
    // finite check before callers round the value. Zero counts as not set, which lets the caller
    // go on to its next source.
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

QDateTime timestamp(const QString& milliseconds, const QString& seconds)
{
    // Milliseconds win when both columns are set. With "0" and "1700000000.5" the first is refused
    // and the second gives 1700000000500 ms.
    if (const auto ms = positiveNumber(milliseconds))
        return QDateTime::fromMSecsSinceEpoch(std::llround(*ms), Qt::UTC);
    if (const auto s = positiveNumber(seconds))
        return QDateTime::fromMSecsSinceEpoch(std::llround(*s * 1000.0), Qt::UTC);
    return ChatHistoryIndex::distantPast();
}

QString firstCharacters(const QString& text, int count)
{
    // A grapheme takes at least one UTF-16 unit, so text of no more than `count` units can't hold
    // more than `count` graphemes and needs no scan.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // Stepping by grapheme boundaries keeps a surrogate pair or a joined emoji whole; cutting at a
    // fixed unit index could split one. The finder returns -1 past the end, and `end` then still
    // marks the last boundary found.
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

std::optional<QString> normalizedTitle(const QString& text)
{
    // Trims the ends and turns each inner run of whitespace into one space, so a prompt of several
    // lines becomes a one-line title. Blank text gives nothing, which sends the caller to its next
    // choice.
    const QString joined = text.simplified();
    if (joined.isEmpty())
        return std::nullopt;
    return firstCharacters(joined, maximumTitleCharacters);
}

// A leading "~" stands for the home folder.
QString expandedPath(const QString& path)
{
    if (path == QLatin1String("~"))
        return Paths::home();
    // mid(1) keeps the slash, so "~/work" becomes the home path followed by "/work". Forms such as
    // "~name/work" pass through unchanged.
    if (path.startsWith(QLatin1String("~/")))
        return Paths::home() + path.mid(1);
    return path;
}

std::optional<ZevevChatHistoryRecord> recordFromRow(const SQLiteReadonly::Row& row)
{
    const QString id = row.value(QStringLiteral("id"));
    const QString cwd = row.value(QStringLiteral("cwd"));
    const QString rollout = row.value(QStringLiteral("rollout_path"));
    if (id.isEmpty() || cwd.isEmpty() || rollout.isEmpty())
        return std::nullopt;
    // Listed even when the folder or the transcript is gone: the store refuses
    // to send in a missing folder and says so, and a missing transcript is
    // never opened (nor anything that is not a regular file).
    const QString folder = expandedPath(cwd);
    const QString transcript = expandedPath(rollout);

    ZevevChatHistoryRecord record;
    record.providerSessionID = id;
    record.title = normalizedTitle(row.value(QStringLiteral("title")))
                       .value_or(normalizedTitle(row.value(QStringLiteral("first_user_message")))
                                     .value_or(QStringLiteral("Zevev chat")));
    // cleanPath drops a trailing slash and one is then added back, so "/a/b" and "/a/b/" give the
    // same folder URL. The root is already "/" after cleaning and must not become "//".
    QString folderPath = QDir::cleanPath(folder);
    if (!folderPath.endsWith(QLatin1Char('/')))
        folderPath += QLatin1Char('/');
    record.projectURL = QUrl::fromLocalFile(folderPath);
    record.createdAt = timestamp(row.value(QStringLiteral("created_at_ms")), row.value(QStringLiteral("created_at")));
    record.updatedAt = timestamp(row.value(QStringLiteral("updated_at_ms")), row.value(QStringLiteral("updated_at")));
    record.transcriptURL = QUrl::fromLocalFile(QDir::cleanPath(transcript));
    // Anything without "read-only" in it, an empty policy included, gives Agent.
    record.mode = row.value(QStringLiteral("sandbox_policy")).toLower().contains(QLatin1String("read-only"))
        ? ChatMode::Ask
        : ChatMode::Agent;
    return record;
}

// ---- Transcript ----

// The transcript on disk: Zevev may have compressed an idle rollout to
// "….zst" beside the name its database still gives.
QString transcriptOnDisk(const QString& path)
{
    // The plain file wins when both exist. When neither does, the original path comes back and the
    // caller's own open or check fails on it.
    if (!QFileInfo::exists(path) && QFileInfo(path + AgentLogFormat::compressedSuffix).isFile())
        return path + AgentLogFormat::compressedSuffix;
    return path;
}

// The last `transcriptTailBytes` of what a compressed file holds, decoded in
// bounded steps.
std::optional<QByteArray> readCompressedTail(int fd, bool& fromStart)
{
    ZstdStream stream(fd);
    QByteArray bytes;
    char buffer[1 << 16];
    fromStart = true;
    for (;;) {
        const qint64 n = stream.read(buffer, sizeof buffer);
        // A failure before any output counts as unreadable. A failure later on, as with a
        // truncated stream, ends the loop and keeps what was decoded so far.
        if (n < 0 && bytes.isEmpty())
            return std::nullopt;
        if (n <= 0)
            break;
        bytes.append(buffer, n);
        // Cutting only once the buffer passes twice the tail size means at least a full tail of
        // new bytes arrives between cuts, so the bytes aren't shifted on every read. Memory stays
        // near two tails however large the decoded stream is.
        if (bytes.size() > 2 * ChatHistoryIndex::transcriptTailBytes) {
            bytes.remove(0, bytes.size() - ChatHistoryIndex::transcriptTailBytes);
            fromStart = false;
        }
    }
    // The loop can end with anything up to two tails in the buffer; this brings the result down to
    // the promised size. `fromStart` has to turn false with every cut, since the caller uses it to
    // drop a broken first line.
    if (bytes.size() > ChatHistoryIndex::transcriptTailBytes) {
        bytes.remove(0, bytes.size() - ChatHistoryIndex::transcriptTailBytes);
        fromStart = false;
    }
    return bytes;
}

// The last `transcriptTailBytes` of a regular file; nothing for anything else
// (a FIFO or a device would block or never end).
std::optional<QByteArray> readTail(const QString& transcript, bool& fromStart)
{
    const QString path = transcriptOnDisk(transcript);
    // O_NONBLOCK keeps the open itself from waiting on a FIFO that has no writer, and O_NOCTTY
    // keeps a terminal device from becoming the controlling one. The file type is checked after
    // opening.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    // Once this succeeds `file` owns the descriptor and closes it on every later return. If it
    // fails, ownership stays here and the descriptor is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat info { };
    // Asks the open descriptor, not the path, so the file that is checked is the one that is read
    // even if the name is replaced in between.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    if (ZstdStream::isCompressedName(path))
        return readCompressedTail(fd, fromStart);
    const qint64 length = info.st_size;
    // With a tail of T bytes, a file of T + 10 is read from offset 10; one of exactly T is read
    // from 0 and counts as complete.
    const qint64 start
        = length >= ChatHistoryIndex::transcriptTailBytes ? length - ChatHistoryIndex::transcriptTailBytes : 0;
    fromStart = start == 0;
    if (start > 0 && !file.seek(start))
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(length - start);
    char buffer[1 << 16];
    // Reads to the end of the file, not to `length`, so lines appended meanwhile are included and
    // the result can be a little longer than the tail.
    for (;;) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

std::optional<QString> stringField(simdjson::dom::object object, std::string_view key)
{
    // simdjson carries an error through the chain, so a missing key and a value that isn't a
    // string both end up as nothing. The text is copied into a QString because the view points
    // into the parser's buffers, which the next parse reuses.
    std::string_view value;
    if (object[key].get_string().get(value) != simdjson::SUCCESS)
        return std::nullopt;
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

QDateTime lineTime(simdjson::dom::object line)
{
    if (const auto text = stringField(line, "timestamp")) {
        // Tries the form with fractional seconds first, then the one without. An offset is
        // converted, so "2024-05-01T12:00:00+02:00" becomes 10:00 UTC. A line with no readable
        // time gets the current one.
        QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
        if (!parsed.isValid())
            parsed = QDateTime::fromString(*text, Qt::ISODate);
        if (parsed.isValid())
            return parsed.toUTC();
    }
    return QDateTime::currentDateTimeUtc();
}

bool isInjectedContext(const QString& text)
{
    // Compared with lower-cased text, so each prefix here must be lower case or it could not
    // match.
    static const QStringList prefixes { QStringLiteral("<recommended_plugins>"), QStringLiteral("<app-context>"),
        QStringLiteral("<skills_instructions>"), QStringLiteral("<permissions instructions>"),
        QStringLiteral("<collaboration_mode>"), QStringLiteral("<apps_instructions>"),
        QStringLiteral("<plugins_instructions>"), QStringLiteral("# agents.md instructions for ") };
    const QString lowered = text.trimmed().toLower();
    for (const QString& prefix : prefixes) {
        if (lowered.startsWith(prefix))
            return true;
    }
    return false;
}

// The tool-call fields of a payload.
struct ToolPayload {
    QString name; // as written
    std::optional<QString> input;
    std::optional<QString> arguments;
    std::optional<QString> callId;
    std::optional<QString> id;
    std::optional<QString> status;

    // A field that is present but empty still counts: `arguments` is used only when `input` is
    // absent or not a string.
    QString inputText() const { return input.value_or(arguments.value_or(QString())); }
};

ToolPayload toolPayload(simdjson::dom::object payload)
{
    ToolPayload fields;
    fields.name = stringField(payload, "name").value_or(QString());
    fields.input = stringField(payload, "input");
    fields.arguments = stringField(payload, "arguments");
    fields.callId = stringField(payload, "call_id");
    fields.id = stringField(payload, "id");
    fields.status = stringField(payload, "status");
    return fields;
}

QStringList activityActions(const ToolPayload& payload)
{
    const QString name = payload.name.toLower();
    // Searching the input as well as the name finds tools that are called from inside another one:
    // an "exec" whose input mentions both apply_patch and exec_command gets "Edited files" and
    // "Ran commands". Tests on `name` alone cover words too common to look for in free input.
    const QString haystack = (name + QLatin1Char(' ') + payload.inputText()).toLower();
    auto has = [&haystack](const char* word) { return haystack.contains(QLatin1String(word)); };
    QStringList labels;
    if (has("apply_patch") || name.contains(QLatin1String("patch")))
        labels.append(QStringLiteral("Edited files"));
    if (has("view_image") || has("screenshot"))
        labels.append(QStringLiteral("Inspected an image"));
    if (has("node_repl") || has("sky.") || has("computer-use"))
        labels.append(QStringLiteral("Inspected the app"));
    if (has("exec_command") || name == QLatin1String("shell") || name == QLatin1String("terminal"))
        labels.append(QStringLiteral("Ran commands"));
    if (has("update_plan"))
        labels.append(QStringLiteral("Updated the plan"));
    if (has("web__run") || name.contains(QLatin1String("search")))
        labels.append(QStringLiteral("Searched the web"));
    if (name == QLatin1String("wait") || has("tools.wait"))
        labels.append(QStringLiteral("Waited for background work"));
    // The names below are fallbacks, used when no rule above matched.
    if (!labels.isEmpty())
        return labels;
    if (name == QLatin1String("exec"))
        return { QStringLiteral("Used a workspace tool") };
    if (name == QLatin1String("imagegen"))
        return { QStringLiteral("Generated an image") };
    // "read_file" becomes "Used read file". The name is the lower-cased one.
    if (!name.isEmpty())
        return { QStringLiteral("Used ") + QString(name).replace(QLatin1Char('_'), QLatin1Char(' ')) };
    // Reached with no name and no matching input; handleLine then skips the line.
    return {};
}

std::optional<ToolCall> historicalToolCall(const ToolPayload& payload)
{
    if (payload.name.isEmpty())
        return std::nullopt;
    ToolCall call;
    // `call_id` comes first because output lines refer to their call by it. A generated id keeps
    // the call distinct in the list.
    call.id = payload.callId && !payload.callId->isEmpty() ? *payload.callId
        : payload.id && !payload.id->isEmpty()             ? *payload.id
                                                           : newId();
    call.name = payload.name;
    call.summary = ChatBackendSupport::compact(
        payload.input.value_or(payload.arguments.value_or(payload.name)), ChatBackendSupport::toolSummaryLimit);
    call.status = payload.status.value_or(QStringLiteral("completed")).toLower().contains(QLatin1String("fail"))
        ? ToolCallStatus::Failed
        : ToolCallStatus::Completed;
    // The classifier works on the name and the shortened summary, so both must be set before this.
    call.workspaceKind = ChatToolClassifier::classify(call.name, call.summary);
    return call;
}

void appendActivity(
    const QStringList& labels, const std::optional<ToolCall>& call, const QDateTime& time, QList<ChatMessage>& messages)
{
    if (!messages.isEmpty()) {
        ChatMessage& last = messages.last();
        // Consecutive tool calls share one message: three calls in a row give a single activity
        // block with the time of the first. A text message in between ends the run, and the next
        // call starts a new block.
        if (last.role == ChatRole::Assistant && last.blocks.size() == 1
            && last.blocks.first().kind() == ChatBlock::Kind::Activity) {
            ChatActivity* activity = last.blocks.first().activity();
            for (const QString& label : labels) {
                if (!activity->actions.contains(label))
                    activity->actions.append(label);
            }
            if (call) {
                QList<ToolCall> calls = activity->toolCalls.value_or(QList<ToolCall>());
                // A call whose id is already in this activity is not added again; the first entry
                // stays.
                const bool known = std::any_of(
                    calls.cbegin(), calls.cend(), [&call](const ToolCall& c) { return c.id == call->id; });
                if (!known) {
                    calls.append(*call);
                    activity->toolCalls = calls;
                }
            }
            return;
        }
    }
    ChatActivity activity;
    activity.id = newId();
    activity.actions = labels;
    // Without a call `toolCalls` stays unset rather than empty, and updateHistoricalTool passes
    // over such activities.
    if (call)
        activity.toolCalls = QList<ToolCall> { *call };
    ChatMessage message;
    message.id = newId();
    message.role = ChatRole::Assistant;
    message.blocks = { ChatBlock::makeActivity(activity) };
    message.timestamp = time;
    message.platform = AgentPlatform::Zevev;
    messages.append(message);
}

void updateHistoricalTool(const QString& callId, const QString& output, QList<ChatMessage>& messages)
{
    // Searches from the newest message back, since an output normally follows soon after its call,
    // and stops at the first match. If the call lies before the part of the transcript that was
    // read, nothing matches and the output is dropped.
    for (qsizetype m = messages.size() - 1; m >= 0; --m) {
        QList<ChatBlock>& blocks = messages[m].blocks;
        for (qsizetype b = blocks.size() - 1; b >= 0; --b) {
            ChatActivity* activity = blocks[b].activity();
            if (!activity || !activity->toolCalls)
                continue;
            for (ToolCall& call : *activity->toolCalls) {
                if (call.id == callId) {
                    call.status = ToolCallStatus::Completed;
                    call.result = ChatBackendSupport::compact(output, ChatBackendSupport::toolResultLimit);
                    return;
                }
            }
        }
    }
}

std::optional<ChatMessage> textMessage(simdjson::dom::object payload, const QDateTime& time)
{
    const auto role = stringField(payload, "role");
    // Messages of any other role are left out of the chat.
    if (!role || (*role != QLatin1String("user") && *role != QLatin1String("assistant")))
        return std::nullopt;
    simdjson::dom::array content;
    if (payload["content"].get_array().get(content) != simdjson::SUCCESS)
        return std::nullopt;
    QStringList pieces;
    for (simdjson::dom::element item : content) {
        simdjson::dom::object part;
        if (item.get_object().get(part) != simdjson::SUCCESS)
            continue;
        const auto type = stringField(part, "type");
        const auto text = stringField(part, "text");
        // Parts of other types are skipped, so a message made up only of those ends with empty
        // text and is dropped below.
        if (type && text && (*type == QLatin1String("input_text") || *type == QLatin1String("output_text")))
            pieces.append(*text);
    }
    const QString text = pieces.join(QLatin1Char('\n')).trimmed();
    const bool isUser = *role == QLatin1String("user");
    // The test looks at the start of the joined text, so a match drops the whole message.
    // Assistant text is kept even if it starts with one of these prefixes.
    if (text.isEmpty() || (isUser && isInjectedContext(text)))
        return std::nullopt;
    ChatMessage message;
    message.id = newId();
    message.role = isUser ? ChatRole::User : ChatRole::Assistant;
    message.blocks = { ChatBlock::makeText(text) };
    message.timestamp = time;
    message.platform = AgentPlatform::Zevev;
    return message;
}

void handleLine(simdjson::dom::parser& parser, std::string_view line, QList<ChatMessage>& messages)
{
    simdjson::dom::object object;
    // A line that isn't a valid JSON object is skipped, as a last line still being written would
    // be. Parsing again with the same parser invalidates earlier elements, so whatever goes into
    // `messages` must be copied out before returning.
    if (parser.parse(line.data(), line.size()).get_object().get(object) != simdjson::SUCCESS)
        return;
    std::string_view type;
    if (object["type"].get_string().get(type) != simdjson::SUCCESS || type != "response_item")
        return;
    simdjson::dom::object payload;
    if (object["payload"].get_object().get(payload) != simdjson::SUCCESS)
        return;
    std::string_view payloadType;
    if (payload["type"].get_string().get(payloadType) != simdjson::SUCCESS)
        return;
    const QDateTime time = lineTime(object);

    if (payloadType == "message") {
        if (auto message = textMessage(payload, time))
            messages.append(*message);
    } else if (payloadType == "function_call" || payloadType == "custom_tool_call") {
        const ToolPayload fields = toolPayload(payload);
        const QStringList labels = activityActions(fields);
        // The labels can exist without a call: a payload with no name whose input matches a rule
        // yields an activity with actions only.
        if (!labels.isEmpty())
            appendActivity(labels, historicalToolCall(fields), time, messages);
    } else if (payloadType == "function_call_output" || payloadType == "custom_tool_call_output") {
        const auto callId = stringField(payload, "call_id");
        if (callId && !callId->isEmpty())
            updateHistoricalTool(*callId, stringField(payload, "output").value_or(QString()), messages);
    }
}

} // namespace

namespace ChatHistoryIndex {

// A valid date rather than a null one, so an undated chat compares as older than any dated one.
QDateTime distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

QList<ZevevChatHistoryRecord> loadZevevHistory(int limit)
{
    const QString path = ZevevStateDatabase::path();
    if (!QFileInfo(path).isFile())
        return {};
    // A limit of 0 or below becomes 1 and 500 becomes 200. The lower bound matters because SQLite
    // takes a negative LIMIT as no limit at all.
    const auto rows = SQLiteReadonly::query(path, historyQuery(std::clamp(limit, 1, 200)));
    if (!rows)
        return {};
    QList<ZevevChatHistoryRecord> records;
    // Keeps the query's order. Rows that give no record are skipped, so the list can be shorter
    // than the limit.
    for (const SQLiteReadonly::Row& row : rows.value()) {
        if (auto record = recordFromRow(row))
            records.append(std::move(*record));
    }
    return records;
}

bool transcriptExists(const QUrl& transcriptURL)
{
    if (!transcriptURL.isLocalFile())
        return false;
    const QString path = transcriptURL.toLocalFile();
    // Goes through the same lookup as reading does, so a transcript that exists only in compressed
    // form still counts.
    return QDir::isAbsolutePath(path) && QFileInfo(transcriptOnDisk(path)).isFile();
}

QList<ChatMessage> loadZevevMessages(const QUrl& transcriptURL)
{
    if (!transcriptURL.isLocalFile() || !QDir::isAbsolutePath(transcriptURL.toLocalFile()))
        return {};
    bool fromStart = true;
    const std::optional<QByteArray> tail = readTail(transcriptURL.toLocalFile(), fromStart);
    if (!tail)
        return {};
    std::string_view bytes(tail->constData(), static_cast<size_t>(tail->size()));
    if (!fromStart) {
        // The first line may have been cut, even inside a character.
        const size_t newline = bytes.find('\n');
        // No line feed means the whole tail lies inside one line, with no complete line to read.
        if (newline == std::string_view::npos)
            return {};
        bytes.remove_prefix(newline + 1);
    }
    // Has to come after the cut first line is removed, since half a character there would fail the
    // check. The check covers all the remaining bytes at once, so one invalid sequence gives an
    // empty list.
    if (!simdjson::validate_utf8(bytes.data(), bytes.size()))
        return {};

    QList<ChatMessage> messages;
    simdjson::dom::parser parser;
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        // Without a further line feed `end` is npos and substr takes the rest, so a last line with
        // no terminator is still handled.
        const std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!line.empty())
            handleLine(parser, line, messages);
    }
    // Cut after the loop, not during it, so that outputs can still find their calls and the limit
    // counts messages after tool calls were merged. The newest messages are the ones kept.
    if (messages.size() > maximumTranscriptMessages)
        messages.remove(0, messages.size() - maximumTranscriptMessages);
    return messages;
}

} // namespace ChatHistoryIndex
