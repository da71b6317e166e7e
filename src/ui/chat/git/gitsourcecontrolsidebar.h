#pragma once

#include <QWidget>

class ChatGitModel;
class GitChangeListModel;
class GitCommitButton;
class GitCommitMessageEdit;
class QListView;
class QModelIndex;
class QPlainTextEdit;
class QTimer;

// The left column of the Git pane: the staged and working-tree lists (or the
// clean state) over the commit box. Every action goes to the model.
class GitSourceControlSidebar final : public QWidget {
    Q_OBJECT
public:
    explicit GitSourceControlSidebar(ChatGitModel& model, QWidget* parent = nullptr);

    QListView* list() const { return m_list; }
    GitChangeListModel* listModel() const { return m_listModel; }
    QPlainTextEdit* messageField() const;
    GitCommitButton* commitButton() const { return m_commit; }
    // Hands what the message field holds to the model now, before a commit
    // (all of a paste still going in).
    void flushMessage();
    // Whether the field holds more than white space, read without copying it.
    bool hasMessage() const;

Q_SIGNALS:
    // "Discard changes…" chose a change: the pane asks for confirmation.
    void discardRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void reloadLists();
    void updateCommitBox();
    void updateMessageHeight();
    void showContextMenu(const QPoint& position);
    // What a click on the row does: on its button (stage, unstage, or all of a
    // section) or elsewhere (shows the change's diff).
    void activateRow(const QModelIndex& index, bool onAction);
    // One of the row's named actions (GitChangeListModel::actions), from its menu or a screen reader.
    void runRowAction(const QModelIndex& index, const QString& action);

    ChatGitModel& m_model;
    QListView* m_list;
    GitChangeListModel* m_listModel;
    QWidget* m_messageFrame;
    GitCommitMessageEdit* m_message;
    GitCommitButton* m_commit;
    // A pasted message may be megabytes: the model gets the text once typing pauses, not at every key.
    QTimer* m_messageDelay;
    bool m_handingOver = false;
    bool m_keyboardMoves = false; // a key the list is handling moves its current row: the diff follows it
};
