/*
 * Provides folders that fail in chosen ways. FullFolder mounts a small tmpfs over its temporary
 * folder or, where that is refused, swaps in a write call that reports a full disk for files in it
 * once fill() is called. RefusedFolder takes away the folder's write permission and, for root, the
 * rights that override it.
 */
#include "fullfolder.h"

#include "support/checkedfile.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The replacement write call is a free function with no object to consult, so it finds the folder
// and the real calls here. They hold one folder at a time.
QByteArray g_fullFolder;
CheckedFile::SystemCalls g_realCalls;

bool isInFullFolder(int fd)
{
    char target[PATH_MAX];
    // The link names the file behind the descriptor. If it cannot be read, the file counts as
    // outside and the real write runs.
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    const QByteArray path(target, n);
    // The added slash keeps "/tmp/ab" from counting as inside "/tmp/a".
    return path.startsWith(QByteArray(g_fullFolder + '/'));
}

ssize_t writeToFullFolder(int fd, const void* data, size_t size)
{
    if (isInFullFolder(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return g_realCalls.write(fd, data, size);
}

} // namespace

FullFolder::FullFolder()
{
    const QByteArray where = QFile::encodeName(m_dir.path());
    m_mounted = m_dir.isValid() && ::mount("tmpfs", where.constData(), "tmpfs", 0, "size=256k,mode=0755") == 0;
}

FullFolder::~FullFolder()
{
    if (m_shimmed)
        CheckedFile::setSystemCallsForTesting(g_realCalls);
    // A lazy unmount works even while files are still open. It has to come before m_dir, destroyed
    // after this body, removes the folder.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

void FullFolder::fill()
{
    if (!m_mounted) {
        g_fullFolder = QFile::encodeName(m_dir.path());
        CheckedFile::SystemCalls calls = CheckedFile::systemCalls();
        g_realCalls = calls;
        calls.write = writeToFullFolder;
        CheckedFile::setSystemCallsForTesting(calls);
        m_shimmed = true;
        return;
    }
    const QByteArray filler = QFile::encodeName(m_dir.path()) + "/.filler";
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray block(4096, 'f');
    // Whole blocks go in until no room is left for one, then single bytes use up the rest.
    while (::write(fd, block.constData(), size_t(block.size())) > 0) { }
    while (::write(fd, block.constData(), 1) > 0) { }
    ::close(fd);
}

void openFoldersAbove(const QString& folder)
{
    // For "/tmp/a/b" this visits "/tmp/a" and "/tmp"; the folder itself and the root are left
    // alone.
    for (QByteArray above = QFile::encodeName(folder); above.lastIndexOf('/') > 0;) {
        above.truncate(above.lastIndexOf('/'));
        struct stat st { };
        if (::stat(above.constData(), &st) == 0 && !(st.st_mode & S_IXOTH))
            ::chmod(above.constData(), st.st_mode | S_IXOTH);
    }
}

RefusedFolder::RefusedFolder(const QString& folder)
    : m_folder(QFile::encodeName(folder))
{
    ::chmod(m_folder.constData(), 0555);
    // Must come before the rights are dropped, since changing the modes may need them.
    openFoldersAbove(folder);
    if (::geteuid() == 0) {
        ::setfsgid(65534);
        ::setfsuid(65534);
        m_droppedRights = true;
    }
}

RefusedFolder::~RefusedFolder()
{
    // The rights must be back before the mode is restored, as the other user may not change it.
    if (m_droppedRights) {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    ::chmod(m_folder.constData(), 0755);
}
