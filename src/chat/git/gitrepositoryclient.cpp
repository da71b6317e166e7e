#include "chat/git/gitrepositoryclient.h"

#include "chat/files/workspacefilesystem.h"
#include "chat/git/gitoutputparsers.h"
#include "support/boundedtext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QTextBoundaryFinder>

#include <libintl.h>
#include <sys/stat.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using GitCommandRunner::Kind;

namespace {

GitStatus done() { return GitDone {}; }

// Our names stay names whatever they hold ("*", ":", "["): magic on each one
// rather than GIT_LITERAL_PATHSPECS, which git would hand on to the user's hooks.
QList<QByteArray> literal(const QList<QByteArray>& paths)
{
    // Set in the environment the app inherited, it makes the magic itself a name.
    const QByteArray inherited = qgetenv("GIT_LITERAL_PATHSPECS").trimmed().toLower();
    if (inherited == "true" || inherited == "yes" || inherited == "on" || inherited.toLongLong() != 0)
        return paths;
    QList<QByteArray> pathspecs;
    pathspecs.reserve(paths.size());
    for (const QByteArray& path : paths)
        pathspecs.append(":(literal)" + path);
    return pathspecs;
}

// git's message as the user reads it: its start and its end when it is long.
constexpr qsizetype maximumMessageCharacters = 64 * 1024;
// A success notice's warnings: a few kinds, a few lines.
constexpr qsizetype maximumWarningKinds = 20;
constexpr qsizetype maximumWarningCharacters = 4000;

// git's message without the progress lines that --progress adds before it,
// nor the report of what a pull's fetch brought. A ref that was refused
// ("! [rejected] main -> main (fetch first)") says why, so it stays.
QString withoutProgress(const QString& text)
{
    static const QRegularExpression progress(u"^(remote: )?([A-Z][A-Za-z ]*: +(\\d+% \\(|\\d+, done\\.)"
                                             "|Total \\d+ \\(delta \\d+\\))|^From |^ [ +*=t-] .* -> "_s);
    QStringList kept;
    for (const QString& line : GitLogParser::lines(text)) {
        if (!progress.match(line).hasMatch())
            kept.append(line);
    }
    return kept.join(u'\n');
}

GitStatus checkedStatus(const GitResult<GitCommandOutput>& output)
{
    auto result = GitRepositoryClient::checked(output);
    if (!result)
        return GitStatus::failure(result.error());
    return GitDone { GitRepositoryClient::warnings(result->stderrString()) };
}

GitStatus runChecked(const QStringList& arguments, const QString& folder, Kind kind, const GitRunControlPtr& control)
{
    return checkedStatus(GitCommandRunner::run(arguments, folder, kind, control));
}

GitStatus runChecked(const GitCommandRunner::Request& request, const GitRunControlPtr& control)
{
    return checkedStatus(GitCommandRunner::run(request, control));
}

// How much of git's diff output is read: enough for maximumDiffCharacters
// characters of up to four bytes, with room for the headers.
constexpr qsizetype diffReadLimit = GitRepositoryClient::maximumDiffCharacters * 4 + 64 * 1024;

const QString truncationNote = u"\n\n\u2026 Diff truncated by Vantrel \u2026\n"_s;

// The text of a diff that may have been cut short while it was read: a
// character split at the end is dropped and the cut is always said.
QString diffText(QByteArray bytes, bool readInPart)
{
    if (readInPart) {
        const qsizetype lastBreak = bytes.lastIndexOf('\n');
        if (lastBreak >= 0)
            bytes.truncate(lastBreak + 1);
    }
    QString text = GitRepositoryClient::truncatedDiff(QString::fromUtf8(bytes));
    if (readInPart && !text.endsWith(truncationNote))
        text += truncationNote;
    return text;
}

// git's messages when it could not produce a diff it exits 1 for (as it does
// for files that differ).
bool reportsError(const GitCommandOutput& output)
{
    for (const QString& line : GitLogParser::lines(output.stderrString())) {
        if (line.startsWith(u"error:"_s) || line.startsWith(u"fatal:"_s))
            return true;
    }
    return false;
}

bool isExecutable(const QFile& file)
{
    struct stat st { };
    return ::fstat(file.handle(), &st) == 0 && (st.st_mode & S_IXUSR);
}

// An untracked file too large for the diff view, shown as git would show it
// added, from its first part only: git would read it whole first.
GitResult<QString> headOfUntrackedFile(const GitFileChange& change, const QString& file)
{
    QFile input;
    if (!WorkspaceFileSystem::openForReading(input, file))
        return GitResult<QString>::failure(
            GitRepositoryError::commandFailed(u"Could not read "_s + change.path + u": "_s + input.errorString()));
    // Enough bytes for the characters the diff shows (one per code unit in most text), never more than the limit.
    QByteArray head;
    QStringDecoder decoder(QStringDecoder::Utf8);
    qsizetype units = 0;
    while (head.size() < diffReadLimit && units <= GitRepositoryClient::maximumDiffCharacters) {
        const QByteArray chunk = input.read(std::min<qint64>(256 * 1024, diffReadLimit - head.size()));
        if (chunk.isEmpty())
            break;
        head += chunk;
        units += QString(decoder(chunk)).size();
    }
    const QString name = change.path;
    QString text = u"diff --git a/"_s + name + u" b/"_s + name + u"\nnew file mode "_s
        + (isExecutable(input) ? u"100755"_s : u"100644"_s) + u'\n';
    if (head.left(8000).contains('\0'))
        return QString(text + u"Binary files /dev/null and b/"_s + name + u" differ\n"_s);
    QByteArray lines = "--- /dev/null\n+++ b/" + change.pathBytes() + '\n';
    lines.reserve(head.size() * 11 / 10 + 64);
    qsizetype start = 0;
    while (start < head.size()) {
        qsizetype end = head.indexOf('\n', start);
        if (end < 0)
            end = head.size();
        lines += '+';
        lines += QByteArrayView(head).sliced(start, end - start);
        lines += '\n';
        start = end + 1;
    }
    return QString(text + diffText(lines, true));
}

std::optional<GitFileChange> currentChange(const QList<QByteArray>& paths, const QByteArray& path,
    const GitFileChange& like, const QString& rootPath, const GitRunControlPtr& control,
    std::optional<GitRepositoryError>& error)
{
    GitCommandRunner::Request request {
        { u"status"_s, u"--porcelain=v1"_s, u"-z"_s, u"--untracked-files=all"_s, u"--"_s }, rootPath, Kind::Query
    };
    request.paths = literal(paths);
    const auto current = GitRepositoryClient::checked(GitCommandRunner::run(request, control));
    if (!current) {
        error = current.error();
        return std::nullopt;
    }
    // A path may be listed twice (staged as deleted and untracked at once): the entry
    // with the same status is the one meant, else the one with a working-tree side.
    std::optional<GitFileChange> found;
    for (const GitFileChange& entry : GitStatusParser::parsePorcelainV1(current->standardOutput)) {
        if (entry.pathBytes() != path)
            continue;
        if (entry.indexStatus == like.indexStatus && entry.workingTreeStatus == like.workingTreeStatus)
            return entry;
        if (!found || (found->workingTreeStatus == u' ' && entry.workingTreeStatus != u' '))
            found = entry;
    }
    return found;
}

bool isSubmodule(const QByteArray& path, const QString& rootPath, const GitRunControlPtr& control)
{
    GitCommandRunner::Request request { { u"ls-files"_s, u"--stage"_s, u"-z"_s, u"--"_s }, rootPath, Kind::Query };
    request.paths = literal({ path });
    const auto entry = GitCommandRunner::run(request, control);
    return entry.ok() && entry->exitCode == 0 && entry->standardOutput.startsWith("160000 ");
}

QString trimmedOutput(const GitCommandOutput& output) { return GitLogParser::trimmed(output.stdoutString()); }

bool hasCommits(const QString& rootPath, const GitRunControlPtr& control)
{
    const auto head = GitCommandRunner::run(
        { u"rev-parse"_s, u"--verify"_s, u"--quiet"_s, u"HEAD"_s }, rootPath, Kind::Query, control);
    return head.ok() && head->exitCode == 0;
}

// Unstages with `restore`; only a repository without commits, which has no
// HEAD to restore from, falls back to removing the entries from the index.
GitStatus unstageWith(const QStringList& restoreArguments, const QStringList& removeArguments,
    const QList<QByteArray>& paths, const QString& rootPath, const GitRunControlPtr& control)
{
    const auto restored = GitCommandRunner::run({ restoreArguments, rootPath, Kind::Change, literal(paths) }, control);
    if (!restored)
        return GitStatus::failure(restored.error());
    if (restored->exitCode == 0)
        return done();
    if (hasCommits(rootPath, control))
        return checkedStatus(restored);
    return runChecked({ removeArguments, rootPath, Kind::Change, literal(paths) }, control);
}

GitResult<GitDone> refuseOptionLikeName(const QString& name)
{
    if (name.startsWith(u'-'))
        return GitStatus::failure(GitRepositoryError::invalidBranch(name));
    return done();
}

QString someNames(const QList<QByteArray>& names)
{
    QStringList shown;
    for (qsizetype i = 0; i < std::min<qsizetype>(names.size(), 5); ++i)
        shown.append(WorkspaceFileSystem::displayName(QString::fromUtf8(names.at(i))));
    QString text = shown.join(u", "_s);
    if (names.size() > 5)
        text += u" and "_s + QString::number(names.size() - 5) + u" more"_s;
    return text;
}

QString filesText(qsizetype count) { return count == 1 ? u"1 file"_s : QString::number(count) + u" files"_s; }

// What `git add --all` would stage: every change with a working-tree side, by name.
QList<GitFileChange> workingTreeSide(const QList<GitFileChange>& changes)
{
    QList<GitFileChange> side;
    for (const GitFileChange& change : changes) {
        if (change.workingTreeStatus != u' ')
            side.append(change);
    }
    std::sort(side.begin(), side.end(),
        [](const GitFileChange& a, const GitFileChange& b) { return a.pathBytes() < b.pathBytes(); });
    return side;
}

// What differs between the changes the pane listed and those there are now, both sorted by name.
QString movedSinceListed(
    const QList<GitFileChange>& shown, const QList<GitFileChange>& current, const QList<GitFileChange>& all)
{
    QHash<QByteArray, const GitFileChange*> before;
    for (const GitFileChange& change : shown)
        before.insert(change.pathBytes(), &change);
    QList<QByteArray> added;
    QList<QByteArray> changed;
    QSet<QByteArray> still;
    for (const GitFileChange& change : current) {
        const QByteArray name = change.pathBytes();
        still.insert(name);
        if (const GitFileChange* was = before.value(name); !was)
            added.append(name);
        else if (!(*was == change))
            changed.append(name);
    }
    // Out of the working-tree side, a change is staged (an agent's git add), or
    // gone from what git lists (restored, removed, ignored).
    QSet<QByteArray> staged;
    for (const GitFileChange& change : all) {
        if (change.workingTreeStatus == u' ')
            staged.insert(change.pathBytes());
    }
    QList<QByteArray> gone;
    QList<QByteArray> stagedSince;
    for (const GitFileChange& change : shown) {
        if (!still.contains(change.pathBytes()))
            (staged.contains(change.pathBytes()) ? stagedSince : gone).append(change.pathBytes());
    }
    QStringList parts;
    if (!added.isEmpty())
        parts.append(filesText(added.size()) + u" new since the list was shown: "_s + someNames(added));
    if (!changed.isEmpty())
        parts.append(filesText(changed.size()) + u" changed in another way: "_s + someNames(changed));
    if (!stagedSince.isEmpty())
        parts.append(filesText(stagedSince.size()) + u" staged since: "_s + someNames(stagedSince));
    if (!gone.isEmpty())
        parts.append(
            filesText(gone.size()) + u" no longer listed (restored, removed or ignored): "_s + someNames(gone));
    return u"The changes are no longer the ones listed, so nothing was staged: "_s + parts.join(u"; "_s)
        + u". Review the list as it is now and stage all again."_s;
}

// Whether a folder on the way to `path` is a symbolic link now: what is
// tracked under it is gone from the working tree.
bool isBeyondALink(const QByteArray& path, const QString& rootPath)
{
    const QByteArray root = WorkspaceFileSystem::encodeName(rootPath) + '/';
    for (qsizetype slash = path.indexOf('/'); slash > 0; slash = path.indexOf('/', slash + 1)) {
        struct stat st { };
        if (::lstat(QByteArray(root + path.left(slash)).constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return true;
    }
    return false;
}

// One look at the status that also says which branch and commit it is on.
QStringList statusArguments(bool untracked)
{
    return { u"status"_s, u"--porcelain=v2"_s, u"-z"_s, u"--branch"_s, u"--no-ahead-behind"_s,
        untracked ? u"--untracked-files=all"_s : u"--untracked-files=no"_s };
}

// What git's own folder says is under way: the files a stopped command leaves there until it ends.
GitPendingOperation pendingOperationIn(const QString& gitDirectory)
{
    if (gitDirectory.isEmpty())
        return GitPendingOperation::None;
    const QByteArray folder = WorkspaceFileSystem::encodeName(gitDirectory);
    const auto exists = [&folder](const char* name) {
        struct stat st { };
        return ::lstat(QByteArray(folder + '/' + name).constData(), &st) == 0;
    };
    if (exists("rebase-merge") || exists("rebase-apply"))
        return GitPendingOperation::Rebase;
    if (exists("MERGE_HEAD"))
        return GitPendingOperation::Merge;
    if (exists("CHERRY_PICK_HEAD"))
        return GitPendingOperation::CherryPick;
    if (exists("REVERT_HEAD"))
        return GitPendingOperation::Revert;
    return GitPendingOperation::None;
}

// A branch's own name from its full ref name.
QString branchName(const QString& ref)
{
    static const QString heads = u"refs/heads/"_s;
    return ref.startsWith(heads) ? ref.mid(heads.size()) : ref;
}

bool branchesLessThan(const QString& a, const QString& b)
{
    return a.normalized(QString::NormalizationForm_C) < b.normalized(QString::NormalizationForm_C);
}

} // namespace

namespace GitRepositoryClient {

GitResult<GitCommandOutput> checked(const GitResult<GitCommandOutput>& output)
{
    if (!output || output->exitCode == 0)
        return output;
    QString message = GitLogParser::trimmed(withoutProgress(output->stderrString()));
    if (message.isEmpty())
        message = GitLogParser::trimmed(output->stdoutString());
    if (message.isEmpty())
        message = u"Git exited with status "_s + QString::number(output->exitCode) + u"."_s;
    return GitResult<GitCommandOutput>::failure(
        GitRepositoryError::commandFailed(BoundedText::bounded(message, maximumMessageCharacters)));
}

namespace {

    // The start of git's warning, hint, error and fatal lines in the language
    // git speaks to the user, which is the app's own: git runs in the
    // user's locale wherever its hooks may run.
    struct LinePrefixes {
        QStringList warning { u"warning:"_s };
        QStringList other { u"hint:"_s, u"error:"_s, u"fatal:"_s };
    };

    QString translated(const char* english)
    {
        const char* text = ::dgettext("git", english);
        return text == english ? QString() : QString::fromUtf8(text);
    }

    LinePrefixes linePrefixes()
    {
        LinePrefixes prefixes;
        if (const QString warning = translated("warning: ").trimmed(); !warning.isEmpty())
            prefixes.warning.append(warning);
        for (const char* english : { "error: ", "fatal: " }) {
            if (const QString other = translated(english).trimmed(); !other.isEmpty())
                prefixes.other.append(other);
        }
        // Hints are written through a format with colour codes around the word.
        QString hint = translated("%shint: %.*s%s\n");
        if (hint.startsWith(u"%s"_s) && hint.contains(u"%.*s"_s)) {
            hint = hint.mid(2, hint.indexOf(u"%.*s"_s) - 2).trimmed();
            if (!hint.isEmpty())
                prefixes.other.append(hint);
        }
        return prefixes;
    }

    bool startsWithAny(const QString& text, const QStringList& prefixes, Qt::CaseSensitivity sensitivity)
    {
        return std::any_of(prefixes.cbegin(), prefixes.cend(),
            [&](const QString& prefix) { return text.startsWith(prefix, sensitivity); });
    }

} // namespace

QString warnings(const QString& standardError)
{
    const LinePrefixes prefixes = linePrefixes();
    static const QRegularExpression ownReport(
        u"^(Switched to |Already on |HEAD is now at |Your branch |Previous HEAD position was )"_s);
    // Warnings that differ only in the names they quote are one kind.
    static const QRegularExpression quoted(u"'[^'\n]*'"_s);
    struct Kind {
        QString text; // the first of its kind, whole
        qsizetype count = 0;
    };
    QList<Kind> kinds;
    QHash<QString, qsizetype> kindOf;
    QStringList entry;
    const auto endEntry = [&] {
        if (entry.isEmpty())
            return;
        const QString text = GitLogParser::trimmed(entry.join(u'\n'));
        entry.clear();
        const QString key = QString(text).replace(quoted, u"''"_s);
        const auto found = kindOf.constFind(key);
        if (found != kindOf.cend()) {
            ++kinds[*found].count;
            return;
        }
        kindOf.insert(key, kinds.size());
        kinds.append({ text, 1 });
    };
    bool inWarning = false;
    for (const QString& line : standardError.split(u'\n')) {
        const QString text = line.endsWith(u'\r') ? line.chopped(1) : line;
        if (startsWithAny(text, prefixes.warning, Qt::CaseInsensitive)) {
            endEntry();
            inWarning = true;
            entry.append(text);
        } else if (startsWithAny(text, prefixes.other, Qt::CaseSensitive) || ownReport.match(text).hasMatch()) {
            endEntry();
            inWarning = false;
        } else if (inWarning) {
            entry.append(text);
        }
    }
    endEntry();
    QStringList shown;
    qsizetype notShown = 0;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const Kind& kind = kinds.at(i);
        if (i >= maximumWarningKinds) {
            notShown += kind.count;
            continue;
        }
        shown.append(kind.text);
        if (kind.count > 1)
            shown.append(u"\u2026 and "_s + QString::number(kind.count - 1) + u" more like it"_s);
    }
    if (notShown > 0)
        shown.append(
            u"\u2026 and "_s + QString::number(notShown) + (notShown == 1 ? u" more warning"_s : u" more warnings"_s));
    return BoundedText::bounded(shown.join(u'\n'), maximumWarningCharacters);
}

GitResult<GitRepositorySnapshot> snapshot(const QUrl& projectURL, const GitRunControlPtr& control)
{
    using SnapshotResult = GitResult<GitRepositorySnapshot>;
    const QString projectPath = projectURL.toLocalFile();
    const auto top = GitCommandRunner::run({ u"rev-parse"_s, u"--show-toplevel"_s }, projectPath, Kind::Query, control);
    if (!top)
        return SnapshotResult::failure(top.error());
    if (top->exitCode != 0) {
        // Only git's own verdict means "no repository here": a refused or
        // unreadable repository must not be offered a new one inside it.
        if (top->stderrString().contains(u"not a git repository"_s, Qt::CaseInsensitive))
            return SnapshotResult::failure(GitRepositoryError::notRepository());
        return SnapshotResult::failure(checked(top).error());
    }
    const QString rootPath = trimmedOutput(top.value());
    if (rootPath.isEmpty())
        return SnapshotResult::failure(GitRepositoryError::notRepository());

    QList<GitCommandRunner::Request> queries {
        // The list, the branch, HEAD and what a commit would record come from this one run.
        { statusArguments(true), rootPath, Kind::Query },
        // Full names: a short one turns into "heads/main" when a tag is called "main" too.
        { { u"for-each-ref"_s, u"--format=%(refname)"_s, u"refs/heads"_s }, rootPath, Kind::Query },
        { { u"rev-parse"_s, u"--abbrev-ref"_s, u"--symbolic-full-name"_s, u"@{upstream}"_s }, rootPath, Kind::Query },
        { { u"remote"_s }, rootPath, Kind::Query },
        { { u"log"_s, u"-n"_s, u"10"_s, u"--pretty=format:%H%x1f%h%x1f%s%x1f%an%x1f%aI%x1e"_s }, rootPath,
            Kind::Query },
        { { u"rev-parse"_s, u"--absolute-git-dir"_s }, rootPath, Kind::Query },
    };
    const auto results = GitCommandRunner::runAll(queries, control);
    for (const auto& result : results) {
        if (!result)
            return SnapshotResult::failure(result.error());
    }
    const auto status = checked(results.at(0));
    if (!status)
        return SnapshotResult::failure(status.error());
    const GitCommandOutput& branches = results.at(1).value();
    const GitCommandOutput& upstream = results.at(2).value();
    const GitCommandOutput& remotes = results.at(3).value();
    const GitCommandOutput& log = results.at(4).value();
    const GitCommandOutput& gitDirectory = results.at(5).value();
    GitStatusParser::PorcelainV2 listed = GitStatusParser::parsePorcelainV2(status->standardOutput);

    GitRepositorySnapshot snapshot;
    snapshot.rootPath = rootPath;
    if (gitDirectory.exitCode == 0)
        snapshot.gitDirectory = trimmedOutput(gitDirectory);
    snapshot.stagedState = std::move(listed.stagedState);
    snapshot.headId = listed.headId;
    snapshot.pendingOperation = pendingOperationIn(snapshot.gitDirectory);
    if (listed.branch) {
        snapshot.currentBranch = *listed.branch;
    } else {
        snapshot.isDetached = true;
        snapshot.currentBranch = u"No commits yet"_s;
        if (!listed.headId.isEmpty()) {
            const auto head = GitCommandRunner::run(
                { u"rev-parse"_s, u"--short"_s, listed.headId }, rootPath, Kind::Query, control);
            if (!head)
                return SnapshotResult::failure(head.error());
            if (head->exitCode == 0)
                snapshot.currentBranch = trimmedOutput(head.value());
        }
    }

    const QString upstreamName = upstream.exitCode == 0 ? trimmedOutput(upstream) : QString();
    if (!upstreamName.isEmpty()) {
        snapshot.upstreamBranch = upstreamName;
        const auto counts
            = GitCommandRunner::run({ u"rev-list"_s, u"--left-right"_s, u"--count"_s, u"HEAD...@{upstream}"_s },
                rootPath, Kind::Query, control);
        if (!counts)
            return SnapshotResult::failure(counts.error());
        if (counts->exitCode == 0) {
            if (const auto parsed = GitLogParser::parseAheadBehind(counts->stdoutString())) {
                snapshot.aheadCount = parsed->first;
                snapshot.behindCount = parsed->second;
            }
        }
    }

    if (branches.exitCode == 0) {
        for (const QString& ref : GitLogParser::lines(branches.stdoutString()))
            snapshot.branches.append(branchName(ref));
        std::sort(snapshot.branches.begin(), snapshot.branches.end(), branchesLessThan);
    }
    if (remotes.exitCode == 0)
        snapshot.remotes = GitLogParser::lines(remotes.stdoutString());
    snapshot.changes = std::move(listed.changes);
    if (log.exitCode == 0)
        snapshot.recentCommits = GitLogParser::parseCommits(log.standardOutput);
    return snapshot;
}

GitStatus stage(const QList<QByteArray>& paths, const QString& rootPath, const GitRunControlPtr& control)
{
    QList<QByteArray> added;
    QList<QByteArray> removed;
    for (const QByteArray& path : paths)
        (isBeyondALink(path, rootPath) ? removed : added).append(path);
    if (!removed.isEmpty()) {
        // git add refuses a name beyond a link; git add --all stages its removal, as this does.
        GitStatus staged
            = runChecked({ { u"rm"_s, u"--cached"_s, u"--force"_s, u"--quiet"_s, u"--ignore-unmatch"_s, u"--"_s },
                             rootPath, Kind::Change, literal(removed) },
                control);
        if (!staged || added.isEmpty())
            return staged;
    }
    if (added.isEmpty())
        return done();
    return runChecked({ { u"add"_s, u"--"_s }, rootPath, Kind::Change, literal(added) }, control);
}

GitStatus stageAll(const QList<GitFileChange>& listed, const QString& rootPath, const GitRunControlPtr& control)
{
    // A look that takes no lock: git add --all stages whatever the tree holds
    // by then, which must be what the user saw. From there on it is git's own
    // command on the user's own index, hooks, filters and sparse checkout included.
    const auto now = checked(GitCommandRunner::run({ statusArguments(true), rootPath, Kind::Query }, control));
    if (!now)
        return GitStatus::failure(now.error());
    const QList<GitFileChange> shown = workingTreeSide(listed);
    const QList<GitFileChange> all = GitStatusParser::parsePorcelainV2(now->standardOutput).changes;
    const QList<GitFileChange> current = workingTreeSide(all);
    if (current != shown)
        return GitStatus::failure(GitRepositoryError::stagedChangesChanged(movedSinceListed(shown, current, all)));
    if (current.isEmpty())
        return done();
    return runChecked({ u"add"_s, u"--all"_s }, rootPath, Kind::Change, control);
}

GitStatus unstage(const QList<QByteArray>& paths, const QString& rootPath, const GitRunControlPtr& control)
{
    if (paths.isEmpty())
        return done();
    return unstageWith({ u"restore"_s, u"--staged"_s, u"--"_s },
        { u"rm"_s, u"--cached"_s, u"--ignore-unmatch"_s, u"--"_s }, paths, rootPath, control);
}

GitStatus unstageAll(const QString& rootPath, const GitRunControlPtr& control)
{
    return unstageWith({ u"restore"_s, u"--staged"_s, u"."_s },
        { u"rm"_s, u"--cached"_s, u"-r"_s, u"--ignore-unmatch"_s, u"."_s }, {}, rootPath, control);
}

namespace {

    QString changedSinceConfirmation(const GitFileChange& change)
    {
        return change.path + u" changed since the confirmation, so nothing was discarded. Review it and try again."_s;
    }

    // A discard the file system refused says why in words; other failures keep their own.
    GitStatus readOnlyOr(const GitFileChange& change, const QString& rootPath, GitStatus failure)
    {
        if (!WorkspaceFileSystem::isOnReadOnlyFileSystem(filePath(change, rootPath)))
            return failure;
        return GitStatus::failure(GitRepositoryError::commandFailed(
            u"Nothing was discarded: "_s + change.path + u" is on a read-only file system."_s));
    }

} // namespace

std::optional<QByteArray> workingTreeContent(const GitFileChange& change, const QString& rootPath)
{
    // Past this size the file's size and times stand for its bytes: reading it whole would hold up the diff.
    constexpr qint64 digestLimit = 64 * 1024 * 1024;
    const QString file = filePath(change, rootPath);
    const QByteArray item = WorkspaceFileSystem::encodeName(file);
    struct stat st { };
    if (::lstat(item.constData(), &st) != 0)
        return QByteArray("absent");
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(item.constData(), target.data(), size_t(target.size()));
        target.truncate(std::max<ssize_t>(length, 0));
        return "link " + target;
    }
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    const QByteArray identity = QByteArray::number(qlonglong(st.st_size)) + ' '
        + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec))
        + ' ' + QByteArray::number(qlonglong(st.st_ctim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(st.st_ctim.tv_nsec)) + ' ' + QByteArray::number(qulonglong(st.st_ino));
    // git keeps the mode beside the bytes: an agent's chmod +x is a change too.
    const QByteArray mode = "mode " + QByteArray::number(uint(st.st_mode & 07777), 8) + ' ';
    if (st.st_size > digestLimit)
        return mode + "file " + identity;
    QFile input;
    if (!WorkspaceFileSystem::openForReading(input, file))
        return mode + "unreadable " + identity;
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray chunk = input.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        digest.addData(chunk);
    }
    return mode + "bytes " + digest.result().toHex();
}

