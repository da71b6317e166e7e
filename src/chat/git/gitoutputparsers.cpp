/*
 * Turns the bytes that git prints for status, log, rev-list and push into the values the
 * repository client works with. No git is run here and nothing is kept between calls. Status is
 * cut at NUL and read by index, because a rename takes two records; log output is cut at two
 * control characters, push output at newlines and tabs. A changed file's path is kept as raw
 * bytes, to be matched and given back to git, and as display text, by which the lists are sorted.
 * Malformed records are skipped without an error, so a caller gets a shorter list.
 */
#include "chat/git/gitoutputparsers.h"

#include "chat/files/workspacefilesystem.h"
#include "support/naturalorder.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

bool isWhiteOrBreak(QChar c) { return c.isSpace() || isLineBreak(c); }

} // namespace

QList<GitFileChange> GitStatusParser::parsePorcelainV1(const QByteArray& output)
{
    QList<QByteArray> records = output.split('\0');
    // NUL ends each record, so the split leaves an empty piece after the last one.
    records.removeIf([](const QByteArray& record) { return record.isEmpty(); });

    QList<GitFileChange> changes;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QByteArray& record = records.at(i);
        if (record.size() < 3)
            continue;
        GitFileChange change;
        change.indexStatus = QChar(char16_t(static_cast<uchar>(record.at(0))));
        change.workingTreeStatus = QChar(char16_t(static_cast<uchar>(record.at(1))));
        // Two status characters and a space stand before the path: " M src/a.cpp" gives ' ', 'M'
        // and "src/a.cpp".
        change.rawPath = record.mid(3);
        change.path = WorkspaceFileSystem::displayRawName(change.rawPath);
        const bool renamed = change.indexStatus == u'R' || change.indexStatus == u'C'
            || change.workingTreeStatus == u'R' || change.workingTreeStatus == u'C';
        if (renamed && i + 1 < records.size()) {
            // With -z the new name comes first and the old one is a record of its own: "R
            // new.txt", then "old.txt". Without the extra step of i, "old.txt" would be read as a
            // change with the status 'o', 'l' and the path ".txt".
            change.rawOriginalPath = records.at(i + 1);
            change.originalPath = WorkspaceFileSystem::displayRawName(*change.rawOriginalPath);
            ++i;
        }
        changes.append(std::move(change));
    }
    // Stable, because a path can be listed twice (staged as deleted and untracked at once): such
    // entries keep git's order.
    std::stable_sort(changes.begin(), changes.end(),
        [](const GitFileChange& a, const GitFileChange& b) { return NaturalOrder::lessThan(a.path, b.path); });
    return changes;
}

namespace {

// Version 2 writes '.' for an unchanged side where version 1 writes a space. Mapping it lets
// callers test for u' ' whichever parser made the change.
QChar statusCode(char c) { return c == '.' ? QChar(u' ') : QChar(char16_t(static_cast<uchar>(c))); }

void sortByPath(QList<GitFileChange>& changes)
{
    std::stable_sort(changes.begin(), changes.end(),
        [](const GitFileChange& a, const GitFileChange& b) { return NaturalOrder::lessThan(a.path, b.path); });
}

// The first `count` space-separated fields of `record` and what follows them (the path, which may hold spaces).
std::optional<std::pair<QList<QByteArray>, QByteArray>> fieldsAndPath(const QByteArray& record, int count)
{
    QList<QByteArray> fields;
    qsizetype start = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype space = record.indexOf(' ', start);
        if (space < 0)
            return std::nullopt;
        fields.append(record.mid(start, space - start));
        start = space + 1;
    }
    // A record that ends right after its last field has no path and is refused like one with too
    // few fields.
    if (start >= record.size())
        return std::nullopt;
    return std::pair { fields, record.mid(start) };
}

} // namespace

