/*
 * Keeps the state of a Git pane for one project folder: the repository snapshot with its staged
 * and working-tree lists, the selected change and its diff, and the messages of the running
 * operation. Reads, diffs and commands run on the Git threads through inBackground, and their
 * handlers come back on the main thread, where the members are changed and signals sent. As the
 * folder or selection may have moved on by then, handlers compare generations, folders and
 * controls before they touch what is shown. User actions go through perform and startOperation,
 * which hold the busy label until a fresh snapshot is in. Changes from outside arrive from the
 * tree watcher or a poll timer, and are gathered into one later read.
 */
#include "chat/git/chatgitmodel.h"
#include "support/futurehandoff.h"

#include "chat/files/workspacefilesystem.h"
#include "chat/files/workspacetreewatcher.h"
#include "chat/git/gitrepositoryclient.h"
#include "platform/filemanager.h"
#include "support/boundedtext.h"
#include "support/unfinishedwork.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Runs `work` on the git threads and hands its result to `handler` on the
// context's thread in a later turn of its event loop; nothing when the context
// is gone by then.
template <typename Work, typename Handler> void inBackground(QObject* context, Work work, Handler handler)
{
    // The pool is the command runner's own, so slow Git work does not take threads from the global
    // pool, which setSnapshot uses to free old lists.
    handOffToMainThread(QtConcurrent::run(GitCommandRunner::pool(), std::move(work)), context, std::move(handler));
}

// One spelling per folder, since the URL is compared to detect a change of project and is the key
// of m_elsewhere. For a local folder "/home/a/../b/" becomes "/home/b".
QUrl standardized(const QUrl& folder)
{
    // An empty URL stays empty, which the rest of the model reads as no project.
    if (folder.isEmpty())
        return {};
    if (folder.isLocalFile())
        return QUrl::fromLocalFile(QDir::cleanPath(folder.toLocalFile()));
    return folder.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
}

// The two status letters are judged apart, so a change may be in both areas. Index 'M' with
// working tree ' ' is staged alone, 'M' with 'M' is in both, and '?' with '?' (untracked) is in
// the working tree alone.
bool inArea(const GitFileChange& change, GitChangeArea area)
{
    if (area == GitChangeArea::Staged)
        return change.indexStatus != u' ' && change.indexStatus != u'?';
    return change.workingTreeStatus != u' ';
}

const QString cancelledText = u"The Git command was cancelled."_s;

// Whatever a message holds (it may quote another program), the views get its start and its end.
constexpr qsizetype maximumShownCharacters = 80 * 1024;

// An empty warning adds no line, so calls can be nested: startOperation puts the notice, the
// command's report and its warning on up to three lines this way.
QString withWarning(const QString& notice, const QString& warning)
{
    return warning.isEmpty() ? notice : notice + u'\n' + warning;
}

// The changes `after` lists that `before` did not list so: what a stopped command did to the files.
QList<GitFileChange> newChanges(const GitRepositorySnapshot& before, const GitRepositorySnapshot& after)
{
    // Two passes: first the entries of `after` that are new or have another status, then those of
    // `before` whose path is gone. If `before` lists a and b as modified and `after` lists b as
    // staged and c as untracked, the result is b, c, a.
    QList<GitFileChange> changed;
    for (const GitFileChange& change : after.changes) {
        if (!before.changes.contains(change))
            changed.append(change);
    }
    for (const GitFileChange& change : before.changes) {
        // Compared by path alone, because a path still listed with another status was added by the
        // first pass and would otherwise be named twice.
        const bool listed = std::any_of(after.changes.cbegin(), after.changes.cend(),
            [&](const GitFileChange& other) { return other.pathBytes() == change.pathBytes(); });
        if (!listed)
            changed.append(change);
    }
    return changed;
}

// Zero takes the plural too: "0 files".
QString fileCount(qsizetype count) { return count == 1 ? u"1 file"_s : QString::number(count) + u" files"_s; }

// Up to five names, then how many more.
QString someNames(const QList<GitFileChange>& changes)
{
    QStringList names;
    for (qsizetype i = 0; i < changes.size() && i < 5; ++i)
        names.append(changes.at(i).path);
    QString text = names.join(u", "_s);
    // Seven changes give five names and " and 2 more"; exactly five give no tail.
    if (changes.size() > 5)
        text += u" and "_s + QString::number(changes.size() - 5) + u" more"_s;
    return text;
}

// The first entry of recentCommits stands for HEAD. A repository without commits gives an empty
// id, which differs from a real one, so a first commit is seen as a change of HEAD.
QString headOf(const GitRepositorySnapshot& snapshot)
{
    return snapshot.recentCommits.isEmpty() ? QString() : snapshot.recentCommits.constFirst().id;
}

// A cancelled command that left the repository as it was says just that; one
// that had changed it says what is different now.
GitCancelReport genericCancelReport(
    const std::optional<GitRepositorySnapshot>& before, const std::optional<GitRepositorySnapshot>& after)
{
    // Without both snapshots there is nothing to compare, so the report says the outcome is
    // unknown instead of claiming that nothing happened.
    if (!before || !after)
        return { false,
            cancelledText + u" Vantrel could not read the repository again, so what it had done is not known."_s };
    // A change of branch hides the change of commit that usually comes with it, so HEAD is named
    // once. Changed files are added as a separate fact.
    QStringList facts;
    if (after->currentBranch != before->currentBranch || after->isDetached != before->isDetached)
        facts.append((after->isDetached ? u"HEAD is now detached at "_s : u"the current branch is now "_s)
            + after->currentBranch);
    else if (headOf(*after) != headOf(*before) && !after->recentCommits.isEmpty())
        facts.append(u"HEAD is now at "_s + after->recentCommits.constFirst().shortHash + u" \u201C"_s
            + after->recentCommits.constFirst().subject + u"\u201D"_s);
    if (const auto changed = newChanges(*before, *after); !changed.isEmpty())
        facts.append(fileCount(changed.size()) + u" changed: "_s + someNames(changed));
    // No difference found means the stop came before any effect that the snapshots can show.
    // `completed` is false in each report made here, so startOperation shows them as errors and
    // does not run afterSuccess.
    if (facts.isEmpty())
        return { false, cancelledText };
    return { false,
        u"The Git command was stopped after it had changed the repository: "_s + facts.join(u"; "_s) + u"."_s };
}

