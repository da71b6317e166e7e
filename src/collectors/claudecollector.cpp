/*
 * Takes a snapshot of the Claude sessions on this machine: how many are open, which of them are
 * working, and the last recorded plan meters. collect() first loads titles and models from the
 * desktop app's files, then goes through the session files, drops those whose writer is gone, and
 * settles the state of the rest from their own status or else from their transcript. Process-wide
 * caches, each under its own lock, spare later calls from parsing unchanged session files, desktop
 * files and transcripts again.
 */
#include "collectors/claudecollector.h"

#include "collectors/agentlogformat.h"
#include "collectors/collectorparsing.h"
#include "platform/paths.h"
#include "support/boundedfile.h"
#include "support/filesignature.h"
#include "support/processliveness.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <chrono>
#include <mutex>

namespace {

using namespace CollectorParsing;
using Clock = std::chrono::steady_clock;

// Bounds the cost of a long transcript. An assistant line further back than this is not seen, so
// it gives neither a model nor a stop reason.
constexpr qint64 tailBytes = 64 * 1024;
constexpr double recentWriteSeconds = 30;
constexpr auto missRetry = std::chrono::seconds(5);
constexpr auto desktopReload = std::chrono::seconds(10);

QString claudeFolder() { return Paths::claudeHome(); }
QString sessionsFolder() { return claudeFolder() + QStringLiteral("/sessions"); }
QString desktopFolder()
{
    return Paths::agentAppData(QStringLiteral("Claude")) + QStringLiteral("/claude-code-sessions");
}
QString planUsagePath()
{
    return Paths::agentAppData(QStringLiteral("Claude")) + QStringLiteral("/plan-usage-history.json");
}

struct TranscriptURLCacheEntry {
    QString projectsRoot; // the folder searched; a different HOME makes the entry unusable
    // Part of the match: the same session id with another folder is searched for again.
    std::optional<QString> cwd;
    std::optional<QString> url; // nothing records a miss
    // Limits misses only; a hit serves for as long as its file exists.
    Clock::time_point cachedAt;
};

struct TranscriptTailCacheEntry {
    FileSignature signature;
    bool suggestsWorking = false;
    std::optional<QString> model;
};

struct DesktopMeta {
    std::optional<QString> title;
    std::optional<QString> model;
};

struct DesktopFileCacheEntry {
    std::optional<FileSignature> signature;
    std::optional<QString> sessionID;
    std::optional<DesktopMeta> meta;
};

// What a session file says; nothing for a file that is not a session.
struct SessionFile {
    qint64 pid = 0;
    std::optional<QString> sessionId;
    std::optional<QString> cwd;
    std::optional<QString> name;
    std::optional<QDateTime> startedAt;
    std::optional<QString> entrypoint;
    // Written by programs that report their state: "busy", "idle",
    // "waiting" or "shell", and the start time of the process it belongs
    // to (field 22 of /proc/<pid>/stat), which tells a reused pid apart.
    std::optional<QString> status;
    std::optional<quint64> procStart;
};

struct SessionFileCacheEntry {
    FileSignature signature;
    // Nothing when the content was no session, which is remembered too, so such a file is parsed
    // once per change.
    std::optional<SessionFile> file;
};

// Independent locks, never nested.
struct Caches {
    std::mutex sessionFileLock;
    QHash<QString, SessionFileCacheEntry> sessionFileCache;

    std::mutex transcriptURLCacheLock;
    QHash<QString, TranscriptURLCacheEntry> transcriptURLCache;

    std::mutex transcriptCacheLock;
    QHash<QString, TranscriptTailCacheEntry> transcriptTailCache;
    // Reused for its buffers. Each parse overwrites the document of the one before, so it may be
    // used only under transcriptCacheLock, and values must be copied out before the next parse.
    simdjson::dom::parser tailParser;