GitStatus discardWorkingTreeChange(const GitFileChange& change, const QString& rootPath,
    const GitRunControlPtr& control, const std::optional<QByteArray>& seenContent)
{
    // The user confirmed this change as it was; if it has become something
    // else since (staged, deleted, renamed), discarding would lose the wrong thing.
    const QByteArray path = change.pathBytes();
    const auto original = change.originalPathBytes();
    QList<QByteArray> paths { path };
    if (original && *original != path)
        paths.append(*original);
    std::optional<GitRepositoryError> error;
    const auto before = currentChange(paths, path, change, rootPath, control, error);
    if (error)
        return GitStatus::failure(*error);
    if (!before || before->indexStatus != change.indexStatus || before->workingTreeStatus != change.workingTreeStatus
        || change.workingTreeStatus == u' ') {
        return GitStatus::failure(GitRepositoryError::commandFailed(changedSinceConfirmation(change)));
    }
    // The same status letters may hold other content: an agent's edit the user never saw.
    if (seenContent && workingTreeContent(change, rootPath) != seenContent)
        return GitStatus::failure(GitRepositoryError::stagedChangesChanged(changedSinceConfirmation(change)));

    if (!change.isUntracked()) {
        // Only a rename git sees in the working tree still has its old name in
        // the index; a staged rename's old name is gone from it.
        const bool renamedInWorkingTree = change.workingTreeStatus == u'R' || change.workingTreeStatus == u'C';
        GitCommandRunner::Request restore { { u"restore"_s, u"--worktree"_s, u"--"_s }, rootPath, Kind::Change };
        restore.paths = literal(renamedInWorkingTree ? paths : QList<QByteArray> { path });
        if (auto restored = runChecked(restore, control); !restored)
            return readOnlyOr(change, rootPath, restored);
    } else {
        const QString target = WorkspaceFileSystem::standardized(filePath(change, rootPath));
        const QString root = WorkspaceFileSystem::standardized(filePath(GitFileChange {}, rootPath));
        if (target == root || !WorkspaceFileSystem::contains(root, target))
            return GitStatus::failure(
                GitRepositoryError::commandFailed(u"The selected path is outside the repository."_s));
        if (const Status moved = WorkspaceFileSystem::moveToTrash(target); !moved)
            return readOnlyOr(change, rootPath, GitStatus::failure(GitRepositoryError::commandFailed(moved.error())));
    }

    const auto after = currentChange(paths, path, change, rootPath, control, error);
    if (error)
        return GitStatus::failure(*error);
    if (after && after->indexStatus == before->indexStatus && after->workingTreeStatus == before->workingTreeStatus) {
        if (isSubmodule(path, rootPath, control))
            return GitStatus::failure(GitRepositoryError::commandFailed(u"Nothing was discarded: "_s + change.path
                + u" is a submodule, and its changes live inside it. Open the submodule to discard them."_s));
        return GitStatus::failure(
            GitRepositoryError::commandFailed(u"Nothing was discarded: Git left "_s + change.path + u" as it was."_s));
    }
    return done();
}

