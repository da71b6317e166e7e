#include "collectors/usageaggregator.h"

#include "collectors/agentlogformat.h"
#include "collectors/logfilereader.h"
#include "collectors/parallelfilescan.h"
#include "collectors/usagelineparser.h"
#include "platform/paths.h"
#include "support/datehelpers.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace UsageLogParsing;

namespace {

const std::string unknownModel = "unknown";

bool isTranscriptName(const QString& name)
{
    return LogFiles::hasExtension(name, QString::fromLatin1(AgentLogFormat::transcriptExtension));
}

bool isRolloutName(const QString& name) { return AgentLogFormat::isRolloutFileName(name); }

QList<LogFileInfo> modifiedSince(QList<LogFileInfo> files, qint64 sinceMs)
{
    files.removeIf([sinceMs](const LogFileInfo& file) { return file.modifiedMs < sinceMs; });
    return files;
}

// What a day's reading of one agent's logs left out or has short.
struct FileNotes {
    QStringList cut;
    QStringList truncated;
    QStringList overDayBound;
    QMap<QString, QString> unreadable;
    QMap<QString, qint64> skippedLines;
    QMap<QString, qint64> overlongLines;

    void note(const QString& path, const LogFileReader& reader, qint64 skipped)
    {
        if (reader.overlongLines() > 0)
            overlongLines[path] += reader.overlongLines();
        if (reader.isCut())
            cut.append(path);
        if (reader.isTruncated())
            truncated.append(path);
        if (reader.isOverBudget())
            overDayBound.append(path);
        if (const std::optional<QString> failure = reader.failure())
            unreadable.insert(path, *failure);
        if (skipped > 0)
            skippedLines[path] += skipped;
    }
    // A file read under another path before goes on under its new one.
    void moved(const QString& from, const QString& to)
    {
        for (QStringList* list : { &cut, &truncated, &overDayBound }) {
            if (const qsizetype at = list->indexOf(from); at >= 0)
                (*list)[at] = to;
        }
        for (QMap<QString, qint64>* counts : { &skippedLines, &overlongLines }) {
            if (const auto it = counts->constFind(from); it != counts->cend()) {
                counts->insert(to, *it);
                counts->remove(from);
            }
        }
    }
    void applyTo(UsageSlice& slice) const
    {
        slice.cutFiles = cut;
        slice.truncatedFiles = truncated;
        slice.overDayBoundFiles = overDayBound;
        slice.unreadableFiles = unreadable;
        slice.skippedLines = skippedLines;
        slice.overlongLines = overlongLines;
    }
};

struct DayRecord {
    DayTotals claude;
    DayTotals zevev;
    FileNotes claudeNotes;
    FileNotes zevevNotes;
    // The request hashes of the Claude replies the day counts, sorted (see
    // ClaudeDayUsage::insideRequests()): a later copy of one of them takes
    // it from the day.
    std::vector<size_t> claudeRequests;
};

// Says which folder was read when the variable that moves it names one
// that is not there, or was passed over: either gives a day of no usage.
// Without the variable a missing folder only means the agent is not used.
QString homeNote(const Paths::AgentHome& home)
{
    const QFileInfo folder(home.folder);
    const bool missing = !folder.isDir();
    if ((!missing || !home.fromVariable) && home.ignoredValue.isEmpty())
        return {};
    const QString why = folder.exists() ? QStringLiteral(" is no folder") : QStringLiteral(" does not exist");
    QString note = missing ? home.folder + why : QStringLiteral("read ") + home.folder;
    if (!home.ignoredValue.isEmpty())
        note += QStringLiteral(" (") + home.variable + QStringLiteral(" \"") + home.ignoredValue
            + QStringLiteral("\" is no absolute path)");
    else if (home.fromVariable)
        note += QStringLiteral(" (") + home.variable + u')';
    return note;
}

QList<UsageSlice> slicesFrom(const DayTotals& claude, const DayTotals& zevev, const QList<AgentSession>& cursorContext,
    const FileNotes& claudeNotes, const FileNotes& zevevNotes)
{
    UsageSlice claudeSlice;
    claudeSlice.platform = AgentPlatform::Claude;
    claudeSlice.byModel = claude.byModelMap();
    claudeSlice.hourlyByModel = claude.hourlyMap();
    claudeSlice.fidelity = UsageFidelity::Billable;
    claudeSlice.homeNote = homeNote(Paths::claudeHomeSource());
    claudeNotes.applyTo(claudeSlice);

    UsageSlice zevevSlice;
    zevevSlice.platform = AgentPlatform::Zevev;
    zevevSlice.byModel = zevev.byModelMap();
    zevevSlice.hourlyByModel = zevev.hourlyMap();
    zevevSlice.fidelity = UsageFidelity::Billable;
    zevevNotes.applyTo(zevevSlice);
    zevevSlice.homeNote = homeNote(Paths::zevevHomeSource());

    UsageSlice cursorSlice;
    cursorSlice.platform = AgentPlatform::Cursor;
    cursorSlice.fidelity = UsageFidelity::ContextOnly;
    cursorSlice.contextRows = cursorContext;
    return { claudeSlice, zevevSlice, cursorSlice };
}

// Where today's reading of one file stands. A file is known by its device
// and inode, so one replaced by another (of any size) is never read on from
// the old file's offset.
struct FileProgress {
    quint64 device = 0;
    quint64 inode = 0;
    quint64 offset = 0; // just after the last complete line consumed
    qint64 sizeSeen = 0; // the file's size when it was last read
    qint64 modifiedMs = 0; // and its modification time
    QByteArray fingerprint; // see LogFileReader::fingerprint()
};

// One whole reading of a day's log files, spread over the cores.
struct DayScan {
    struct File {
        std::optional<LogFileReader::Identity> identity; // none when it could not be opened
        quint64 next = 0; // just after its last complete line
        ZevevRequests::FileState zevev; // a rollout's state after its last line
        bool failed = false; // could not be read to its end: read again at the next collection
        QByteArray fingerprint; // of a plain file up to `next`
        std::vector<size_t> outsideRequests; // a transcript's, sorted (see ClaudeDayUsage)
        std::vector<size_t> reread; // of those, the ones whose lines were read again
    };
    ClaudeDayUsage claude;
    DayTotals claudeTotals; // claude.totals(), added up as the scan ended
    DayTotals zevev;
    std::vector<File> claudeFiles;
    std::vector<File> zevevFiles;
    qint64 bytesRead = 0;
    FileNotes claudeNotes;
    FileNotes zevevNotes;
};

// Every worker of a full scan holds one read buffer; this keeps their sum
// small while each read still takes a large bite of the file, even after
// the unfinished line kept at the front of the buffer (long lines of tool
// output would otherwise halve the bites).
constexpr qint64 scanChunkBytes = qint64(128) << 10;

std::vector<size_t> sortedOnce(std::vector<size_t> hashes)
{
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
    return hashes;
}

// Reads a transcript's lines of the requests `reread` names again, weighing
// those outside the day as copies of the day's replies.
void rereadCopies(const QString& path, const DayRange& range, const std::vector<size_t>& reread, ClaudeDayUsage& into,
    qint64& bytesRead)
{
    UsageLineParser parser;
    LogFileReader reader(path, scanChunkBytes);
    reader.forEachLineHolding(0, UsageLineParser::claudeSieve(), false, [&](QByteArrayView line) {
        parser.mergeClaudeLine(line, range, into, LogFileReader::readableAfterLine, &reread);
    });
    bytesRead += reader.bytesRead();
}

DayScan scanDay(const QList<LogFileInfo>& claudeFiles, const QList<LogFileInfo>& zevevFiles, const DayRange& range,
    ZstdStream::Allotment& allotment)
{
    ZevevRequests::ParentLookup parents;
    struct Worker {
        UsageLineParser parser;
        ClaudeDayUsage claude;
        DayTotals zevev;
        qint64 bytesRead = 0;
        std::vector<char> buffer;
        // Per file index, what it left out; gathered in the files' order once the scan ends.
        QMap<qsizetype, FileNotes> notes;
    };
    DayScan scan;
    scan.claudeFiles.resize(size_t(claudeFiles.size()));
    scan.zevevFiles.resize(size_t(zevevFiles.size()));
    const QList<LogFileInfo> files = claudeFiles + zevevFiles;
    // Handed out before any file is read, in the files' order, so that the
    // same files get the same bounds however the workers meet them.
    std::vector<std::optional<ZstdStream::Grant>> grants(size_t(files.size()));
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (files[i].path.endsWith(AgentLogFormat::compressedSuffix))
            grants[size_t(i)] = allotment.grantFor(files[i].size);
    }
    const int count = ParallelFileScan::workerCount(files.size(), ParallelFileScan::processors());
    std::vector<std::unique_ptr<Worker>> workers;
    for (int w = 0; w < count; ++w)
        workers.push_back(std::make_unique<Worker>());
    const auto read = [&](int w, qsizetype index) {
        Worker& worker = *workers[size_t(w)];
        const bool claude = index < claudeFiles.size();
        DayScan::File& outcome
            = claude ? scan.claudeFiles[size_t(index)] : scan.zevevFiles[size_t(index - claudeFiles.size())];
        LogFileReader reader(files[index].path, scanChunkBytes, &worker.buffer, grants[size_t(index)]);
        const qint64 skippedBefore = worker.parser.skippedLines();
        const auto noted = qScopeGuard([&] {
            FileNotes notes;
            notes.note(files[index].path, reader, worker.parser.skippedLines() - skippedBefore);
            // A compressed file is read whole once: it is not read again.
            outcome.failed = notes.unreadable.contains(files[index].path) && !reader.isCompressed();
            worker.notes.insert(index, std::move(notes));
        });
        outcome.identity = reader.identity();
        if (!outcome.identity)
            return;
        if (claude) {
            worker.claude.rank = index;
            outcome.next
                = reader.forEachLineHolding(0, UsageLineParser::claudeSieve(), false, [&](QByteArrayView line) {
                      worker.parser.mergeClaudeLine(line, range, worker.claude, LogFileReader::readableAfterLine);
                  });
            outcome.outsideRequests = sortedOnce(std::exchange(worker.claude.outsideRequests, {}));
        } else if (outcome.identity->size > 0) {
            outcome.zevev.model = worker.parser.peekModel(files[index].path, &worker.bytesRead).value_or(unknownModel);
            outcome.next = reader.forEachLineHolding(0, UsageLineParser::zevevSieve(), true, [&](QByteArrayView line) {
                worker.parser.mergeZevevLine(
                    line, range, outcome.zevev, worker.zevev, &parents, LogFileReader::readableAfterLine);
            });
        }
        outcome.fingerprint = reader.fingerprint(outcome.next);
        worker.bytesRead += reader.bytesRead();
    };
    // The replies of a large day run into the hundreds of thousands: their
    // parts are merged and added up on the workers' threads, each part while
    // it is still in the cache of the core that merged it.
    std::array<DayTotals, ClaudeDayUsage::partCount> partTotals;
    const auto combine = [&](int, qsizetype part) {
        for (const std::unique_ptr<Worker>& worker : workers)
            scan.claude.mergePart(worker->claude, size_t(part));
        partTotals[size_t(part)] = scan.claude.partTotals(size_t(part));
    };
    ParallelFileScan::run(files, count, read, qsizetype(ClaudeDayUsage::partCount), combine);
    QMap<qsizetype, FileNotes> notes;
    for (const std::unique_ptr<Worker>& worker : workers) {
        scan.claude.mergeUnkeyed(worker->claude);
        scan.zevev.merge(worker->zevev);
        scan.bytesRead += worker->bytesRead;
        notes.insert(worker->notes);
    }
    for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
        const bool claude = it.key() < claudeFiles.size();
        FileNotes& into = claude ? scan.claudeNotes : scan.zevevNotes;
        into.cut << it->cut;
        into.truncated << it->truncated;
        into.overDayBound << it->overDayBound;
        into.unreadable.insert(it->unreadable);
        into.skippedLines.insert(it->skippedLines);
        into.overlongLines.insert(it->overlongLines);
    }
    scan.claudeTotals = scan.claude.unkeyed;
    for (const DayTotals& part : partTotals)
        scan.claudeTotals.merge(part);
    // Copies of the day's replies outside it, however far, decide where they count.
    std::optional<std::vector<size_t>> inside;
    bool reread = false;
    for (qsizetype i = 0; i < claudeFiles.size(); ++i) {
        DayScan::File& file = scan.claudeFiles[size_t(i)];
        if (file.outsideRequests.empty())
            continue;
        if (!inside)
            inside = scan.claude.insideRequests();
        file.reread = ClaudeDayUsage::requestsToReread(file.outsideRequests, *inside);
        if (file.reread.empty())
            continue;
        scan.claude.rank = i;
        rereadCopies(claudeFiles[i].path, range, file.reread, scan.claude, scan.bytesRead);
        reread = true;
    }
    if (reread)
        scan.claudeTotals = scan.claude.totals();
    return scan;
}

