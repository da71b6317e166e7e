/*
 * Builds the log files that usage-reading tests feed on: single JSON lines, whole session files in
 * a home folder, and zstd-compressed copies. The line builders return one line without its
 * newline; lines() or the caller adds it, and writeFile, appendFile or writeCompressed puts the
 * bytes on disk. Some lines go through QJsonObject, which sorts its keys, and others are joined by
 * hand to fix the key order. writeZevevLineageHome combines these pieces into four related
 * sessions whose figures have to agree with each other.
 */
#include "support/usagelogfixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>
#include <QTimeZone>

#include <functional>
#include <vector>

#include <zstd.h>

namespace UsageLogFixtures {

// Converting to UTC first gives every stamp the same form, such as 2025-03-06T10:00:00.000Z. The
// sub-agent's history below is made by replacing this exact text.
QString isoTimestamp(const QDateTime& at) { return at.toUTC().toString(Qt::ISODateWithMs); }

// An absent model, message id or request id leaves its key out entirely instead of writing null or
// an empty string.
QByteArray claudeLine(const QDateTime& at, const std::optional<QString>& model, qint64 input, qint64 output,
    qint64 cacheRead, qint64 cacheWrite, const std::optional<QString>& messageId,
    const std::optional<QString>& requestId)
{
    QJsonObject usage {
        { QStringLiteral("input_tokens"), input },
        { QStringLiteral("output_tokens"), output },
        { QStringLiteral("cache_read_input_tokens"), cacheRead },
        { QStringLiteral("cache_creation_input_tokens"), cacheWrite },
    };
    // QJsonObject writes its keys in sorted order, which is what puts content, with its nested id,
    // ahead of the message's own id. The command holds a quoted closing brace, so a reader that
    // counts braces without minding strings would end the object too early.
    QJsonObject message {
        { QStringLiteral("role"), QStringLiteral("assistant") },
        { QStringLiteral("usage"), usage },
        // A nested "id" ahead of the message's own: only the latter names the reply.
        { QStringLiteral("content"),
            QJsonArray { QJsonObject {
                { QStringLiteral("type"), QStringLiteral("tool_use") },
                { QStringLiteral("id"), QStringLiteral("toolu_same") },
                { QStringLiteral("input"),
                    QJsonObject { { QStringLiteral("command"), QStringLiteral("echo \"}\"") } } },
            } } },
    };
    if (model)
        message.insert(QStringLiteral("model"), *model);
    if (messageId)
        message.insert(QStringLiteral("id"), *messageId);
    QJsonObject line {
        { QStringLiteral("type"), QStringLiteral("assistant") },
        { QStringLiteral("timestamp"), isoTimestamp(at) },
        { QStringLiteral("message"), message },
    };
    if (requestId)
        line.insert(QStringLiteral("requestId"), *requestId);
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

namespace {

    QByteArray zevevModelLine(const char* kind, const QDateTime& at, const QString& model)
    {
        const QJsonObject line {
            { QStringLiteral("type"), QLatin1String(kind) },
            { QStringLiteral("timestamp"), isoTimestamp(at) },
            { QStringLiteral("payload"),
                QJsonObject {
                    { QStringLiteral("model"), model }, { QStringLiteral("cwd"), QStringLiteral("/work/shop") } } },
        };
        return QJsonDocument(line).toJson(QJsonDocument::Compact);
    }

} // namespace

// Edits the text in place of parsing it: the new key goes directly after the opening brace of
// usage, as in "usage":{"speed":"fast", followed by the old keys. This needs the compact spacing
// that claudeLine writes, and the trailing comma is valid because usage there always has members.
// The speed is not escaped.
QByteArray atSpeed(const QByteArray& claudeLine, const QByteArray& speed)
{
    QByteArray line = claudeLine;
    const QByteArray usage = "\"usage\":{";
    const qsizetype at = line.indexOf(usage);
    Q_ASSERT(at >= 0);
    return line.insert(at + usage.size(), "\"speed\":\"" + speed + "\",");
}

QByteArray zevevSessionMeta(const QDateTime& at, const QString& model)
{
    return zevevModelLine("session_meta", at, model);
}

QByteArray zevevTurnContext(const QDateTime& at, const QString& model)
{
    return zevevModelLine("turn_context", at, model);
}

QByteArray zevevTokenCount(
    const QDateTime& at, qint64 input, qint64 output, qint64 cached, qint64 cacheWrite, qint64 reasoning)
{
    const QJsonObject last {
        { QStringLiteral("input_tokens"), input },
        { QStringLiteral("output_tokens"), output },
        { QStringLiteral("cached_input_tokens"), cached },
        { QStringLiteral("cache_write_input_tokens"), cacheWrite },
        { QStringLiteral("reasoning_output_tokens"), reasoning },
    };
    // The running total must never be read in place of the last call's
    // figures; it moves on with every request.
    const qint64 before = 999'999 + at.toSecsSinceEpoch() % 100'000;
    // Input and output start from the same base, which lies between 999999 and 1099998. For a time
    // 50 seconds past a multiple of 100000, an input of 10 gives 1000049 + 10 = 1000059, far from
    // the last call's 10.
    const QJsonObject total {
        { QStringLiteral("input_tokens"), before + input },
        { QStringLiteral("output_tokens"), before + output },
    };
    const QJsonObject line {
        { QStringLiteral("type"), QStringLiteral("event_msg") },
        { QStringLiteral("timestamp"), isoTimestamp(at) },
        { QStringLiteral("payload"),
            QJsonObject {
                { QStringLiteral("type"), QStringLiteral("token_count") },
                { QStringLiteral("info"),
                    QJsonObject { { QStringLiteral("total_token_usage"), total },
                        { QStringLiteral("last_token_usage"), last } } },
            } },
    };
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

// Joined by hand so that the keys keep this order, with the thread's own id first and the id it
// was forked from next. The source is inserted as raw JSON: a plain string has to bring its own
// quotes, and an object goes in as it is. Nothing is escaped, so ids must not contain quotes or
// backslashes.
QByteArray zevevMetaLine(
    const QDateTime& at, const QString& threadId, const QByteArray& source, const std::optional<QString>& forkedFrom)
{
    const QByteArray time = isoTimestamp(at).toUtf8();
    QByteArray payload = "{\"id\":\"" + threadId.toUtf8() + "\"";
    if (forkedFrom)
        payload += ",\"forked_from_id\":\"" + forkedFrom->toUtf8() + "\"";
    payload += ",\"timestamp\":\"" + time
        + "\",\"cwd\":\"/work/shop\",\"originator\":\"zevev_cli\",\"cli_version\":\"0.80.0\",\"source\":" + source
        + ",\"model_provider\":\"openai\",\"base_instructions\":{\"text\":\"You are a coding agent.\"}}";
    return "{\"timestamp\":\"" + time + "\",\"type\":\"session_meta\",\"payload\":" + payload + "}";
}

namespace {

    // Cached tokens are part of the input and reasoning tokens part of the output, so the total
    // adds only the two: { 100, 60, 20, 5 } gives 100 + 20 = 120.
    QByteArray figures(const ZevevFigures& f)
    {
        const auto n = [](qint64 v) { return QByteArray::number(v); };
        return "{\"input_tokens\":" + n(f.input) + ",\"cached_input_tokens\":" + n(f.cached)
            + ",\"output_tokens\":" + n(f.output) + ",\"reasoning_output_tokens\":" + n(f.reasoning)
            + ",\"total_tokens\":" + n(f.input + f.output) + "}";
    }

} // namespace

// Both sets of figures come from the caller, who must keep the running total in step with the
// requests. The total is written before the last call's figures.
QByteArray zevevRequestLine(const QDateTime& at, const ZevevFigures& last, const ZevevFigures& total)
{
    return "{\"timestamp\":\"" + isoTimestamp(at).toUtf8()
        + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":{\"total_token_usage\":"
        + figures(total) + ",\"last_token_usage\":" + figures(last)
        + ",\"model_context_window\":272000},\"rate_limits\":{\"primary\":{\"used_percent\":4.0,\"window_minutes\":"
          "300,\"resets_at\":1741350000},\"secondary\":null}}}";
}

// Writes a parent session, a fork of it, a sub-agent of that fork and an archived session. The
// fork and the sub-agent repeat earlier requests under new times, so a reader that simply adds up
// the lines counts the same work more than once.
ZevevLineageHome writeZevevLineageHome(const QString& home, const QString& model)
{
    const auto at
        = [](int day, int hour, int minute) { return QDateTime(QDate(2025, 3, day), QTime(hour, minute), Qt::UTC); };
    const QString parentId = QStringLiteral("0199a1b2-0000-7000-8000-00000000000a");
    const QString forkId = QStringLiteral("0199a1b2-0000-7000-8000-00000000000b");
    const QString subAgentId = QStringLiteral("0199a1b2-0000-7000-8000-00000000000c");
    const QString archivedId = QStringLiteral("0199a1b2-0000-7000-8000-00000000000d");
    const QString sessions = home + QStringLiteral("/.zevev/sessions/2025/03/");
    ZevevLineageHome written;
    // The folder and file name carry the day the session began, so the parent lies under 06
    // although its last request is from the 7th.
    written.parent = sessions + QStringLiteral("06/rollout-2025-03-06T10-00-00-") + parentId + QStringLiteral(".jsonl");
    written.fork = sessions + QStringLiteral("07/rollout-2025-03-07T11-00-00-") + forkId + QStringLiteral(".jsonl");
    written.subAgent
        = sessions + QStringLiteral("07/rollout-2025-03-07T12-00-00-") + subAgentId + QStringLiteral(".jsonl");
    written.archived = home + QStringLiteral("/.zevev/archived_sessions/rollout-2025-03-06T08-00-00-") + archivedId
        + QStringLiteral(".jsonl");
    const auto context = [&model](const QDateTime& when) { return zevevTurnContext(when, model); };

    // The parent: 120 and 172 on the 6th (the second line repeats the total
    // of the first: no request), 230 on the 7th.
    const auto parentHistory = [&](const std::function<QDateTime(const QDateTime&)>& when) {
        // Figures are input, cached, output, reasoning. The running totals of input and output go
        // 120, 120, 292, 522, which is 120, then nothing new, then 172 and 230. The when function
        // decides the stamp of each line, so the same history can be written with its real times
        // or replayed.
        return QList<QByteArray> { context(when(at(6, 10, 0))),
            zevevRequestLine(when(at(6, 10, 1)), { 100, 60, 20, 5 }, { 100, 60, 20, 5 }),
            zevevRequestLine(when(at(6, 10, 2)), { 100, 60, 20, 5 }, { 100, 60, 20, 5 }),
            zevevRequestLine(when(at(6, 10, 5)), { 150, 90, 22, 0 }, { 250, 150, 42, 5 }),
            zevevRequestLine(when(at(7, 9, 0)), { 200, 180, 30, 9 }, { 450, 330, 72, 14 }) };
    };
    const auto same = [](const QDateTime& t) { return t; };
    QByteArray parent = zevevMetaLine(at(6, 10, 0), parentId) + '\n';
    for (const QByteArray& line : parentHistory(same))
        parent += line + '\n';
    writeFile(written.parent, parent);

    // The fork replays the parent at 11:00 on the 7th, then makes one request of 91.
    const auto forkTime = [&at](const QDateTime&) { return at(7, 11, 0); };
    // forkTime ignores the original time, so every replayed line is stamped 11:00 on the 7th while
    // its figures stay as they were.
    QList<QByteArray> forkHistory = parentHistory(forkTime);
    // The total carries on from the parent's last one: 450 + 80 = 530 input and 72 + 11 = 83
    // output, which is 522 + 91 = 613 together.
    forkHistory += { context(at(7, 11, 3)), zevevRequestLine(at(7, 11, 5), { 80, 40, 11, 0 }, { 530, 370, 83, 14 }) };
    QByteArray fork = zevevMetaLine(at(7, 11, 0), forkId, "\"cli\"", parentId) + '\n';
    for (const QByteArray& line : std::as_const(forkHistory))
        fork += line + '\n';
    writeFile(written.fork, fork);

    // The sub-agent replays the fork at noon; its own totals start afresh:
    // 70, a repeated total, then 45.
    QByteArray subAgent
        = zevevMetaLine(at(7, 12, 0), subAgentId,
              "{\"subagent\":{\"thread_spawn\":{\"parent_thread_id\":\"" + forkId.toUtf8() + "\",\"depth\":1}}}")
        + '\n';
    // Each line is copied because replace() changes it in place. All three stamps of the fork's
    // history become 12:00, which none of the searches matches, so the order of the replacements
    // does not matter.
    for (const QByteArray& line : std::as_const(forkHistory))
        subAgent += QByteArray(line)
                        .replace(isoTimestamp(at(7, 11, 5)).toUtf8(), isoTimestamp(at(7, 12, 0)).toUtf8())
                        .replace(isoTimestamp(at(7, 11, 3)).toUtf8(), isoTimestamp(at(7, 12, 0)).toUtf8())
                        .replace(isoTimestamp(at(7, 11, 0)).toUtf8(), isoTimestamp(at(7, 12, 0)).toUtf8())
            + '\n';
    // These totals do not continue the replayed ones: 60 + 10 = 70, the same again, then 100 + 15
    // = 115, which is 45 more.
    subAgent += lines({ context(at(7, 12, 1)), zevevRequestLine(at(7, 12, 2), { 60, 0, 10, 0 }, { 60, 0, 10, 0 }),
        zevevRequestLine(at(7, 12, 3), { 60, 0, 10, 0 }, { 60, 0, 10, 0 }),
        zevevRequestLine(at(7, 12, 9), { 40, 20, 5, 0 }, { 100, 20, 15, 0 }) });
    writeFile(written.subAgent, subAgent);

    // Archived after its day: 55 on the 6th.
    writeFile(written.archived,
        lines({ zevevMetaLine(at(6, 8, 0), archivedId), context(at(6, 8, 0)),
            zevevRequestLine(at(6, 8, 30), { 50, 0, 5, 0 }, { 50, 0, 5, 0 }) }));
    // Has to follow the writes, which set the modification time to now. These two files get the
    // time of their last request; the fork and the sub-agent keep the time of writing.
    touch(written.parent, at(7, 9, 0));
    touch(written.archived, at(6, 8, 30));
    return written;
}

// Creates missing folders and replaces an existing file. A failed check marks the running test as
// failed but returns only from here, so the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

void appendFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Append), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The last line gets its newline too, so the result can be appended to or followed by more lines.
QByteArray lines(std::initializer_list<QByteArray> each)
{
    QByteArray joined;
    for (const QByteArray& line : each)
        joined += line + '\n';
    return joined;
}

void touch(const QString& path, const QDateTime& modified)
{
    QFile file(path);
    // The file has to be open for its time to be set, and ReadWrite does so without truncating it.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Splits the input into independent zstd frames laid end to end: 10 bytes with frameBytes 4 give
// frames of 4, 4 and 2 bytes. Zero or less means a single frame, and empty input still yields one
// valid, empty frame.
QByteArray compressed(const QByteArray& bytes, qsizetype frameBytes)
{
    QByteArray out;
    const qsizetype step = frameBytes > 0 ? frameBytes : qMax<qsizetype>(bytes.size(), 1);
    for (qsizetype at = 0; at < bytes.size() || (at == 0 && bytes.isEmpty()); at += step) {
        const QByteArray part = bytes.mid(at, step);
        // ZSTD_compressBound is the worst case for this part, so the call cannot run out of room;
        // the unused tail is cut off below.
        QByteArray frame(qsizetype(ZSTD_compressBound(size_t(part.size()))), Qt::Uninitialized);
        const size_t written
            = ZSTD_compress(frame.data(), size_t(frame.size()), part.constData(), size_t(part.size()), 3);
        if (ZSTD_isError(written))
            qFatal("zstd: %s", ZSTD_getErrorName(written));
        out += frame.left(qsizetype(written));
        if (bytes.isEmpty())
            break;
    }
    return out;
}

// Makes one frame whose window is 2 to the power of windowLog bytes, so 23 means 8 MiB. A reader
// needs a window limit at least that large to decode it.
QByteArray compressedWithWindow(const QByteArray& bytes, int windowLog)
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
    if (windowLog > 23)
        ZSTD_CCtx_setParameter(context, ZSTD_c_enableLongDistanceMatching, 1);
    QByteArray out;
    std::vector<char> buffer(ZSTD_CStreamOutSize());
    // Fed in two steps, so the writer does not know the size and keeps the window.
    const auto feed = [&](QByteArrayView part, ZSTD_EndDirective end) {
        ZSTD_inBuffer in { part.data(), size_t(part.size()), 0 };
        for (bool done = false; !done;) {
            ZSTD_outBuffer sink { buffer.data(), buffer.size(), 0 };
            const size_t left = ZSTD_compressStream2(context, &sink, &in, end);
            if (ZSTD_isError(left))
                qFatal("zstd: %s", ZSTD_getErrorName(left));
            out.append(buffer.data(), qsizetype(sink.pos));
            // While input is still to come, a step is done once its bytes are taken in, even if
            // the encoder holds some back. At the end, the return value is what remains to be
            // flushed, and the loop runs until it reaches zero.
            done = end == ZSTD_e_end ? left == 0 : in.pos == in.size;
        }
    };
    // Five bytes are split into 2 and 3. Only the second call ends the frame.
    feed(QByteArrayView(bytes).first(bytes.size() / 2), ZSTD_e_continue);
    feed(QByteArrayView(bytes).sliced(bytes.size() / 2), ZSTD_e_end);
    ZSTD_freeCCtx(context);
    return out;
}

// The same seed gives the same bytes on each run. Bytes spread evenly over 0 to 255 hardly
// compress, so the output of compressed() stays about as large as its input.
QByteArray noise(qsizetype bytes, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray out(bytes, Qt::Uninitialized);
    for (char& c : out)
        c = char(random.bounded(256));
    return out;
}

void writeCompressed(const QString& path, const QByteArray& bytes, qsizetype frameBytes)
{
    writeFile(path, compressed(bytes, frameBytes));
}

} // namespace UsageLogFixtures