GitStatusParser::PorcelainV2 GitStatusParser::parsePorcelainV2(const QByteArray& output)
{
    PorcelainV2 parsed;
    // These are the words git itself prints before the first commit and for a detached HEAD, so a
    // missing header reads the same as those states.
    QByteArray head = "(initial)";
    QByteArray branch = "(detached)";
    QByteArray staged;
    const QList<QByteArray> records = output.split('\0');
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QByteArray& record = records.at(i);
        if (record.startsWith("# branch.oid ")) {
            head = record.mid(13);
            continue;
        }
        if (record.startsWith("# branch.head ")) {
            branch = record.mid(14);
            continue;
        }
        // The empty piece after the last NUL stops here; other "# " headers pass and are dropped
        // below as an unknown kind.
        if (record.size() < 3 || record.at(1) != ' ')
            continue;
        const char kind = record.at(0);
        GitFileChange change;
        if (kind == '?') {
            change.indexStatus = change.workingTreeStatus = u'?';
            change.rawPath = record.mid(2);
        } else if (kind == '1' || kind == '2' || kind == 'u') {
            // 1 XY sub mH mI mW hH hI path; 2 XY sub mH mI mW hH hI Xscore path, then the original path;
            // u XY sub m1 m2 m3 mW h1 h2 h3 path
            const auto split = fieldsAndPath(record.mid(2), kind == '1' ? 7 : kind == '2' ? 8 : 9);
            if (kind == '2')
                ++i; // the original path is the next record, even when this one is malformed
            // Both status letters are read by index below, so a field of another length must not
            // get past this point.
            if (!split || split->first.at(0).size() != 2)
                continue;
            // The fields count from the status letters: 0 XY, 1 sub, 2 mH, 3 mI, 4 mW, 5 hH, 6 hI,
            // and for a rename 7, the score.
            const auto& [fields, path] = *split;
            change.indexStatus = statusCode(fields.at(0).at(0));
            change.workingTreeStatus = statusCode(fields.at(0).at(1));
            change.rawPath = path;
            // If the output ends before the old name, the rename is still listed, only without its
            // original path.
            if (kind == '2' && i < records.size()) {
                change.rawOriginalPath = records.at(i);
                change.originalPath = WorkspaceFileSystem::displayRawName(*change.rawOriginalPath);
            }
            if (kind == 'u') {
                staged += record + '\0';
            } else if (change.indexStatus != u' ') {
                // X, the HEAD and index modes and ids, the rename's score, the names.
                QByteArray side = fields.at(0).left(1) + ' ' + fields.at(2) + ' ' + fields.at(3) + ' ' + fields.at(5)
                    + ' ' + fields.at(6);
                if (kind == '2')
                    side += ' ' + fields.at(7);
                side += ' ' + path + '\0';
                if (change.rawOriginalPath)
                    side += *change.rawOriginalPath + '\0';
                // Collected in git's order, before the list is sorted for display.
                staged += side;
            }
        } else {
            continue;
        }
        if (change.rawPath.isEmpty())
            continue;
        change.path = WorkspaceFileSystem::displayRawName(change.rawPath);
        parsed.changes.append(std::move(change));
    }
    sortByPath(parsed.changes);
    if (head != "(initial)")
        parsed.headId = QString::fromLatin1(head);
    if (branch != "(detached)")
        parsed.branch = QString::fromUtf8(branch);
    // The client cuts this at its first two newlines to tell whether the branch, HEAD or the
    // staged entries moved, so the order must stay. The branch and HEAD go in as git wrote them,
    // "(detached)" included, which the client compares with.
    parsed.stagedState = branch + '\n' + head + '\n' + staged;
    return parsed;
}

QList<GitCommit> GitLogParser::parseCommits(const QByteArray& output)
{
    QList<GitCommit> commits;
    for (QByteArray record : output.split('\x1e')) {
        // The "format:" form puts a newline between commits, so every record after the first
        // begins with one; left in, it would become part of the commit id.
        if (record.startsWith('\n'))
            record.remove(0, 1);
        if (record.isEmpty())
            continue;
        const QList<QByteArray> fields = record.split('\x1f');
        if (fields.size() < 5)
            continue;
        GitCommit commit;
        commit.id = QString::fromUtf8(fields.at(0));
        commit.shortHash = QString::fromUtf8(fields.at(1));
        commit.subject = QString::fromUtf8(fields.at(2));
        commit.author = QString::fromUtf8(fields.at(3));
        const QString dateText = QString::fromUtf8(fields.at(4));
        const QDateTime date = QDateTime::fromString(dateText, Qt::ISODate);
        // A date alone would parse as midnight, so a time is required too. A commit without a
        // usable date is still listed.
        if (date.isValid() && dateText.contains(u'T'))
            commit.authoredAt = date;
        commits.append(std::move(commit));
    }
    return commits;
}

std::optional<std::pair<qint64, qint64>> GitLogParser::parseAheadBehind(const QString& output)
{
    QList<qint64> numbers;
    // Pieces that are no integers are passed over: "3\t1\n" gives 3 and 1. The client asks for
    // HEAD...@{upstream}, so the left number is the ahead count.
    for (const QString& piece : output.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 value = piece.toLongLong(&ok, 10);
        if (ok)
            numbers.append(value);
    }
    if (numbers.size() != 2)
        return std::nullopt;
    return std::pair { numbers.at(0), numbers.at(1) };
}

