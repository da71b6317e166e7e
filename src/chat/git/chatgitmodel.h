#pragma once

#include "chat/git/gitrepositorysnapshot.h"

#include <QObject>
#include <QUrl>

#include <optional>

// The Git pane's model: the repository of the conversation's project folder.
class ChatGitModel final : public QObject {
    Q_OBJECT
public:
    explicit ChatGitModel(QObject* parent = nullptr);

    // Follows `folder` (a file URL; empty for none). The same folder again changes nothing.
    void setProjectURL(const QUrl& folder);
    QUrl projectURL() const { return m_projectURL; }

    const std::optional<GitRepositorySnapshot>& snapshot() const { return m_snapshot; }

Q_SIGNALS:
    void snapshotChanged();

private:
    QUrl m_projectURL;
    std::optional<GitRepositorySnapshot> m_snapshot;
};
