#include "support/checkedfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

CheckedFile::SystemCalls g_calls { ::write, ::fsync, ::close, ::rename, ::fchown };

int lastError() { return errno != 0 ? errno : EIO; }

// 0666 less the umask, read without changing it (setting it to read it would
// race with files other threads create meanwhile).
mode_t defaultMode()
{
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "Umask:", 6) == 0) {
                mask = mode_t(std::strtoul(line + 6, nullptr, 8));
                break;
            }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

// Writes all of `size` bytes; 0 or the errno of the step that fell short.
int writeAll(int fd, const char* data, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        errno = 0;
        const ssize_t n = g_calls.write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return lastError();
        // A write that stores nothing is a device out of room.
        if (n == 0)
            return ENOSPC;
        done += n;
    }
    return 0;
}

// Closes `fd` whatever happened before, keeping the first error.
int closeKeeping(int fd, int error)
{
    errno = 0;
    const int closed = g_calls.close(fd);
    return error != 0 ? error : (closed != 0 ? lastError() : 0);
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The file a link leads to; the path itself when it is no link or leads nowhere.
QByteArray writtenPath(const QByteArray& path)
{
    struct stat st { };
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    if (char* resolved = ::realpath(path.constData(), nullptr)) {
        QByteArray result(resolved);
        std::free(resolved);
        return result;
    }
    return path;
}

int readAll(int fd, QByteArray& bytes)
{
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return lastError();
        if (n == 0)
            return 0;
        bytes.append(chunk, n);
    }
}

// Puts `bytes` at the start of the open file and cuts it there, the cut
// last, so that no step before it needs room the file did not have.
int overwrite(int fd, const QByteArray& bytes)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return lastError();
    if (const int error = writeAll(fd, bytes.constData(), bytes.size()))
        return error;
    errno = 0;
    if (g_calls.fsync(fd) != 0)
        return lastError();
    if (::ftruncate(fd, off_t(bytes.size())) != 0)
        return lastError();
    errno = 0;
    return g_calls.fsync(fd) == 0 ? 0 : lastError();
}

