#include "chat/git/chatgitmodel.h"
#include "support/futurehandoff.h"

#include "chat/git/gitrepositoryclient.h"
#include "platform/filemanager.h"

#include <QDir>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

// Runs `work` on the git threads and hands its result to `handler` on the
// context's thread in a later turn of its event loop; nothing when the context
// is gone by then.
template <typename Work, typename Handler> void inBackground(QObject* context, Work work, Handler handler)
{
    handOffToMainThread(QtConcurrent::run(GitCommandRunner::pool(), std::move(work)), context, std::move(handler));
}

QUrl standardized(const QUrl& folder)
{
    if (folder.isEmpty())
        return {};
    if (folder.isLocalFile())
        return QUrl::fromLocalFile(QDir::cleanPath(folder.toLocalFile()));
    return folder.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
}

bool inArea(const GitFileChange& change, GitChangeArea area)
{
    if (area == GitChangeArea::Staged)
        return change.indexStatus != u' ' && change.indexStatus != u'?';
    return change.workingTreeStatus != u' ';
}

} // namespace

ChatGitModel::ChatGitModel(QObject* parent)
    : QObject(parent)
    , m_control(std::make_shared<GitRunControl>())
    , m_reveal(&FileManager::reveal)
{
}

ChatGitModel::~ChatGitModel()
{
    m_control->cancel();
    if (m_operationControl)
        m_operationControl->cancel();
}

void ChatGitModel::setProjectURL(const QUrl& folder)
{
    const QUrl standard = standardized(folder);
    if (standard == m_projectURL)
        return;
    m_projectURL = standard;
    setSnapshot(std::nullopt);
    setSelection(std::nullopt);
    setRepositoryError(std::nullopt);
    if (!m_diffText.isEmpty()) {
        m_diffText.clear();
        Q_EMIT diffChanged();
    }
    setChecking(false, m_projectURL.isEmpty() ? false : m_isChecking);
    refresh();
}

QList<GitFileChange> ChatGitModel::stagedChanges() const
{
    QList<GitFileChange> result;
    if (m_snapshot) {
        for (const GitFileChange& change : m_snapshot->changes) {
            if (inArea(change, GitChangeArea::Staged))
                result.append(change);
        }
    }
    return result;
}

QList<GitFileChange> ChatGitModel::workingTreeChanges() const
{
    QList<GitFileChange> result;
    if (m_snapshot) {
        for (const GitFileChange& change : m_snapshot->changes) {
            if (inArea(change, GitChangeArea::WorkingTree))
                result.append(change);
        }
    }
    return result;
}

std::optional<GitFileChange> ChatGitModel::selectedChange() const
{
    if (!m_snapshot || !m_selection)
        return std::nullopt;
    for (const GitFileChange& change : m_snapshot->changes) {
        if (change.path == m_selection->path)
            return change;
    }
    return std::nullopt;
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
    const quint64 generation = ++m_refreshGeneration;
    setChecking(m_didCheckRepository, !m_snapshot.has_value());
    loadSnapshot(m_projectURL, generation, {});
}

void ChatGitModel::loadSnapshot(
    const QUrl& folder, std::optional<quint64> refreshGeneration, std::function<void()> whenDone)
{
    struct Loaded {
        GitResult<GitRepositorySnapshot> snapshot;
        QSet<QString> tooLargeToOpen;
    };
    inBackground(
        this,
        [folder, control = m_control] {
            Loaded loaded { GitRepositoryClient::snapshot(folder, control), {} };
            if (loaded.snapshot) {
                for (const GitFileChange& change : loaded.snapshot->changes) {
                    if (GitRepositoryClient::isLargerThanDiffShows(change, loaded.snapshot->rootPath))
                        loaded.tooLargeToOpen.insert(change.path);
                }
            }
            return loaded;
        },
        [this, folder, refreshGeneration, whenDone = std::move(whenDone)](const Loaded& loaded) {
            const auto& result = loaded.snapshot;
            const bool stale
                = (refreshGeneration && *refreshGeneration != m_refreshGeneration) || folder != m_projectURL;
            if (!stale) {
                if (result) {
                    setRepositoryError(std::nullopt);
                    setSnapshot(result.value());
                    setChecking(true, false);
                    reconcileSelection(loaded.tooLargeToOpen);
                } else {
                    setSnapshot(std::nullopt);
                    setSelection(std::nullopt);
                    setDiff({}, m_isLoadingDiff);
                    if (result.error().kind() == GitRepositoryError::Kind::NotRepository)
                        setRepositoryError(std::nullopt);
                    else
                        setRepositoryError(result.error().errorDescription());
                    setChecking(true, false);
                }
            }
            if (whenDone)
                whenDone();
        });
}