// Whether a rollout began at or after `endMs`, as its first line says.
bool startsAfter(const LogFileInfo& file, qint64 endMs)
{
    LogFileReader reader(file.path);
    // The time is near the line's start: a few KiB nearly always hold it.
    constexpr qint64 firstPeek = 4096;
    QByteArray head = reader.readHead(firstPeek);
    std::optional<qint64> start = AgentLogFormat::rolloutStartMs(head);
    if (!start && head.size() == firstPeek && !head.contains('\n'))
        start = AgentLogFormat::rolloutStartMs(reader.readHead(AgentLogFormat::rolloutStartPeekBytes));
    return start && *start >= endMs;
}

// Every file that may hold lines of a day starting at `since`. The two
// agents' folders are walked side by side: a walk waits on the file system,
// one call per folder and file, not on the processor.
struct DayFiles {
    QList<LogFileInfo> claude;
    QList<LogFileInfo> zevev;
};

DayFiles dayFiles(const QDateTime& since)
{
    DayFiles files;
    // Where one agent has no folder at all, a second thread would only wait
    // to be scheduled.
    const QStringList zevevFolders = AgentLogFormat::zevevRolloutFolders();
    const bool bothWalk = QFileInfo(AgentLogFormat::claudeProjectsFolder()).isDir()
        && std::any_of(zevevFolders.cbegin(), zevevFolders.cend(),
            [](const QString& folder) { return QFileInfo(folder).isDir(); });
    if (!bothWalk) {
        files.claude = UsageAggregator::claudeFiles(since);
        files.zevev = UsageAggregator::zevevFiles(since);
        return files;
    }
    std::future<QList<LogFileInfo>> zevev
        = std::async(std::launch::async, [since] { return UsageAggregator::zevevFiles(since); });
    files.claude = UsageAggregator::claudeFiles(since);
    files.zevev = zevev.get();
    return files;
}

} // namespace