GitResult<QString> diff(
    const GitFileChange& change, GitChangeArea area, const QString& rootPath, const GitRunControlPtr& control)
{
    QStringList arguments { u"diff"_s, u"--no-ext-diff"_s, u"--no-textconv"_s, u"--color=never"_s };
    const bool untracked = area == GitChangeArea::WorkingTree && change.isUntracked();
    if (untracked && isLargerThanDiffShows(change, rootPath))
        return headOfUntrackedFile(change, filePath(change, rootPath));
    if (area == GitChangeArea::Staged)
        arguments << u"--cached"_s << u"--"_s;
    else if (untracked)
        arguments << u"--no-index"_s << u"--"_s << u"/dev/null"_s;
    else
        arguments << u"--"_s;
    // Two files for --no-index, a pathspec otherwise.
    GitCommandRunner::Request request { arguments, rootPath, Kind::Query,
        untracked ? QList<QByteArray> { change.pathBytes() } : literal({ change.pathBytes() }) };
    request.outputLimit = diffReadLimit;
    const auto output = GitCommandRunner::run(request, control);
    if (!output)
        return GitResult<QString>::failure(output.error());
    if (output->truncated)
        return diffText(output->standardOutput, true);
    // For two files git answers 1 when they differ; only its messages tell a failure then.
    const bool failed = untracked ? output->exitCode > 1 || reportsError(*output) : output->exitCode != 0;
    if (failed) {
        GitCommandOutput failure = *output;
        failure.exitCode = std::max(failure.exitCode, 1);
        return GitResult<QString>::failure(checked(failure).error());
    }
    return diffText(output->standardOutput, false);
}