// Splits one listing into the two areas and notes each path's position, so positionOf can look a
// path up without a search. It touches no member and can therefore run on a Git thread for large
// listings.
ChatGitModel::Lists listsOf(const GitRepositorySnapshot& snapshot)
{
    ChatGitModel::Lists lists {};
    for (const GitFileChange& change : snapshot.changes) {
        if (inArea(change, GitChangeArea::Staged)) {
            lists.stagedAt.insert(change.pathBytes(), lists.staged.size());
            lists.staged.append(change);
            // Unmerged entries appear among the staged ones but are not counted as committable, so
            // the count may be smaller than the staged list.
            if (!change.isUnmerged())
                ++lists.committable;
        }
        if (inArea(change, GitChangeArea::WorkingTree)) {
            lists.workingTreeAt.insert(change.pathBytes(), lists.workingTree.size());
            lists.workingTree.append(change);
        }
    }
    return lists;
}

// An agent stages, commits and writes files in bursts: one read after the
// burst, but never later than the bound after its first change, however long
// the burst goes on.
constexpr int followQuietMs = 300;
constexpr int followAtMostMs = 1000;
// A tree with more folders than can be watched is read again and again
// instead, for at most a tenth of the time.
constexpr int pollAtLeastMs = 1500;
constexpr int pollAtMostMs = 60000;
// A staged list that changed from outside this little before Commit was
// most likely not read by the user: the notice names what changed.
constexpr qint64 unreadChangeMs = 3000;

// Raw names in list order. Callers compare two such lists whole, so this tells which paths are
// staged, not whether their content changed.
QList<QByteArray> stagedNames(const ChatGitModel::Lists& lists)
{
    QList<QByteArray> names;
    names.reserve(lists.staged.size());
    for (const GitFileChange& change : lists.staged)
        names.append(change.pathBytes());
    return names;
}

} // namespace

// m_control is the parent of the controls that newControl makes, and must exist before the first
// read. The default reveal handler reports a failure as an error message until setRevealHandler
// replaces it.
ChatGitModel::ChatGitModel(QObject* parent)
    : QObject(parent)
    , m_control(std::make_shared<GitRunControl>())
    , m_reveal([this](const QString& path) {
        FileManager::revealReporting(path, this, [this](const Status& shown) {
            if (!shown)
                setErrorMessage(shown.error());
        });
    })
    , m_watcher(new WorkspaceTreeWatcher(this))
{
    // Both timers fire once per start and lead to follow: this one after changes were reported,
    // m_pollDelay when the watcher covers the tree only in part.
    m_followDelay.setSingleShot(true);
    connect(&m_followDelay, &QTimer::timeout, this, &ChatGitModel::follow);
    connect(m_watcher, &WorkspaceTreeWatcher::changed, this, &ChatGitModel::scheduleFollow);
    m_pollDelay.setSingleShot(true);
    connect(&m_pollDelay, &QTimer::timeout, this, &ChatGitModel::follow);
}

ChatGitModel::~ChatGitModel()
{
    // Every control of this model is made under this one.
    m_control->cancel();
}

// A child of m_control, so the destructor's one cancel reaches it, while cancelling the child
// leaves other work alone.
GitRunControlPtr ChatGitModel::newControl() const { return std::make_shared<GitRunControl>(m_control); }

// Swaps everything shown for that of another folder. Messages and the running operation of the old
// folder are parked in m_elsewhere, and those of the new one are taken out of it. Snapshot,
// selection and diff are not parked but read again.
void ChatGitModel::setProjectURL(const QUrl& folder)
{
    const QUrl standard = standardized(folder);
    // The same folder in another spelling stops here, so nothing is cleared or read again; show
    // relies on this.
    if (standard == m_projectURL)
        return;
    // The operation of the folder left keeps running; it is shown again when its folder is.
    if (!m_projectURL.isEmpty()) {
        // Taken before the setters below overwrite the members. An empty Activity is not stored,
        // so m_elsewhere holds just folders with something to tell.
        Activity leaving { m_busyOperation, m_errorMessage, m_noticeMessage, m_operationControl };
        if (!leaving.isEmpty())
            m_elsewhere.insert(m_projectURL, leaving);
    }
    // Taking removes the entry: a folder's activity lives either in the members or in m_elsewhere,
    // which is how setIn decides where to write. A folder without an entry gives an empty
    // Activity, and that clears the members.
    const Activity arriving = m_elsewhere.take(standard);
    m_operationControl = arriving.operationControl;
    setBusyOperation(arriving.busyOperation);
    setErrorMessage(arriving.errorMessage);
    setNoticeMessage(arriving.noticeMessage);
    // The control is cancelled but not reset here; the handler of the read does that, or refresh
    // puts a new one in its place.
    if (m_readControl)
        m_readControl->cancel();
    if (m_diffControl)
        m_diffControl->cancel();
    m_projectURL = standard;
    // Must come after setBusyOperation above: clearing the label may start this timer for a change
    // noted in the old folder, which has no meaning for the new one.
    m_followDelay.stop();
    m_followAgain = false;
    m_followAfterOperation = false;
    // Otherwise a commit in the new folder could be told of staged files that changed in the old
    // one.
    m_stagedChangedOutside.invalidate();
    m_pollDelay.stop();
    // Empty lists stop the watching. It starts again when the first read of the new folder
    // succeeds and gives its root and Git folder.
    m_watcher->watch({}, {});
    setSnapshot(std::nullopt);
    setSelection(std::nullopt);
    setRepositoryError(std::nullopt);
    if (!m_diffText.isEmpty()) {
        m_diffText.clear();
        Q_EMIT diffChanged();
    }
    // The new folder counts as not yet checked. This comes before refresh, which passes
    // m_didCheckRepository on as it finds it.
    setChecking(false, m_projectURL.isEmpty() ? false : m_isChecking);
    refresh();
}