    std::mutex desktopCacheLock;
    QHash<QString, DesktopFileCacheEntry> desktopFileCache;
    QHash<QString, DesktopMeta> cachedDesktopEnrichment;
    // Set only by a complete load; together with desktopRoot it decides whether
    // cachedDesktopEnrichment still serves.
    std::optional<Clock::time_point> desktopEnrichmentLoadedAt;
    QString desktopRoot;
};

// Built on first use, which C++ guards against concurrent callers; after that the locks inside
// protect the contents.
Caches& caches()
{
    static Caches instance;
    return instance;
}

std::optional<QDateTime> toDate(const std::optional<double>& value) { return value ? epochDate(*value) : std::nullopt; }

// A start time written as a number or as its decimal text.
std::optional<quint64> processStart(std::optional<simdjson::dom::element> value)
{
    // A negative or unreadable start gives nothing, and the file then counts as one that names no
    // start time: isWritersProcess() goes by the pid alone and workingByStatus() gives no answer.
    if (const auto text = string(value)) {
        const auto parsed = parseDecimalInteger(*text);
        return parsed && *parsed >= 0 ? std::optional<quint64>(quint64(*parsed)) : std::nullopt;
    }
    const auto integer = exactInteger(value);
    return integer && *integer >= 0 ? std::optional<quint64>(quint64(*integer)) : std::nullopt;
}

// Whether the process that wrote the session file still runs. A file that
// names its process's start time is over once its id belongs to a process
// that started at another time.
bool isWritersProcess(const SessionFile& file)
{
    if (!ProcessLiveness::isOtherProcessAlive(file.pid))
        return false;
    return !file.procStart || ProcessLiveness::startTime(file.pid) == file.procStart;
}

// What the session's own status says about working, when it can be trusted:
// only from the process that wrote it, and only for the states known here.
std::optional<bool> workingByStatus(const SessionFile& file)
{
    // Without a start time, a leftover file whose pid was reused looks like a live one, so its
    // status is not relied on.
    if (!file.status || !file.procStart)
        return std::nullopt;
    if (*file.status == u"busy" || *file.status == u"waiting")
        return true;
    if (*file.status == u"idle" || *file.status == u"shell")
        return false;
    // An unknown state is not read as idle; the transcript decides instead.
    return std::nullopt;
}

std::optional<SessionFile> parseSessionFile(const QByteArray& bytes)
{
    const auto root = parseDocument(bytes);
    const auto fields = object(root);
    if (!fields || fields->size() == 0)
        return std::nullopt;
    // The pid is the one required member, since without it nothing can tell whether the session
    // still runs. The others may be missing.
    const auto pid = exactInteger(member(*root, "pid"));
    if (!pid)
        return std::nullopt;
    // Filled by position, so the order here must follow the fields of SessionFile.
    return SessionFile { *pid, string(member(*root, "sessionId")), string(member(*root, "cwd")),
        string(member(*root, "name")), toDate(number(member(*root, "startedAt"))), string(member(*root, "entrypoint")),
        string(member(*root, "status")), processStart(member(*root, "procStart")) };
}

// Session files are rewritten rarely; each tick costs one stat per file.
std::optional<SessionFile> sessionFile(const QString& path)
{
    // Taken before the file is read: if it is rewritten in between, the new content is stored
    // under the old signature, the next call sees a mismatch and reads again. The other order
    // could keep old content under a new signature.
    const auto signature = FileSignature::of(path);
    if (!signature)
        return std::nullopt;
    auto& c = caches();
    {
        // Held for the lookup only. Two callers may then parse the same file at once, and the
        // later insert stands.
        std::lock_guard lock(c.sessionFileLock);
        const auto cached = c.sessionFileCache.constFind(path);
        if (cached != c.sessionFileCache.constEnd() && cached->signature == *signature)
            return cached->file;
    }
    const auto bytes = BoundedFile::readWhole(path);
    if (!bytes) // tried again next tick
        return std::nullopt;
    auto file = parseSessionFile(*bytes);
    std::lock_guard lock(c.sessionFileLock);
    c.sessionFileCache.insert(path, { *signature, file });
    return file;
}

void forgetSessionFilesExcept(const QSet<QString>& seen)
{
    auto& c = caches();
    const QString folder = sessionsFolder() + QLatin1Char('/');
    std::lock_guard lock(c.sessionFileLock);
    // Only paths below the current sessions folder are dropped, so entries from another home
    // folder stay.
    c.sessionFileCache.removeIf(
        [&](const auto& item) { return item.key().startsWith(folder) && !seen.contains(item.key()); });
}

std::optional<QString> transcriptURL(const QString& sessionId, const std::optional<QString>& cwd)
{
    const QString projects = AgentLogFormat::claudeProjectsFolder();
    const QString fileName = sessionId + QLatin1Char('.') + QLatin1StringView(AgentLogFormat::transcriptExtension);
    // The id comes from another program's file: it names a file only when it is a plain name.
    if (!Paths::isPlainFileName(sessionId) || !Paths::isPlainFileName(fileName))
        return std::nullopt;
    // The likely place is tried before any search: for "/home/me/app" that is the folder
    // "-home-me-app" below the projects folder. If that gives nothing, the cache and then the full
    // search follow.
    if (cwd) {
        QString folder = *cwd;
        folder.replace(QLatin1Char('/'), QLatin1Char('-'));
        if (auto direct = confinedEntry(projects, { folder, fileName }))
            return direct;
    }

    auto& c = caches();
    {
        std::lock_guard lock(c.transcriptURLCacheLock);
        const auto it = c.transcriptURLCache.constFind(sessionId);
        if (it != c.transcriptURLCache.constEnd() && it->projectsRoot == projects && it->cwd == cwd) {
            // A hit is checked against the disk, and a file that has gone leads to a new search. A
            // miss is believed for missRetry only, because a new session's transcript may appear a
            // moment later; without that pause, each call would walk the whole tree.
            if (it->url) {
                if (QFileInfo::exists(*it->url))
                    return it->url;
            } else if (Clock::now() - it->cachedAt < missRetry) {
                return std::nullopt;
            }
        }
    }

    std::optional<QString> found;
    if (QFileInfo(projects).isDir()) {
        // Runs without the lock, so a slow walk does not hold up lookups of other sessions. The
        // first match ends it.
        QDirIterator it(projects, { fileName }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName() == fileName && Paths::isInside(projects, path)) {
                found = path;
                break;
            }
        }
    }
    std::lock_guard lock(c.transcriptURLCacheLock);
    c.transcriptURLCache.insert(sessionId, { projects, cwd, found, Clock::now() });
    return found;
}

