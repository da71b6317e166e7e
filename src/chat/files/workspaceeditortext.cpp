/*
 * Stateless helpers that turn text, paths and Git codes into the numbers and short labels an
 * editor shows, plus one in-place edit. position() cuts the text at an offset and leaves the
 * column to characterCount(), which asks surelyBreaksBetween() where it can do without the costly
 * grapheme finder. gitStatusDescription() derives its word from gitStatusLetter(), so the two
 * cannot disagree. Counts are made anew at each call, so their cost grows with the length of the
 * text.
 */
#include "chat/files/workspaceeditortext.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace WorkspaceEditorText {

WorkspaceEditorPosition position(QStringView text, qsizetype offset)
{
    const QStringView prefix = text.first(std::clamp<qsizetype>(offset, 0, text.size()));
    const qsizetype lastFeed = prefix.lastIndexOf(u'\n');
    WorkspaceEditorPosition result;
    result.line = int(1 + prefix.count(u'\n'));
    // Without a line feed lastFeed is -1, so the slice starts at 0 and takes the whole prefix.
    result.column = int(1 + characterCount(prefix.sliced(lastFeed + 1)));
    return result;
}

qsizetype lineCount(QStringView text) { return 1 + text.count(u'\n'); }

qsizetype characterCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    // Plain ASCII is one character per code unit, CR LF one for both; the
    // boundary finder is only needed beyond it.
    bool simple = true;
    qsizetype pairs = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // The pairs found so far no longer matter: the slower pass below starts over from the
        // beginning.
        if (c >= 0x80) {
            simple = false;
            break;
        }
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++pairs;
    }
    if (simple)
        return text.size() - pairs;
    // Only the stretches between places where a character surely ends need the finder.
    qsizetype count = 0;
    qsizetype start = 0;
    // Runs up to i == size so that the last stretch is closed too. For "a", "e", a combining
    // accent and "b", the "a" counts alone and the finder splits the other three units into two, 3
    // in all.
    for (qsizetype i = 1; i <= text.size(); ++i) {
        if (i < text.size() && !surelyBreaksBetween(text[i - 1], text[i]))
            continue;
        if (i - start == 1) {
            ++count;
        } else {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data() + start, i - start);
            while (finder.toNextBoundary() > 0)
                ++count;
        }
        start = i;
    }
    return count;
}

bool surelyBreaksBetween(QChar before, QChar after)
{
    // ASCII and CJK ideographs never join a neighbour; CR LF is the one pair among them that stays together.
    const auto alone = [](char16_t c) { return c < 0x80 || (c >= 0x4E00 && c <= 0x9FFF); };
    // Both sides must qualify: "e" is ASCII, yet an accent after it belongs to it. False means
    // only that the finder has to decide.
    return alone(before.unicode()) && alone(after.unicode()) && !(before == u'\r' && after == u'\n');
}

// The removed range must lie within the text, and `inserted` must not view `text` itself, since
// reserve() can move the buffer before it is read. A result of 80,000 units that does not fit
// reserves 94,096.
void splice(QString& text, qsizetype at, qsizetype removedLength, QStringView inserted)
{
    const qsizetype size = text.size() - removedLength + inserted.size();
    // A shared text is copied once, with the room.
    if (size > text.capacity() || !text.isDetached())
        text.reserve(size + size / 8 + 4096);
    text.replace(at, removedLength, inserted.data(), inserted.size());
}

QString dominantLineEnding(QStringView text)
{
    qsizetype lf = 0, crlf = 0, cr = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] == u'\r') {
            if (i + 1 < n && text[i + 1] == u'\n') {
                ++crlf;
                // Steps over the feed of the pair, which would otherwise count as a lone LF as
                // well.
                ++i;
            } else {
                ++cr;
            }
        } else if (text[i] == u'\n') {
            ++lf;
        }
    }
    // On a tie LF beats both others and CR LF beats CR: two CR LF and two LF give "\n".
    if (crlf > lf && crlf >= cr)
        return QStringLiteral("\r\n");
    if (cr > lf && cr > crlf)
        return QStringLiteral("\r");
    return QStringLiteral("\n");
}

QString positionText(const WorkspaceEditorPosition& position)
{
    return QStringLiteral("Ln %1, Col %2").arg(position.line).arg(position.column);
}

QString lineCountText(qsizetype lines) { return QString::number(lines) + QStringLiteral(" lines"); }

QString searchParentPath(const QString& relativePath, const QUrl& rootURL)
{
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    const QString parent = slash < 0 ? QString() : relativePath.left(slash);
    // Both "b.cpp" and "./b.cpp" count as lying directly in the project, while "src/a/b.cpp" gives
    // "src/a".
    if (!parent.isEmpty() && parent != u".")
        return parent;
    if (rootURL.isEmpty())
        return QStringLiteral("Project");
    return QFileInfo(rootURL.toLocalFile()).fileName();
}

QString fileKindText(const QUrl& url)
{
    // Only the part after the last dot counts: "a.tar.gz" gives "GZ".
    const QString suffix = QFileInfo(url.fileName()).suffix();
    return suffix.isEmpty() ? QStringLiteral("FILE") : suffix.toUpper();
}

QString gitStatusLetter(QChar indexStatus, QChar workingTreeStatus)
{
    if (indexStatus == u'?' && workingTreeStatus == u'?')
        return QStringLiteral("U");
    // The working tree's code wins over the index's: "A" with a blank gives "A", but "A" with "M"
    // gives "M".
    const QChar code = workingTreeStatus != u' ' ? workingTreeStatus : indexStatus;
    switch (code.unicode()) {
    case u'?':
        return QStringLiteral("U");
    case u'A':
    case u'D':
    case u'R':
    case u'C':
        return QString(code);
    default:
        return QStringLiteral("M");
    }
}

QString gitStatusDescription(QChar indexStatus, QChar workingTreeStatus)
{
    const QString letter = gitStatusLetter(indexStatus, workingTreeStatus);
    if (letter == u"U")
        return QStringLiteral("Untracked");
    if (letter == u"A")
        return QStringLiteral("Added");
    if (letter == u"D")
        return QStringLiteral("Deleted");
    if (letter == u"R")
        return QStringLiteral("Renamed");
    if (letter == u"C")
        return QStringLiteral("Copied");
    return QStringLiteral("Modified");
}

} // namespace WorkspaceEditorText