// The position is good for m_lists as it is now; setSnapshot replaces lists and positions
// together, so it must not be kept across a read.
std::optional<qsizetype> ChatGitModel::positionOf(const QByteArray& path, GitChangeArea area) const
{
    const auto& at = area == GitChangeArea::Staged ? m_lists.stagedAt : m_lists.workingTreeAt;
    const auto found = at.constFind(path);
    if (found == at.cend())
        return std::nullopt;
    return *found;
}

// Returns a copy looked up in the present lists, and nothing when the selected path has left its
// area, for example after it was staged.
std::optional<GitFileChange> ChatGitModel::selectedChange() const
{
    if (!m_snapshot || !m_selection)
        return std::nullopt;
    // A path may be listed on both sides as two changes (staged as deleted, and
    // untracked): the selection is the one in its own area.
    const auto position = positionOf(m_selection->pathBytes(), m_selection->area);
    if (!position)
        return std::nullopt;
    return (m_selection->area == GitChangeArea::Staged ? m_lists.staged : m_lists.workingTree).at(*position);
}

void ChatGitModel::setCommitMessage(const QString& message)
{
    if (message == m_commitMessage)
        return;
    m_commitMessage = message;
    Q_EMIT commitMessageChanged();
}

void ChatGitModel::clearErrorMessage() { setErrorMessage(std::nullopt); }

void ChatGitModel::clearNoticeMessage() { setNoticeMessage(std::nullopt); }

void ChatGitModel::refresh()
{
    if (m_projectURL.isEmpty())
        return;
    // A higher number makes the results of earlier numbered reads stale, even if they finish after
    // this one.
    const quint64 generation = ++m_refreshGeneration;
    // Marked as checking just when there is nothing to show yet. With a snapshot on screen the
    // read goes on behind it.
    setChecking(m_didCheckRepository, !m_snapshot.has_value());
    loadSnapshot(m_projectURL, generation, {});
}

// For use when the pane comes into view. A new folder is read by setProjectURL itself, so follow
// is needed just when the folder stayed the same.
void ChatGitModel::show(const QUrl& folder)
{
    const QUrl before = m_projectURL;
    setProjectURL(folder);
    // A read under way already sees the repository as it is now.
    if (m_projectURL == before && !m_readControl)
        follow();
}

// Called for each report of the watcher. Every call restarts the quiet wait, but m_followWaiting
// keeps the time of the first change of the burst, which bounds the total.
void ChatGitModel::scheduleFollow()
{
    // An operation's own read may already be past the change: it is read again once the operation ends.
    if (m_busyOperation) {
        m_followAfterOperation = true;
        return;
    }
    if (!m_followDelay.isActive())
        m_followWaiting.start();
    // With 300 ms of quiet and 1000 ms at most: the first change waits 300; one 900 ms into the
    // burst leaves 100, so the timer fires at about 1000; one later still gives a negative rest,
    // which is raised to 0.
    const qint64 left = followAtMostMs - m_followWaiting.elapsed();
    m_followDelay.start(int(std::clamp<qint64>(left, 0, followQuietMs)));
}

// Reads again without marking the pane as checking. It is reached from both timers and from show,
// so it repeats the checks for a project and a running operation.
void ChatGitModel::follow()
{
    if (m_projectURL.isEmpty())
        return;
    if (m_busyOperation) {
        m_followAfterOperation = true;
        return;
    }
    // When the poll timer or show comes first, this read covers the waiting change too, so the
    // pending one is dropped.
    m_followDelay.stop();
    // A read under way is let finish, then followed by another: cancelling it
    // at each change would show nothing while an agent keeps writing.
    if (m_readControl) {
        // Remembered as a flag, so many changes during one read lead to a single further read,
        // which loadSnapshot schedules when it ends.
        m_followAgain = true;
        return;
    }
    const quint64 generation = ++m_refreshGeneration;
    // The last argument marks the read as caused from outside, so a changed staged list is noted
    // for the next commit.
    loadSnapshot(m_projectURL, generation, {}, true);
}

