/*
 * Indexes a snapshot's changes by decoded path and records the folders above each, so asking about
 * a folder takes one lookup.
 */
#include "chat/files/workspacegitoverlay.h"

#include "chat/files/workspacefilesystem.h"

WorkspaceGitOverlay WorkspaceGitOverlay::of(const GitRepositorySnapshot& snapshot)
{
    WorkspaceGitOverlay overlay;
    overlay.rootPath = snapshot.rootPath;
    overlay.gitDirectory = snapshot.gitDirectory;
    overlay.changes.reserve(snapshot.changes.size());
    for (const GitFileChange& change : snapshot.changes) {
        const QString key = keyOf(change);
        overlay.changes.insert(key, change);
        // "a/b/c.txt" adds "a" and "a/b"; a key without a slash adds nothing.
        for (qsizetype slash = key.indexOf(u'/'); slash > 0; slash = key.indexOf(u'/', slash + 1))
            overlay.changedFolders.insert(key.left(slash));
    }
    return overlay;
}

QString WorkspaceGitOverlay::keyOf(const GitFileChange& change)
{
    return WorkspaceFileSystem::decodeName(change.pathBytes());
}

bool WorkspaceGitOverlay::holdsChangesBelow(const QString& relativeFolder) const
{
    // The top folder, an empty path, is never put in changedFolders, so changes itself answers for
    // it.
    return relativeFolder.isEmpty() ? !changes.isEmpty() : changedFolders.contains(relativeFolder);
}
