#pragma once

#include "chat/git/gitrepositorysnapshot.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class ChatGitModel;
class GitDiffPane;
class GitEmptyState;
class GitFailureDialog;
class GitSourceControlSidebar;
class QVSpinner;
class QHBoxLayout;
class QInputDialog;
class QLabel;
class QMenu;
class QMessageBox;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QVPressButton;
class QVSymbolButton;

// The Git tab of the task workspace: a toolbar (branch menu, counters, busy
// label, remote menu, refresh) over the repository content, the
// not-a-repository state or the checking state, and a notice bar. It shows
// the model's state and passes every action to the model.
class ChatGitView final : public QWidget {
    Q_OBJECT
public:
    ChatGitView(ChatGitModel& model, const QUrl& projectURL, QWidget* parent = nullptr);

    // Follows another conversation's folder.
    void setProjectURL(const QUrl& projectURL);

    // For tests and the gallery.
    QWidget* currentContent() const;
    QVPressButton* branchButton() const { return m_branchButton; }
    // The ahead and behind counters: the row, and the count of each.
    QWidget* counters() const { return m_counters; }
    QLabel* aheadCount() const { return m_aheadCount; }
    QLabel* behindCount() const { return m_behindCount; }
    // A merge, rebase, cherry-pick or revert that waits for the user.
    QLabel* pendingOperationLabel() const { return m_pendingOperation; }
    QWidget* busyIndicator() const { return m_busy; }
    QLabel* busyLabel() const { return m_busyLabel; }
    QVSymbolButton* remoteButton() const { return m_remoteButton; }
    QVSymbolButton* refreshButton() const { return m_refreshButton; }
    QPushButton* initializeButton() const { return m_initializeButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* cancelReadingButton() const { return m_cancelReadingButton; }
    GitEmptyState* unreadableState() const { return m_unreadable; }
    QWidget* noticeBar() const { return m_noticeBar; }
    QLabel* noticeLabel() const { return m_noticeLabel; }
    GitSourceControlSidebar* sidebar() const { return m_sidebar; }
    GitDiffPane* diffPane() const { return m_diffPane; }
    GitFailureDialog* errorAlert() const;
    QMessageBox* discardConfirmation() const;
    QInputDialog* newBranchPrompt() const;
    QMessageBox* initializeConfirmation() const;
    QList<QAction*> branchMenuActions() const;
    QList<QAction*> remoteMenuActions() const;

    void showNewBranchPrompt();
    void showDiscardConfirmation();
    void showInitializeConfirmation();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateContent();
    void updateToolbar();
    void updateBusy();
    void updateNotice();
    void updateErrorAlert();
    void buildMenus();
    QString folderName() const;

    ChatGitModel& m_model;
    QUrl m_projectURL;
    QVPressButton* m_branchButton;
    QWidget* m_counters;
    QLabel* m_aheadCount = nullptr;
    QLabel* m_behindCount = nullptr;
    QLabel* m_pendingOperation;
    QWidget* m_sourceControlLabel;
    QWidget* m_busy;
    QVSpinner* m_busySpinner;
    QLabel* m_busyLabel;
    QPushButton* m_cancelButton;
    QPushButton* m_cancelReadingButton;
    QVSymbolButton* m_remoteButton;
    QMenu* m_branchMenu;
    QMenu* m_remoteMenu;
    QVSymbolButton* m_refreshButton;
    QStackedWidget* m_content;
    GitEmptyState* m_checking;
    QSplitter* m_repository;
    GitSourceControlSidebar* m_sidebar;
    GitDiffPane* m_diffPane;
    GitEmptyState* m_notRepository;
    QPushButton* m_initializeButton;
    GitEmptyState* m_unreadable;
    QWidget* m_blank;
    QWidget* m_noticeBar;
    QLabel* m_noticeLabel;
    QWidget* m_noticeScroller;
    QPointer<GitFailureDialog> m_errorAlert;
    QPointer<QMessageBox> m_discardAlert;
    QPointer<QInputDialog> m_newBranchPrompt;
    QPointer<QMessageBox> m_initializeAlert;
    QString m_proposedBranchName;
};
