#include "chat/files/workspacepathwatcher.h"

#include "chat/files/workspacefilesystem.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QTimer>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

WorkspacePathWatcher::WorkspacePathWatcher(QObject* parent)
    : QObject(parent)
    , m_watcher(new QFileSystemWatcher(this))
    , m_addTimer(new QTimer(this))
{
    m_addTimer->setSingleShot(true);
    m_addTimer->setInterval(0);
    connect(m_addTimer, &QTimer::timeout, this, [this] { addWanted(true); });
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

void WorkspacePathWatcher::setPaths(const QSet<QString>& paths, qint64 askedAt)
{
    const bool sliceToCome = m_addTimer->isActive();
    const QList<QString> watched = m_names.keys();
    for (const QString& path : watched)
        if (!paths.contains(path))
            unwatch(path);
    // The watcher drops a path whose folder or file went away; it is watched anew when it is back.
    const QStringList directories = m_watcher->directories();
    const QStringList files = m_watcher->files();
    QSet<QString> live(directories.cbegin(), directories.cend());
    live.unite(QSet<QString>(files.cbegin(), files.cend()));
    // A folder that went away is not looked for again in this call: an agent
    // removing 1,000 of them would cost a walk of each one's path.
    // Told apart first, then let go: unwatch() takes each from the names,
    // which moves the others under a walk of them.
    QList<QString> gone;
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
        if (!live.contains(it.value()))
            gone.append(it.key());
    QSet<QString> vanishedFolders;
    for (const QString& path : std::as_const(gone)) {
        if (m_folders.contains(path))
            vanishedFolders.insert(path);
        unwatch(path);
    }
    // Taken from the end: the shallowest first in the list, the deepest last.
    QList<std::pair<qsizetype, QString>> byDepth;
    for (const QString& path : paths)
        if (!m_names.contains(path) && !vanishedFolders.contains(path))
            byDepth.append({ path.count(u'/'), path });
    std::stable_sort(byDepth.begin(), byDepth.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const qint64 now = askedAt > 0 ? askedAt : nowNs();
    m_askedEarlier = askedAt > 0;
    QHash<QString, qint64> since;
    since.reserve(byDepth.size());
    m_pending.clear();
    m_pending.reserve(byDepth.size());
    for (auto& [depth, path] : byDepth) {
        since.insert(path, m_wantedSince.value(path, now));
        m_pending.append(std::move(path));
    }
    m_wantedSince = std::move(since);
    if (!sliceToCome)
        addWanted(false);
}

qint64 WorkspacePathWatcher::nowNs()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

qint64 WorkspacePathWatcher::fileClockTickNs()
{
    static const qint64 tick = [] {
        timespec resolution {};
        if (clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0)
            return qint64(10'000'000);
        return qint64(resolution.tv_sec) * 1'000'000'000 + resolution.tv_nsec;
    }();
    return tick;
}

void WorkspacePathWatcher::addWanted(bool late)
{
    QList<QString> changedMeanwhile;
    for (qsizetype walked = 0; !m_pending.isEmpty();) {
        if (walked >= foldersPerTurn) {
            m_addTimer->start();
            break;
        }
        const QString path = m_pending.takeLast();
        const qint64 since = m_wantedSince.take(path);
        walked += path.count(u'/');
        const QByteArray bytes = WorkspaceFileSystem::encodeName(path);
        // A missing path is left for the next call rather than refused by the watcher with a warning.
        struct stat st { };
        if (::stat(bytes.constData(), &st) != 0)
            continue;
        // A folder whose entries changed after it was asked for (and read)
        // would otherwise go unnoticed until its next change.
        if (late || m_askedEarlier) {
            const qint64 modified = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
            const qint64 statusChanged = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
            if (std::max(modified, statusChanged) >= since - fileClockTickNs())
                changedMeanwhile.append(path);
        }
        if (S_ISDIR(st.st_mode))
            m_folders.insert(path);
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
    for (const QString& path : std::as_const(changedMeanwhile))
        if (m_names.contains(path))
            Q_EMIT changed(path);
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
    m_folders.remove(path);
    m_watcher->removePath(name);
    if (const auto it = m_descriptors.constFind(path); it != m_descriptors.cend()) {
        ::close(it.value());
        m_descriptors.erase(it);
    }
}