void ChatGitModel::reconcileSelection(const QSet<QString>& tooLargeToOpen)
{
    const auto contains = [this](const GitChangeSelection& selection) {
        for (const GitFileChange& change : m_snapshot->changes) {
            if (change.path == selection.path)
                return inArea(change, selection.area);
        }
        return false;
    };
    if (!m_selection || !contains(*m_selection)) {
        // A change too large to show is opened only when the user asks for it.
        std::optional<GitChangeSelection> first;
        for (const GitChangeArea area : { GitChangeArea::Staged, GitChangeArea::WorkingTree }) {
            for (const GitFileChange& change : area == GitChangeArea::Staged ? stagedChanges() : workingTreeChanges()) {
                if (!tooLargeToOpen.contains(change.path)) {
                    first = GitChangeSelection { change.path, area };
                    break;
                }
            }
            if (first)
                break;
        }
        setSelection(first);
    }
    loadSelectedDiff();
}

void ChatGitModel::select(const GitFileChange& change, GitChangeArea area)
{
    const GitChangeSelection selection { change.path, area };
    if (m_selection == selection)
        return;
    setSelection(selection);
    loadSelectedDiff();
}

void ChatGitModel::loadSelectedDiff()
{
    const quint64 generation = ++m_diffGeneration;
    const auto change = selectedChange();
    if (!change) {
        setDiff({}, false);
        return;
    }
    setDiff({}, true);
    const GitChangeSelection selection = *m_selection;
    const QString root = m_snapshot->rootPath;
    inBackground(
        this,
        [change = *change, area = selection.area, root, control = m_control] {
            return GitRepositoryClient::diff(change, area, root, control);
        },
        [this, generation, selection](const GitResult<QString>& result) {
            if (generation != m_diffGeneration || m_selection != selection)
                return;
            if (result) {
                setDiff(result.value(), false);
            } else {
                setDiff({}, false);
                setErrorMessage(result.error().errorDescription());
            }
        });
}

void ChatGitModel::perform(
    const QString& label, const QString& notice, Operation operation, std::function<void()> afterSuccess)
{
    if (m_busyOperation || !m_snapshot || m_projectURL.isEmpty())
        return;
    startOperation(
        label, notice,
        [snapshot = *m_snapshot, operation = std::move(operation)](
            const GitRunControlPtr& control) { return operation(snapshot, control); },
        std::move(afterSuccess));
}

void ChatGitModel::startOperation(const QString& label, const QString& notice,
    std::function<GitStatus(const GitRunControlPtr&)> work, std::function<void()> afterSuccess)
{
    setBusyOperation(label);
    setErrorMessage(std::nullopt);
    setNoticeMessage(std::nullopt);
    const QUrl folder = m_projectURL;
    auto control = std::make_shared<GitRunControl>();
    control->setNetworkTimeout(m_control->networkTimeout());
    m_operationControl = control;
    inBackground(
        this, [work = std::move(work), control] { return work(control); },
        [this, folder, notice, control, afterSuccess = std::move(afterSuccess)](const GitStatus& result) {
            if (m_operationControl == control)
                m_operationControl.reset();
            if (!result) {
                setErrorMessage(result.error().errorDescription());
                // A cancelled command may have done part of its work: show what it left.
                if (!control->isCancelled()) {
                    setBusyOperation(std::nullopt);
                    return;
                }
            } else {
                if (afterSuccess)
                    afterSuccess();
                setNoticeMessage(notice);
            }
            loadSnapshot(folder, std::nullopt, [this] { setBusyOperation(std::nullopt); });
        });
}

void ChatGitModel::cancelOperation()
{
    if (m_operationControl)
        m_operationControl->cancel();
}

void ChatGitModel::stage(const GitFileChange& change)
{
    perform(u"Staging"_s, u"Staged "_s + change.path + u"."_s,
        [path = change.pathBytes()](const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control) {
            return GitRepositoryClient::stage({ path }, snapshot.rootPath, control);
        });
}