QStringList GitLogParser::lines(const QString& text)
{
    QStringList result;
    qsizetype start = 0;
    // Runs one step past the last character, so the end of the text closes a line too. In "a\r\nb"
    // the '\r' closes "a", the '\n' closes an empty piece that is dropped, and the end closes "b".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        if (i > start)
            result.append(text.mid(start, i - start));
        start = i + 1;
    }
    return result;
}

QString GitLogParser::trimmed(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteOrBreak(text.at(begin)))
        ++begin;
    while (end > begin && isWhiteOrBreak(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

namespace {

// A ref as git names it to the user: without refs/heads/, refs/tags/ or refs/remotes/.
QString shortRefName(const QString& ref)
{
    // "HEAD" and refs in other namespaces match no prefix and come back whole.
    for (const QString& prefix : { u"refs/heads/"_s, u"refs/tags/"_s, u"refs/remotes/"_s }) {
        if (ref.startsWith(prefix))
            return ref.mid(prefix.size());
    }
    return ref;
}

} // namespace

QString GitPushParser::PushedRef::text() const
{
    const QString refs = (from.isEmpty() ? QString() : shortRefName(from) + u" -> "_s) + shortRefName(to);
    if (isRefused())
        return u"! "_s + summary + u' ' + refs + (reason.isEmpty() ? QString() : u" ("_s + reason + u')');
    // The summary goes into round brackets, so its square ones are taken off: "[new branch]" reads
    // "main -> main (new branch)". A reason follows after a comma, as in "(0052492...bd7bdf8,
    // forced update)".
    QString said = summary;
    if (said.startsWith(u'[') && said.endsWith(u']'))
        said = said.mid(1, said.size() - 2);
    if (!reason.isEmpty())
        said += (said.isEmpty() ? QString() : u", "_s) + reason;
    return said.isEmpty() ? refs : refs + u" ("_s + said + u')';
}

namespace {

// "<flag>\t<from>:<to>\t<summary>[ (<reason>)]": the fields of one ref's line, none for another line.
QList<QByteArray> refFields(const QByteArray& line)
{
    // Both push readers decide by this test, so a line listed as a ref is never also shown as a
    // hook's output.
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() != 3 || fields.at(0).size() != 1 || !fields.at(1).contains(':'))
        return {};
    return fields;
}

} // namespace

QString GitPushParser::otherOutput(const QByteArray& output)
{
    const QList<QByteArray> lines = output.split('\n');
    QStringList other;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        if (!refFields(line).isEmpty() || line == "Done")
            continue;
        // git's "To <where>" stands before the refs it pushed there.
        if (line.startsWith("To ") && i + 1 < lines.size() && !refFields(lines.at(i + 1)).isEmpty())
            continue;
        other.append(QString::fromUtf8(line));
    }
    // Blank lines go only at the two ends; those between a hook's lines stay.
    while (!other.isEmpty() && other.constLast().trimmed().isEmpty())
        other.removeLast();
    while (!other.isEmpty() && other.constFirst().trimmed().isEmpty())
        other.removeFirst();
    return other.join(u'\n');
}

QList<GitPushParser::PushedRef> GitPushParser::parsePorcelain(const QByteArray& output)
{
    QList<PushedRef> refs;
    QString destination;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("To ")) {
            // Holds for the refs below it until the next such line.
            destination = QString::fromUtf8(line.mid(3));
            continue;
        }
        const QList<QByteArray> fields = refFields(line);
        if (fields.isEmpty())
            continue;
        // A ref name cannot hold a colon, so the first one divides the sides; ":refs/heads/old", a
        // deletion, leaves `from` empty.
        const qsizetype colon = fields.at(1).indexOf(':');
        PushedRef ref;
        ref.destination = destination;
        ref.flag = QChar(char16_t(static_cast<uchar>(fields.at(0).at(0))));
        ref.from = QString::fromUtf8(fields.at(1).left(colon));
        ref.to = QString::fromUtf8(fields.at(1).mid(colon + 1));
        ref.summary = QString::fromUtf8(fields.at(2));
        if (const qsizetype open = ref.summary.indexOf(u" ("_s); open >= 0 && ref.summary.endsWith(u')')) {
            // For "[rejected] (fetch first)" `open` is 10 and the size 24: 11 characters from 12
            // on are "fetch first", and the summary is cut back to "[rejected]".
            ref.reason = ref.summary.mid(open + 2, ref.summary.size() - open - 3);
            ref.summary.truncate(open);
        } else if (ref.summary.startsWith(u'(') && ref.summary.endsWith(u')')) {
            // Here the brackets hold the whole summary, so it all becomes the reason; text() copes
            // with the empty summary.
            ref.reason = ref.summary.mid(1, ref.summary.size() - 2);
            ref.summary.clear();
        }
        refs.append(ref);
    }
    return refs;
}