QString filePath(const GitFileChange& change, const QString& rootPath)
{
    QByteArray path = QFile::encodeName(QDir::cleanPath(rootPath));
    if (const QByteArray name = change.pathBytes(); !name.isEmpty())
        path += '/' + name;
    return WorkspaceFileSystem::decodeName(path);
}

std::optional<GitDiffNote> noteInsteadOfDiff(const GitFileChange& change, GitChangeArea area, const QString& rootPath)
{
    if (area != GitChangeArea::WorkingTree || !change.isUntracked())
        return std::nullopt;
    const QByteArray item = WorkspaceFileSystem::encodeName(filePath(change, rootPath));
    const QByteArray bare = item.endsWith('/') ? item.chopped(1) : item;
    const QString shown = WorkspaceFileSystem::displayName(change.path);
    struct stat st { };
    if (::lstat(bare.constData(), &st) != 0)
        return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
        struct stat target { };
        if (::stat(bare.constData(), &target) != 0 || !S_ISDIR(target.st_mode))
            return std::nullopt;
        QByteArray destination(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(bare.constData(), destination.data(), size_t(destination.size()));
        destination.truncate(std::max<ssize_t>(length, 0));
        return GitDiffNote { u"Link to a folder"_s,
            shown + u" is a symbolic link to the folder "_s + WorkspaceFileSystem::displayRawName(destination)
                + u". Git keeps the link itself, not the files it leads to."_s };
    }
    if (!S_ISDIR(st.st_mode))
        return std::nullopt;
    if (::lstat(QByteArray(bare + "/.git").constData(), &st) == 0)
        return GitDiffNote { u"Nested repository"_s,
            shown + u" is a Git repository of its own. Open it as a project to review its changes."_s };
    return GitDiffNote { u"Folder"_s, shown + u" is a folder. Its files are listed one by one when it has any."_s };
}

