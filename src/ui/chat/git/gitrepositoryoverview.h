#pragma once

#include "chat/git/gitrepositorysnapshot.h"

#include <QScrollArea>

class QTimer;

// What the diff pane shows while no change is selected: whether anything
// waits for review, and the repository's recent commits.
class GitRepositoryOverview final : public QScrollArea {
    Q_OBJECT
public:
    explicit GitRepositoryOverview(QWidget* parent = nullptr);
    void setSnapshot(const GitRepositorySnapshot& snapshot);

private:
    void rebuild();

    GitRepositorySnapshot m_snapshot;
    QWidget* m_content = nullptr;
    QTimer* m_clock;
};