struct UsageAggregator::LiveState {
    QHash<QString, FileProgress> fileOffsets;
    ClaudeDayUsage claude;
    DayTotals zevev;
    QHash<QString, ZevevRequests::FileState> zevevFiles; // by path, once read
    // Per transcript, the requests of its lines outside today, and those read again.
    QHash<QString, std::vector<size_t>> outsideRequests;
    QHash<QString, std::vector<size_t>> rereadRequests;
    FileNotes claudeNotes;
    FileNotes zevevNotes;
    // What is left today of the floor that compressed logs may decode
    // whatever their ratio.
    ZstdStream::Allotment allotment;
    std::optional<qint64> cachedDayStartMs;
    bool rebuildRequested = false;
    QHash<qint64, DayRecord> historicalCache;
    UsageLineParser parser;
    qint64 bytesRead = 0; // during the current collection

    void resetLiveAggregates()
    {
        fileOffsets.clear();
        zevevFiles.clear();
        claudeNotes = {};
        zevevNotes = {};
        allotment = {};
        claude = {};
        zevev = {};
        outsideRequests.clear();
        rereadRequests.clear();
    }

    // Reads again the lines outside the day of every transcript whose
    // requests are now also met inside it (or met outside it anew). True
    // when any were: the days they lie on count differently now.
    bool rereadCopies(const DayRange& range, const QSet<QString>& grown)
    {
        if (outsideRequests.isEmpty())
            return false;
        const std::vector<size_t> inside = claude.insideRequests();
        bool reread = false;
        for (auto it = outsideRequests.cbegin(); it != outsideRequests.cend(); ++it) {
            std::vector<size_t> wanted = ClaudeDayUsage::requestsToReread(*it, inside);
            std::vector<size_t>& done = rereadRequests[it.key()];
            if (wanted.empty() || (wanted == done && !grown.contains(it.key())))
                continue;
            ::rereadCopies(it.key(), range, wanted, claude, bytesRead);
            done = std::move(wanted);
            reread = true;
        }
        return reread;
    }