std::optional<GitDiffNote> noteForFailedDiff(const GitFileChange& change, const GitRepositoryError& error)
{
    const QString message = error.errorDescription();
    if (!message.contains(u"git-lfs"_s) || !message.contains(u"not found"_s))
        return std::nullopt;
    return GitDiffNote {
        u"Git LFS is not installed"_s,
        WorkspaceFileSystem::displayName(change.path)
            + u" is kept with Git LFS, and git-lfs is not installed, so Git cannot show its diff. Install Git LFS to review it."_s
    };
}

bool isLargerThanDiffShows(const GitFileChange& change, const QString& rootPath)
{
    struct stat st { };
    const QByteArray file = WorkspaceFileSystem::encodeName(filePath(change, rootPath));
    return ::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > maximumDiffCharacters;
}

namespace {

    // The branch a staged state was listed on ("(detached)" when none).
    QByteArray branchOf(const QByteArray& stagedState) { return stagedState.left(stagedState.indexOf('\n')); }

    QString branchText(const QByteArray& branch)
    {
        return branch == "(detached)" ? u"a detached HEAD"_s : QString::fromUtf8(branch);
    }

    // The branch HEAD names now ("(detached)" when none).
    GitResult<QByteArray> headBranch(const QString& rootPath, const GitRunControlPtr& control)
    {
        const auto head = GitCommandRunner::run(
            { u"symbolic-ref"_s, u"--quiet"_s, u"--short"_s, u"HEAD"_s }, rootPath, Kind::Query, control);
        if (!head)
            return GitResult<QByteArray>::failure(head.error());
        return head->exitCode == 0 ? head->standardOutput.trimmed() : QByteArray("(detached)");
    }