struct TailRead {
    TranscriptTailCacheEntry entry;
    bool failed = false; // the file could not be read; nothing was cached
};

TailRead transcriptTail(const QString& path, const FileSignature& signature)
{
    auto& c = caches();
    // Held through reading and parsing as well, because tailParser is shared.
    std::lock_guard lock(c.transcriptCacheLock);
    const auto cached = c.transcriptTailCache.constFind(path);
    if (cached != c.transcriptTailCache.constEnd() && cached->signature == signature)
        return { *cached, false };

    TranscriptTailCacheEntry entry { signature, false, std::nullopt };
    const auto tail = BoundedFile::readTail(path, tailBytes);
    if (!tail)
        return { entry, true };

    // Lines are parsed one by one, so a multi-byte character cut at the start
    // of the tail spoils only the first (already cut) line.
    const simdjson::padded_string text(tail->constData(), size_t(tail->size()));
    const char* data = text.data();
    qsizetype end = qsizetype(text.size());
    bool newestAssistant = true;
    std::optional<QString> stopReason;
    // Walks from the newest line to the oldest. For "a\nb\n" the first round finds the empty text
    // after the last line feed, the next "b", then "a"; after that end is -1 and the loop stops.
    while (end > 0) {
        qsizetype start = end;
        while (start > 0 && data[start - 1] != '\n')
            --start;
        const std::string_view line(data + start, size_t(end - start));
        end = start - 1;
        // A cheap byte search that spares most other lines the JSON parse. The word may also stand
        // inside some text, so the type is checked again after parsing.
        if (line.empty() || line.find(AgentLogFormat::claudeAssistantType) == std::string_view::npos)
            continue;
        simdjson::dom::element root;
        // With false the parser reads in place instead of copying the line. It may read past the
        // line's end, which the following lines and the padding of the padded string allow for.
        if (c.tailParser.parse(line.data(), line.size(), false).get(root) != simdjson::SUCCESS)
            continue;
        const auto message = member(root, AgentLogFormat::ClaudeKey::message);
        if (string(member(root, AgentLogFormat::ClaudeKey::type))
                != QLatin1StringView(AgentLogFormat::claudeAssistantType)
            || !isObject(message))
            continue;
        // Only the newest assistant message tells the stop reason. The walk goes past it just to
        // find a model, so the two values can come from different lines.
        if (newestAssistant) {
            stopReason = string(member(*message, AgentLogFormat::ClaudeKey::stopReason));
            newestAssistant = false;
        }
        if (auto model = string(member(*message, AgentLogFormat::ClaudeKey::model))) {
            entry.model = std::move(model);
            break;
        }
    }
    // No assistant line in the tail, or a newest one without a stop reason, counts as not working.
    entry.suggestsWorking = stopReason && AgentLogFormat::isContinuingStopReason(*stopReason);
    c.transcriptTailCache.insert(path, entry);
    return { entry, false };
}

