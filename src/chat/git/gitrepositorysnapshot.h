#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One entry of `git status`: the codes of the index (staged) and working-tree
// columns, " " for unchanged and "?" in both for an untracked file.
struct GitFileChange {
    QString path; // relative to the repository's top folder, "/" separated; as the Files pane shows it
    std::optional<QString> originalPath {}; // where a rename or copy came from
    QChar indexStatus = u' ';
    QChar workingTreeStatus = u' ';
    // The names as git wrote them, which need not be UTF-8: what goes back to git.
    QByteArray rawPath {};
    std::optional<QByteArray> rawOriginalPath {};

    QString id() const { return path; }
    bool isUntracked() const { return indexStatus == u'?' && workingTreeStatus == u'?'; }
    // A conflict of a merge, rebase or pick that waits to be resolved.
    bool isUnmerged() const
    {
        return indexStatus == u'U' || workingTreeStatus == u'U'
            || (indexStatus == workingTreeStatus && (indexStatus == u'A' || indexStatus == u'D'));
    }
    // The name to hand back to git: the raw bytes when known, otherwise the path as UTF-8.
    QByteArray pathBytes() const { return rawPath.isEmpty() ? path.toUtf8() : rawPath; }
    std::optional<QByteArray> originalPathBytes() const
    {
        if (rawOriginalPath)
            return rawOriginalPath;
        if (originalPath)
            return originalPath->toUtf8();
        return std::nullopt;
    }
    // The same file and state: compared by the names git knows.
    friend bool operator==(const GitFileChange& a, const GitFileChange& b)
    {
        return a.pathBytes() == b.pathBytes() && a.originalPathBytes() == b.originalPathBytes()
            && a.indexStatus == b.indexStatus && a.workingTreeStatus == b.workingTreeStatus;
    }
};

struct GitCommit {
    QString id; // the full hash
    QString shortHash;
    QString subject;
    QString author;
    std::optional<QDateTime> authoredAt;
    friend bool operator==(const GitCommit&, const GitCommit&) = default;
};

enum class GitChangeArea { Staged, WorkingTree };

namespace GitChangeAreas {
QString rawValue(GitChangeArea area);
std::optional<GitChangeArea> fromRawValue(const QString& raw);
} // namespace GitChangeAreas

// A change picked in the lists. Names that differ only in bytes that are
// not UTF-8 read alike, so the raw name is what tells two selections apart.
struct GitChangeSelection {
    QString path;
    GitChangeArea area = GitChangeArea::WorkingTree;
    QByteArray rawPath {};

    static GitChangeSelection of(const GitFileChange& change, GitChangeArea area)
    {
        return { change.path, area, change.pathBytes() };
    }
    QByteArray pathBytes() const { return rawPath.isEmpty() ? path.toUtf8() : rawPath; }
    bool isOf(const GitFileChange& change) const { return change.pathBytes() == pathBytes(); }
    friend bool operator==(const GitChangeSelection& a, const GitChangeSelection& b)
    {
        return a.area == b.area && a.pathBytes() == b.pathBytes();
    }
};

// A git command that stopped partway (at a conflict) and waits for the user to continue or abort it.
enum class GitPendingOperation { None, Merge, Rebase, CherryPick, Revert };

// What one look at a repository found.
struct GitRepositorySnapshot {
    QString rootPath; // the top folder as git prints it; every change path is relative to it
    QString currentBranch; // detached: the abbreviated hash, or "No commits yet"
    QString headId; // the full id of HEAD's commit as listed; empty before the first commit
    bool isDetached = false;
    QStringList branches;
    QList<GitFileChange> changes; // sorted by path
    std::optional<QString> upstreamBranch;
    qint64 aheadCount = 0;
    qint64 behindCount = 0;
    QStringList remotes;
    QList<GitCommit> recentCommits; // newest first, at most ten
    QString gitDirectory; // absolute; empty when git did not say
    // The branch, HEAD and the index's differences from it, as git listed them
    // with their object ids in the same run as `changes`: equal exactly when
    // a commit would record the same thing on the same branch.
    QByteArray stagedState;
    GitPendingOperation pendingOperation = GitPendingOperation::None;

    QUrl rootURL() const { return QUrl::fromLocalFile(rootPath); }
    friend bool operator==(const GitRepositorySnapshot&, const GitRepositorySnapshot&) = default;
};

size_t qHash(const GitFileChange& change, size_t seed = 0);
size_t qHash(const GitChangeSelection& selection, size_t seed = 0);