    // The commit HEAD names now; empty before the first commit.
    GitResult<QString> headId(const QString& rootPath, const GitRunControlPtr& control)
    {
        const auto head = GitCommandRunner::run(
            { u"rev-parse"_s, u"--verify"_s, u"--quiet"_s, u"HEAD^{commit}"_s }, rootPath, Kind::Query, control);
        if (!head)
            return GitResult<QString>::failure(head.error());
        return head->exitCode == 0 ? trimmedOutput(head.value()) : QString();
    }

    // What the commit just made on `branch` on top of `parent` holds beyond
    // the staged files the user saw, and what of them it leaves out: hooks and
    // other programs stage into the index while git commits, as beside plain git.
    QString committedBesidesShown(const QString& parent, const QByteArray& branch, const QSet<QByteArray>& shown,
        const QString& rootPath, const GitRunControlPtr& control)
    {
        if (branch == "(detached)")
            return {};
        // The commit whose parent is the one shown: the branch may have moved on already.
        const QString tip = u"refs/heads/"_s + QString::fromUtf8(branch);
        const auto listed
            = GitCommandRunner::run({ u"rev-list"_s, u"--reverse"_s, u"--parents"_s, u"--max-count=1000"_s,
                                        u"--end-of-options"_s, parent.isEmpty() ? tip : parent + u".."_s + tip },
                rootPath, Kind::Query, control);
        if (!listed || listed->exitCode != 0)
            return {};
        QString made;
        for (const QString& line : GitLogParser::lines(listed->stdoutString())) {
            const QStringList ids = line.split(u' ');
            if ((parent.isEmpty() && ids.size() == 1) || (ids.size() > 1 && ids.at(1) == parent)) {
                made = ids.constFirst();
                break;
            }
        }
        if (made.isEmpty())
            return {};
        const auto names
            = GitCommandRunner::run({ u"diff-tree"_s, u"-r"_s, u"-z"_s, u"--no-renames"_s, u"--name-only"_s,
                                        u"--no-commit-id"_s, u"--root"_s, u"--end-of-options"_s, made },
                rootPath, Kind::Query, control);
        if (!names || names->exitCode != 0)
            return {};
        QList<QByteArray> added;
        QSet<QByteArray> committed;
        for (const QByteArray& name : names->standardOutput.split('\0')) {
            if (name.isEmpty())
                continue;
            committed.insert(name);
            if (!shown.contains(name))
                added.append(name);
        }
        QList<QByteArray> left;
        for (const QByteArray& name : shown) {
            if (!committed.contains(name))
                left.append(name);
        }
        std::sort(left.begin(), left.end());
        QStringList parts;
        if (!added.isEmpty())
            parts.append(u"It also holds "_s + filesText(added.size())
                + u" staged while it ran, by a hook or another program: "_s + someNames(added) + u"."_s);
        if (!left.isEmpty())
            parts.append(u"It leaves out "_s + filesText(left.size())
                + u" unstaged while it ran, by a hook or another program: "_s + someNames(left) + u"."_s);
        return parts.join(u' ');
    }

    // The index records nothing beyond HEAD (a lock-free look); false when it cannot be read.
    bool nothingStaged(const QString& rootPath, const GitRunControlPtr& control)
    {
        const auto now = checked(GitCommandRunner::run({ statusArguments(false), rootPath, Kind::Query }, control));
        if (!now)
            return false;
        const auto changes = GitStatusParser::parsePorcelainV2(now->standardOutput).changes;
        return std::none_of(changes.cbegin(), changes.cend(),
            [](const GitFileChange& change) { return change.indexStatus != u' ' && !change.isUntracked(); });
    }

    // Why a commit of `shown` would no longer record what it listed: the
    // branch, HEAD or the staged changes, whichever moved.
    GitRepositoryError changedSinceShown(
        const QByteArray& shown, const QByteArray& now, const QString& rootPath, const GitRunControlPtr& control)
    {
        if (branchOf(shown) != branchOf(now))
            return GitRepositoryError::stagedChangesChanged(u"HEAD is now on "_s + branchText(branchOf(now))
                + u", not on "_s + branchText(branchOf(shown))
                + u" as shown, so nothing was committed. Review the repository as it is now and commit again."_s);
        // "branch\nhead\nstaged entries": the head line, or what follows it.
        const auto part = [](const QByteArray& state, bool head) {
            const qsizetype first = state.indexOf('\n');
            const qsizetype second = first < 0 ? -1 : state.indexOf('\n', first + 1);
            if (second < 0)
                return QByteArray();
            return head ? state.mid(first + 1, second - first - 1) : state.mid(second + 1);
        };
        const auto headLine = [&part](const QByteArray& state) { return part(state, true); };
        const auto stagedPart = [&part](const QByteArray& state) { return part(state, false); };
        if (headLine(shown) == headLine(now))
            return GitRepositoryError::stagedChangesChanged();
        QString what = QString::fromLatin1(headLine(now)).left(7);
        const auto tip = GitCommandRunner::run(
            { u"log"_s, u"-n"_s, u"1"_s, u"--pretty=format:%H%x1f%h%x1f%s%x1f%an%x1f%aI%x1e"_s, u"HEAD"_s }, rootPath,
            Kind::Query, control);
        const QList<GitCommit> found
            = tip && tip->exitCode == 0 ? GitLogParser::parseCommits(tip->standardOutput) : QList<GitCommit> {};
        if (!found.isEmpty())
            what = found.constFirst().shortHash + u" \u201C"_s + found.constFirst().subject + u"\u201D"_s;
        const QString branch = branchText(branchOf(now));
        if (stagedPart(shown) == stagedPart(now))
            return GitRepositoryError::stagedChangesChanged(u"HEAD moved since the list was shown: "_s + branch
                + u" is now at "_s + what
                + u", as another Git command committed meanwhile. Nothing was committed; the staged changes are "
                  "kept as shown. Review the repository as it is now and commit again."_s);
        return GitRepositoryError::stagedChangesChanged(u"HEAD moved and the staged changes changed since they were "
                                                        u"shown: "_s
            + branch + u" is now at "_s + what
            + u". Nothing was committed. Review the list as it is now and commit again."_s);
    }

} // namespace

