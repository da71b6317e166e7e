#pragma once

#include "chat/git/gitrepositorysnapshot.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

// The Git pane's rules for what it shows, apart from the widgets.
namespace GitPanePresentation {

// The pane's green (added, untracked, success) and its monospaced font.
QColor green();
QFont monospace(qreal pixelSize, QFont::Weight weight = QFont::Normal);

enum class ContentState { Blank, Checking, Repository, NotRepository, Unreadable };
// Unreadable: git refused the folder for another reason than finding no repository there.
ContentState contentState(bool isChecking, bool didCheckRepository, bool hasSnapshot, bool refused = false);

// A text from outside (a branch, remote or file name) as a menu shows it: "&" stays an ampersand.
QString menuText(const QString& text);

// "zevev/new-branch", or the first "zevev/new-branch-N" (N from 2) not taken.
QString suggestedBranchName(const QStringList& existingBranches);

QString branchLabel(const GitRepositorySnapshot& snapshot);
// What the toolbar says about a command that stopped partway; empty when none did.
QString pendingOperationText(GitPendingOperation operation);
QString commitTitle(qsizetype stagedCount);
bool canCommit(qsizetype stagedCount, const QString& message, bool busy);

QChar statusLetter(const GitFileChange& change, GitChangeArea area);
QColor changeColor(const GitFileChange& change, GitChangeArea area);
QString fileName(const QString& path);
// The folder part of a path; empty for a file at the top (never ".").
QString folderPart(const QString& path);

QString areaBadge(GitChangeArea area); // "INDEX" / "WORKTREE"
QColor areaBadgeColor(GitChangeArea area);

// What the discard confirmation says about the change it will discard.
QString discardMessage(const std::optional<GitFileChange>& change);
QString initializeMessage(const QString& folderName);
QString notRepositoryDetail(const QString& folderName);

// "5 minutes ago", "1 day ago", "in 2 hours".
QString relativeDate(const QDateTime& date, const QDateTime& now);

enum class DiffLineClass { FileHeader, Added, Removed, Hunk, Meta, Context };
DiffLineClass diffLineClass(QStringView line);
QColor diffForeground(DiffLineClass kind);
QColor diffBackground(DiffLineClass kind); // transparent where the line has no tint

} // namespace GitPanePresentation