DesktopFileCacheEntry readDesktopFile(const QString& path, const std::optional<FileSignature>& signature)
{
    DesktopFileCacheEntry entry { signature, std::nullopt, std::nullopt };
    const auto bytes = BoundedFile::readWhole(path);
    if (!bytes)
        return entry;
    const auto root = parseDocument(*bytes);
    if (!isObject(root))
        return entry;
    entry.sessionID = string(member(*root, "cliSessionId"));
    // The result is looked up by the id from the session file, so the command-line id comes first
    // and the file's own id only stands in for it.
    if (!entry.sessionID)
        entry.sessionID = string(member(*root, "sessionId"));
    if (entry.sessionID)
        entry.meta = DesktopMeta { string(member(*root, "title")), string(member(*root, "model")) };
    return entry;
}

QHash<QString, DesktopMeta> loadDesktopEnrichment()
{
    auto& c = caches();
    // Held for the whole load: a second caller waits and then takes the fresh result instead of
    // walking the folder too.
    std::lock_guard lock(c.desktopCacheLock);
    const QString root = desktopFolder();
    const auto now = Clock::now();
    if (c.desktopEnrichmentLoadedAt && c.desktopRoot == root && now - *c.desktopEnrichmentLoadedAt < desktopReload)
        return c.cachedDesktopEnrichment;
    // Returns without setting the load time, so a folder that appears later is noticed on the next
    // call, not after desktopReload.
    if (!QFileInfo(root).isDir())
        return {};

    QHash<QString, DesktopMeta> result;
    QSet<QString> seen;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.fileName().startsWith(QLatin1String("local_")) || info.suffix() != QLatin1String("json"))
            continue;
        seen.insert(path);
        const auto signature = FileSignature::of(path);
        auto cached = c.desktopFileCache.constFind(path);
        DesktopFileCacheEntry entry;
        if (cached != c.desktopFileCache.constEnd() && cached->signature == signature) {
            entry = *cached;
        } else {
            entry = readDesktopFile(path, signature);
            c.desktopFileCache.insert(path, entry);
        }
        // If two files name the same session, the one visited last wins.
        if (entry.sessionID && entry.meta)
            result.insert(*entry.sessionID, *entry.meta);
    }
    // Forgets files that this walk did not meet, which also clears entries of an earlier root.
    c.desktopFileCache.removeIf([&seen](const auto& item) { return !seen.contains(item.key()); });
    c.cachedDesktopEnrichment = result;
    c.desktopEnrichmentLoadedAt = now;
    c.desktopRoot = root;
    return result;
}

// Every element an object; an empty list qualifies.
bool isListOfObjects(const std::optional<simdjson::dom::element>& value)
{
    const auto items = array(value);
    if (!items)
        return false;
    for (const simdjson::dom::element item : *items) {
        if (item.type() != simdjson::dom::element_type::OBJECT)
            return false;
    }
    return true;
}

std::optional<PlanMeters> loadPlanMeters()
{
    const auto bytes = BoundedFile::readWhole(planUsagePath());
    if (!bytes)
        return std::nullopt;
    const auto root = parseDocument(*bytes);
    if (!root)
        return std::nullopt;
    std::optional<simdjson::dom::element> samples;
    if (isListOfObjects(root)) {
        samples = root;
    } else if (isObject(root)) {
        // An empty "history" list qualifies and is chosen over "samples", so the size check below
        // then ends with no meters.
        if (auto history = member(*root, "history"); isListOfObjects(history))
            samples = history;
        else if (auto list = member(*root, "samples"); isListOfObjects(list))
            samples = list;
    }
    if (!samples)
        return std::nullopt;
    const auto items = array(samples);
    if (!items || items->size() == 0)
        return std::nullopt;
    // The last element is taken as it stands; the samples are not sorted or compared by time.
    simdjson::dom::element last;
    if (items->at(items->size() - 1).get(last) != simdjson::SUCCESS)
        return std::nullopt;
    const auto used = member(last, "u");
    if (!isObject(used))
        return std::nullopt;
    return PlanMeters { number(member(*used, "fh")), number(member(*used, "sd")), number(member(*used, "xu")) };
}

} // namespace

