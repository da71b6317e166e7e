/*
 * Reduces chat events, JSON logs and process state to plain values that tests can compare. Events
 * become text lines through describe, with generated ids masked so that expected lines stay
 * constant. The log readers build on each other: readLog parses the records, stdinLines unpacks
 * the input lines held in them, and controlResponse searches those. TurnRecorder collects a turn's
 * events as signals deliver them, and its descriptions come from the same describe.
 */
#include "chattestsupport.h"

#include "chat/chatturn.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// Keeps an unset value apart from an empty one: unset reads "-", while an empty string leaves
// nothing between the bars.
QString orDash(const std::optional<QString>& value) { return value ? *value : QStringLiteral("-"); }

QString maskIds(QString text)
{
    // Static, so the pattern is compiled once and shared by later calls.
    static const QRegularExpression uuid(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    return text.replace(uuid, QStringLiteral("<uuid>"));
}

} // namespace

namespace ChatTestSupport {

QString describe(const ChatEvent& event)
{
    // Suffix for deltas that replace earlier text. A text delta "hi" with replacedText "ho" reads
    // "text:hi (replaces ho)"; without replaced text the suffix is empty.
    const QString replaced = event.replacedText.isEmpty() ? QString()
        : event.replacesThinking ? QStringLiteral(" (replaces thinking ") + event.replacedText + u')'
                                 : QStringLiteral(" (replaces ") + event.replacedText + u')';
    QString text;
    switch (event.kind) {
    case ChatEvent::Kind::SessionReady:
        text = QStringLiteral("session:") + event.providerSessionId;
        break;
    case ChatEvent::Kind::TextDelta:
        text = QStringLiteral("text:") + event.text + replaced;
        break;
    case ChatEvent::Kind::ThinkingDelta:
        text = QStringLiteral("thinking:") + event.text + replaced;
        break;
    case ChatEvent::Kind::ToolCallStart: {
        const ToolCall& call = event.toolCall;
        // An absent workspace kind keeps its column as "-", but the parent is appended only when
        // there is one, so top-level calls have no trailing field.
        text = QStringLiteral("start:") + call.id + u'|' + call.name + u'|' + call.summary + u'|'
            + ToolCallStatuses::rawValue(call.status) + u'|' + orDash(call.result) + u'|'
            + (call.workspaceKind ? ChatToolKinds::rawValue(*call.workspaceKind) : QStringLiteral("-"))
            + (call.parentId.isEmpty() ? QString() : QStringLiteral("|under ") + call.parentId);
        break;
    }
    case ChatEvent::Kind::ToolCallUpdate:
        text = QStringLiteral("update:") + event.toolCallId + u'|' + ToolCallStatuses::rawValue(event.status) + u'|'
            + orDash(event.result);
        break;
    case ChatEvent::Kind::PermissionRequest:
        text = QStringLiteral("permission:") + event.permissionRequest.id + u'|' + event.permissionRequest.toolName
            + u'|' + event.permissionRequest.summary;
        // A question reads "|ask:Header=Question?[One/Two]" ("[One+Two]" when several may be chosen).
        for (const AgentQuestion& question : event.permissionRequest.questions) {
            QStringList labels;
            for (const AgentQuestion::Option& option : question.options)
                labels.append(option.label);
            text += QStringLiteral("|ask:") + question.header + u'=' + question.question + u'['
                + labels.join(question.multiSelect ? u'+' : u'/') + u']';
        }
        // Tests whether a plan is set, not whether it has text: an empty plan still adds "|plan:".
        if (event.permissionRequest.plan)
            text += QStringLiteral("|plan:") + *event.permissionRequest.plan;
        break;
    case ChatEvent::Kind::PermissionWithdrawn:
        text = QStringLiteral("withdrawn:") + event.permissionRequest.id;
        break;
    case ChatEvent::Kind::Notice:
        text = QStringLiteral("notice:") + event.text;
        break;
    case ChatEvent::Kind::FileChange:
        text = QStringLiteral("file:") + event.fileChange.path + u'|' + event.fileChange.status + u'|'
            + orDash(event.fileChange.diff);
        break;
    case ChatEvent::Kind::Error:
        text = QStringLiteral("error:") + event.text;
        break;
    case ChatEvent::Kind::TurnComplete:
        text = QStringLiteral("complete");
        break;
    case ChatEvent::Kind::OwnTurnEnded:
        text = QStringLiteral("own turn ended") + (event.text.isEmpty() ? QString() : u':' + event.text);
        break;
    case ChatEvent::Kind::ModeReported:
        text = QStringLiteral("mode:") + ChatModes::rawValue(event.mode);
        break;
    }
    // Masking the finished line also catches ids inside free text, results and paths, not just
    // those in id fields.
    return maskIds(text);
}

QStringList describe(const QList<ChatEvent>& events)
{
    QStringList lines;
    for (const ChatEvent& event : events)
        lines.append(describe(event));
    return lines;
}

QStringList texts(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// Every single quote is replaced, so a table's text cannot contain an apostrophe. Text that does
// not parse to an object gives an empty one.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text).replace('\'', '"')).object(); }

// A file that cannot be opened reads as no records, so a test sees an empty list when nothing was
// logged.
QList<QJsonObject> readLog(const QString& path)
{
    QList<QJsonObject> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The newline that ends the last record leaves an empty piece after the split, which would
        // otherwise count as an empty record.
        if (!line.trimmed().isEmpty())
            records.append(QJsonDocument::fromJson(line).object());
    }
    return records;
}

QList<QJsonObject> stdinLines(const QString& logPath)
{
    QList<QJsonObject> lines;
    for (const QJsonObject& record : readLog(logPath)) {
        // The line is stored as a JSON string inside the record, so it is parsed a second time:
        // {"stdin":"{\"a\":1}"} gives {"a":1}. Records without the key are skipped.
        if (record.contains(QStringLiteral("stdin")))
            lines.append(QJsonDocument::fromJson(record.value(QStringLiteral("stdin")).toString().toUtf8()).object());
    }
    return lines;
}

QJsonObject controlResponse(const QString& logPath, const QString& requestId)
{
    for (const QJsonObject& line : stdinLines(logPath)) {
        // Lines with no response object yield an undefined value here, which does not match the
        // id. The first match wins.
        if (line.value(QStringLiteral("response")).toObject().value(QStringLiteral("request_id")) == requestId)
            return line;
    }
    return {};
}

QList<QJsonObject> recordedReplies(const QString& recordingPath)
{
    QList<QJsonObject> replies;
    QFile file(recordingPath);
    if (!file.open(QIODevice::ReadOnly))
        return replies;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Drops the four characters of the marker, so only the JSON after it is parsed. Other
        // lines of the recording are passed over.
        if (line.startsWith(">>> "))
            replies.append(QJsonDocument::fromJson(line.mid(4)).object());
    }
    return replies;
}

