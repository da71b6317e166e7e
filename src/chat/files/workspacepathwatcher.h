#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class QFileSystemWatcher;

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
    // watched now is tried again at the next call.
    void setPaths(const QSet<QString>& paths);
    QSet<QString> paths() const;

Q_SIGNALS:
    // `path` as it was given to setPaths().
    void changed(const QString& path);

private:
    void unwatch(const QString& path);

    QFileSystemWatcher* m_watcher;
    QHash<QString, QString> m_names; // path -> the name the watcher was given
    QHash<QString, QString> m_paths; // the name the watcher was given -> path
    QHash<QString, int> m_descriptors; // path -> the descriptor held open for it
};