namespace ClaudeCollector {

Result collect()
{
    Result result;
    const auto enrichment = loadDesktopEnrichment();
    const QString folder = sessionsFolder();
    const FolderListing listing = listFolder(folder);
    result.sessionsReadable = listing.readable;
    const auto now = QDateTime::currentDateTimeUtc();
    QSet<QString> seen;

    for (const QString& fileName : listing.names) {
        if (QFileInfo(fileName).suffix() != QLatin1String("json"))
            continue;
        const QString path = folder + QLatin1Char('/') + fileName;
        // Noted before the checks below, so a file whose process is gone keeps its cache entry for
        // as long as it is listed.
        seen.insert(path);
        const auto file = sessionFile(path);
        if (!file || !isWritersProcess(*file))
            continue;
        // Counts each session with a live writer, also idle ones and those whose transcript cannot
        // be read, so it can exceed the number of agents returned.
        ++result.openCount;

        // Without an id inside, the file name serves: "abc.json" gives "abc".
        const QString sessionId = file->sessionId.value_or(QFileInfo(fileName).completeBaseName());
        const auto& cwd = file->cwd;
        const auto meta = enrichment.constFind(sessionId);
        const bool hasMeta = meta != enrichment.constEnd();

        AgentSession session;
        session.id = QStringLiteral("claude:") + sessionId;
        session.platform = AgentPlatform::Claude;
        if (file->name)
            session.name = *file->name;
        else if (hasMeta && meta->title)
            session.name = *meta->title;
        else if (auto last = cwd ? lastPathComponent(*cwd) : std::nullopt)
            session.name = *last;
        else
            session.name = sessionId;
        session.cwd = cwd;
        session.startedAt = file->startedAt;
        session.detail = file->entrypoint;

        // Today's transcripts write no stop reason, so the session's own
        // status decides wherever the program keeps one.
        const std::optional<bool> byStatus = workingByStatus(*file);
        bool generating = false;
        std::optional<QString> transcriptModel;
        const bool needModel = !hasMeta || !meta->model;
        // The transcript is left alone when the status settles the state and the desktop app
        // supplies the model, as neither is needed from it then.
        if (const auto transcript = (byStatus && !needModel) ? std::nullopt : transcriptURL(sessionId, cwd)) {
            if (const auto signature = FileSignature::of(*transcript)) {
                const bool recent = signature->ageSeconds(now) <= recentWriteSeconds;
                // A recent write is enough to call the session working, so its tail is read only
                // if the model is still unknown. An older transcript is always read, as its stop
                // reason can show a long tool run that writes nothing.
                if (!recent || needModel) {
                    const TailRead tail = transcriptTail(*transcript, *signature);
                    if (tail.failed) {
                        // Reported apart, so the caller can tell a session of unknown state from
                        // an idle one.
                        result.unreadSessionIds.append(session.id);
                        continue;
                    }
                    transcriptModel = tail.entry.model;
                    generating = recent || tail.entry.suggestsWorking;
                } else {
                    generating = true;
                }
            }
        }
        // Overrules the transcript in both directions: an "idle" session whose transcript was
        // written 5 seconds ago is idle.
        if (byStatus)
            generating = *byStatus;
        session.model = hasMeta && meta->model ? meta->model : transcriptModel;
        session.status = generating ? AgentStatus::Working : AgentStatus::Idle;
        // Idle sessions show up only in openCount.
        if (generating)
            result.agents.append(std::move(session));
    }

    // Must follow the loop, since seen is complete only then.
    forgetSessionFilesExcept(seen);
    result.planMeters = loadPlanMeters();
    return result;
}

} // namespace ClaudeCollector