// A value that is not an array gives an empty list, and an element that is not a string becomes an
// empty string, so positions are kept.
QStringList strings(const QJsonValue& list)
{
    QStringList values;
    for (const QJsonValue& value : list.toArray())
        values.append(value.toString());
    return values;
}

QList<qint64> readPids(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<qint64> pids;
    // simplified() turns newlines and runs of blanks into single spaces, so "10\n11\n" gives 10
    // and 11. An empty file still splits into one empty part, which is skipped.
    for (const QByteArray& part : file.readAll().simplified().split(' ')) {
        if (!part.isEmpty())
            pids.append(part.toLongLong());
    }
    return pids;
}

bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The line reads "pid (name) state ...", and the name may itself hold spaces or parentheses.
    // Searching for the last one finds its true end: in "42 (a) b) Z 1" the state is Z, two
    // characters further on.
    const qsizetype close = text.lastIndexOf(')');
    const QByteArray state = close < 0 ? QByteArray() : text.mid(close + 2, 1);
    // Z is a zombie that its parent has not reaped yet and X is a dead process. An empty state
    // means the entry could not be read as a live process, so it also counts as gone.
    return state.isEmpty() || state == "Z" || state == "X";
}

bool writeExecutable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\nexit 0\n");
    // Closing flushes the script and ends the write access; Linux refuses to execute a file that
    // is still open for writing.
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace ChatTestSupport

// Connects at construction, so events emitted before the recorder takes the turn are not recorded.
// Events are copied into the list and therefore remain after dropTurn, when turn() returns null.
TurnRecorder::TurnRecorder(std::unique_ptr<ChatTurn> turn)
    : m_turn(std::move(turn))
{
    connect(m_turn.get(), &ChatTurn::eventReceived, this, [this](const ChatEvent& event) { m_events.append(event); });
    connect(m_turn.get(), &ChatTurn::finished, this, [this] { m_finished = true; });
}

TurnRecorder::~TurnRecorder() = default;