    // A file met under a new path that was read under another one (an
    // archived rollout is moved) goes on from where it was.
    QHash<QString, FileProgress>::const_iterator takeOverMovedFile(const LogFileInfo& info)
    {
        for (auto it = fileOffsets.cbegin(); it != fileOffsets.cend(); ++it) {
            if (it->device != info.device || it->inode != info.inode || QFileInfo::exists(it.key()))
                continue;
            const QString oldPath = it.key();
            const FileProgress progress = *it;
            fileOffsets.remove(oldPath);
            claudeNotes.moved(oldPath, info.path);
            zevevNotes.moved(oldPath, info.path);
            if (const auto state = zevevFiles.constFind(oldPath); state != zevevFiles.cend()) {
                zevevFiles.insert(info.path, *state);
                zevevFiles.remove(oldPath);
            }
            return fileOffsets.insert(info.path, progress);
        }
        return fileOffsets.cend();
    }

    // Reads what was appended to one file since the last collection. Returns
    // false when the file shrank or was replaced: the whole day must be read again.
    bool ingest(const LogFileInfo& info, FileNotes& notes, const LineSieve& sieve, bool firstLine,
        const std::function<void(QByteArrayView, const QString&)>& mergeLine,
        const std::function<void(const QString&)>& beforeRead = {})
    {
        auto stored = fileOffsets.constFind(info.path);
        if (stored == fileOffsets.cend())
            stored = takeOverMovedFile(info);
        const bool known = stored != fileOffsets.cend();
        // The rollout read so far as a plain file was compressed in the
        // meantime: what it gave is read again from the compressed copy.
        if (!known && info.path.endsWith(AgentLogFormat::compressedSuffix)
            && fileOffsets.contains(info.path.chopped(AgentLogFormat::compressedSuffix.size())))
            return false;
        // Nothing appended and the same file: no need to open it.
        if (known && stored->device == info.device && stored->inode == info.inode && stored->sizeSeen == info.size
            && stored->modifiedMs == info.modifiedMs)
            return true;
        const std::optional<ZstdStream::Grant> grant = info.path.endsWith(AgentLogFormat::compressedSuffix)
            ? std::optional(allotment.grantFor(info.size))
            : std::nullopt;
        LogFileReader file(info.path, LogFileReader::defaultChunkBytes, nullptr, grant);
        const std::optional<LogFileReader::Identity> identity = file.identity();
        if (!identity) {
            notes.note(info.path, file, 0);
            return true; // tried again at the next collection
        }
        const quint64 offset = known ? stored->offset : 0;
        if (known && (stored->device != identity->device || stored->inode != identity->inode))
            return false;
        // A compressed file is read whole once; one that changed is another file.
        if (file.isCompressed() && known)
            return false;
        // The same file emptied and written again holds another text, whatever its length now.
        if (known && file.fingerprint(offset) != stored->fingerprint)
            return false;
        if (!file.isCompressed() && quint64(identity->size) < offset)
            return false;
        if (!file.isCompressed() && quint64(identity->size) == offset) {
            fileOffsets.insert(info.path,
                { identity->device, identity->inode, offset, identity->size, info.modifiedMs,
                    known ? stored->fingerprint : QByteArray() });
            return true;
        }
        if (beforeRead)
            beforeRead(info.path);
        const qint64 skippedBefore = parser.skippedLines();
        const quint64 next = file.forEachLineHolding(
            offset, sieve, firstLine, [&](QByteArrayView line) { mergeLine(line, info.path); });
        bytesRead += file.bytesRead();
        notes.note(info.path, file, parser.skippedLines() - skippedBefore);
        // A file that could not be read to its end is tried again at the next collection.
        const qint64 sizeSeen = file.failure() && !file.isCompressed() ? -1 : identity->size;
        fileOffsets.insert(
            info.path, { identity->device, identity->inode, next, sizeSeen, info.modifiedMs, file.fingerprint(next) });
        return true;
    }
};