void ChatGitModel::unstage(const GitFileChange& change)
{
    perform(u"Unstaging"_s, u"Unstaged "_s + change.path + u"."_s,
        [path = change.pathBytes()](const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control) {
            return GitRepositoryClient::unstage({ path }, snapshot.rootPath, control);
        });
}

void ChatGitModel::stageAll()
{
    perform(u"Staging"_s, u"Staged all changes."_s,
        [](const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control) {
            return GitRepositoryClient::stageAll(snapshot.rootPath, control);
        });
}

void ChatGitModel::unstageAll()
{
    perform(u"Unstaging"_s, u"Unstaged all changes."_s,
        [](const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control) {
            return GitRepositoryClient::unstageAll(snapshot.rootPath, control);
        });
}

void ChatGitModel::discardChange(const GitFileChange& change)
{
    if (change.workingTreeStatus == u' ')
        return;
    const QString notice = change.isUntracked() ? u"Moved "_s + change.path + u" to Trash."_s
                                                : u"Discarded changes to "_s + change.path + u"."_s;
    perform(u"Discarding"_s, notice, [change](const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control) {
        return GitRepositoryClient::discardWorkingTreeChange(change, snapshot.rootPath, control);
    });
}

void ChatGitModel::discardSelectedChange()
{
    const auto change = selectedChange();
    if (!change || !m_selection || m_selection->area == GitChangeArea::Staged)
        return;
    discardChange(*change);
}

void ChatGitModel::commit()
{
    perform(
        u"Committing"_s, u"Created the commit."_s,
        [message = m_commitMessage](const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control) {
            return GitRepositoryClient::commit(message, snapshot.rootPath, control);
        },
        [this] { setCommitMessage({}); });
}

void ChatGitModel::switchBranch(const QString& name)
{
    perform(u"Switching branch"_s, u"Switched to "_s + name + u"."_s,
        [name](const GitRepositorySnapshot& snapshot, const GitRunControlPtr& control) {
            return GitRepositoryClient::switchBranch(name, snapshot.rootPath, control);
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

void ChatGitModel::pull() { perform(u"Pulling"_s, u"Pulled the latest commits."_s, &GitRepositoryClient::pull); }

void ChatGitModel::push() { perform(u"Pushing"_s, u"Pushed the branch."_s, &GitRepositoryClient::push); }

void ChatGitModel::initializeRepository()
{
    // Only a folder git calls no repository gets one: never one nested in a repository git refused.
    if (m_projectURL.isEmpty() || m_busyOperation || m_snapshot || m_repositoryError)
        return;
    startOperation(u"Initializing"_s, u"Initialized a Git repository."_s,
        [path = m_projectURL.toLocalFile()](
            const GitRunControlPtr& control) { return GitRepositoryClient::initialize(path, control); },
        {});
}

void ChatGitModel::revealSelectedChange()
{
    const auto change = selectedChange();
    if (!m_snapshot || !change || !m_reveal)
        return;
    m_reveal(QDir::cleanPath(m_snapshot->rootPath + u'/' + change->path));
}

void ChatGitModel::setRevealHandler(std::function<void(const QString&)> handler) { m_reveal = std::move(handler); }

void ChatGitModel::setSnapshot(std::optional<GitRepositorySnapshot> snapshot)
{
    if (snapshot == m_snapshot)
        return;
    m_snapshot = std::move(snapshot);
    Q_EMIT snapshotChanged();
}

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
}

void ChatGitModel::setSelection(std::optional<GitChangeSelection> selection)
{
    if (selection == m_selection)
        return;
    m_selection = std::move(selection);
    Q_EMIT selectionChanged();
}

void ChatGitModel::setDiff(const QString& text, bool loading)
{
    if (text == m_diffText && loading == m_isLoadingDiff)
        return;
    m_diffText = text;
    m_isLoadingDiff = loading;
    Q_EMIT diffChanged();
}

void ChatGitModel::setErrorMessage(std::optional<QString> message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void ChatGitModel::setRepositoryError(std::optional<QString> message)
{
    if (message == m_repositoryError)
        return;
    m_repositoryError = std::move(message);
    Q_EMIT repositoryErrorChanged();
}

void ChatGitModel::setNoticeMessage(std::optional<QString> message)
{
    if (message == m_noticeMessage)
        return;
    m_noticeMessage = std::move(message);
    Q_EMIT noticeMessageChanged();
}