// Reads the repository on a Git thread and applies the result on the main one. With a generation
// it is a numbered read, held in m_readControl and dropped when a newer one starts. Without one it
// is the read after an operation, which cancelReading does not stop and which goes stale only when
// the folder changes.
void ChatGitModel::loadSnapshot(
    const QUrl& folder, std::optional<quint64> refreshGeneration, std::function<void()> whenDone, bool fromOutside)
{
    struct Loaded {
        GitResult<GitRepositorySnapshot> snapshot;
        QSet<QByteArray> tooLargeToOpen;
        Lists lists;
        qint64 tookMs = 0;
        bool unchanged = false; // equal to the snapshot shown when the read started
    };
    const GitRunControlPtr control = newControl();
    if (refreshGeneration) {
        // At most one numbered read is wanted: its result would be dropped as stale, so the older
        // one is stopped early.
        if (m_readControl)
            m_readControl->cancel();
        m_readControl = control;
    }
    inBackground(
        this,
        [folder, control, shown = m_snapshot]() mutable {
            // The time taken sets the pause before the next poll, so a slow repository is polled
            // less often.
            QElapsedTimer clock;
            clock.start();
            Loaded loaded { GitRepositoryClient::snapshot(folder, control), {}, {}, 0, false };
            loaded.tookMs = clock.elapsed();
            if (loaded.snapshot) {
                const GitRepositorySnapshot& snapshot = loaded.snapshot.value();
                for (const GitFileChange& change : snapshot.changes) {
                    // Checked here because it may need to look at each file on disk, and used by
                    // reconcileSelection to avoid opening a huge diff unasked.
                    if (GitRepositoryClient::isLargerThanDiffShows(change, snapshot.rootPath))
                        loaded.tooLargeToOpen.insert(change.pathBytes());
                }
                // Compared with the snapshot shown when the read started. For an equal one the
                // lists are not built, and views need not be told of a change.
                loaded.unchanged = shown && *shown == snapshot;
                if (!loaded.unchanged)
                    loaded.lists = listsOf(snapshot);
            }
            // Not the last reference on the main thread, where freeing a large list would stall it.
            shown.reset();
            return loaded;
        },
        [this, folder, refreshGeneration, control, fromOutside, whenDone = std::move(whenDone),
            version = m_snapshotVersion](const Loaded& loaded) {
            // `stale` means a newer numbered read has started or another folder is shown. Such a
            // result changes nothing on screen, but the steps at the end of this handler still
            // run.
            const auto& result = loaded.snapshot;
            const bool stale
                = (refreshGeneration && *refreshGeneration != m_refreshGeneration) || folder != m_projectURL;
            // A newer read may have put its own control here already, and that one must stay.
            if (m_readControl == control)
                m_readControl.reset();
            if (!stale && !result && control->isCancelled()) {
                // The user stopped the read: what was shown stays, and the pane says how to read again.
                if (!m_snapshot)
                    setRepositoryError(u"Reading the repository was cancelled. Refresh to read it again."_s);
                setChecking(true, false);
            } else if (!stale) {
                if (result) {
                    setRepositoryError(std::nullopt);
                    // Done after each good read because the root or Git folder may have changed;
                    // the watcher ignores a repeat of the same lists.
                    m_watcher->watchRepository(result.value().rootPath, result.value().gitDirectory);
                    // The pause is ten times the read, within bounds: 400 ms of reading gives 4
                    // seconds, 50 ms is raised to 1.5 seconds, and 10 seconds is cut to 60.
                    if (m_watcher->coverage() == WorkspaceTreeWatcher::Coverage::Partial)
                        m_pollDelay.start(int(std::clamp<qint64>(10 * loaded.tookMs, pollAtLeastMs, pollAtMostMs)));
                    // "Unchanged" refers to the snapshot shown at the start. If m_snapshotVersion
                    // has moved since, another one is shown now and this result must still be set,
                    // although its lists were not built and are made here.
                    if (!loaded.unchanged || version != m_snapshotVersion) {
                        Lists lists
                            = loaded.unchanged ? listsOf(result.value()) : std::move(const_cast<Lists&>(loaded.lists));
                        // Before setSnapshot, because the comparison needs m_lists as the user
                        // still sees it.
                        if (fromOutside)
                            noteOutsideChange(m_lists, lists);
                        setSnapshot(result.value(), std::move(lists));
                    }
                    setChecking(true, false);
                    // Also for an unchanged snapshot: a file edited again keeps its status
                    // letters, yet its diff is a different one.
                    reconcileSelection(loaded.tooLargeToOpen);
                } else {
                    setSnapshot(std::nullopt);
                    setSelection(std::nullopt);
                    setDiff({}, m_isLoadingDiff);
                    // A plain folder is no error. Leaving the error empty is also what lets
                    // initializeRepository go ahead, which refuses when one is set.
                    if (result.error().kind() == GitRepositoryError::Kind::NotRepository)
                        setRepositoryError(std::nullopt);
                    else
                        setRepositoryError(result.error().errorDescription());
                    setChecking(true, false);
                }
            }
            // Runs for stale, failed and cancelled reads as well: startOperation clears its busy
            // label here, and a skipped call would leave the folder busy for good.
            if (whenDone)
                whenDone();
            // If a newer read has begun, the flag stays set for the end of that one, as the change
            // may have come after it started too.
            if (m_followAgain && !m_readControl && folder == m_projectURL) {
                m_followAgain = false;
                scheduleFollow();
            }
        });
}

// Keeps a selection that is still listed in its area; otherwise picks the first change small
// enough to show, staged ones first. If there is none, the selection ends up empty.
void ChatGitModel::reconcileSelection(const QSet<QByteArray>& tooLargeToOpen)
{
    const auto contains = [this](const GitChangeSelection& selection) {
        return positionOf(selection.pathBytes(), selection.area).has_value();
    };
    if (!m_selection || !contains(*m_selection)) {
        // A change too large to show is opened only when the user asks for it.
        std::optional<GitChangeSelection> first;
        for (const GitChangeArea area : { GitChangeArea::Staged, GitChangeArea::WorkingTree }) {
            for (const GitFileChange& change : area == GitChangeArea::Staged ? stagedChanges() : workingTreeChanges()) {
                if (!tooLargeToOpen.contains(change.pathBytes())) {
                    first = GitChangeSelection::of(change, area);
                    break;
                }
            }
            if (first)
                break;
        }
        setSelection(first);
    }
    // Needed even if the selection stayed, since the content behind it may have changed.
    loadSelectedDiff();
}

void ChatGitModel::select(const GitFileChange& change, GitChangeArea area)
{
    const GitChangeSelection selection = GitChangeSelection::of(change, area);
    // Selecting the same change again keeps the diff shown instead of clearing and loading it
    // anew.
    if (m_selection == selection)
        return;
    setSelection(selection);
    loadSelectedDiff();
}

