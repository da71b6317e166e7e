#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>

class QSocketNotifier;

// Tells that something changed in a tree of folders: an entry added, removed
// or renamed in any folder of it, or a file in one written in place, which a
// folder's watch in QFileSystemWatcher does not report. Each folder is
// watched through inotify, found by a walk off the main thread, up to a
// bound on their number: a larger tree, or one the kernel refuses more
// watches for, is covered only in part, and its owner must look by other
// means. Names are WorkspaceFileSystem's spelling of raw names.
class WorkspaceTreeWatcher final : public QObject {
    Q_OBJECT
public:
    // Folders watched at most, all trees together: each one costs the kernel
    // memory, and a user's watches are limited for all programs together.
    static constexpr int maximumFolders = 16384;

    enum class Coverage {
        None, // nothing asked
        Walking, // the folders are being found and watched
        Complete, // every folder asked for is watched
        Partial, // too many folders, or the kernel refused one
    };

    explicit WorkspaceTreeWatcher(QObject* parent = nullptr);
    ~WorkspaceTreeWatcher() override;

    // Watches every folder below each of `trees` (".git" folders left out)
    // and each of `folders` alone. The same lists again change nothing;
    // empty lists stop watching.
    void watch(const QStringList& trees, const QStringList& folders);
    // Watches what a repository's status follows: every folder of the work
    // tree at `root`, git's own folder (`gitDirectory`, absolute: the index
    // and HEAD) and the branches, which a linked worktree keeps in the common
    // folder its "commondir" names. Empty names stop watching.
    void watchRepository(const QString& root, const QString& gitDirectory);
    Coverage coverage() const;

Q_SIGNALS:
    // Once for the events read together; also when a walk ends, as a change
    // made while it ran may have come before its folder was watched.
    void changed();

private:
    struct Shared;
    struct Walked;
    void start(const QList<QByteArray>& trees, const QList<QByteArray>& folders);
    void takeWalk(const std::shared_ptr<Shared>& shared, Walked& walked);
    void readEvents();
    void stop();

    std::shared_ptr<Shared> m_shared;
    QSocketNotifier* m_notifier = nullptr;
    QStringList m_trees;
    QStringList m_folders;
    QHash<int, QByteArray> m_treeFolders; // watch descriptor -> the folder of a tree it watches
    int m_walks = 0; // under way
};
