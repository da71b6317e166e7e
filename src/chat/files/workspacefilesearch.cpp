/*
 * Scores file paths against a query of blank-separated terms and walks a folder tree for the best
 * matches. searchFiles checks that the root is a directory and starts a Walk, which goes through
 * the tree breadth first, scores the relative path of a file as soon as it is read, and keeps a
 * Hit when the terms match. best() then ranks the hits into entries, for the interim reports as
 * well as for the final answer. The query is lowered and split once, a candidate anew for its own
 * scoring. A cancelled walk gives up its hits, while one stopped by the item limit keeps them.
 */
#include "chat/files/workspacefilesearch.h"

#include "chat/files/workspacefilesystem.h"
#include "support/naturalorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <deque>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// A text as user-perceived characters. ASCII text is one character per code
// unit; other text keeps the offset of each character in `bounds`, the
// text's length last.
struct Characters {
    // Must stay declared before `ascii`: members are initialized in declaration order, and the
    // test for ASCII reads this text.
    QString text;
    bool ascii = true;
    std::vector<qsizetype> bounds;

    explicit Characters(QString value)
        : text(std::move(value))
        , ascii(isAscii(text))
    {
        if (ascii)
            return;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        bounds.push_back(0);
        // toNextBoundary() answers -1 past the end, which stops the loop. A character of two code
        // units followed by "x" gives the bounds 0, 2, 3 and thus a size() of 2.
        while (finder.toNextBoundary() > 0)
            bounds.push_back(finder.position());
        if (bounds.back() != text.size())
            bounds.push_back(text.size());
    }
    qsizetype size() const { return ascii ? text.size() : qsizetype(bounds.size()) - 1; }
    QStringView at(qsizetype i) const
    {
        return ascii ? QStringView(text).sliced(i, 1) : QStringView(text).sliced(bounds[i], bounds[i + 1] - bounds[i]);
    }
    bool equalAt(qsizetype i, const Characters& other, qsizetype j) const
    {
        if (ascii && other.ascii)
            return text[i] == other.text[j];
        return at(i) == other.at(j);
    }
    bool slashAt(qsizetype i) const { return ascii ? text[i] == u'/' : at(i) == u"/"; }
    // The character index that starts at `offset`, or -1 inside a character.
    qsizetype indexAt(qsizetype offset) const
    {
        if (ascii)
            return offset;
        // The text's end counts as a boundary because `bounds` holds it last, so a match that runs
        // to the end is accepted.
        const auto it = std::lower_bound(bounds.begin(), bounds.end(), offset);
        return (it != bounds.end() && *it == offset) ? qsizetype(it - bounds.begin()) : -1;
    }
};

QString lowered(const QString& text)
{
    QString result = text.toLower();
    // Composed after lowering, so that an accented letter written as one code point and the same
    // letter written with a separate mark compare equal. Query and candidate must both come
    // through here.
    return isAscii(result) ? result : result.normalized(QString::NormalizationForm_C);
}

// Scores one term in two tries. A contiguous piece earns 200 to 400 points, more the earlier it
// starts, and 180 more at the start of a path part: "main" in "src/main.cpp" starts at 4 and gets
// 396 + 180 = 576. Failing that, the term's characters are looked for in order with gaps between
// them.
std::optional<int> scoreTerm(const Characters& term, const Characters& candidate)
{
    // A contiguous piece first, starting and ending on character boundaries.
    qsizetype from = 0;
    while (true) {
        const qsizetype offset = candidate.text.indexOf(term.text, from);
        if (offset < 0)
            break;
        const qsizetype start = candidate.indexAt(offset);
        if (start >= 0 && candidate.indexAt(offset + term.text.size()) >= 0) {
            int total = 400 - int(std::min<qsizetype>(start, 200));
            if (start == 0 || candidate.slashAt(start - 1))
                total += 180;
            return total;
        }
        // Goes on by one unit, not past the match, so an overlapping occurrence that does lie on
        // character boundaries is still found.
        from = offset + 1;
    }
    if (candidate.size() == 0)
        return std::nullopt;
    int total = 0;
    qsizetype cursor = 0;
    qsizetype previous = -2;
    // Greedy: a character of the term takes the first place that fits, without going back for a
    // better one. "ab" in "a/b" earns 20 + 80 for "a" and 20 + 80 for "b", 200 in all; neighbours
    // would earn the 35 instead of the slash bonus.
    for (qsizetype i = 0; i < candidate.size() && cursor < term.size(); ++i) {
        if (!candidate.equalAt(i, term, cursor))
            continue;
        total += 20;
        if (previous >= 0 && i == previous + 1)
            total += 35;
        if (i == 0 || candidate.slashAt(i - 1))
            total += 80;
        previous = i;
        ++cursor;
    }
    if (cursor < term.size())
        return std::nullopt;
    return total;
}