// Shows an empty, loading diff at once and fills it in when the background read ends. The
// generation is raised before anything else, so a diff still on its way is dropped even when
// nothing is selected now.
void ChatGitModel::loadSelectedDiff()
{
    const quint64 generation = ++m_diffGeneration;
    // A diff nobody waits for any more stops: large ones cost much memory.
    if (m_diffControl)
        m_diffControl->cancel();
    m_diffControl.reset();
    // This content belongs to the diff shown before and must not be paired with the next one.
    m_diffContent.reset();
    const auto change = selectedChange();
    if (!change) {
        setDiff({}, false);
        return;
    }
    setDiff({}, true);
    // Copied, because the handler compares it with the selection of that later moment.
    const GitChangeSelection selection = *m_selection;
    const QString root = m_snapshot->rootPath;
    const GitRunControlPtr control = newControl();
    m_diffControl = control;
    inBackground(
        this,
        [change = *change, area = selection.area, root, control] {
            struct Loaded {
                GitResult<QString> diff;
                std::optional<GitDiffNote> note;
                std::optional<QByteArray> content;
                bool gone = false; // an untracked file that went since the listing
            };
            // When a note takes the place of the diff, Git is not run and no content is read.
            if (auto note = GitRepositoryClient::noteInsteadOfDiff(change, area, root))
                return Loaded { QString(), std::move(note), std::nullopt };
            // Read before the diff: should the file change in between, a discard refuses rather than lose the change.
            auto content = area == GitChangeArea::WorkingTree ? GitRepositoryClient::workingTreeContent(change, root)
                                                              : std::nullopt;
            Loaded loaded { GitRepositoryClient::diff(change, area, root, control), std::nullopt, std::move(content) };
            if (!loaded.diff) {
                loaded.note = GitRepositoryClient::noteForFailedDiff(change, loaded.diff.error());
                struct stat st { };
                // lstat looks at the entry itself, so a symbolic link with a missing target still
                // counts as there. errno is read just after a failed call, and other failures,
                // such as a denied folder, do not count as gone.
                loaded.gone = change.isUntracked()
                    && ::lstat(QByteArray(QFile::encodeName(root) + '/' + change.pathBytes()).constData(), &st) != 0
                    && errno == ENOENT;
            }
            return loaded;
        },
        [this, generation, selection, control](const auto& loaded) {
            if (m_diffControl == control)
                m_diffControl.reset();
            // Three ways to be late: a newer load started, another change was selected, or the
            // load was cancelled. In each case what is shown now is left alone.
            if (generation != m_diffGeneration || m_selection != selection || control->isCancelled())
                return;
            const GitResult<QString>& result = loaded.diff;
            m_diffContent = loaded.content;
            if (loaded.note) {
                // A note goes before the error, so a failure that noteForFailedDiff can explain
                // appears in place of the diff and raises no error message.
                setDiff({}, false, loaded.note);
            } else if (result) {
                setDiff(result.value(), false);
            } else {
                setDiff({}, false);
                // Discarded, or removed by an agent: the next listing drops it; nothing failed.
                if (!loaded.gone)
                    setErrorMessage(result.error().errorDescription());
            }
        });
}

// The way in for operations on a repository already read. One runs at a time per folder, and a
// call made while busy or without a snapshot is dropped silently. The empty-project check protects
// startOperation, which works on m_projectURL.
void ChatGitModel::perform(const QString& label, const QString& notice, Operation operation,
    std::function<void()> afterSuccess, CancelDescriber describeCancel, const QString& unfinished)
{
    if (m_busyOperation || !m_snapshot || m_projectURL.isEmpty())
        return;
    // The operation gets a copy of the snapshot shown when the user asked, so a read that lands
    // meanwhile does not change what it acts on.
    startOperation(
        label, notice,
        [snapshot = *m_snapshot, operation = std::move(operation)](
            const GitRunControlPtr& control) { return operation(snapshot, control); },
        std::move(afterSuccess), std::move(describeCancel), unfinished);
}

// Runs `work` in the background, reports its outcome to the folder it was started in, and reads
// that folder again if it is shown. Callers check first that nothing else is busy. `unfinished`
// names work that must outlive the model.
void ChatGitModel::startOperation(const QString& label, const QString& notice,
    std::function<GitStatus(const GitRunControlPtr&)> work, std::function<void()> afterSuccess,
    CancelDescriber describeCancel, const QString& unfinished)
{
    // Set before the work starts, so a second operation is refused and watcher reports are put off
    // from here on.
    setBusyOperation(label);
    setErrorMessage(std::nullopt);
    setNoticeMessage(std::nullopt);
    const QUrl folder = m_projectURL;
    // Both are needed: a text from the caller and a register to enter it in. Without the register
    // the work gets an ordinary control and stops with the model.
    const bool mustFinish = m_unfinished && !unfinished.isEmpty();
    // What the user started runs on when the pane goes; quitting waits for it.
    GitRunControlPtr control = newControl();
    UnfinishedWork::Handle running;
    if (mustFinish) {
        // Made without m_control as parent, so the destructor does not cancel it. cancelOperation
        // still can, as the control is kept in m_operationControl. The network timeout is copied
        // by hand because there is no parent to hold it.
        control = std::make_shared<GitRunControl>();
        control->setNetworkTimeout(m_control->networkTimeout());
        running = m_unfinished->begin(unfinished + u" in "_s + folder.toLocalFile());
    }
    m_operationControl = control;
    struct Outcome {
        GitStatus status;
        std::optional<GitRepositorySnapshot> after;
    };
    inBackground(
        this,
        [work = std::move(work), control, folder, reread = newControl(), running = std::move(running)]() mutable {
            Outcome outcome { work(control), std::nullopt };
            // Dropped as soon as the command itself is done, so quitting does not wait for the
            // second look below.
            running.reset();
            // A stopped command may have done some or all of its work: look at what it left.
            if (!outcome.status && control->isCancelled()) {
                // Uses `reread` because `control` is cancelled by now. That one was made under
                // m_control on the main thread, so this look stops when the model goes.
                if (auto after = GitRepositoryClient::snapshot(folder, reread))
                    outcome.after = std::move(after).value();
            }
            return outcome;
        },
        [this, folder, notice, control, before = m_snapshot, afterSuccess = std::move(afterSuccess),
            describeCancel = std::move(describeCancel)](const Outcome& outcome) {
            const bool shown = folder == m_projectURL;
            // First the finished control is let go, so a later cancelOperation does not act on a
            // command that has ended.
            endOperationIn(folder, control);
            if (outcome.status) {
                // What follows success acts on what is shown, such as the commit message, so it is
                // skipped when the user has moved to another folder.
                if (afterSuccess && shown)
                    afterSuccess();
                setNoticeMessageIn(
                    folder, withWarning(withWarning(notice, outcome.status->report), outcome.status->warning));
            } else if (control->isCancelled()) {
                // `before` is the snapshot from the start of the operation. A describer can
                // recognise work that was finished before the stop; without one the general
                // comparison is used.
                const GitCancelReport report = describeCancel ? describeCancel(before, outcome.after)
                                                              : genericCancelReport(before, outcome.after);
                // Completed despite the cancel: treated like a success, with a notice instead of
                // an error.
                if (report.completed) {
                    if (afterSuccess && shown)
                        afterSuccess();
                    setNoticeMessageIn(folder, report.message);
                } else {
                    setErrorMessageIn(folder, report.message);
                }
            } else {
                setErrorMessageIn(folder, outcome.status.error().errorDescription());
                // Nothing was done, but what is now staged must show before the user is asked again.
                const bool readAgain
                    = outcome.status.error().kind() == GitRepositoryError::Kind::StagedChangesChanged && shown;
                // After an ordinary failure the snapshot is left as it is and the label is cleared
                // at once. Clearing it also starts a follow if the watcher reported changes
                // meanwhile.
                if (!readAgain) {
                    setBusyOperationIn(folder, std::nullopt);
                    return;
                }
            }
            // A folder not shown needs no read now, as setProjectURL reads it when the user
            // returns.
            if (!shown) {
                setBusyOperationIn(folder, std::nullopt);
                return;
            }
            // This read sees what changed until now; what changes while it runs is read after it.
            m_followAfterOperation = false;
            // The label stays until this read ends, so the next operation cannot start from the
            // snapshot of before. It has no generation, so refresh does not make it stale.
            loadSnapshot(folder, std::nullopt, [this, folder] { setBusyOperationIn(folder, std::nullopt); });
        });
}

