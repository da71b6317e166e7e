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
