#include "chat/files/workspacetreewatcher.h"

#include "chat/files/workspacefilesystem.h"
#include "support/futurehandoff.h"

#include <QFile>
#include <QSocketNotifier>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What changes a folder's entries or the content of a file in it. Reading
// is not among them, so git's own look at the tree is not reported.
constexpr uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// Events read in one turn of the event loop at most; the rest come at the next.
constexpr int maximumReadsPerTurn = 16;

} // namespace

struct WorkspaceTreeWatcher::Shared {
    int descriptor = -1;
    std::atomic_bool cancelled { false };
    std::atomic_bool partial { false };
    std::atomic_int folders { 0 };

    Shared()
        : descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
    }
    ~Shared()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // A watch on `folder`; -1 when it is gone, and when it is refused
    // (marking the coverage partial).
    int add(const QByteArray& folder)
    {
        if (folders.fetch_add(1) >= maximumFolders) {
            folders.fetch_sub(1);
            partial = true;
            return -1;
        }
        const int watch = ::inotify_add_watch(descriptor, folder.constData(), folderEvents);
        if (watch < 0) {
            folders.fetch_sub(1);
            // A folder removed (or replaced by a file) meanwhile is no loss.
            if (errno != ENOENT && errno != ENOTDIR)
                partial = true;
        }
        return watch;
    }
};

struct WorkspaceTreeWatcher::Walked {
    QList<std::pair<int, QByteArray>> treeFolders;
};

namespace {

// Watches `top` and every folder below it, each before it is read, so that
// an entry made after the read is reported. Links are not followed.
template <typename Shared, typename Walked> void walkTree(Shared& shared, const QByteArray& top, Walked& walked)
{
    QList<QByteArray> pending { top };
    while (!pending.isEmpty() && !shared.cancelled && !shared.partial) {
        const QByteArray folder = pending.takeLast();
        const int watch = shared.add(folder);
        if (watch < 0)
            continue;
        walked.treeFolders.append({ watch, folder });
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0 || qstrcmp(name, ".git") == 0)
                continue;
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat status { };
                isFolder = ::fstatat(::dirfd(dir), name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
            }
            if (isFolder)
                pending.append(folder.endsWith('/') ? QByteArray(folder + name) : QByteArray(folder + '/' + name));
        }
        ::closedir(dir);
    }
}

} // namespace

WorkspaceTreeWatcher::WorkspaceTreeWatcher(QObject* parent)
    : QObject(parent)
{
}

WorkspaceTreeWatcher::~WorkspaceTreeWatcher() { stop(); }

void WorkspaceTreeWatcher::watch(const QStringList& trees, const QStringList& folders)
{
    if (trees == m_trees && folders == m_folders)
        return;
    m_trees = trees;
    m_folders = folders;
    QList<QByteArray> treeNames;
    QList<QByteArray> folderNames;
    for (const QString& tree : trees)
        treeNames.append(WorkspaceFileSystem::encodeName(tree));
    for (const QString& folder : folders)
        folderNames.append(WorkspaceFileSystem::encodeName(folder));
    start(treeNames, folderNames);
}

void WorkspaceTreeWatcher::watchRepository(const QString& root, const QString& gitDirectory)
{
    if (root.isEmpty() || gitDirectory.isEmpty()) {
        watch({}, {});
        return;
    }
    QString common = gitDirectory;
    QFile link(gitDirectory + QStringLiteral("/commondir"));
    if (link.open(QIODevice::ReadOnly)) {
        const QString named = QString::fromUtf8(link.read(4096)).trimmed();
        if (!named.isEmpty())
            common = WorkspaceFileSystem::standardized(named.startsWith(u'/') ? named : gitDirectory + u'/' + named);
    }
    QStringList folders { gitDirectory };
    if (common != gitDirectory)
        folders.append(common);
    watch({ root, common + QStringLiteral("/refs/heads") }, folders);
}

WorkspaceTreeWatcher::Coverage WorkspaceTreeWatcher::coverage() const
{
    if (!m_shared)
        return Coverage::None;
    if (m_shared->partial)
        return Coverage::Partial;
    return m_walks > 0 ? Coverage::Walking : Coverage::Complete;
}

void WorkspaceTreeWatcher::stop()
{
    // The notifier goes before its descriptor is closed.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_shared)
        m_shared->cancelled = true;
    m_shared.reset();
    m_treeFolders.clear();
    m_walks = 0;
}

void WorkspaceTreeWatcher::start(const QList<QByteArray>& trees, const QList<QByteArray>& folders)
{
    // A new descriptor drops every watch of the old one at once; a walk still
    // holding the old one ends at its next folder.
    stop();
    if (trees.isEmpty() && folders.isEmpty())
        return;
    auto shared = std::make_shared<Shared>();
    m_shared = shared;
    if (shared->descriptor < 0) {
        shared->partial = true;
        return;
    }
    m_notifier = new QSocketNotifier(shared->descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WorkspaceTreeWatcher::readEvents);
    ++m_walks;
    auto work = [shared, trees, folders] {
        Walked walked;
        for (const QByteArray& folder : folders)
            shared->add(folder);
        for (const QByteArray& tree : trees)
            walkTree(*shared, tree, walked);
        return walked;
    };
    handOffToMainThread(
        QtConcurrent::run(std::move(work)), this, [this, shared](Walked& walked) { takeWalk(shared, walked); });
}

void WorkspaceTreeWatcher::takeWalk(const std::shared_ptr<Shared>& shared, Walked& walked)
{
    if (shared != m_shared)
        return;
    for (const auto& [watch, folder] : std::as_const(walked.treeFolders))
        m_treeFolders.insert(watch, folder);
    --m_walks;
    Q_EMIT changed();
}

void WorkspaceTreeWatcher::readEvents()
{
    if (!m_shared)
        return;
    const std::shared_ptr<Shared> shared = m_shared;
    bool any = false;
    bool overflowed = false;
    QList<QByteArray> newFolders;
    alignas(inotify_event) char buffer[64 * 1024];
    for (int reads = 0; reads < maximumReadsPerTurn; ++reads) {
        const ssize_t size = ::read(shared->descriptor, buffer, sizeof buffer);
        if (size < 0 && errno == EINTR)
            continue;
        if (size <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event)) + event->len;
            any = true;
            if (event->mask & IN_Q_OVERFLOW) {
                overflowed = true;
                continue;
            }
            if (event->mask & IN_IGNORED) {
                if (m_treeFolders.remove(event->wd) > 0)
                    shared->folders.fetch_sub(1);
                continue;
            }
            // A folder made or moved into a tree: it and the folders in it are watched too.
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
                const auto parent = m_treeFolders.constFind(event->wd);
                const QByteArray name(event->name);
                if (parent != m_treeFolders.cend() && name != ".git")
                    newFolders.append(QByteArray(parent.value() + '/' + name));
            }
        }
    }
    if (overflowed) {
        // Events were lost, folders made among them too: everything is found and watched again.
        const QStringList trees = std::exchange(m_trees, {});
        const QStringList folders = std::exchange(m_folders, {});
        watch(trees, folders);
    } else if (!newFolders.isEmpty() && !shared->partial) {
        ++m_walks;
        auto work = [shared, newFolders] {
            Walked walked;
            for (const QByteArray& folder : newFolders)
                walkTree(*shared, folder, walked);
            return walked;
        };
        handOffToMainThread(
            QtConcurrent::run(std::move(work)), this, [this, shared](Walked& walked) { takeWalk(shared, walked); });
    }
    if (any)
        Q_EMIT changed();
}