// Reaches the operation of the folder shown; one in a folder left before runs on until that folder
// is shown again.
void ChatGitModel::cancelOperation()
{
    if (m_operationControl)
        m_operationControl->cancel();
}

void ChatGitModel::cancelReading()
{
    if (m_readControl)
        m_readControl->cancel();
}

// Forgets a control wherever its folder's activity is now kept. The comparison spares the control
// of a newer operation.
void ChatGitModel::endOperationIn(const QUrl& folder, const GitRunControlPtr& control)
{
    if (folder == m_projectURL) {
        if (m_operationControl == control)
            m_operationControl.reset();
    } else if (auto found = m_elsewhere.find(folder); found != m_elsewhere.end()) {
        // Just the control is dropped; the caller sets the message and the label of the same entry
        // next, and setIn removes the entry once it is empty.
        if (found->operationControl == control)
            found->operationControl.reset();
    }
}

// Writes one field of a folder's activity. For the folder shown it goes through the setter, which
// sends the signal; for another it goes silently into m_elsewhere, to be shown when that folder
// is.
void ChatGitModel::setIn(const QUrl& folder, std::optional<QString> Activity::*field,
    void (ChatGitModel::*setShown)(std::optional<QString>), std::optional<QString> value)
{
    if (folder == m_projectURL) {
        (this->*setShown)(std::move(value));
        return;
    }
    // Creates an entry if there is none, which is why it is removed again below when the value
    // leaves it empty.
    Activity& activity = m_elsewhere[folder];
    activity.*field = std::move(value);
    if (activity.isEmpty())
        m_elsewhere.remove(folder);
}

void ChatGitModel::setBusyOperationIn(const QUrl& folder, std::optional<QString> label)
{
    setIn(folder, &Activity::busyOperation, &ChatGitModel::setBusyOperation, std::move(label));
}

void ChatGitModel::setErrorMessageIn(const QUrl& folder, std::optional<QString> message)
{
    setIn(folder, &Activity::errorMessage, &ChatGitModel::setErrorMessage, std::move(message));
}

void ChatGitModel::setNoticeMessageIn(const QUrl& folder, std::optional<QString> message)
{
    setIn(folder, &Activity::noticeMessage, &ChatGitModel::setNoticeMessage, std::move(message));
}

// Git gets the raw bytes of the path, while the notice uses the displayable form, which may differ
// for names that are not valid text.
void ChatGitModel::stage(const GitFileChange& change)
{
    perform(u"Staging"_s, u"Staged "_s + change.path + u"."_s,
        [path = change.pathBytes()](const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control) {
            return GitRepositoryClient::stage({ path }, snapshot.rootPath, control);
        });
}

void ChatGitModel::unstage(const GitFileChange& change)
{
    // A staged rename is two entries of the index: its new name and the removal of its old one.
    QList<QByteArray> paths { change.pathBytes() };
    // For a rename from a to b both go to Git; with b alone the removal of a would stay staged.
    // The 'R' is checked because another status with an original path, such as a copy, did not
    // remove that file.
    if (const auto original = change.originalPathBytes(); original && change.indexStatus == u'R')
        paths.append(*original);
    perform(u"Unstaging"_s, u"Unstaged "_s + change.path + u"."_s,
        [paths](const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control) {
            return GitRepositoryClient::unstage(paths, snapshot.rootPath, control);
        });
}

// The list is taken from m_lists when the user asks, not when the command runs, so it is what was
// on screen.
void ChatGitModel::stageAll()
{
    // What the pane listed: when git add --all would stage anything else, nothing is staged.
    perform(u"Staging"_s, u"Staged all changes."_s,
        [listed = m_lists.workingTree](const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control) {
            return GitRepositoryClient::stageAll(listed, snapshot.rootPath, control);
        });
}

void ChatGitModel::unstageAll()
{
    perform(u"Unstaging"_s, u"Unstaged all changes."_s,
        [](const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control) {
            return GitRepositoryClient::unstageAll(snapshot.rootPath, control);
        });
}

