/*
 * Turns Git state into the words, colours and states the pane shows, without touching a widget.
 * The functions keep nothing between calls: they work from their arguments, and the colours and
 * font come from the theme and the system. Some build on others: changeColor() starts from
 * statusLetter(), and the diff colours take the class that diffLineClass() found for a line.
 */
#include "ui/chat/git/gitpanepresentation.h"

#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QFileInfo>
#include <QFontDatabase>

using namespace Qt::StringLiterals;

namespace {

QColor blue() { return QColor::fromRgbF(0.04f, 0.52f, 1.0f); }

} // namespace

namespace GitPanePresentation {

QColor green() { return QColor::fromRgbF(0.19f, 0.82f, 0.35f); }

QFont monospace(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFont takes whole pixels here, so 11.5 becomes 12.
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    return font;
}

// The order of the tests matters. A repeated check keeps showing the repository it already has,
// because Checking applies only before the first check is done; refused counts only when a check
// finished without a snapshot.
ContentState contentState(bool isChecking, bool didCheckRepository, bool hasSnapshot, bool refused)
{
    if (isChecking && !didCheckRepository)
        return ContentState::Checking;
    if (hasSnapshot)
        return ContentState::Repository;
    if (didCheckRepository)
        return refused ? ContentState::Unreadable : ContentState::NotRepository;
    return ContentState::Blank;
}

QString menuText(const QString& text)
{
    // Qt menus read a single "&" as a shortcut mark, so "R&D" is passed on as "R&&D".
    QString escaped = text;
    return escaped.replace(u'&', u"&&"_s);
}

QString suggestedBranchName(const QStringList& existingBranches)
{
    const QString base = u"zevev/new-branch"_s;
    if (!existingBranches.contains(base, Qt::CaseSensitive))
        return base;
    // Ends because the list is finite: some number is not in it. Names that differ only in case
    // don't count as taken.
    for (qsizetype n = 2;; ++n) {
        const QString candidate = base + u'-' + QString::number(n);
        if (!existingBranches.contains(candidate, Qt::CaseSensitive))
            return candidate;
    }
}

QString branchLabel(const GitRepositorySnapshot& snapshot)
{
    return snapshot.isDetached ? u"Detached at "_s + snapshot.currentBranch : snapshot.currentBranch;
}

QString pendingOperationText(GitPendingOperation operation)
{
    // There is no default case, so a compiler can warn when a new operation has no text here.
    switch (operation) {
    case GitPendingOperation::None:
        break;
    case GitPendingOperation::Merge:
        return u"Merge in progress"_s;
    case GitPendingOperation::Rebase:
        return u"Rebase in progress"_s;
    case GitPendingOperation::CherryPick:
        return u"Cherry-pick in progress"_s;
    case GitPendingOperation::Revert:
        return u"Revert in progress"_s;
    }
    return {};
}

// 0 gives "Commit", 1 gives "Commit 1 file" and 3 gives "Commit 3 files".
QString commitTitle(qsizetype stagedCount)
{
    if (stagedCount == 0)
        return u"Commit"_s;
    return u"Commit "_s + QString::number(stagedCount) + (stagedCount == 1 ? u" file"_s : u" files"_s);
}

bool canCommit(qsizetype stagedCount, const QString& message, bool busy)
{
    // A message of nothing but spaces and line breaks counts as empty.
    return stagedCount > 0 && !message.trimmed().isEmpty() && !busy;
}

// A file can carry a different letter in each area, so the same change may look different in the
// two sections.
QChar statusLetter(const GitFileChange& change, GitChangeArea area)
{
    return area == GitChangeArea::Staged ? change.indexStatus : change.workingTreeStatus;
}

QColor changeColor(const GitFileChange& change, GitChangeArea area)
{
    const QChar letter = statusLetter(change, area);
    if (letter == u'A' || letter == u'?')
        return green();
    if (letter == u'D')
        return QVPalette::red();
    if (letter == u'R' || letter == u'C')
        return blue();
    if (letter == u'U')
        return QVPalette::orange();
    // Other letters, such as M, take the colour of their area: orange in the working tree, green
    // when staged.
    return area == GitChangeArea::WorkingTree ? QVPalette::orange() : green();
}

// git lists an untracked nested repository as a folder, with a final "/": it is named by that folder.
QString fileName(const QString& path)
{
    // QFileInfo finds no name after a final "/", so the slash is taken off first and put back:
    // "vendor/lib/" gives "lib/".
    if (path.endsWith(u'/'))
        return QFileInfo(path.chopped(1)).fileName() + u'/';
    return QFileInfo(path).fileName();
}

QString folderPart(const QString& path)
{
    // Searching from -2 skips the final slash: "vendor/lib/" gives "vendor", and "lib/" finds no
    // slash and gives an empty folder.
    const qsizetype slash = path.endsWith(u'/') ? path.lastIndexOf(u'/', -2) : path.lastIndexOf(u'/');
    if (slash <= 0)
        return {};
    const QString folder = path.left(slash);
    return folder == u"." ? QString() : folder;
}

QString areaBadge(GitChangeArea area) { return area == GitChangeArea::Staged ? u"INDEX"_s : u"WORKTREE"_s; }

QColor areaBadgeColor(GitChangeArea area) { return area == GitChangeArea::Staged ? green() : QVPalette::orange(); }

QString discardMessage(const std::optional<GitFileChange>& change)
{
    // Untracked files get their own text because they go to Trash, whereas discarded edits to a
    // tracked file are lost.
    if (change && change->isUntracked())
        return u"The untracked item will be moved to Trash."_s;
    return u"Uncommitted working-tree changes to "_s + (change ? change->path : u"this file"_s)
        + u" cannot be recovered by Git."_s;
}

QString initializeMessage(const QString& folderName)
{
    return u"This creates a .git directory in "_s + folderName + u". Existing files are not changed."_s;
}

QString notRepositoryDetail(const QString& folderName)
{
    return u"Initialize source control for "_s + folderName + u" to review and commit changes here."_s;
}

QString relativeDate(const QDateTime& date, const QDateTime& now)
{
    // Positive for a date in the past, negative for one in the future; the distance picks the unit
    // and the sign picks "ago" or "in".
    const qint64 seconds = date.secsTo(now);
    const qint64 distance = seconds < 0 ? -seconds : seconds;
    struct Unit {
        qint64 seconds;
        const char16_t* name;
    };
    // Must run from largest to smallest, since the first unit that fits is used. Counts are
    // rounded down and months have 30 days: 90 seconds is "1 minute ago", 45 days "1 month ago",
    // and 364 days "12 months ago".
    static constexpr Unit units[] = { { 365 * 86400, u"year" }, { 30 * 86400, u"month" }, { 7 * 86400, u"week" },
        { 86400, u"day" }, { 3600, u"hour" }, { 60, u"minute" }, { 1, u"second" } };
    if (distance < 1)
        return u"now"_s;
    for (const Unit& unit : units) {
        if (distance < unit.seconds)
            continue;
        const qint64 count = distance / unit.seconds;
        const QString amount
            = QString::number(count) + u' ' + QString::fromUtf16(unit.name) + (count == 1 ? u""_s : u"s"_s);
        return seconds < 0 ? u"in "_s + amount : amount + u" ago"_s;
    }
    // Not reached: a distance of at least one second always fits the last unit.
    return u"now"_s;
}

DiffLineClass diffLineClass(QStringView line)
{
    // Tested before the single signs; otherwise a header such as "+++ b/file" would count as an
    // added line.
    if (line.startsWith(u"+++") || line.startsWith(u"---"))
        return DiffLineClass::FileHeader;
    if (line.startsWith(u'+'))
        return DiffLineClass::Added;
    if (line.startsWith(u'-'))
        return DiffLineClass::Removed;
    if (line.startsWith(u"@@"))
        return DiffLineClass::Hunk;
    if (line.startsWith(u"diff ") || line.startsWith(u"index "))
        return DiffLineClass::Meta;
    return DiffLineClass::Context;
}

QColor diffForeground(DiffLineClass kind)
{
    switch (kind) {
    case DiffLineClass::FileHeader:
    case DiffLineClass::Meta:
        return QVPalette::secondary();
    case DiffLineClass::Added:
        return QVPalette::withOpacity(green(), 0.92);
    case DiffLineClass::Removed:
        return QVPalette::withOpacity(QVPalette::red(), 0.92);
    case DiffLineClass::Hunk:
        return QVTheme::accent();
    case DiffLineClass::Context:
        break;
    }
    return QVPalette::withOpacity(QVPalette::primary(), 0.88);
}

// Uses the same hues as the text, but very faint, so the line stays readable on top of its tint.
QColor diffBackground(DiffLineClass kind)
{
    switch (kind) {
    case DiffLineClass::Added:
        return QVPalette::withOpacity(green(), 0.055);
    case DiffLineClass::Removed:
        return QVPalette::withOpacity(QVPalette::red(), 0.055);
    case DiffLineClass::Hunk:
        return QVPalette::withOpacity(QVTheme::accent(), 0.055);
    default:
        return Qt::transparent;
    }
}

} // namespace GitPanePresentation
