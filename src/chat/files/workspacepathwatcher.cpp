#include "chat/files/workspacepathwatcher.h"

#include "chat/files/workspacefilesystem.h"

#include <QFile>
#include <QFileSystemWatcher>

#include <fcntl.h>
#include <unistd.h>

WorkspacePathWatcher::WorkspacePathWatcher(QObject* parent)
    : QObject(parent)
    , m_watcher(new QFileSystemWatcher(this))
{
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &WorkspacePathWatcher::changed);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &WorkspacePathWatcher::changed);
}

WorkspacePathWatcher::~WorkspacePathWatcher()
{
    for (const int descriptor : std::as_const(m_descriptors))
        ::close(descriptor);
}

void WorkspacePathWatcher::setPaths(const QSet<QString>& paths)
{
    const QList<QString> watched = m_names.keys();
    for (const QString& path : watched)
        if (!paths.contains(path))
            unwatch(path);
    // The watcher drops a path whose folder or file went away; it is watched anew when it is back.
    const QStringList live = m_watcher->directories() + m_watcher->files();
    for (auto it = m_names.cbegin(); it != m_names.cend();) {
        const QString path = it.key();
        const bool gone = !live.contains(it.value());
        ++it;
        if (gone)
            unwatch(path);
    }
    for (const QString& path : paths) {
        if (m_names.contains(path))
            continue;
        const QByteArray bytes = WorkspaceFileSystem::encodeName(path);
        if (QFile::encodeName(path) == bytes) {
            if (m_watcher->addPath(path))
                m_names.insert(path, path);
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
    m_watcher->removePath(name);
    if (const auto it = m_descriptors.constFind(path); it != m_descriptors.cend()) {
        ::close(it.value());
        m_descriptors.erase(it);
    }
}
