#include "chat/files/workspacefilesearch.h"

#include "support/naturalorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A text as user-perceived characters: `bounds` holds the offset of each
// character in `text` and the text's length last.
struct Characters {
    QString text;
    std::vector<qsizetype> bounds;

    explicit Characters(QString value)
        : text(std::move(value))
    {
        bool ascii = true;
        for (const QChar c : std::as_const(text))
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii) {
            bounds.resize(text.size() + 1);
            for (qsizetype i = 0; i <= text.size(); ++i)
                bounds[i] = i;
            return;
        }
        text = text.normalized(QString::NormalizationForm_C);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        bounds.push_back(0);
        while (finder.toNextBoundary() > 0)
            bounds.push_back(finder.position());
        if (bounds.back() != text.size())
            bounds.push_back(text.size());
    }
    qsizetype size() const { return qsizetype(bounds.size()) - 1; }
    QStringView at(qsizetype i) const { return QStringView(text).sliced(bounds[i], bounds[i + 1] - bounds[i]); }
    // The character index that starts at `offset`, or -1 inside a character.
    qsizetype indexAt(qsizetype offset) const
    {
        const auto it = std::lower_bound(bounds.begin(), bounds.end(), offset);
        return (it != bounds.end() && *it == offset) ? qsizetype(it - bounds.begin()) : -1;
    }
};

QString lowered(const QString& text) { return text.toLower().normalized(QString::NormalizationForm_C); }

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
            if (start == 0 || candidate.at(start - 1) == u"/")
                total += 180;
            return total;
        }
        from = offset + 1;
    }
    if (candidate.size() == 0)
        return std::nullopt;
    int total = 0;
    qsizetype cursor = 0;
    qsizetype previous = -2;
    for (qsizetype i = 0; i < candidate.size() && cursor < term.size(); ++i) {
        if (candidate.at(i) != term.at(cursor))
            continue;
        total += 20;
        if (previous >= 0 && i == previous + 1)
            total += 35;
        if (i == 0 || candidate.at(i - 1) == u"/")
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
    const qsizetype slash = path.text.lastIndexOf(u'/');
    const QStringView fileName = QStringView(path.text).sliced(slash + 1);
    if (fileName == query.whole)
        total += 2000;
    else if (fileName.startsWith(query.whole))
        total += 1000;
    else if (fileName.contains(query.whole))
        total += 500;
    return total - int(path.size());
}

struct Hit {
    WorkspaceFileEntry entry;
    QString path;
    int score = 0;
};

bool better(const Hit& a, const Hit& b)
{
    if (a.score != b.score)
        return a.score > b.score;
    return NaturalOrder::compare(a.path, b.path) < 0;
}

QList<WorkspaceFileEntry> best(std::vector<Hit> hits)
{
    std::stable_sort(hits.begin(), hits.end(), better);
    QList<WorkspaceFileEntry> result;
    const qsizetype count = std::min<qsizetype>(qsizetype(hits.size()), WorkspaceFileSearch::maximumResults);
    result.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        result.append(hits[size_t(i)].entry);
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
        const QByteArray root = QFile::encodeName(m_request.rootPath);
        return walk(root, QString());
    }

    std::vector<Hit> hits;

private:
    bool walk(const QByteArray& directory, const QString& relative)
    {
        DIR* dir = ::opendir(directory.constData());
        if (!dir)
            return true;
        const int fd = ::dirfd(dir);
        bool keepGoing = true;
        while (const dirent* item = ::readdir(dir)) {
            const char* rawName = item->d_name;
            if (rawName[0] == '.' && (rawName[1] == 0 || (rawName[1] == '.' && rawName[2] == 0)))
                continue;
            if (!m_request.includeHidden && rawName[0] == '.')
                continue;
            if (m_count >= WorkspaceFileSearch::maximumWalkedItems) {
                m_full = true;
                break;
            }
            if (m_cancelled.load(std::memory_order_relaxed)) {
                keepGoing = false;
                break;
            }
            ++m_count;
            struct stat st { };
            const bool known = ::fstatat(fd, rawName, &st, AT_SYMLINK_NOFOLLOW) == 0;
            const bool isLink = known && S_ISLNK(st.st_mode);
            const QString name = QFile::decodeName(rawName);
            const QString path = relative.isEmpty() ? name : relative + u'/' + name;
            if (isLink) {
                struct stat target { };
                if (::fstatat(fd, rawName, &target, 0) == 0 && S_ISDIR(target.st_mode))
                    continue;
                if (::fstatat(fd, rawName, &target, 0) == 0)
                    st = target;
            } else if (known && S_ISDIR(st.st_mode)) {
                if (m_request.ignoredDirectories.contains(name))
                    continue;
                if (!walk(directory + '/' + rawName, path)) {
                    keepGoing = false;
                    break;
                }
                if (m_full)
                    break;
                continue;
            }
            consider(path, known, isLink, st);
        }
        ::closedir(dir);
        return keepGoing;
    }

    void consider(const QString& path, bool known, bool isLink, const struct stat& st)
    {
        const std::optional<int> value = scoreWith(m_query, path);
        if (!value)
            return;
        Hit hit;
        hit.path = path;
        hit.score = *value;
        hit.entry.url = QUrl::fromLocalFile(m_request.rootPath + u'/' + path);
        hit.entry.isSymbolicLink = isLink;
        if (known) {
            hit.entry.size = qint64(st.st_size);
            hit.entry.modifiedAt
                = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
        }
        hits.push_back(std::move(hit));
        if (m_progress && m_clock.elapsed() - m_lastReport >= 60) {
            m_lastReport = m_clock.elapsed();
            m_progress(best(hits));
        }
    }

    const WorkspaceFileSearch::Request& m_request;
    const PreparedQuery m_query;
    const std::atomic_bool& m_cancelled;
    const std::function<void(const QList<WorkspaceFileEntry>&)>& m_progress;
    QElapsedTimer m_clock;
    qint64 m_lastReport = 0;
    int m_count = 0;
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
    if (!QFileInfo::exists(request.rootPath))
        return {};
    Walk walk(request, cancelled, progress);
    if (!walk.run())
        return {};
    return best(std::move(walk.hits));
}

} // namespace WorkspaceFileSearch
