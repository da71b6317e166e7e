#include "chat/files/workspacepathwatcher.h"

#include "chat/files/workspacefilesystem.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

WorkspacePathWatcher::WorkspacePathWatcher(QObject* parent)
    : QObject(parent)
    , m_watcher(new QFileSystemWatcher(this))
    , m_addTimer(new QTimer(this))
{
    m_addTimer->setSingleShot(true);
    m_addTimer->setInterval(0);
    connect(m_addTimer, &QTimer::timeout, this, &WorkspacePathWatcher::addWanted);
    const auto report = [this](const QString& name) {
        if (const auto it = m_paths.constFind(name); it != m_paths.cend())
            Q_EMIT changed(it.value());
    };
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, report);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, report);
}

WorkspacePathWatcher::~WorkspacePathWatcher()
{
    for (const int descriptor : std::as_const(m_descriptors))
        ::close(descriptor);
}

void WorkspacePathWatcher::setPaths(const QSet<QString>& paths)
{
    m_addTimer->stop();
    const QList<QString> watched = m_names.keys();
    for (const QString& path : watched)
        if (!paths.contains(path))
            unwatch(path);
    // The watcher drops a path whose folder or file went away; it is watched anew when it is back.
    const QStringList directories = m_watcher->directories();
    const QStringList files = m_watcher->files();
    QSet<QString> live(directories.cbegin(), directories.cend());
    live.unite(QSet<QString>(files.cbegin(), files.cend()));
    for (auto it = m_names.cbegin(); it != m_names.cend();) {
        const QString path = it.key();
        const bool gone = !live.contains(it.value());
        ++it;
        if (gone)
            unwatch(path);
    }
    m_pending.clear();
    for (const QString& path : paths)
        if (!m_names.contains(path))
            m_pending.append(path);
    addWanted();
}

void WorkspacePathWatcher::addWanted()
{
    for (int added = 0; !m_pending.isEmpty(); ++added) {
        if (added == addsPerTurn) {
            m_addTimer->start();
            return;
        }
        const QString path = m_pending.takeLast();
        // A missing path is left for the next call rather than refused by the watcher with a warning.
        if (!WorkspaceFileSystem::exists(path))
            continue;
        const QByteArray bytes = WorkspaceFileSystem::encodeName(path);
        if (QFile::encodeName(path) == bytes) {
            if (m_watcher->addPath(path)) {
                m_names.insert(path, path);
                m_paths.insert(path, path);
            }
            continue;
        }
        const int descriptor = ::open(bytes.constData(), O_PATH | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        const QString name = QStringLiteral("/proc/self/fd/%1").arg(descriptor);
        if (!m_watcher->addPath(name)) {
            ::close(descriptor);
            continue;
        }
        m_names.insert(path, name);
        m_paths.insert(name, path);
        m_descriptors.insert(path, descriptor);
    }
}

QSet<QString> WorkspacePathWatcher::paths() const
{
    QSet<QString> paths;
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
        paths.insert(it.key());
    return paths;
}

void WorkspacePathWatcher::unwatch(const QString& path)
{
    const QString name = m_names.take(path);
    m_paths.remove(name);
    m_watcher->removePath(name);
    if (const auto it = m_descriptors.constFind(path); it != m_descriptors.cend()) {
        ::close(it.value());
        m_descriptors.erase(it);
    }
}