void ChatGitModel::discardChange(const GitFileChange& change, const std::optional<QByteArray>& seenContent)
{
    // The staged side is left untouched here: a blank working-tree status means there is nothing
    // to discard, and the user is told to unstage first.
    if (change.workingTreeStatus == u' ') {
        // While another operation runs the request is ignored, as perform would do, so that no
        // error appears beside its progress.
        if (!m_busyOperation)
            setErrorMessage(change.path
                + u" has no working-tree changes to discard: its changes are staged. Unstage it first to discard them."_s);
        return;
    }
    const QString notice = change.isUntracked() ? u"Moved "_s + change.path + u" to Trash."_s
                                                : u"Discarded changes to "_s + change.path + u"."_s;
    // The content the user saw is handed on, so that a file changed since then can be told from
    // it.
    perform(u"Discarding"_s, notice,
        [change, seenContent](const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control) {
            return GitRepositoryClient::discardWorkingTreeChange(change, snapshot.rootPath, control, seenContent);
        });
}

void ChatGitModel::discardSelectedChange()
{
    const auto change = selectedChange();
    if (!change || !m_selection)
        return;
    // The same path may have changes in both areas. With the staged one selected, the diff on
    // screen is not what would be discarded, so the request is refused.
    if (m_selection->area == GitChangeArea::Staged) {
        if (!m_busyOperation)
            setErrorMessage(change->path
                + u" is selected among the staged changes. Select it under Changes to discard its working-tree changes."_s);
        return;
    }
    discardChange(*change);
}

// Remembers the staged names from before a burst of outside changes. With changes at 0, 2 and 6
// seconds, the first two share the list from before 0; the third comes 4 seconds after the last,
// so it starts a new burst with the list from before 6.
void ChatGitModel::noteOutsideChange(const Lists& before, const Lists& after)
{
    if (stagedNames(before) == stagedNames(after))
        return;
    // The list the user last had time to read is the one before a run of quick changes.
    if (!m_stagedChangedOutside.isValid() || m_stagedChangedOutside.elapsed() > unreadChangeMs)
        m_stagedBeforeOutside = stagedNames(before);
    // Restarted at each change, so the burst lasts as long as the gaps stay within unreadChangeMs.
    m_stagedChangedOutside.start();
}

// Compares the remembered names with those staged now and words the difference for the commit
// notice. Empty when the last outside change is longer ago than unreadChangeMs, or when there was
// none.
QString ChatGitModel::changedJustBefore() const
{
    if (!m_stagedChangedOutside.isValid() || m_stagedChangedOutside.elapsed() > unreadChangeMs)
        return {};
    const QList<QByteArray> now = stagedNames(m_lists);
    QList<GitFileChange> joined;
    for (const GitFileChange& change : m_lists.staged) {
        if (!m_stagedBeforeOutside.contains(change.pathBytes()))
            joined.append(change);
    }
    // Files that left the list have no entry to take a name from, so their raw names are turned
    // into displayable ones.
    QStringList left;
    for (const QByteArray& name : m_stagedBeforeOutside) {
        if (!now.contains(name))
            left.append(WorkspaceFileSystem::displayRawName(name));
    }
    QStringList parts;
    if (!joined.isEmpty())
        parts.append(fileCount(joined.size()) + u" staged from outside just before: "_s + someNames(joined));
    if (!left.isEmpty())
        parts.append(fileCount(left.size()) + u" unstaged from outside just before: "_s
            + QStringList(left.mid(0, 5)).join(u", "_s)
            + (left.size() > 5 ? u" and "_s + QString::number(left.size() - 5) + u" more"_s : QString()));
    // Possible although the list did change: a file staged and unstaged again within the burst
    // leaves no difference.
    if (parts.isEmpty())
        return {};
    return u"The staged list changed while you looked at it; the commit holds it as shown then. "_s
        + parts.join(u"; "_s) + u"."_s;
}

// The warning about outside changes is worked out first, as the list on screen at this moment is
// the one the commit is checked against. The typed message is cleared after success and kept after
// a failure.
void ChatGitModel::commit()
{
    const QString changed = changedJustBefore();
    perform(
        u"Committing"_s, changed.isEmpty() ? u"Created the commit."_s : u"Created the commit. "_s + changed,
        [message = m_commitMessage](const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control) {
            // Exactly what the pane lists now, or nothing.
            const auto shown = snapshot.stagedState.isNull() ? std::nullopt : std::optional(snapshot.stagedState);
            // With a staged state, the client can compare it with the index and refuse with
            // StagedChangesChanged, upon which startOperation reads again. A null state is passed
            // as no expectation.
            return GitRepositoryClient::commit(message, snapshot.rootPath, control, shown);
        },
        [this] { setCommitMessage({}); },
        [](const std::optional<GitRepositorySnapshot>& before, const std::optional<GitRepositorySnapshot>& after) {
            // A cancelled commit whose HEAD has moved counts as made. Returning true also clears
            // the typed message, so the same commit is not offered twice.
            if (before && after && !after->recentCommits.isEmpty() && headOf(*after) != headOf(*before)) {
                const GitCommit& made = after->recentCommits.constFirst();
                return GitCancelReport { true,
                    u"Created the commit "_s + made.shortHash + u" \u201C"_s + made.subject
                        + u"\u201D. Git was stopped after it, while a hook was still running."_s };
            }
            return genericCancelReport(before, after);
        },
        u"the commit"_s);
}

// Gives its own account of a cancel, because a stopped switch may be finished, not begun, or
// halfway with part of the files replaced.
void ChatGitModel::switchBranch(const QString& name)
{
    perform(
        u"Switching branch"_s, u"Switched to "_s + name + u"."_s,
        [name](const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control) {
            return GitRepositoryClient::switchBranch(name, snapshot.rootPath, control);
        },
        {},
        [name](const std::optional<GitRepositorySnapshot>& before, const std::optional<GitRepositorySnapshot>& after) {
            if (!before || !after)
                return genericCancelReport(before, after);
            // Already on the wanted branch: finished, even though the command was stopped.
            if (!after->isDetached && after->currentBranch == name)
                return GitCancelReport { true,
                    u"Switched to "_s + name + u". Git was stopped after it, while a hook was still running."_s };
            const auto changed = newChanges(*before, *after);
            // Either no files changed, or HEAD is somewhere else than both branches; the general
            // report covers these. What remains is HEAD on the old branch with files changed.
            if (changed.isEmpty() || after->currentBranch != before->currentBranch)
                return genericCancelReport(before, after);
            return GitCancelReport { false,
                u"Git was stopped partway through switching to "_s + name + u": HEAD is still on "_s
                    + after->currentBranch + u", and "_s + fileCount(changed.size())
                    + u" in the working tree changed already ("_s + someNames(changed) + u"). Switch to "_s + name
                    + u" again to finish, or discard those changes to return to "_s + after->currentBranch
                    + u" as it was."_s };
        });
}

