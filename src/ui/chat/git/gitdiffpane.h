#pragma once

#include <QWidget>

class ChatGitModel;
class GitEmptyState;
class GitRepositoryOverview;
class GitUnifiedDiffView;
class QLabel;
class QVElidedLabel;
class QStackedWidget;
class QVSymbolButton;

// The right column of the Git pane: a strip naming the selected change over
// its diff, the loading or no-diff notice, or the repository overview.
class GitDiffPane final : public QWidget {
    Q_OBJECT
public:
    explicit GitDiffPane(ChatGitModel& model, QWidget* parent = nullptr);

    QVElidedLabel* heading() const { return m_heading; }
    QLabel* badge() const { return m_badge; }
    QVSymbolButton* revealButton() const { return m_reveal; }
    QVSymbolButton* discardButton() const { return m_discard; }
    QWidget* currentContent() const;
    GitUnifiedDiffView* diffView() const { return m_diffView; }
    GitRepositoryOverview* overview() const { return m_overview; }
    GitEmptyState* noteState() const { return m_note; }

Q_SIGNALS:
    void discardRequested();

private:
    void refresh();

    ChatGitModel& m_model;
    QVElidedLabel* m_heading;
    QLabel* m_badge;
    QVSymbolButton* m_reveal;
    QVSymbolButton* m_discard;
    QStackedWidget* m_stack;
    GitEmptyState* m_loading;
    GitRepositoryOverview* m_overview;
    GitEmptyState* m_noDiff;
    GitEmptyState* m_note;
    GitUnifiedDiffView* m_diffView;
};
