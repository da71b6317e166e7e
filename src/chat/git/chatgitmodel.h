#pragma once

#include "chat/git/gitcommandrunner.h"
#include "chat/git/gitrepositoryclient.h"
#include "chat/git/gitrepositorysnapshot.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

// What a cancelled operation had done, told from the repository before it and
// read again after it.
struct GitCancelReport {
    bool completed = false; // its work was done (a hook after it was stopped): it counts as a success
    QString message;
};

// The Git pane's model: the repository of the conversation's project folder.
// It loads snapshots off the main thread, runs one changing operation at a
// time (each followed by a fresh snapshot) and drops results that a newer
// request, another folder or another selection made stale. An operation, its
// busy label and what it reports belong to the folder it was started in: a
// folder shown meanwhile neither shows nor cancels them. Every git process it
// started ends when it is destroyed.
class UnfinishedWork;
class WorkspaceTreeWatcher;

class ChatGitModel final : public QObject {
    Q_OBJECT
public:
    explicit ChatGitModel(QObject* parent = nullptr);
    ~ChatGitModel() override;

    // Follows `folder` (a file URL; empty for none). The same folder again changes nothing.
    void setProjectURL(const QUrl& folder);
    QUrl projectURL() const { return m_projectURL; }

    const std::optional<GitRepositorySnapshot>& snapshot() const { return m_snapshot; }
    bool didCheckRepository() const { return m_didCheckRepository; }
    bool isChecking() const { return m_isChecking; }
    const std::optional<QString>& busyOperation() const { return m_busyOperation; }
    const std::optional<GitChangeSelection>& selection() const { return m_selection; }
    const QString& diffText() const { return m_diffText; }
    bool isLoadingDiff() const { return m_isLoadingDiff; }
    // Why the selection has no diff, when it is no file or git lacks a filter for it.
    const std::optional<GitDiffNote>& diffNote() const { return m_diffNote; }
    // What the working-tree file held when the diff shown was read
    // (GitRepositoryClient::workingTreeContent); nothing while it loads.
    const std::optional<QByteArray>& diffContent() const { return m_diffContent; }
    const QString& commitMessage() const { return m_commitMessage; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& noticeMessage() const { return m_noticeMessage; }
    // Why git could not read the folder when that is not simply "no repository
    // here" (dubious ownership, an unreadable or broken repository).
    const std::optional<QString>& repositoryError() const { return m_repositoryError; }

    const QList<GitFileChange>& stagedChanges() const { return m_lists.staged; }
    const QList<GitFileChange>& workingTreeChanges() const { return m_lists.workingTree; }
    // The staged files a commit records: the staged list less the conflicts still unresolved.
    qsizetype committableCount() const { return m_lists.committable; }
    // Where the change named `path` is in the list of `area`.
    std::optional<qsizetype> positionOf(const QByteArray& path, GitChangeArea area) const;
    std::optional<GitFileChange> selectedChange() const;

    // What the views may write.
    void setCommitMessage(const QString& message);
    void clearErrorMessage();
    void clearNoticeMessage();

    void refresh();
    // The pane came on screen for `folder`: a new folder is followed, the same one read again.
    void show(const QUrl& folder);
    void select(const GitFileChange& change, GitChangeArea area);
    void stage(const GitFileChange& change);
    void unstage(const GitFileChange& change);
    void stageAll();
    void unstageAll();
    // Discards `change` as the user confirmed it; it must still be the same
    // working-tree change when the operation runs, holding `seenContent` when given (diffContent()).
    void discardChange(const GitFileChange& change, const std::optional<QByteArray>& seenContent = std::nullopt);
    void discardSelectedChange();
    void commit();
    void switchBranch(const QString& name);
    void createBranch(const QString& name);
    void fetch();
    void pull();
    void push();
    void initializeRepository();
    void revealSelectedChange();
    // Ends the git processes of the shown folder's running operation (SIGTERM
    // to their groups, SIGKILL 2 s later); the repository is then read again
    // and the operation reports what it had done by then.
    void cancelOperation();
    // Ends the reading of the repository that the pane is waiting for.
    void cancelReading();

    // Where commits, pushes and pulls are recorded as work that quitting lets
    // finish; each then also outlives this model (only Cancel stops it).
    void setUnfinishedWork(UnfinishedWork* unfinished) { m_unfinished = unfinished; }
    // How the file manager is asked to show a file; the default uses the desktop's file manager.
    void setRevealHandler(std::function<void(const QString& path)> handler);
    // The idle time limit of this model's reads, fetch, pull and push.
    GitRunControl& runControl() const { return *m_control; }

Q_SIGNALS:
    void snapshotChanged();
    void checkingChanged(); // didCheckRepository, isChecking
    void busyOperationChanged();
    void selectionChanged();
    void diffChanged(); // diffText, isLoadingDiff, diffNote
    void commitMessageChanged();
    void errorMessageChanged();
    void noticeMessageChanged();
    void repositoryErrorChanged();

public:
    // The staged and working-tree lists of a snapshot and where each name is in
    // them: made once per snapshot, off the main thread.
    struct Lists {
        QList<GitFileChange> staged;
        QList<GitFileChange> workingTree;
        QHash<QByteArray, qsizetype> stagedAt;
        QHash<QByteArray, qsizetype> workingTreeAt;
        qsizetype committable; // value-initialised wherever a Lists is made
    };

private:
    using Operation = std::function<GitStatus(const GitRepositorySnapshot&, const GitRunControlPtr&)>;
    using CancelDescriber = std::function<GitCancelReport(
        const std::optional<GitRepositorySnapshot>& before, const std::optional<GitRepositorySnapshot>& after)>;
    // The operation state of a folder not shown now.
    struct Activity {
        std::optional<QString> busyOperation;
        std::optional<QString> errorMessage;
        std::optional<QString> noticeMessage;
        GitRunControlPtr operationControl;
        bool isEmpty() const { return !busyOperation && !errorMessage && !noticeMessage && !operationControl; }
    };

    void loadSnapshot(const QUrl& folder, std::optional<quint64> refreshGeneration, std::function<void()> whenDone,
        bool fromOutside = false);
    // Reads the repository again after something outside changed it.
    void follow();
    // Something changed in the repository: read it again soon, and within a bound however often it changes.
    void scheduleFollow();
    // Remembers the staged list as it was before an outside change replaced it.
    void noteOutsideChange(const Lists& before, const Lists& after);
    // What the staged list gained and lost from outside in the moments before Commit, for its notice.
    QString changedJustBefore() const;
    void reconcileSelection(const QSet<QByteArray>& tooLargeToOpen);
    void loadSelectedDiff();
    // `unfinished` names an operation that quitting lets finish ("the commit").
    void perform(const QString& label, const QString& notice, Operation operation,
        std::function<void()> afterSuccess = {}, CancelDescriber describeCancel = {}, const QString& unfinished = {});

    void setSnapshot(std::optional<GitRepositorySnapshot> snapshot, Lists lists = {});
    void setChecking(bool didCheck, bool checking);
    void setBusyOperation(std::optional<QString> label);
    void setSelection(std::optional<GitChangeSelection> selection);
    void setDiff(const QString& text, bool loading, std::optional<GitDiffNote> note = std::nullopt);
    void setErrorMessage(std::optional<QString> message);
    void setNoticeMessage(std::optional<QString> message);
    void setRepositoryError(std::optional<QString> message);
    void startOperation(const QString& label, const QString& notice,
        std::function<GitStatus(const GitRunControlPtr&)> work, std::function<void()> afterSuccess,
        CancelDescriber describeCancel, const QString& unfinished = {});
    // The same for a folder that may no longer be the one shown.
    void setBusyOperationIn(const QUrl& folder, std::optional<QString> label);
    void setErrorMessageIn(const QUrl& folder, std::optional<QString> message);
    void setNoticeMessageIn(const QUrl& folder, std::optional<QString> message);
    void endOperationIn(const QUrl& folder, const GitRunControlPtr& control);
    void setIn(const QUrl& folder, std::optional<QString> Activity::*field,
        void (ChatGitModel::*setShown)(std::optional<QString>), std::optional<QString> value);
    GitRunControlPtr newControl() const;

    GitRunControlPtr m_control; // holds the time limit; cancelled when the model goes
    GitRunControlPtr m_operationControl; // the running operation's own, so that Cancel ends it alone
    GitRunControlPtr m_readControl; // the snapshot load the pane waits for
    GitRunControlPtr m_diffControl; // the diff load of the selection
    QHash<QUrl, Activity> m_elsewhere;
    std::function<void(const QString&)> m_reveal;
    UnfinishedWork* m_unfinished = nullptr;
    QUrl m_projectURL;
    std::optional<GitRepositorySnapshot> m_snapshot;
    Lists m_lists {};
    quint64 m_snapshotVersion = 0; // counts every new snapshot shown
    bool m_didCheckRepository = false;
    bool m_isChecking = false;
    std::optional<QString> m_busyOperation;
    std::optional<GitChangeSelection> m_selection;
    QString m_diffText;
    bool m_isLoadingDiff = false;
    std::optional<GitDiffNote> m_diffNote;
    std::optional<QByteArray> m_diffContent;
    QString m_commitMessage;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_noticeMessage;
    std::optional<QString> m_repositoryError;
    WorkspaceTreeWatcher* m_watcher;
    QTimer m_followDelay;
    QTimer m_pollDelay; // where the watch covers the tree only in part
    QElapsedTimer m_followWaiting; // since the first change the pending read follows
    bool m_followAgain = false; // the repository changed while it was being read
    bool m_followAfterOperation = false; // it changed while an operation of the pane ran
    // The staged list before the last changes from outside, and when they came.
    QList<QByteArray> m_stagedBeforeOutside;
    QElapsedTimer m_stagedChangedOutside;
    quint64 m_refreshGeneration = 0;
    quint64 m_diffGeneration = 0;
};