GitStatus commit(const QString& message, const QString& rootPath, const GitRunControlPtr& control,
    const std::optional<QByteArray>& shownStagedState)
{
    const QString text = GitLogParser::trimmed(message);
    if (text.isEmpty())
        return GitStatus::failure(GitRepositoryError::commandFailed(u"Enter a commit message first."_s));
    // A look that takes no lock: the index must still hold what the user saw.
    // From here on git works on the user's own index, as it does in a
    // terminal, and whatever a hook stages or leaves behind stays there.
    QString shownHead;
    QSet<QByteArray> shownPaths;
    if (shownStagedState) {
        const auto now = checked(GitCommandRunner::run({ statusArguments(false), rootPath, Kind::Query }, control));
        if (!now)
            return GitStatus::failure(now.error());
        const GitStatusParser::PorcelainV2 listed = GitStatusParser::parsePorcelainV2(now->standardOutput);
        if (listed.stagedState != *shownStagedState)
            return GitStatus::failure(changedSinceShown(*shownStagedState, listed.stagedState, rootPath, control));
        shownHead = listed.headId;
        for (const GitFileChange& change : listed.changes) {
            if (change.indexStatus == u' ' || change.isUntracked())
                continue;
            shownPaths.insert(change.pathBytes());
            if (const auto original = change.originalPathBytes())
                shownPaths.insert(*original);
        }
    }
    // The message goes through standard input: no argument limit, and no file of ours to leave behind.
    GitCommandRunner::Request request { { u"commit"_s, u"-F"_s, u"-"_s }, rootPath, Kind::Change };
    request.standardInput = text.toUtf8();
    const auto ran = GitCommandRunner::run(request, control);
    // git dies with 128 on what stops it before it looks at what is staged
    // (an index another git holds, an identity it refuses): staging is no way on.
    const bool died = ran && ran->exitCode == 128;
    auto committed = checkedStatus(ran);
    if (!committed) {
        if (shownStagedState) {
            const auto head = headId(rootPath, control);
            if (head && head.value() != shownHead)
                return GitStatus::failure(GitRepositoryError::stagedChangesChanged(
                    u"Nothing was committed: HEAD moved while the commit ran, as another Git command committed or "
                    "switched the branch meanwhile. The staged changes and the message are kept; review the "
                    "repository as it is now and commit again.\n\n"_s
                    + committed.error().errorDescription()));
        }
        // git's own words then open with the whole status; what it means comes first.
        if (!died && nothingStaged(rootPath, control))
            return GitStatus::failure(GitRepositoryError::commandFailed(
                u"Nothing is staged, so nothing was committed. Stage the changes to commit, then commit again.\n\n"_s
                + committed.error().errorDescription()));
        return committed;
    }
    if (!shownStagedState)
        return committed;
    // git moves whatever branch HEAD names when it ends: one an agent switched to while a hook ran.
    const auto head = headBranch(rootPath, control);
    const QByteArray shownBranch = branchOf(*shownStagedState);
    const QByteArray branch = head ? head.value() : QByteArray("(detached)");
    QStringList notes;
    if (branch != shownBranch)
        notes.append(u"The commit went onto "_s + branchText(branch) + u", not onto "_s + branchText(shownBranch)
            + u": the branch was switched while the commit ran."_s);
    else if (const QString differs = committedBesidesShown(shownHead, branch, shownPaths, rootPath, control);
             !differs.isEmpty())
        notes.append(differs);
    if (!notes.isEmpty()) {
        GitDone& result = committed.value();
        if (!result.warning.isEmpty())
            notes.append(result.warning);
        result.warning = notes.join(u'\n');
    }
    return committed;
}

GitStatus switchBranch(const QString& name, const QString& rootPath, const GitRunControlPtr& control)
{
    if (auto refused = refuseOptionLikeName(name); !refused)
        return refused;
    return runChecked({ u"switch"_s, u"--end-of-options"_s, name }, rootPath, Kind::Change, control);
}

GitStatus createBranch(const QString& name, const QString& rootPath, const GitRunControlPtr& control)
{
    const QString trimmedName = GitLogParser::trimmed(name);
    if (auto refused = refuseOptionLikeName(trimmedName); !refused)
        return refused;
    const auto check
        = GitCommandRunner::run({ u"check-ref-format"_s, u"--branch"_s, trimmedName }, rootPath, Kind::Query, control);
    if (!check)
        return GitStatus::failure(check.error());
    if (check->exitCode != 0)
        return GitStatus::failure(GitRepositoryError::invalidBranch(trimmedName));
    // The name is the value of -c, so git never reads it as an option.
    return runChecked({ u"switch"_s, u"-c"_s, trimmedName }, rootPath, Kind::Change, control);
}

GitStatus fetch(const QString& rootPath, const QStringList& remotes, const GitRunControlPtr& control)
{
    if (remotes.isEmpty())
        return GitStatus::failure(GitRepositoryError::noRemote());
    // --progress: on a pipe git stays silent until done, which an idle limit would take for a hang.
    return runChecked({ u"fetch"_s, u"--progress"_s, u"--prune"_s }, rootPath, Kind::Network, control);
}

GitStatus pull(const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control)
{
    if (!snapshot.upstreamBranch)
        return GitStatus::failure(GitRepositoryError::noUpstream());
    // git pulls into the branch HEAD names, which an agent may have switched since the pane showed it.
    const auto branch = headBranch(snapshot.rootPath, control);
    if (!branch)
        return GitStatus::failure(branch.error());
    const QByteArray shown = snapshot.isDetached ? QByteArray("(detached)") : snapshot.currentBranch.toUtf8();
    if (branch.value() != shown)
        return GitStatus::failure(GitRepositoryError::stagedChangesChanged(u"HEAD is now on "_s
            + branchText(branch.value()) + u", not on "_s + branchText(shown)
            + u" as shown, so nothing was pulled. Review the repository as it is now and pull again."_s));
    return runChecked({ u"pull"_s, u"--progress"_s, u"--ff-only"_s }, snapshot.rootPath, Kind::Network, control);
}

namespace {

    QString commitText(const GitCommit& commit)
    {
        return commit.shortHash + u" \u201C"_s + commit.subject + u"\u201D"_s;
    }

    // The commit the snapshot listed is no longer on its branch (amended,
    // rebased, reset): what it was and what is there now.
    QString replacedSinceShown(
        const GitRepositorySnapshot& snapshot, const QString& now, const GitRunControlPtr& control)
    {
        const QString branch = snapshot.currentBranch;
        QString shown = snapshot.headId.left(7);
        if (!snapshot.recentCommits.isEmpty() && snapshot.recentCommits.constFirst().id == snapshot.headId)
            shown = commitText(snapshot.recentCommits.constFirst());
        const auto tip
            = GitCommandRunner::run({ u"log"_s, u"-n"_s, u"1"_s, u"--pretty=format:%H%x1f%h%x1f%s%x1f%an%x1f%aI%x1e"_s,
                                        u"--end-of-options"_s, now },
                snapshot.rootPath, Kind::Query, control);
        const QList<GitCommit> found
            = tip && tip->exitCode == 0 ? GitLogParser::parseCommits(tip->standardOutput) : QList<GitCommit> {};
        const QString replacement = found.isEmpty() ? now.left(7) : commitText(found.constFirst());
        return branch + u" no longer holds "_s + shown + u" as shown: it was replaced by "_s + replacement
            + u" (amended, rebased or reset). Nothing was pushed. Review it and push again."_s;
    }

    // Whether the branch is still at the commit the snapshot listed (`now` is where it is); if not, what is new on it.
    GitStatus stillAsShown(const GitRepositorySnapshot& snapshot, const QString& now, const GitRunControlPtr& control)
    {
        if (now == snapshot.headId)
            return done();
        const QString branch = snapshot.currentBranch;
        if (now.isEmpty() || snapshot.headId.isEmpty())
            return GitStatus::failure(GitRepositoryError::stagedChangesChanged(
                branch + u" changed since it was shown, so nothing was pushed. Review it and push again."_s));
        const auto ancestor = GitCommandRunner::run(
            { u"merge-base"_s, u"--is-ancestor"_s, u"--end-of-options"_s, snapshot.headId, now }, snapshot.rootPath,
            Kind::Query, control);
        if (ancestor && ancestor->exitCode == 1)
            return GitStatus::failure(
                GitRepositoryError::stagedChangesChanged(replacedSinceShown(snapshot, now, control)));
        const auto listed
            = GitCommandRunner::run({ u"log"_s, u"-n"_s, u"6"_s, u"--pretty=format:%H%x1f%h%x1f%s%x1f%an%x1f%aI%x1e"_s,
                                        u"--end-of-options"_s, snapshot.headId + u".."_s + now },
                snapshot.rootPath, Kind::Query, control);
        const QList<GitCommit> added = listed && listed->exitCode == 0
            ? GitLogParser::parseCommits(listed->standardOutput)
            : QList<GitCommit> {};
        if (added.isEmpty())
            return GitStatus::failure(GitRepositoryError::stagedChangesChanged(branch
                + u" was changed since it was shown and no longer holds the commits listed, so nothing was pushed."
                  " Review it and push again."_s));
        QStringList names;
        for (qsizetype i = 0; i < std::min<qsizetype>(added.size(), 5); ++i)
            names.append(commitText(added.at(i)));
        QString text = branch + u" has new commits since it was shown: "_s + names.join(u", "_s);
        if (added.size() > 5)
            text += u" and more"_s;
        return GitStatus::failure(GitRepositoryError::stagedChangesChanged(
            text + u". Nothing was pushed. Review them, then push again to send them too."_s));
    }