// The query as the scorer uses it, prepared once per search.
struct PreparedQuery {
    QString whole; // trimmed, lower-cased
    std::vector<Characters> terms;

    // `whole` keeps the blanks inside the query for the file name bonuses, while the terms may
    // match anywhere in the path and in any order.
    explicit PreparedQuery(const QString& query)
        : whole(lowered(query.trimmed()))
    {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        for (const QString& term : whole.split(blanks, Qt::SkipEmptyParts))
            terms.emplace_back(term);
    }
};

std::optional<int> scoreWith(const PreparedQuery& query, const QString& candidate)
{
    // Returns before the length is deducted, so with an empty query all files tie at 0 and
    // better() puts them in path order.
    if (query.whole.isEmpty())
        return 0;
    const Characters path(lowered(candidate));
    int total = 0;
    for (const Characters& term : query.terms) {
        const std::optional<int> value = scoreTerm(term, path);
        if (!value)
            return std::nullopt;
        total += *value;
    }
    // Without a slash lastIndexOf() gives -1, and the file name is the whole path.
    const qsizetype slash = path.text.lastIndexOf(u'/');
    const QStringView fileName = QStringView(path.text).sliced(slash + 1);
    if (fileName == query.whole)
        total += 2000;
    else if (fileName.startsWith(query.whole))
        total += 1000;
    else if (fileName.contains(query.whole))
        total += 500;
    // Shorter paths win among equals. "main" against "src/main.cpp" ends at 576 + 1000 - 12 =
    // 1564. The result may fall below zero and is still a match; only an empty optional means
    // none.
    return total - int(path.size());
}

struct Hit {
    QString path;
    int score = 0;
    int order = 0; // the walk's order, for names the natural order holds equal
    bool isLink = false;
    bool known = false;
    qint64 size = 0;
    qint64 modifiedMs = 0;
};

// The walk's order as last resort makes the ranking definite: partial_sort() is not stable and
// could otherwise swap equal hits between two reports.
bool better(const Hit* a, const Hit* b)
{
    if (a->score != b->score)
        return a->score > b->score;
    if (const int order = NaturalOrder::compare(a->path, b->path); order != 0)
        return order < 0;
    return a->order < b->order;
}

QList<WorkspaceFileEntry> best(const std::vector<Hit>& hits, const QString& rootPath)
{
    // Pointers are sorted instead of the hits, since progress reports rank the vector while the
    // walk is still filling it. They hold only as long as nothing is appended.
    std::vector<const Hit*> ranked;
    ranked.reserve(hits.size());
    for (const Hit& hit : hits)
        ranked.push_back(&hit);
    const size_t count = std::min<size_t>(ranked.size(), size_t(WorkspaceFileSearch::maximumResults));
    std::partial_sort(ranked.begin(), ranked.begin() + qsizetype(count), ranked.end(), better);
    QList<WorkspaceFileEntry> result;
    result.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i) {
        const Hit& hit = *ranked[i];
        WorkspaceFileEntry entry;
        entry.url = QUrl::fromLocalFile(rootPath + u'/' + hit.path);
        entry.isSymbolicLink = hit.isLink;
        if (hit.known) {
            entry.size = hit.size;
            entry.modifiedAt = QDateTime::fromMSecsSinceEpoch(hit.modifiedMs, Qt::UTC);
        }
        result.append(std::move(entry));
    }
    return result;
}

class Walk {
public:
    Walk(const WorkspaceFileSearch::Request& request, const std::atomic_bool& cancelled,
        const std::function<void(const QList<WorkspaceFileEntry>&)>& progress)
        : m_request(request)
        , m_query(request.query)
        , m_cancelled(cancelled)
        , m_progress(progress)
    {
        m_clock.start();
    }

    // False when the walk was cancelled.
    bool run()
    {
        // Breadth first: when the item limit cuts the walk short (a huge
        // folder beside the sources), the files near the root are found.
        std::deque<std::pair<QByteArray, QString>> folders;
        // A folder is queued as its raw bytes, for opening it, and as its decoded path below the
        // root, for scoring. The root's relative path is empty.
        folders.emplace_back(WorkspaceFileSystem::encodeName(m_request.rootPath), QString());
        while (!folders.empty() && !m_full) {
            auto [directory, relative] = std::move(folders.front());
            folders.pop_front();
            if (!read(directory, relative, folders))
                return false;
        }
        return true;
    }