// Writes the old bytes back over blocks the file already holds.
void restore(int fd, const QByteArray& original)
{
    qsizetype done = 0;
    while (done < original.size()) {
        const ssize_t n = ::pwrite(fd, original.constData() + done, size_t(original.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
    if (::ftruncate(fd, off_t(original.size())) == 0)
        ::fsync(fd);
}

// The folder refuses new files: the file is written where it is. Room for the
// new size is claimed first, so that a full disk fails before a byte changes;
// should a later step fail anyway, the old bytes go back.
int replaceInPlace(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return lastError();
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return closeKeeping(fd, S_ISREG(st.st_mode) ? lastError() : EINVAL);
    QByteArray original;
    if (const int error = readAll(fd, original))
        return closeKeeping(fd, error);
    if (bytes.size() > original.size()) {
        const int claimed = ::posix_fallocate(fd, 0, off_t(bytes.size()));
        if (claimed != 0 && claimed != EOPNOTSUPP && claimed != EINVAL)
            return closeKeeping(fd, claimed);
    }
    int error = overwrite(fd, bytes);
    if (error != 0)
        restore(fd, original);
    return closeKeeping(fd, error);
}

// The names of the extended attributes of `path`, or of the open file `fd` when `path` is empty.
QList<QByteArray> attributeNames(const QByteArray& path, int fd)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = path.isEmpty() ? ::flistxattr(fd, nullptr, 0) : ::listxattr(path.constData(), nullptr, 0);
        if (size <= 0)
            return {};
        QByteArray names(size, 0);
        const ssize_t read = path.isEmpty() ? ::flistxattr(fd, names.data(), size_t(names.size()))
                                            : ::listxattr(path.constData(), names.data(), size_t(names.size()));
        if (read < 0 && errno == ERANGE)
            continue; // one was added meanwhile
        if (read <= 0)
            return {};
        names.truncate(read);
        QList<QByteArray> result = names.split('\0');
        result.removeAll(QByteArray());
        return result;
    }
    return {};
}

// Gives the new copy `fd` the extended attributes of `path`, its access
// control list among them, and nothing else (not a default list the folder
// handed down). Answers the names it could not give.
QList<QByteArray> copyAttributes(const QByteArray& path, int fd)
{
    const QList<QByteArray> names = attributeNames(path, -1);
    for (const QByteArray& inherited : attributeNames({}, fd))
        if (!names.contains(inherited))
            ::fremovexattr(fd, inherited.constData());
    QList<QByteArray> lost;
    for (const QByteArray& name : names) {
        const ssize_t size = ::getxattr(path.constData(), name.constData(), nullptr, 0);
        QByteArray value(std::max<ssize_t>(size, 0), 0);
        const ssize_t read
            = size < 0 ? -1 : ::getxattr(path.constData(), name.constData(), value.data(), size_t(value.size()));
        if (read < 0) {
            lost.append(name);
            continue;
        }
        value.truncate(read);
        if (::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            lost.append(name);
    }
    return lost;
}

} // namespace

namespace CheckedFile {

QString Outcome::reason() const { return ok() ? QString() : QString::fromLocal8Bit(std::strerror(error)); }

Outcome replace(const QByteArray& givenPath, const QByteArray& bytes, const Options& options)
{
    const QByteArray path = writtenPath(givenPath);
    struct stat st { };
    const bool existed = ::stat(path.constData(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode))
        return { S_ISDIR(st.st_mode) ? EISDIR : EINVAL };
    if (existed && options.inPlace)
        return { replaceInPlace(path, bytes) };
    const mode_t newMode = options.newFileMode.value_or(defaultMode());
    const mode_t mode = existed && options.keepMode ? (st.st_mode & 07777) : newMode;

    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    QByteArray temporary = folderOf(path) + "/." + name.left(200) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = lastError();
        if (existed && options.inPlaceFallback && (error == EACCES || error == EPERM))
            return { replaceInPlace(path, bytes) };
        return { error };
    }
    // The owner first: a change of owner clears the set-user-ID and set-group-ID bits the mode then sets.
    int error = 0;
    bool ownerNotKept = false;
    struct stat made { };
    if (existed && ::fstat(fd, &made) == 0 && (made.st_uid != st.st_uid || made.st_gid != st.st_gid)) {
        errno = 0;
        if (g_calls.fchown(
                fd, made.st_uid != st.st_uid ? st.st_uid : uid_t(-1), made.st_gid != st.st_gid ? st.st_gid : gid_t(-1))
            != 0) {
            const int refused = lastError();
            if (!options.ownerMayChange) {
                error = refused;
                ownerNotKept = refused == EPERM;
            }
        }
    }
    if (error == 0 && ::fchmod(fd, mode) != 0)
        error = lastError();
    // After the mode: a list's mask entry sets the group's bits.
    QList<QByteArray> attributesNotKept;
    if (error == 0 && existed) {
        attributesNotKept = copyAttributes(path, fd);
        if (!attributesNotKept.isEmpty() && !options.ownerMayChange)
            error = EPERM;
        else
            attributesNotKept.clear();
    }
    if (error == 0)
        error = writeAll(fd, bytes.constData(), bytes.size());
    if (error == 0) {
        errno = 0;
        if (g_calls.fsync(fd) != 0)
            error = lastError();
    }
    // Some file systems report a failed write only here.
    error = closeKeeping(fd, error);
    if (error == 0) {
        errno = 0;
        if (g_calls.rename(temporary.constData(), path.constData()) != 0)
            error = lastError();
    }
    if (error != 0) {
        ::unlink(temporary.constData());
        return { error, ownerNotKept, attributesNotKept };
    }
    // The new name is in place; syncing the folder only makes it last through
    // a power cut, and nothing is left to undo when that fails.
    if (const int folder = ::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

Outcome createNew(const QByteArray& path, const QByteArray& bytes, mode_t mode)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return { lastError() };
    int error = writeAll(fd, bytes.constData(), bytes.size());
    if (error == 0) {
        errno = 0;
        if (g_calls.fsync(fd) != 0)
            error = lastError();
    }
    error = closeKeeping(fd, error);
    if (error != 0)
        ::unlink(path.constData());
    return { error };
}

SystemCalls systemCalls() { return g_calls; }

SystemCalls setSystemCallsForTesting(const SystemCalls& calls)
{
    const SystemCalls previous = g_calls;
    g_calls = calls;
    return previous;
}

} // namespace CheckedFile