UsageAggregator::UsageAggregator(Clock clock)
    : m_clock(std::move(clock))
    , m_live(std::make_unique<LiveState>())
    , m_queue(QStringLiteral("com.kalvor.vantrel.usage"))
{
}

UsageAggregator::~UsageAggregator() { m_queue.waitForDone(); }

QDateTime UsageAggregator::now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

QList<LogFileInfo> UsageAggregator::claudeFiles(const QDateTime& since)
{
    return modifiedSince(
        LogFiles::walk(AgentLogFormat::claudeProjectsFolder(), isTranscriptName), since.toMSecsSinceEpoch());
}

QList<LogFileInfo> UsageAggregator::zevevFiles(const QDateTime& since)
{
    QList<LogFileInfo> files;
    QSet<std::pair<quint64, quint64>> seen;
    for (const QString& folder : AgentLogFormat::zevevRolloutFolders()) {
        for (const LogFileInfo& file :
            modifiedSince(LogFiles::walk(folder, isRolloutName), since.toMSecsSinceEpoch())) {
            // A rollout moved to the archive while the folders were walked is met twice.
            if (!seen.contains({ file.device, file.inode })) {
                seen.insert({ file.device, file.inode });
                files.append(file);
            }
        }
    }
    // While Zevev compresses a rollout, the plain file and the compressed one
    // are both there for a moment: the plain one counts.
    QSet<QString> plain;
    for (const LogFileInfo& file : std::as_const(files)) {
        if (!file.path.endsWith(AgentLogFormat::compressedSuffix))
            plain.insert(file.path);
    }
    files.removeIf([&plain](const LogFileInfo& file) {
        return file.path.endsWith(AgentLogFormat::compressedSuffix)
            && (plain.contains(file.path.chopped(AgentLogFormat::compressedSuffix.size()))
                || QFileInfo::exists(file.path.chopped(AgentLogFormat::compressedSuffix.size())));
    });
    return files;
}