void ChatGitModel::createBranch(const QString& name)
{
    perform(u"Creating branch"_s, u"Created and switched to "_s + name + u"."_s,
        [name](const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control) {
            return GitRepositoryClient::createBranch(name, snapshot.rootPath, control);
        });
}

void ChatGitModel::fetch()
{
    perform(u"Fetching"_s, u"Fetched remote updates."_s,
        [](const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control) {
            return GitRepositoryClient::fetch(snapshot.rootPath, snapshot.remotes, control);
        });
}

void ChatGitModel::pull()
{
    // The client's function has the shape of an Operation and is passed as it is. The last
    // argument names the work that must finish, so a pull goes on when the pane is closed.
    perform(u"Pulling"_s, u"Pulled the latest commits."_s, &GitRepositoryClient::pull, {}, {}, u"the pull"_s);
}

// Like a pull, a push is entered as unfinished work and outlives the pane.
void ChatGitModel::push()
{
    perform(u"Pushing"_s, u"Pushed the branch."_s, &GitRepositoryClient::push, {}, {}, u"the push"_s);
}

void ChatGitModel::initializeRepository()
{
    // Only a folder git calls no repository gets one: never one nested in a repository git refused.
    if (m_projectURL.isEmpty() || m_busyOperation || m_snapshot || m_repositoryError)
        return;
    // Goes to startOperation directly, as perform demands a snapshot and there is none yet. The
    // read after success brings the first one.
    startOperation(u"Initializing"_s, u"Initialized a Git repository."_s,
        [path = m_projectURL.toLocalFile()](
            const GitRunControlPtr& control) { return GitRepositoryClient::initialize(path, control); },
        {}, {});
}

void ChatGitModel::revealSelectedChange()
{
    const auto change = selectedChange();
    // An empty handler given to setRevealHandler turns revealing off.
    if (!m_snapshot || !change || !m_reveal)
        return;
    m_reveal(GitRepositoryClient::filePath(*change, m_snapshot->rootPath));
}

void ChatGitModel::setRevealHandler(std::function<void(const QString&)> handler) { m_reveal = std::move(handler); }

// Replaces snapshot and lists together, so positions fit the lists whenever a slot of
// snapshotChanged asks. Going from none to none sends no signal.
void ChatGitModel::setSnapshot(std::optional<GitRepositorySnapshot> snapshot, Lists lists)
{
    if (!snapshot && !m_snapshot)
        return;
    // After the swaps the parameters hold the old values, ready to be moved to another thread for
    // freeing.
    std::swap(m_snapshot, snapshot);
    std::swap(m_lists, lists);
    // Raised before the signal and for an emptied snapshot too, so a read under way can tell that
    // what it compared with is no longer shown.
    ++m_snapshotVersion;
    Q_EMIT snapshotChanged();
    // The lists left are freed behind: at 100,000 changes that takes a while.
    QThreadPool::globalInstance()->start([snapshot = std::move(snapshot), lists = std::move(lists)]() mutable {
        snapshot.reset();
        lists = {};
    });
}

// Both flags change under one signal, so views do not see a half-changed pair.
void ChatGitModel::setChecking(bool didCheck, bool checking)
{
    if (didCheck == m_didCheckRepository && checking == m_isChecking)
        return;
    m_didCheckRepository = didCheck;
    m_isChecking = checking;
    Q_EMIT checkingChanged();
}

void ChatGitModel::setBusyOperation(std::optional<QString> label)
{
    if (label == m_busyOperation)
        return;
    m_busyOperation = std::move(label);
    Q_EMIT busyOperationChanged();
    // The flag is cleared before scheduling, and both come after the signal. Since m_busyOperation
    // is empty by now, scheduleFollow starts its timer instead of putting the change off again.
    if (!m_busyOperation && m_followAfterOperation) {
        m_followAfterOperation = false;
        scheduleFollow();
    }
}

void ChatGitModel::setSelection(std::optional<GitChangeSelection> selection)
{
    if (selection == m_selection)
        return;
    m_selection = std::move(selection);
    Q_EMIT selectionChanged();
}

// Text, loading state and note change as one, with a single signal. Without a note argument the
// old note goes away, so it does not linger over the next diff.
void ChatGitModel::setDiff(const QString& text, bool loading, std::optional<GitDiffNote> note)
{
    if (text == m_diffText && loading == m_isLoadingDiff && note == m_diffNote)
        return;
    m_diffText = text;
    m_isLoadingDiff = loading;
    m_diffNote = std::move(note);
    Q_EMIT diffChanged();
}

void ChatGitModel::setErrorMessage(std::optional<QString> message)
{
    // Shortened before the comparison: a long message set twice then equals its stored form and
    // sends no second signal.
    if (message)
        message = BoundedText::bounded(*message, maximumShownCharacters);
    if (message == m_errorMessage)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

// Kept apart from the error message: this one tells why the repository could not be read, and
// blocks initializeRepository while it is set.
void ChatGitModel::setRepositoryError(std::optional<QString> message)
{
    if (message)
        message = BoundedText::bounded(*message, maximumShownCharacters);
    if (message == m_repositoryError)
        return;
    m_repositoryError = std::move(message);
    Q_EMIT repositoryErrorChanged();
}

void ChatGitModel::setNoticeMessage(std::optional<QString> message)
{
    // Notices need the bound as well, since startOperation joins the command's own report and
    // warning to them.
    if (message)
        message = BoundedText::bounded(*message, maximumShownCharacters);
    if (message == m_noticeMessage)
        return;
    m_noticeMessage = std::move(message);
    Q_EMIT noticeMessageChanged();
}
