/*
 * Builds the list of running Cursor agents from two sources: composer records in the state
 * database, and pid files that background workers leave in a folder. For composers, a header query
 * picks the candidates, readHeader() confirms each, and a second lookup adds the model and context
 * figures. For workers, a live process is required, and a label is sought in the CLI state file
 * and then in the worker's log. collect() joins both lists, adds the count of open composers and
 * reports through flags whether the sources could be read.
 */
#include "collectors/cursorcollector.h"

#include "collectors/collectorparsing.h"
#include "collectors/cursorpaths.h"
#include "platform/paths.h"
#include "support/boundedfile.h"
#include "support/filesignature.h"
#include "support/processliveness.h"
#include "support/sqlitereadonly.h"
#include "support/tokenformat.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include <mutex>

namespace {

using namespace CollectorParsing;
using simdjson::dom::element;

// The LIKE is only a cheap text filter that also matches the word inside other values;
// readHeader() then checks for the key itself. IFNULL makes a row without an archive flag count as
// not archived.
const char headerQuery[] = "SELECT composerId, value FROM composerHeaders\nWHERE IFNULL(isArchived, 0) = 0\n"
                           "  AND value LIKE '%unfinishedRunAt%'";
// Leaves out subagents, which the header query does not, so the open count can be lower than the
// number of working composers.
const char openCountQuery[] = "SELECT COUNT(*) AS c FROM composerHeaders\nWHERE IFNULL(isArchived, 0) = 0\n"
                              "  AND composerId != 'empty-state-draft'\n  AND IFNULL(isSubagent, 0) = 0";
const char dataQuery[] = "SELECT value FROM cursorDiskKV WHERE key = ?";
// A pid file holds one number, so reading is bounded to a small size.
constexpr qint64 maxPidFileBytes = 4096;
const QLatin1StringView workerPrefix("cursor-agent-worker-");
const QLatin1StringView draftComposer("empty-state-draft");

QString workerFolder() { return CursorPaths::globalStorage() + QStringLiteral("/anysphere.cursor-agent-worker"); }
QString cliStatePath() { return Paths::dotFolder(QStringLiteral(".cursor")) + QStringLiteral("/agent-cli-state.json"); }

// Each field is optional on its own, so that the caller can fall back to the header's value field
// by field.
struct ComposerData {
    std::optional<QString> model;
    std::optional<qint64> contextUsed;
    std::optional<qint64> contextLimit;
};

// What a working composer's header says, taken out of the parsed document
// before the next parse reuses the parser.
struct Header {
    std::optional<QString> name;
    std::optional<QString> folder;
    std::optional<QDateTime> startedAt;
    std::optional<QString> modelName;
    std::optional<qint64> contextUsed;
    std::optional<qint64> contextLimit;
    std::optional<double> contextPercent;
};

std::optional<QDateTime> intDate(std::optional<element> value)
{
    const auto n = number(value);
    return n ? epochDate(*n) : std::nullopt;
}

// The routes are in order of preference, and the first that holds a string wins: where the agent
// runs, then its workspace, then a draft's target.
std::optional<QString> extractPath(element header)
{
    for (const auto& route : { path(header, { "agentLocation", "environment", "uri", "fsPath" }),
             path(header, { "workspaceIdentifier", "uri", "fsPath" }),
             path(header, { "draftTarget", "environment", "uri", "fsPath" }) }) {
        if (auto text = string(route))
            return text;
    }
    return std::nullopt;
}

// Gives nothing when the value is not a JSON object or lacks the unfinishedRunAt key, which is
// what marks a composer as working.
std::optional<Header> readHeader(const QString& value)
{
    const auto root = parseDocument(value.toUtf8());
    if (!isObject(root) || !member(*root, "unfinishedRunAt"))
        return std::nullopt;
    Header header;
    if (auto name = string(member(*root, "name")); name && !name->trimmed().isEmpty())
        header.name = name->trimmed();
    header.folder = extractPath(*root);
    header.startedAt = intDate(member(*root, "unfinishedRunAt"));
    // The key may be present without being a usable date; the creation time then stands in, and
    // the start stays empty if that fails too.
    if (!header.startedAt)
        header.startedAt = intDate(member(*root, "createdAt"));
    header.modelName = string(member(*root, "modelName"));
    header.contextUsed = truncatedInteger(member(*root, "contextTokensUsed"));
    header.contextLimit = truncatedInteger(member(*root, "contextTokenLimit"));
    header.contextPercent = number(member(*root, "contextUsagePercent"));
    return header;
}

// The same figure can sit under several keys. The top-level one is preferred, then two spellings
// inside "context". Used and limit are looked up separately, so one may come from the top level
// and the other from the nested object.
ComposerData composerDataFrom(element root)
{
    ComposerData data;
    if (!isObject(root))
        return data;
    data.model = string(path(root, { "modelConfig", "modelName" }));
    data.contextUsed = truncatedInteger(member(root, "contextTokensUsed"));
    if (!data.contextUsed)
        data.contextUsed = truncatedInteger(path(root, { "context", "tokensUsed" }));
    if (!data.contextUsed)
        data.contextUsed = truncatedInteger(path(root, { "context", "contextTokensUsed" }));
    data.contextLimit = truncatedInteger(member(root, "contextTokenLimit"));
    if (!data.contextLimit)
        data.contextLimit = truncatedInteger(path(root, { "context", "tokenLimit" }));
    if (!data.contextLimit)
        data.contextLimit = truncatedInteger(path(root, { "context", "contextTokenLimit" }));
    return data;
}

// The composer's data record, on a connection of its own. A failure to read
// it (as opposed to a record that is absent) is reported.
Result<ComposerData, SQLiteReadonly::Error> loadComposerData(const QString& database, const QString& composerId)
{
    using Outcome = Result<ComposerData, SQLiteReadonly::Error>;
    return SQLiteReadonly::withConnection(database, [&composerId](sqlite3* connection) -> Outcome {
        ComposerData data;
        bool first = true;
        const auto read = SQLiteReadonly::forEachRow(connection, QString::fromLatin1(dataQuery),
            { QStringLiteral("composerData:") + composerId }, [&](sqlite3_stmt* statement) {
                // Only the first row counts; the callback has no way to stop the iteration, so
                // later rows are passed over.
                if (!first)
                    return;
                first = false;
                const QByteArrayView bytes = SQLiteReadonly::columnBytes(statement, 0);
                if (bytes.isNull())
                    return;
                element root;
                // The last argument lets simdjson copy the input when it lacks the padding the
                // parser reads past the end, which a database column does not promise. The element
                // points into this thread's parser, so its values are copied out before another
                // parse. Text that does not parse leaves the data empty without counting as a read
                // failure.
                if (threadParser().parse(bytes.data(), size_t(bytes.size()), true).get(root) == simdjson::SUCCESS)
                    data = composerDataFrom(root);
            });
        if (!read)
            return Outcome::failure(read.error());
        return data;
    });
}

// Picks the line shown under a session: the reported percentage, else one worked out from the
// token counts, else the model name. An empty string means there is nothing to show.
QString contextDetail(const std::optional<double>& percent, const std::optional<QString>& model,
    const std::optional<qint64>& used, const std::optional<qint64>& limit)
{
    std::optional<double> shown = percent;
    // A limit below 1 is skipped to avoid dividing by zero. 50,000 of 200,000 tokens gives 25;
    // 250,000 of 200,000 would give 125 and is capped at 100. A reported percentage is not capped.
    if (!shown && used && limit && *limit >= 1)
        shown = qMin(100.0, double(*used) / double(*limit) * 100.0);
    if (shown)
        return TokenFormat::percent(*shown) + QStringLiteral(" context");
    return model.value_or(QString());
}

// Only ever lowers the flag, so a failure noted elsewhere is kept. A missing database is no
// failure: it gives an empty list and leaves the flag alone.
QList<AgentSession> loadWorkingComposers(bool& readable)
{
    const QString database = CursorPaths::stateDatabase();
    if (!QFileInfo::exists(database))
        return {};
    const auto rows = SQLiteReadonly::query(database, QString::fromLatin1(headerQuery));
    if (!rows) {
        readable = false;
        return {};
    }
    QList<AgentSession> sessions;
    for (const SQLiteReadonly::Row& row : *rows) {
        const QString composerId = row.value(QStringLiteral("composerId"));
        // The header query does not exclude the empty draft, so it is dropped here.
        if (composerId == draftComposer)
            continue;
        const auto header = readHeader(row.value(QStringLiteral("value")));
        if (!header)
            continue;
        // A failed lookup lowers the flag but does not drop the session, which is then described
        // by its header alone.
        const auto loaded = loadComposerData(database, composerId);
        if (!loaded)
            readable = false;
        const ComposerData data = loaded ? *loaded : ComposerData {};

        AgentSession session;
        session.id = QStringLiteral("cursor:") + composerId;
        session.platform = AgentPlatform::Cursor;
        session.name = header->name.value_or(QStringLiteral("Agent ") + composerId.left(8));
        session.cwd = header->folder;
        // The data record takes precedence over the header, here and for the context figures
        // below.
        session.model = data.model ? data.model : header->modelName;
        session.status = AgentStatus::Working;
        session.startedAt = header->startedAt;
        session.contextUsed = data.contextUsed ? data.contextUsed : header->contextUsed;
        session.contextLimit = data.contextLimit ? data.contextLimit : header->contextLimit;
        // Uses the merged values from above, so it has to come after them.
        const QString detail
            = contextDetail(header->contextPercent, session.model, session.contextUsed, session.contextLimit);
        if (!detail.isEmpty())
            session.detail = detail;
        sessions.append(std::move(session));
    }
    return sessions;
}

qint64 countOpenComposers(bool& readable)
{
    const QString database = CursorPaths::stateDatabase();
    if (!QFileInfo::exists(database))
        return 0;
    const auto rows = SQLiteReadonly::query(database, QString::fromLatin1(openCountQuery));
    if (!rows) {
        readable = false;
        return 0;
    }
    if (rows->isEmpty())
        return 0;
    // The query result arrives as text; a count that does not parse becomes 0 without lowering the
    // flag.
    return parseDecimalInteger(rows->first().value(QStringLiteral("c"))).value_or(0);
}

// Worker id → display name, and the id's first 12 characters → the same name.
QMap<QString, QString> loadWorkerDisplayNames()
{
    QMap<QString, QString> names;
    // The names are optional decoration: an unreadable state file gives an empty map, and the
    // workers are labelled by other means.
    const auto bytes = BoundedFile::readWhole(cliStatePath());
    if (!bytes)
        return names;
    const auto root = parseDocument(*bytes);
    const auto byName = object(root ? member(*root, "workerIdsByDisplayName") : std::nullopt);
    if (!byName)
        return names;
    for (const simdjson::dom::key_value_pair field : *byName) {
        const auto id = string(field.value);
        // One entry whose id is not a string discards the whole map, including the names already
        // collected.
        if (!id)
            return {};
        const QString name = QString::fromUtf8(field.key.data(), qsizetype(field.key.size()));
        names.insert(*id, name);
        // The shortened key lets a worker known only by the first 12 characters of its id be found
        // by exact lookup. If two ids share those characters, the later entry replaces the
        // earlier.
        names.insert(id->left(12), name);
    }
    return names;
}

// Loose match for keys that have no exact entry: the id begins with the key, or the key begins
// with the id's first 8 characters. Key "abcdef12-77" thus matches id "abcdef12-90". The map is
// walked in sorted order, so the lowest matching id wins.
std::optional<QString> displayNameForWorker(const QString& key, const QMap<QString, QString>& namesById)
{
    for (auto it = namesById.cbegin(); it != namesById.cend(); ++it) {
        if (it.key().startsWith(key) || key.startsWith(it.key().left(8)))
            return it.value();
    }
    return std::nullopt;
}

// The label belongs to the file state described by the signature; a different signature makes the
// entry stale.
struct LogLabelCacheEntry {
    FileSignature signature;
    std::optional<QString> label;
};

// Worker logs only grow while the worker runs; scanning one costs a read of
// the whole file, so the finding is kept until the file changes.
std::mutex logLabelLock;
// Keyed by the log's path and guarded by logLabelLock.
QHash<QString, LogLabelCacheEntry> logLabelCache;

// Gives nothing only when the log is missing or cannot be read; a readable log without a repo line
// still yields a label made from the key.
std::optional<QString> repoLabelFromWorkerLog(const QString& key)
{
    const auto logPath = confinedEntry(workerFolder(), { workerPrefix + key + QStringLiteral(".log") });
    if (!logPath)
        return std::nullopt;
    // Taken before the scan, so if the log grows meanwhile, the stored signature no longer matches
    // and the next call scans again.
    const auto signature = FileSignature::of(*logPath);
    if (!signature)
        return std::nullopt;
    {
        std::lock_guard lock(logLabelLock);
        const auto cached = logLabelCache.constFind(*logPath);
        if (cached != logLabelCache.constEnd() && cached->signature == *signature)
            return cached->label;
    }
    static const QRegularExpression repo(QStringLiteral("repo:\\s*\"([^\"]+)\""));
    std::optional<QString> label;
    // Returning true asks for the next line, and false ends the scan at the first match. The plain
    // byte search spares most lines the UTF-8 conversion and the regular expression. A line with
    // repo: "tools" gives "Worker · tools".
    const Status scanned = BoundedFile::forEachLine(*logPath, [&label](const QByteArray& line) {
        if (!line.contains("repo:"))
            return true;
        const auto match = repo.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            return true;
        label = QStringLiteral("Worker · ") + match.captured(1);
        return false;
    });
    // A failed scan is not cached, so the next call tries again.
    if (!scanned)
        return std::nullopt;
    if (!label)
        label = QStringLiteral("Worker ") + key.left(8);
    // The lock is not held during the scan, so slow file reading does not block other threads. Two
    // threads may scan the same log at once; the later insert simply replaces the earlier.
    std::lock_guard lock(logLabelLock);
    logLabelCache.insert(*logPath, { *signature, label });
    return label;
}

// Takes the part before the first '@' as the folder, or the part after it when nothing stands
// before. "~/src/app@main" gives the home folder plus "/src/app". Whether the folder exists is not
// checked.
std::optional<QString> cwdFromDisplayName(const QString& name)
{
    const qsizetype at = name.indexOf(QLatin1Char('@'));
    QStringList pieces = at < 0 ? QStringList { name } : QStringList { name.left(at), name.mid(at + 1) };
    pieces.removeAll(QString());
    if (pieces.isEmpty())
        return std::nullopt;
    QString folder = pieces.first().trimmed();
    // Only the tilde is cut off, so the slash after it joins the two parts.
    if (folder.startsWith(QLatin1String("~/")))
        folder = Paths::home() + folder.mid(1);
    return folder;
}

QList<AgentSession> loadWorkers(bool& readable)
{
    const QString folder = workerFolder();
    const FolderListing listing = listFolder(folder);
    // Assigned outright, unlike the composer functions, which only lower their flag.
    readable = listing.readable;
    QList<AgentSession> sessions;
    if (listing.names.isEmpty())
        return sessions;
    const auto names = loadWorkerDisplayNames();
    for (const QString& entry : listing.names) {
        const QFileInfo info(entry);
        if (info.suffix() != QLatin1String("pid"))
            continue;
        const auto bytes = BoundedFile::readWhole(folder + QLatin1Char('/') + entry, maxPidFileBytes);
        if (!bytes)
            continue;
        const QString text = QString::fromUtf8(*bytes).trimmed();
        const auto pid = text.isEmpty() ? std::nullopt : parseDecimalInteger(text);
        // A pid file can outlast its process, so an entry counts only while the process lives.
        // Empty or non-numeric files are skipped in the same way.
        if (!pid || !ProcessLiveness::isOtherProcessAlive(*pid))
            continue;
        // What remains is the worker's key: "cursor-agent-worker-ab12.pid" gives "ab12".
        // repoLabelFromWorkerLog() builds the log's name from the same key.
        const QString key = info.completeBaseName().remove(workerPrefix);
        // The sources go from exact to vague: the exact name, a prefix match, the log, and last
        // the key itself. The log comes late because it may need a scan of the whole file.
        std::optional<QString> chosen = names.contains(key) ? std::optional(names.value(key)) : std::nullopt;
        if (!chosen)
            chosen = displayNameForWorker(key, names);
        if (!chosen)
            chosen = repoLabelFromWorkerLog(key);
        if (!chosen)
            chosen = QStringLiteral("Worker ") + key.left(8);

        AgentSession session;
        session.id = QStringLiteral("cursor-worker:") + key;
        session.platform = AgentPlatform::Cursor;
        // Labels made from the log or the key already start with "Worker", so the prefix is added
        // only to other names.
        session.name = chosen->startsWith(QLatin1String("Worker")) ? *chosen : QStringLiteral("Worker · ") + *chosen;
        session.cwd = cwdFromDisplayName(*chosen);
        session.status = AgentStatus::Working;
        session.detail = QStringLiteral("worker · pid ") + QString::number(*pid);
        sessions.append(std::move(session));
    }
    return sessions;
}

} // namespace

namespace CursorCollector {

Result collect()
{
    // Both composer functions share one flag, so a failure in either marks the composers as
    // unreadable. Workers appear in agents but not in contextSessions, since they carry no context
    // figures.
    Result result;
    result.contextSessions = loadWorkingComposers(result.composersReadable);
    result.agents = result.contextSessions;
    result.agents.append(loadWorkers(result.workersReadable));
    result.openCount = countOpenComposers(result.composersReadable);
    return result;
}

} // namespace CursorCollector