QList<UsageSlice> UsageAggregator::collect(const QDateTime& date, const QList<AgentSession>& cursorContext)
{
    return collectThenAsk(date, [&cursorContext] { return cursorContext; });
}

QList<UsageSlice> UsageAggregator::collectThenAsk(const QDateTime& date, const ContextSource& cursorContext)
{
    if (DateHelpers::startOfDay(date) == DateHelpers::startOfDay(now()))
        return collectToday(cursorContext);
    return collectPastDay(date);
}

QFuture<QList<UsageSlice>> UsageAggregator::collectAsync(
    const QDateTime& date, const QList<AgentSession>& cursorContext)
{
    if (DateHelpers::startOfDay(date) == DateHelpers::startOfDay(now()))
        return QtConcurrent::run(QThreadPool::globalInstance(),
            [this, cursorContext] { return collectToday([&] { return cursorContext; }); });
    return m_queue.run([this, date] { return collectPastDay(date); });
}

QList<UsageSlice> UsageAggregator::collectPastDay(const QDateTime& date)
{
    const DayRange range = DayRange::containing(date);
    {
        const std::lock_guard guard(m_lock);
        const auto cached = m_live->historicalCache.constFind(range.startMs);
        if (cached != m_live->historicalCache.cend())
            return slicesFrom(cached->claude, cached->zevev, {}, cached->claudeNotes, cached->zevevNotes);
    }
    // A day that has not ended yet can still grow: it is never kept.
    const bool ended = range.endMs <= now().toMSecsSinceEpoch();

    DayFiles files = dayFiles(range.start());
    // A rollout begun after the day holds none of it.
    files.zevev.removeIf([&range](const LogFileInfo& file) { return startsAfter(file, range.endMs); });
    ZstdStream::Allotment allotment;
    DayScan scan = scanDay(files.claude, files.zevev, range, allotment);
    DayRecord record { std::move(scan.claudeTotals), std::move(scan.zevev), std::move(scan.claudeNotes),
        std::move(scan.zevevNotes), ended ? scan.claude.insideRequests() : std::vector<size_t>() };
    QList<UsageSlice> slices = slicesFrom(record.claude, record.zevev, {}, record.claudeNotes, record.zevevNotes);
    if (ended) {
        const std::lock_guard guard(m_lock);
        m_live->historicalCache.insert(range.startMs, std::move(record));
    }
    return slices;
}

