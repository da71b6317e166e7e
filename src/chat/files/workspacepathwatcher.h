#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QFileSystemWatcher;
class QTimer;

// Watches folders and files named by their raw bytes. QFileSystemWatcher
// takes a path as Qt spells it, which names another file (or none) when the
// bytes are not UTF-8; such a path is opened here by its bytes and watched
// through the descriptor's name under /proc/self/fd, which the kernel
// resolves to the same folder or file.
class WorkspacePathWatcher final : public QObject {
    Q_OBJECT
public:
    explicit WorkspacePathWatcher(QObject* parent = nullptr);
    ~WorkspacePathWatcher() override;

    // Watches exactly these paths (decoded raw names); a path that cannot be
    // watched now (missing, for one) is tried again at the next call. New
    // paths are taken a slice per turn of the event loop, the deepest first
    // (a file revealed far down shows the folders nearest to it): each costs
    // a few walks of its whole path, and 1,000 folders one inside the other
    // would hold the window for a long time. A slice walks at most about this
    // many folders of the paths it adds; a call made while a slice is still
    // to come leaves the adding to it. A path watched in a later turn than the
    // one that asked for it is reported changed when it changed meanwhile.
    // `askedAt` (ns since the epoch, see nowNs()): the paths were read
    // then, in an earlier turn; those that changed since are reported changed
    // once they are watched.
    void setPaths(const QSet<QString>& paths, qint64 askedAt = 0);
    static constexpr int foldersPerTurn = 25000;
    static qint64 nowNs();
    QSet<QString> paths() const;
    bool isWatching(const QString& path) const { return m_names.contains(path); }

Q_SIGNALS:
    // `path` as it was given to setPaths().
    void changed(const QString& path);

private:
    void unwatch(const QString& path);
    // How far behind the clock the times the file system gives may be: one
    // tick of the coarse clock they are read from.
    static qint64 fileClockTickNs();
    // `late`: in a later turn than the call that asked for the paths.
    void addWanted(bool late);

    QFileSystemWatcher* m_watcher;
    QHash<QString, QString> m_names; // path -> the name the watcher was given
    QHash<QString, QString> m_paths; // the name the watcher was given -> path
    QHash<QString, int> m_descriptors; // path -> the descriptor held open for it
    QSet<QString> m_folders; // the paths watched that were folders
    QList<QString> m_pending; // to be watched, a slice per turn
    bool m_askedEarlier = false; // the paths to come were asked for in an earlier turn
    QHash<QString, qint64> m_wantedSince; // pending path -> when it was first asked for (ns since the epoch)
    QTimer* m_addTimer;
};
