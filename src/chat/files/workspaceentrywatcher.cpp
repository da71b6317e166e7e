/*
 * Reports changes in a set of folders through one inotify descriptor. setFolders() brings the
 * kernel's watches in line with the wanted set; when events wait, the notifier calls readEvents()
 * from the event loop, which gathers them and then emits one signal per folder. m_folders and
 * m_watches are the two directions of one mapping and must change together. Where inotify could
 * not be started, the descriptor stays negative and setFolders() does nothing.
 */
#include "chat/files/workspaceentrywatcher.h"

#include "chat/files/workspacefilesystem.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// What changes an entry of the folder, and the folder itself going away.
// Reading is not among them.
constexpr uint32_t entryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// Reads in one turn of the event loop at most; the rest come at the next.
constexpr int maximumReadsPerTurn = 16;

} // namespace

// The descriptor has to be non-blocking because readEvents() reads until nothing is left; a
// blocking read would then stall the event loop.
WorkspaceEntryWatcher::WorkspaceEntryWatcher(QObject* parent)
    : QObject(parent)
    , m_descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_descriptor >= 0) {
        m_notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &WorkspaceEntryWatcher::readEvents);
    }
}

WorkspaceEntryWatcher::~WorkspaceEntryWatcher()
{
    if (m_descriptor >= 0) {
        // The notifier goes before its descriptor is closed; left to QObject's child cleanup, it
        // would outlive it.
        delete m_notifier;
        ::close(m_descriptor);
    }
}

void WorkspaceEntryWatcher::setFolders(const QSet<QString>& folders)
{
    if (m_descriptor < 0)
        return;
    // A copy of the keys, since forget() removes from m_watches during the loop.
    const QList<QString> watched = m_watches.keys();
    for (const QString& folder : watched)
        if (!folders.contains(folder)) {
            const int watch = m_watches.value(folder);
            ::inotify_rm_watch(m_descriptor, watch);
            // Forgotten at once, so events still queued for this watch find no folder in
            // readEvents() and are dropped.
            forget(watch);
        }
    for (const QString& folder : folders) {
        if (m_watches.contains(folder))
            continue;
        const int watch
            = ::inotify_add_watch(m_descriptor, WorkspaceFileSystem::encodeName(folder).constData(), entryEvents);
        if (watch < 0)
            continue;
        // One folder reached by two names (a link) shares its watch.
        if (const auto it = m_folders.constFind(watch); it != m_folders.cend())
            m_watches.remove(it.value());
        // For a shared watch the newer name takes over: events come under it, and isWatching()
        // turns false for the older one.
        m_folders.insert(watch, folder);
        m_watches.insert(folder, watch);
    }
}

void WorkspaceEntryWatcher::forget(int watch)
{
    if (const auto it = m_folders.constFind(watch); it != m_folders.cend()) {
        m_watches.remove(it.value());
        m_folders.erase(it);
    }
}

// Signals wait until reading is done, so repeated events for one name merge, and a slot that calls
// setFolders() cannot disturb the parsing.
void WorkspaceEntryWatcher::readEvents()
{
    QHash<QString, QSet<QString>> named;
    QSet<QString> whole;
    alignas(inotify_event) char buffer[65536];
    for (int reads = 0; reads < maximumReadsPerTurn; ++reads) {
        const ssize_t length = ::read(m_descriptor, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(inotify_event);
            // Records vary in length: a 16-byte header with a name field of 16 moves on by 32.
            at += ssize_t(sizeof(inotify_event)) + event.len;
            // Must come before the lookup, as an overflow belongs to no watch. Whose events were
            // lost is unknown, so every watched folder is marked.
            if (event.mask & IN_Q_OVERFLOW) {
                for (const QString& folder : std::as_const(m_folders))
                    whole.insert(folder);
                continue;
            }
            const auto folder = m_folders.constFind(event.wd);
            if (folder == m_folders.cend())
                continue;
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                whole.insert(folder.value());
                // IN_IGNORED says the kernel has dropped the watch; forgetting it lets a later
                // setFolders() add the folder again.
                if (event.mask & IN_IGNORED)
                    forget(event.wd);
                continue;
            }
            // The name is padded with zero bytes, hence strnlen. Events without a name concern the
            // folder itself and are passed over here.
            if (event.len > 0 && name[0] != 0)
                named[folder.value()].insert(
                    WorkspaceFileSystem::decodeName(QByteArrayView(name, qsizetype(::strnlen(name, event.len)))));
        }
    }
    for (const QString& folder : std::as_const(whole)) {
        // folderChanged() already asks for a full reading, so single names would add nothing.
        named.remove(folder);
        Q_EMIT folderChanged(folder);
    }
    for (auto it = named.cbegin(); it != named.cend(); ++it)
        Q_EMIT entriesChanged(it.key(), it.value());
}