QList<UsageSlice> UsageAggregator::collectToday(const ContextSource& cursorContext)
{
    const std::lock_guard guard(m_lock);
    LiveState& state = *m_live;
    const DayRange range = DayRange::containing(now());
    state.bytesRead = 0;
    if (state.cachedDayStartMs != range.startMs) {
        // The day that just ended is read again in full when next asked for,
        // so lines written after its last collection are not lost.
        if (state.cachedDayStartMs)
            state.historicalCache.remove(*state.cachedDayStartMs);
        state.cachedDayStartMs = range.startMs;
        state.resetLiveAggregates();
        state.rebuildRequested = false;
    } else if (state.rebuildRequested) {
        state.resetLiveAggregates();
        state.rebuildRequested = false;
    }
    std::optional<DayTotals> claudeTotals = runLivePasses(state, range);
    if (state.rebuildRequested) {
        state.resetLiveAggregates();
        state.rebuildRequested = false;
        claudeTotals = runLivePasses(state, range);
    }
    // A reply a kept day counted and met again today counts today: that day
    // is read again when next asked for (replies without a request id, rare,
    // are left to the next full reading).
    if (state.bytesRead > 0 && !state.historicalCache.isEmpty()) {
        const std::vector<size_t> today = state.claude.insideRequests();
        state.historicalCache.removeIf([&today](const QHash<qint64, DayRecord>::iterator& day) {
            const std::vector<size_t>& counted = day.value().claudeRequests;
            std::vector<size_t>::const_iterator a = counted.cbegin();
            std::vector<size_t>::const_iterator b = today.cbegin();
            while (a != counted.cend() && b != today.cend()) {
                if (*a == *b && *a != ClaudeDayUsage::noRequest)
                    return true;
                if (*a < *b)
                    ++a;
                else
                    ++b;
            }
            return false;
        });
    }
    m_lastTodayBytesRead = state.bytesRead;
    return slicesFrom(claudeTotals ? *claudeTotals : state.claude.totals(), state.zevev, cursorContext(),
        state.claudeNotes, state.zevevNotes);
}

qint64 UsageAggregator::lastTodayBytesRead() const { return m_lastTodayBytesRead; }

