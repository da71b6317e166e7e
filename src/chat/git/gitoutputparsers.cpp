#include "chat/git/gitoutputparsers.h"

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
    records.removeIf([](const QByteArray& record) { return record.isEmpty(); });

    QList<GitFileChange> changes;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QByteArray& record = records.at(i);
        if (record.size() < 3)
            continue;
        GitFileChange change;
        change.indexStatus = QChar(char16_t(static_cast<uchar>(record.at(0))));
        change.workingTreeStatus = QChar(char16_t(static_cast<uchar>(record.at(1))));
        change.rawPath = record.mid(3);
        change.path = QString::fromUtf8(change.rawPath);
        const bool renamed = change.indexStatus == u'R' || change.indexStatus == u'C'
            || change.workingTreeStatus == u'R' || change.workingTreeStatus == u'C';
        if (renamed && i + 1 < records.size()) {
            change.rawOriginalPath = records.at(i + 1);
            change.originalPath = QString::fromUtf8(*change.rawOriginalPath);
            ++i;
        }
        changes.append(std::move(change));
    }
    std::stable_sort(changes.begin(), changes.end(),
        [](const GitFileChange& a, const GitFileChange& b) { return NaturalOrder::lessThan(a.path, b.path); });
    return changes;
}

QList<GitCommit> GitLogParser::parseCommits(const QByteArray& output)
{
    QList<GitCommit> commits;
    for (QByteArray record : output.split('\x1e')) {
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
        if (date.isValid() && dateText.contains(u'T'))
            commit.authoredAt = date;
        commits.append(std::move(commit));
    }
    return commits;
}

std::optional<std::pair<qint64, qint64>> GitLogParser::parseAheadBehind(const QString& output)
{
    QList<qint64> numbers;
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