    std::vector<Hit> hits;

private:
    // Considers the files of one folder and queues its folders; false when cancelled.
    bool read(const QByteArray& directory, const QString& relative, std::deque<std::pair<QByteArray, QString>>& folders)
    {
        // A folder that cannot be opened is passed over, and the walk goes on with the others.
        DIR* dir = ::opendir(directory.constData());
        if (!dir)
            return true;
        // Belongs to `dir` and is closed with it by closedir().
        const int fd = ::dirfd(dir);
        bool keepGoing = true;
        while (const dirent* item = ::readdir(dir)) {
            const char* rawName = item->d_name;
            if (rawName[0] == '.' && (rawName[1] == 0 || (rawName[1] == '.' && rawName[2] == 0)))
                continue;
            if (!m_request.includeHidden && rawName[0] == '.')
                continue;
            // Tested before counting, so the walk takes exactly maximumWalkedItems items at most.
            // Hidden names skipped above do not use up the limit, ignored folders do.
            if (m_count >= WorkspaceFileSearch::maximumWalkedItems) {
                m_full = true;
                break;
            }
            if (m_cancelled.load(std::memory_order_relaxed)) {
                // Leaves the loop instead of returning, so that closedir() still runs.
                keepGoing = false;
                break;
            }
            ++m_count;
            // The entry's type spares a stat for most items; sizes and dates are read for hits only.
            unsigned char type = item->d_type;
            // Some file systems do not report a type. If the stat fails too, the type stays
            // unknown and the item is considered as a file.
            if (type == DT_UNKNOWN) {
                struct stat st { };
                type = ::fstatat(fd, rawName, &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
                    : S_ISLNK(st.st_mode)                                    ? DT_LNK
                    : S_ISDIR(st.st_mode)                                    ? DT_DIR
                                                                             : DT_REG;
            }
            const QString name = WorkspaceFileSystem::decodeName(rawName);
            const QString path = relative.isEmpty() ? name : relative + u'/' + name;
            if (type == DT_LNK) {
                struct stat target { };
                // A link to a folder is neither entered nor listed, which keeps link cycles out of
                // the walk. Links to files and dangling links go on to be scored.
                if (::fstatat(fd, rawName, &target, 0) == 0 && S_ISDIR(target.st_mode))
                    continue;
            } else if (type == DT_DIR) {
                if (!m_request.ignoredDirectories.contains(name))
                    folders.emplace_back(directory + '/' + rawName, path);
                continue;
            }
            consider(path, fd, rawName, type == DT_LNK);
        }
        ::closedir(dir);
        return keepGoing;
    }

    void consider(const QString& path, int directoryFd, const char* rawName, bool isLink)
    {
        const std::optional<int> value = scoreWith(m_query, path);
        if (!value)
            return;
        struct stat st { };
        // The second stat describes the link itself when its target is missing.
        const bool known = ::fstatat(directoryFd, rawName, &st, 0) == 0
            || ::fstatat(directoryFd, rawName, &st, AT_SYMLINK_NOFOLLOW) == 0;
        Hit hit;
        hit.path = path;
        hit.score = *value;
        hit.order = int(hits.size());
        hit.isLink = isLink;
        hit.known = known;
        if (known) {
            hit.size = qint64(st.st_size);
            hit.modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        }
        hits.push_back(std::move(hit));
        // The first hits early, then now and then: a long walk shows something at once.
        if (m_progress && m_clock.elapsed() >= m_nextReport) {
            m_progress(best(hits, m_request.rootPath));
            // The clock is read again after the callback, so a slow receiver still leaves 250 ms
            // of walking before the next report.
            m_nextReport = m_clock.elapsed() + 250;
        }
    }

    const WorkspaceFileSearch::Request& m_request;
    const PreparedQuery m_query;
    const std::atomic_bool& m_cancelled;
    const std::function<void(const QList<WorkspaceFileEntry>&)>& m_progress;
    QElapsedTimer m_clock;
    qint64 m_nextReport = 60;
    int m_count = 0;
    // Set at the item limit. It ends the walk as finished, not as cancelled: run() answers true
    // and the hits count.
    bool m_full = false;
};

} // namespace

namespace WorkspaceFileSearch {

std::optional<int> score(const QString& query, const QString& candidate)
{
    return scoreWith(PreparedQuery(query), candidate);
}

QList<WorkspaceFileEntry> searchFiles(const Request& request, const std::atomic_bool& cancelled,
    const std::function<void(const QList<WorkspaceFileEntry>&)>& progress)
{
    if (!WorkspaceFileSystem::isDirectory(request.rootPath))
        return {};
    Walk walk(request, cancelled, progress);
    if (!walk.run())
        return {};
    return best(walk.hits, request.rootPath);
}

} // namespace WorkspaceFileSearch
