#pragma once

#include "chat/git/gitcommandrunner.h"
#include "chat/git/gitrepositorysnapshot.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// What the app asks of a repository. Every function blocks until git is done:
// call them off the main thread (GitCommandRunner::pool()). Paths are relative
// to the repository's top folder `rootPath`, as in GitFileChange::path.
// Why a change shows no diff when that is no fault: what it is, and what to do.
struct GitDiffNote {
    QString title;
    QString detail;
    friend bool operator==(const GitDiffNote&, const GitDiffNote&) = default;
};

namespace GitRepositoryClient {

inline constexpr qsizetype maximumDiffCharacters = 600000;

// The output unchanged when git exited with 0; otherwise git's own message.
GitResult<GitCommandOutput> checked(const GitResult<GitCommandOutput>& output);

// The warnings git wrote to standard error on its way to success: each
// "warning:" line and the paragraphs that follow one (the commits "left
// behind" when HEAD moves off them), without git's hints and its own report
// of what it did. Empty when it warned about nothing.
QString warnings(const QString& standardError);

// Everything the Git pane and the file explorer show about the repository
// around `projectURL` (its top folder or any folder inside it). A read: it
// takes no lock and leaves the index as it is.
GitResult<GitRepositorySnapshot> snapshot(const QUrl& projectURL, const GitRunControlPtr& control = {});

// Paths as git's -z output gave them (GitFileChange::pathBytes()). A name
// under a folder that is a link by now stages as git add --all stages it: its
// removal.
GitStatus stage(const QList<QByteArray>& paths, const QString& rootPath, const GitRunControlPtr& control = {});
// Plain `git add --all`, when a read that takes no lock finds the changes with
// a working-tree side still as `listed`; otherwise nothing is staged and the
// error says what moved (stagedChangesChanged's kind).
GitStatus stageAll(const QList<GitFileChange>& listed, const QString& rootPath, const GitRunControlPtr& control = {});
GitStatus unstage(const QList<QByteArray>& paths, const QString& rootPath, const GitRunControlPtr& control = {});
GitStatus unstageAll(const QString& rootPath, const GitRunControlPtr& control = {});

// Undoes the working-tree side of `change`: a tracked file is restored from the
// index, an untracked item goes to the trash. The change must still have the
// status it had when the user confirmed, and with `seenContent` the content
// workingTreeContent() gave then; otherwise nothing happens. Success only when
// the change is gone afterwards: a change git leaves as it was (a submodule's
// own work) is an error that says why.
GitStatus discardWorkingTreeChange(const GitFileChange& change, const QString& rootPath,
    const GitRunControlPtr& control = {}, const std::optional<QByteArray>& seenContent = std::nullopt);

// What the working-tree side of `change` holds now, to tell later whether it
// is still what the user saw: a digest of a file's bytes (its size and times
// when very large), a link's target, or that nothing is there. Nothing for a
// folder or a submodule.
std::optional<QByteArray> workingTreeContent(const GitFileChange& change, const QString& rootPath);

// The unified diff of one side of a change, cut after maximumDiffCharacters
// characters. No more is read than that: an untracked file larger than it
// is read in part, and git's output stops being read there.
GitResult<QString> diff(
    const GitFileChange& change, GitChangeArea area, const QString& rootPath, const GitRunControlPtr& control = {});

// Commits on the repository's own index, as plain `git commit` does: the
// user's hooks stage into it, and a hook that refuses, a quit or a kill leave
// what plain git leaves. With `shownStagedState`
// (GitRepositorySnapshot::stagedState), a read that takes no lock first
// checks that the branch, HEAD and the staged changes are still what the user
// saw; otherwise nothing happens and the error says what moved
// (stagedChangesChanged). The success's warning names what the commit holds
// beyond that list, or leaves out of it (what hooks or agents staged meanwhile).
GitStatus commit(const QString& message, const QString& rootPath, const GitRunControlPtr& control = {},
    const std::optional<QByteArray>& shownStagedState = std::nullopt);
GitStatus switchBranch(const QString& name, const QString& rootPath, const GitRunControlPtr& control = {});
GitStatus createBranch(const QString& name, const QString& rootPath, const GitRunControlPtr& control = {});
GitStatus fetch(const QString& rootPath, const QStringList& remotes, const GitRunControlPtr& control = {});
// Pulls into the branch the snapshot listed; when HEAD is on another one by
// now, nothing is pulled and the error says so (stagedChangesChanged's kind).
GitStatus pull(const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control = {});
// Plain `git push` (published with --set-upstream to its push remote when
// the branch has no upstream), when a read that takes no lock finds HEAD on
// the branch the snapshot listed, at the commit it listed; otherwise nothing
// is pushed and the error says what moved (stagedChangesChanged's kind). git
// decides where it goes; the success's report names every ref it updated, a
// failure every ref it refused and why.
GitStatus push(const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control = {});
GitStatus initialize(const QString& projectPath, const GitRunControlPtr& control = {});

// For an untracked entry that is no file (a nested repository, a link to a
// folder): what it is. Nothing for a file.
std::optional<GitDiffNote> noteInsteadOfDiff(const GitFileChange& change, GitChangeArea area, const QString& rootPath);
// For a diff git could not make because the filter program the repository
// names is missing (Git LFS): what to do. Nothing for any other failure.
std::optional<GitDiffNote> noteForFailedDiff(const GitFileChange& change, const GitRepositoryError& error);

// The item of `change` on disk, spelled as WorkspaceFileSystem takes it: a
// name that is not UTF-8 keeps its bytes, so it never turns into another file.
QString filePath(const GitFileChange& change, const QString& rootPath);

// Whether the working-tree file of `change` is larger than a diff shows
// (maximumDiffCharacters bytes): such a change is not opened unasked.
bool isLargerThanDiffShows(const GitFileChange& change, const QString& rootPath);

// The text after cutting: unchanged up to `limit` user-perceived characters,
// otherwise the first `limit` of them and a note that the diff was cut.
QString truncatedDiff(const QString& text, qsizetype limit = maximumDiffCharacters);

} // namespace GitRepositoryClient