    // The remote git pushes the branch to (branch.<name>.pushRemote,
    // remote.pushDefault, its upstream's remote), when it is one there is;
    // else origin, else the first remote.
    GitResult<QString> pushRemoteOf(const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control)
    {
        const auto named = GitCommandRunner::run(
            { u"for-each-ref"_s, u"--format=%(push:remotename)"_s, u"refs/heads/"_s + snapshot.currentBranch },
            snapshot.rootPath, Kind::Query, control);
        if (!named)
            return GitResult<QString>::failure(named.error());
        const QString remote = named->exitCode == 0 ? trimmedOutput(named.value()) : QString();
        if (snapshot.remotes.contains(remote))
            return remote;
        if (snapshot.remotes.contains(u"origin"_s))
            return u"origin"_s;
        if (snapshot.remotes.isEmpty())
            return GitResult<QString>::failure(GitRepositoryError::noRemote());
        return snapshot.remotes.constFirst();
    }

    // git's report of a push, ref by ref: the updates, or why a ref was refused.
    QString pushReport(const QList<GitPushParser::PushedRef>& refs, bool refused)
    {
        constexpr qsizetype maximumRefs = 50;
        QStringList lines;
        qsizetype left = 0;
        QString destination;
        for (const GitPushParser::PushedRef& ref : refs) {
            if (refused ? !ref.isRefused() : !ref.isUpdate())
                continue;
            if (lines.size() >= maximumRefs) {
                ++left;
                continue;
            }
            if (ref.destination != destination) {
                destination = ref.destination;
                lines.append(u"To "_s + WorkspaceFileSystem::displayName(destination));
            }
            // A ref's name may hold bidi controls that would turn the line around.
            const QString text = WorkspaceFileSystem::displayName(ref.text());
            lines.append(refused ? text : u"  "_s + text);
        }
        if (left > 0)
            lines.append(u"… and "_s + QString::number(left) + u" more"_s);
        return lines.join(u'\n');
    }

} // namespace

GitStatus push(const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control)
{
    if (snapshot.isDetached)
        return GitStatus::failure(GitRepositoryError::detachedHead());
    const QString branch = snapshot.currentBranch;
    if (auto refused = refuseOptionLikeName(branch); !refused)
        return refused;
    // A look that takes no lock: plain git push sends what HEAD names, which
    // must be the branch and the commit the user saw. Where it goes is git's own.
    const auto now
        = checked(GitCommandRunner::run({ statusArguments(false), snapshot.rootPath, Kind::Query }, control));
    if (!now)
        return GitStatus::failure(now.error());
    const GitStatusParser::PorcelainV2 head = GitStatusParser::parsePorcelainV2(now->standardOutput);
    if (head.branch != branch)
        return GitStatus::failure(GitRepositoryError::stagedChangesChanged(u"HEAD is now on "_s
            + (head.branch ? *head.branch : u"a detached HEAD"_s) + u", not on "_s + branch
            + u" as shown, so nothing was pushed. Review the repository as it is now and push again."_s));
    if (auto moved = stillAsShown(snapshot, head.headId, control); !moved)
        return moved;
    QStringList arguments { u"push"_s, u"--porcelain"_s, u"--progress"_s };
    if (!snapshot.upstreamBranch) {
        const auto remote = pushRemoteOf(snapshot, control);
        if (!remote)
            return GitStatus::failure(remote.error());
        // The branch by its full name: a tag may be called the same.
        arguments += { u"--set-upstream"_s, u"--end-of-options"_s, remote.value(), u"refs/heads/"_s + branch };
    }
    const auto pushed = GitCommandRunner::run(arguments, snapshot.rootPath, Kind::Network, control);
    if (!pushed)
        return GitStatus::failure(pushed.error());
    const QList<GitPushParser::PushedRef> refs = GitPushParser::parsePorcelain(pushed->standardOutput);
    const QString updated = pushReport(refs, false);
    if (pushed->exitCode != 0) {
        // --porcelain moves git's table of refs to standard output: the refused ones say why.
        QStringList parts;
        // A pre-push hook says why it refuses on git's standard output as often as on its errors.
        if (const QString hook = GitPushParser::otherOutput(pushed->standardOutput); !hook.isEmpty())
            parts.append(hook);
        if (const QString refused = pushReport(refs, true); !refused.isEmpty())
            parts.append(refused);
        if (const QString said = GitLogParser::trimmed(withoutProgress(pushed->stderrString())); !said.isEmpty())
            parts.append(said);
        else if (parts.isEmpty())
            parts.append(u"Git exited with status "_s + QString::number(pushed->exitCode) + u"."_s);
        parts.append(updated.isEmpty() ? u"Nothing was pushed."_s : u"Pushed all the same:\n"_s + updated);
        return GitStatus::failure(
            GitRepositoryError::commandFailed(BoundedText::bounded(parts.join(u'\n'), maximumMessageCharacters)));
    }
    GitDone result { warnings(pushed->stderrString()), updated };
    if (updated.isEmpty())
        result.report = u"Everything was up to date already."_s;
    // A commit made in the moment between the look and git's start went too: say so.
    static const QRegularExpression movedTo(u"^[0-9a-f]+\\.\\.\\.?([0-9a-f]+)$"_s);
    for (const GitPushParser::PushedRef& ref : refs) {
        const QString sent = movedTo.match(ref.summary).captured(1);
        const bool fromShown = ref.from == u"refs/heads/"_s + branch || ref.from == u"HEAD"_s;
        if (fromShown && ref.isUpdate() && !sent.isEmpty() && !snapshot.headId.startsWith(sent)) {
            const QString note = u"The remote now has "_s + sent + u", not "_s + snapshot.headId.left(7)
                + u" as shown: "_s + branch + u" moved on while the push started."_s;
            result.warning = result.warning.isEmpty() ? note : note + u'\n' + result.warning;
            break;
        }
    }
    return result;
}

GitStatus initialize(const QString& projectPath, const GitRunControlPtr& control)
{
    return runChecked({ u"init"_s }, projectPath, Kind::Change, control);
}

QString truncatedDiff(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() != -1) {
        ++count;
        if (count == limit) {
            const qsizetype cut = graphemes.position();
            if (cut >= text.size())
                return text;
            return text.left(cut) + u"\n\n\u2026 Diff truncated by Vantrel \u2026\n"_s;
        }
    }
    return text;
}

} // namespace GitRepositoryClient