std::optional<DayTotals> UsageAggregator::runLivePasses(LiveState& state, const DayRange& range)
{
    const QDateTime since = range.start();
    if (state.fileOffsets.isEmpty()) {
        // The day's first reading reads every file whole: spread it over the cores.
        const DayFiles files = dayFiles(since);
        const QList<LogFileInfo>& claude = files.claude;
        const QList<LogFileInfo>& zevev = files.zevev;
        DayScan scan = scanDay(claude, zevev, range, state.allotment);
        // Copies read from now on arrive after everything read so far.
        scan.claude.rank = std::numeric_limits<qint64>::max();
        state.claude = std::move(scan.claude);
        state.zevev = std::move(scan.zevev);
        state.bytesRead += scan.bytesRead;
        state.claudeNotes = std::move(scan.claudeNotes);
        state.zevevNotes = std::move(scan.zevevNotes);
        const auto remember = [&state](const LogFileInfo& file, const DayScan::File& outcome) {
            if (outcome.identity) {
                state.fileOffsets.insert(file.path,
                    { outcome.identity->device, outcome.identity->inode, outcome.next,
                        outcome.failed ? -1 : outcome.identity->size, file.modifiedMs, outcome.fingerprint });
            }
        };
        bool reread = false;
        for (qsizetype i = 0; i < claude.size(); ++i) {
            DayScan::File& outcome = scan.claudeFiles[size_t(i)];
            remember(claude[i], outcome);
            if (!outcome.outsideRequests.empty())
                state.outsideRequests.insert(claude[i].path, std::move(outcome.outsideRequests));
            if (!outcome.reread.empty()) {
                state.rereadRequests.insert(claude[i].path, std::move(outcome.reread));
                reread = true;
            }
        }
        // A past day kept from before may have counted a reply whose kept copy is today's.
        if (reread)
            state.historicalCache.clear();
        for (qsizetype i = 0; i < zevev.size(); ++i) {
            remember(zevev[i], scan.zevevFiles[size_t(i)]);
            const DayScan::File& outcome = scan.zevevFiles[size_t(i)];
            // As for appended bytes, the model is looked up once the file has any.
            if (outcome.identity && outcome.identity->size > 0)
                state.zevevFiles.insert(zevev[i].path, outcome.zevev);
        }
        return std::move(scan.claudeTotals);
    }
    // A file that could not be read is said for as long as it cannot; a
    // compressed one read once is not read again, so what it said stays.
    const auto retried = [&state](const QString& path, const QString&) {
        return !path.endsWith(AgentLogFormat::compressedSuffix) || !state.fileOffsets.contains(path);
    };
    state.claudeNotes.unreadable.removeIf([&](auto it) { return retried(it.key(), it.value()); });
    state.zevevNotes.unreadable.removeIf([&](auto it) { return retried(it.key(), it.value()); });
    const auto mergeClaude = [&](QByteArrayView line, const QString&) {
        state.parser.mergeClaudeLine(line, range, state.claude, LogFileReader::readableAfterLine);
    };
    const qint64 readBefore = state.bytesRead;
    QSet<QString> grown;
    for (const LogFileInfo& file : claudeFiles(since)) {
        if (!state.ingest(file, state.claudeNotes, UsageLineParser::claudeSieve(), false, mergeClaude)) {
            state.rebuildRequested = true;
            return std::nullopt;
        }
        if (!state.claude.outsideRequests.empty()) {
            std::vector<size_t>& noted = state.outsideRequests[file.path];
            noted.insert(noted.end(), state.claude.outsideRequests.cbegin(), state.claude.outsideRequests.cend());
            noted = sortedOnce(std::move(noted));
            state.claude.outsideRequests.clear();
            grown.insert(file.path);
        }
    }
    if (state.bytesRead != readBefore && state.rereadCopies(range, grown))
        state.historicalCache.clear();
    ZevevRequests::ParentLookup parents;
    ZevevRequests::FileState current;
    bool read = false;
    const auto beforeZevevRead = [&](const QString& path) {
        read = true;
        const auto cached = state.zevevFiles.constFind(path);
        if (cached != state.zevevFiles.cend()) {
            current = *cached;
        } else {
            current = {};
            current.model = state.parser.peekModel(path, &state.bytesRead).value_or(unknownModel);
        }
    };
    const auto mergeZevev = [&](QByteArrayView line, const QString&) {
        state.parser.mergeZevevLine(line, range, current, state.zevev, &parents, LogFileReader::readableAfterLine);
    };
    for (const LogFileInfo& file : zevevFiles(since)) {
        read = false;
        if (!state.ingest(file, state.zevevNotes, UsageLineParser::zevevSieve(), true, mergeZevev, beforeZevevRead)) {
            state.rebuildRequested = true;
            return std::nullopt;
        }
        if (read)
            state.zevevFiles.insert(file.path, current);
    }
    return std::nullopt;
}
