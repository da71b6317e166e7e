#pragma once

#include "chat/git/gitrepositorysnapshot.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

// The explorer's view of a repository's status, built and compared away from
// the main thread: the changes keyed by their path below the repository's top
// folder in the file model's form (bytes that are not UTF-8 kept apart, so two
// names that read alike stay two entries), and every folder that holds one.
struct WorkspaceGitOverlay {
    QString rootPath; // as git prints it
    QString gitDirectory; // absolute; empty when git did not say
    QHash<QString, GitFileChange> changes;
    QSet<QString> changedFolders; // relative, "/" separated, no trailing "/"

    static WorkspaceGitOverlay of(const GitRepositorySnapshot& snapshot);
    // The path of a change as the file model spells it.
    static QString keyOf(const GitFileChange& change);
    bool holdsChangesBelow(const QString& relativeFolder) const;
    friend bool operator==(const WorkspaceGitOverlay&, const WorkspaceGitOverlay&) = default;
};

using WorkspaceGitOverlayPtr = std::shared_ptr<const WorkspaceGitOverlay>;
