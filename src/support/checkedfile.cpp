#include "support/checkedfile.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace {

CheckedFile::SystemCalls g_calls { ::write, ::fsync, ::close, ::rename, ::fchown, ::ftruncate, ::unlink };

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

// Puts `bytes` at the start of the open file and cuts it there, then syncs.
int overwrite(int fd, const QByteArray& bytes)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return lastError();
    if (const int error = writeAll(fd, bytes.constData(), bytes.size()))
        return error;
    errno = 0;
    if (g_calls.ftruncate(fd, off_t(bytes.size())) != 0)
        return lastError();
    errno = 0;
    return g_calls.fsync(fd) == 0 ? 0 : lastError();
}

// Writes the old bytes back over blocks the file already holds; true when all are back and synced.
bool restore(int fd, const QByteArray& original)
{
    qsizetype done = 0;
    while (done < original.size()) {
        const ssize_t n = ::pwrite(fd, original.constData() + done, size_t(original.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return ::ftruncate(fd, off_t(original.size())) == 0 && ::fsync(fd) == 0;
}

QByteArray fileName(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

void syncFolder(const QByteArray& folder)
{
    if (const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        g_calls.fsync(fd);
        ::close(fd);
    }
}

// Makes `folder` and the folders above it that are missing, each private.
// A folder made is synced into its own, as what is written in it lasts
// through a power cut only with it.
int makeFolders(const QByteArray& folder)
{
    struct stat st { };
    if (::stat(folder.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const QByteArray parent = folderOf(folder);
    if (parent != folder && parent != "/" && parent != ".")
        if (const int error = makeFolders(parent))
            return error;
    if (::mkdir(folder.constData(), 0700) != 0)
        return errno == EEXIST ? 0 : lastError();
    syncFolder(parent);
    return 0;
}

QByteArray hashOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The hash of the file at `path`, read in chunks; empty when it cannot be read.
QByteArray hashOfFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return {};
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(chunk, n));
    }
    ::close(fd);
    return hash.result().toHex();
}

// Creates `path` (0600) holding `bytes`, synced; 0 or the errno.
int writeNewSynced(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return lastError();
    int error = writeAll(fd, bytes.constData(), bytes.size());
    if (error == 0) {
        errno = 0;
        if (g_calls.fsync(fd) != 0)
            error = lastError();
    }
    return closeKeeping(fd, error);
}

// Whether `path` still names the file or folder open as `fd`: a recovery in
// another process may have removed it between its making and its locking.
bool stillNamed(int fd, const QByteArray& path)
{
    struct stat opened { };
    struct stat named { };
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

constexpr char keptFolder[] = "/kept";
constexpr char notesFolder[] = "/saving";
constexpr char recordName[] = ".target";
constexpr char reportedName[] = ".reported";

// The copy of a file's old bytes that an in-place write keeps while it runs,
// in a folder of its own that the write holds locked: the copy, then a record
// naming the file and the hashes of its old and new bytes, both synced before
// the file is touched. Recovery trusts only a whole record.
struct KeptFolder {
    QByteArray folder;
    int lock = -1;
    QByteArray copy() const { return folder + '/' + name; }
    QByteArray name;

    int open(const QByteArray& recoveryFolder, const QByteArray& target)
    {
        const QByteArray kept = recoveryFolder + keptFolder;
        if (const int error = makeFolders(kept))
            return error;
        // Made, then locked: retried when a recovery took the empty folder for a stopped write's meanwhile.
        for (int attempt = 0;; ++attempt) {
            folder = kept + "/XXXXXX";
            if (!::mkdtemp(folder.data()))
                return lastError();
            lock = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (lock < 0 && errno == ENOENT && attempt < 10)
                continue;
            if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
                return lastError();
            if (stillNamed(lock, folder))
                break;
            ::close(lock);
            lock = -1;
            if (attempt >= 10)
                return ENOENT;
        }
        name = fileName(target).left(200);
        if (name.startsWith('.'))
            name.prepend('_'); // never the record's name, and shown in a file manager
        return 0;
    }
    int keep(const QByteArray& target, const QByteArray& original, const QByteArray& bytes)
    {
        if (const int error = writeNewSynced(copy(), original))
            return error;
        const QByteArray record = target + '\0' + hashOf(bytes) + '\0' + hashOf(original) + '\0';
        if (const int error = writeNewSynced(folder + '/' + recordName, record))
            return error;
        syncFolder(folder);
        syncFolder(folderOf(folder));
        return 0;
    }
    // The record first: a copy without one is a write that ended.
    void remove()
    {
        if (folder.isEmpty())
            return;
        g_calls.unlink(QByteArray(folder + '/' + recordName).constData());
        g_calls.unlink(copy().constData());
        ::rmdir(folder.constData());
        folder.clear();
    }
    ~KeptFolder()
    {
        if (lock >= 0)
            ::close(lock);
    }
};

// The file is written where it is, after its old bytes are kept in a copy
// (see KeptFolder). Room for the new size is claimed before a byte changes,
// so that a full disk fails first; should a later step fail anyway, the old
// bytes go back.
CheckedFile::Outcome replaceInPlace(const QByteArray& path, const QByteArray& bytes, const QByteArray& recoveryFolder)
{
    if (recoveryFolder.isEmpty())
        return { EINVAL };
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return { lastError() };
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return { closeKeeping(fd, S_ISREG(st.st_mode) ? lastError() : EINVAL) };
    // Held until the file is closed, and taken before its old bytes are read: a second in-place write
    // running meanwhile would mix its bytes with these and keep a copy of a mix.
    // (A file system without locks is written unlocked, as before.)
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        CheckedFile::Outcome outcome { closeKeeping(fd, EBUSY) };
        outcome.busy = true;
        return outcome;
    }
    QByteArray original;
    if (const int error = readAll(fd, original))
        return { closeKeeping(fd, error) };
    KeptFolder kept;
    int error = kept.open(recoveryFolder, path);
    if (error == 0)
        error = kept.keep(path, original, bytes);
    const bool keeping = error != 0;
    if (error == 0 && bytes.size() > original.size()) {
        const int claimed = ::posix_fallocate(fd, 0, off_t(bytes.size()));
        if (claimed != 0 && claimed != EOPNOTSUPP && claimed != EINVAL) {
            error = claimed;
            if (::ftruncate(fd, off_t(original.size())) != 0)
                return { closeKeeping(fd, error), false, {}, false, kept.copy() };
        }
    }
    if (error != 0) {
        kept.remove();
        CheckedFile::Outcome outcome { closeKeeping(fd, error) };
        outcome.recoveryFolderFailed = keeping;
        return outcome;
    }
    error = overwrite(fd, bytes);
    const bool restored = error == 0 || restore(fd, original);
    CheckedFile::Outcome outcome { closeKeeping(fd, error) };
    if (outcome.ok() || restored)
        kept.remove();
    else
        outcome.keptCopy = kept.copy();
    return outcome;
}

// Notes, in a file of the recovery folder held locked for as long as the
// write runs, the temporary file it makes: its name before it is made, then
// its device and inode. Each text begins with the one before it or is as
// long, so it is written over that one without a cut: a kill between a cut
// and a write would leave a made file that no note names. The note and its
// entry in the folder are synced before the file is made, as a power cut
// keeps only what was.
struct TemporaryNote {
    int fd = -1;
    QByteArray path;
    int error = 0; // why there is no note, when one was wanted

    void open(const QByteArray& recoveryFolder)
    {
        if (recoveryFolder.isEmpty())
            return;
        if ((error = makeFolders(recoveryFolder + notesFolder)) != 0)
            return;
        for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
            path = recoveryFolder + notesFolder + "/XXXXXX";
            fd = ::mkostemp(path.data(), O_CLOEXEC);
            if (fd < 0) {
                error = lastError();
                return;
            }
            if (::flock(fd, LOCK_EX) != 0) {
                error = lastError();
                ::unlink(path.constData());
                ::close(fd);
                fd = -1;
                return;
            }
            if (!stillNamed(fd, path)) {
                ::close(fd);
                fd = -1;
            }
        }
        if (fd >= 0)
            syncFolder(recoveryFolder + notesFolder);
        else if (error == 0)
            error = EAGAIN;
    }
    // A note cut short by a full disk names no file whole: recovery passes it by.
    void write(const QByteArray& text)
    {
        if (fd < 0)
            return;
        errno = 0;
        if (::lseek(fd, 0, SEEK_SET) != 0 || writeAll(fd, text.constData(), text.size()) != 0
            || g_calls.fsync(fd) != 0) {
            if (error == 0)
                error = lastError();
        }
    }
    ~TemporaryNote()
    {
        if (fd < 0)
            return;
        ::unlink(path.constData());
        ::close(fd);
    }
};

// A name for a temporary file beside `path`: ".name.XXXXXX".
QByteArray temporaryNameBeside(const QByteArray& path)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray suffix(6, 0);
    for (char& c : suffix)
        c = letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))];
    return folderOf(path) + "/." + fileName(path).left(200) + '.' + suffix;
}

// Makes the temporary file beside `path`, noted first.
int makeTemporary(const QByteArray& path, QByteArray& temporary, TemporaryNote& note)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryNameBeside(path);
        note.write(temporary + '\0');
        const int fd = ::open(temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return -1;
        struct stat st { };
        if (::fstat(fd, &st) == 0)
            note.write(temporary + '\0' + QByteArray::number(quint64(st.st_dev)) + ':'
                + QByteArray::number(quint64(st.st_ino)) + '\0');
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// Gives the unnamed file open as `fd` a temporary name beside `path`, as makeTemporary() names them.
int nameTemporary(int fd, const QByteArray& path, QByteArray& temporary)
{
    const QByteArray opened = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryNameBeside(path);
        if (::linkat(AT_FDCWD, opened.constData(), AT_FDCWD, temporary.constData(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST) {
            const int error = lastError();
            temporary.clear();
            return error;
        }
    }
    temporary.clear();
    return EEXIST;
}

bool isInside(const QByteArray& path, const QByteArray& folder)
{
    return !folder.isEmpty()
        && (path == folder || folder == "/"
            || (path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == '/'));
}

// Reads a small file of ours whole; empty when it cannot.
QByteArray readSmall(int fd)
{
    QByteArray bytes;
    return ::lseek(fd, 0, SEEK_SET) == 0 && readAll(fd, bytes) == 0 && bytes.size() < 65536 ? bytes : QByteArray();
}

QList<QByteArray> namesIn(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* item = ::readdir(dir))
            if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
                names.append(item->d_name);
        ::closedir(dir);
    }
    return names;
}

// A folder itself, not a link to one: what a link leads to is not the recovery folder's own.
bool isFolderItself(const QByteArray& folder)
{
    struct stat st { };
    return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens the folder of `path` when `path` lies below `inside` as written: no
// dot segment, and no link on the way (the folder opened is the one named).
// -1 otherwise.
int openFolderInside(const QByteArray& path, const QByteArray& inside)
{
    if (!path.startsWith('/') || path.contains("//") || path.contains("/./") || path.contains("/../")
        || path.endsWith("/.") || path.endsWith("/..") || !isInside(path, inside) || path == inside)
        return -1;
    const QByteArray folder = folderOf(path);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char opened[PATH_MAX];
    const ssize_t n
        = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), opened, sizeof opened);
    if (n <= 0 || n >= ssize_t(sizeof opened) || QByteArrayView(opened, n) != folder) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Named as makeTemporary() names the files it makes: ".name.XXXXXX".
bool isTemporaryName(const QByteArray& name)
{
    if (name.size() < 9 || name.front() != '.' || name.at(name.size() - 7) != '.')
        return false;
    return std::all_of(name.cend() - 6, name.cend(),
        [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

void recoverTemporaries(const QByteArray& notes, const QByteArray& inside, CheckedFile::Recovery& recovery)
{
    if (!isFolderItself(notes))
        return;
    for (const QByteArray& name : namesIn(notes)) {
        const QByteArray notePath = notes + '/' + name;
        const int fd = ::open(notePath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat noted { };
        // Held: that write still runs, here or in another process.
        if (::fstat(fd, &noted) != 0 || !S_ISREG(noted.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        const QList<QByteArray> fields = readSmall(fd).split('\0');
        const QByteArray temporary = fields.value(0);
        const int folder = temporary.isEmpty() ? -1 : openFolderInside(temporary, inside);
        if (!temporary.isEmpty() && folder < 0) {
            ::close(fd);
            continue;
        }
        const QByteArray temporaryName = fileName(temporary);
        struct stat st { };
        if (folder >= 0 && isTemporaryName(temporaryName)
            && ::fstatat(folder, temporaryName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            const QByteArray identity = fields.value(1);
            // Not yet noted by its inode: ours only if empty and made after its name was noted (a file
            // of the user's that the write found in its way is older).
            const bool madeAfterNote = std::pair(st.st_ctim.tv_sec, st.st_ctim.tv_nsec)
                >= std::pair(noted.st_mtim.tv_sec, noted.st_mtim.tv_nsec);
            const bool made = identity.isEmpty()
                ? st.st_size == 0 && st.st_uid == ::geteuid() && madeAfterNote
                : identity == QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
            if (made && ::unlinkat(folder, temporaryName.constData(), 0) == 0)
                recovery.removedTemporaries.append(temporary);
        }
        if (folder >= 0)
            ::close(folder);
        ::unlink(notePath.constData());
        ::close(fd);
    }
}

void removeKept(const QByteArray& folder)
{
    for (const QByteArray& name : namesIn(folder))
        ::unlink(QByteArray(folder + '/' + name).constData());
    ::rmdir(folder.constData());
}

void recoverKeptCopies(const QByteArray& kept, const QByteArray& inside, CheckedFile::Recovery& recovery)
{
    if (!isFolderItself(kept))
        return;
    for (const QByteArray& name : namesIn(kept)) {
        const QByteArray folder = kept + '/' + name;
        const int lock = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (lock < 0)
            continue;
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock);
            continue;
        }
        const QList<QByteArray> names = namesIn(folder);
        if (names.contains(reportedName)) {
            ::close(lock);
            continue;
        }
        QByteArray copyName;
        for (const QByteArray& entry : names)
            if (entry != recordName)
                copyName = entry;
        QByteArray record;
        if (const int fd = ::open(QByteArray(folder + '/' + recordName).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            fd >= 0) {
            record = readSmall(fd);
            ::close(fd);
        }
        const QList<QByteArray> fields = record.split('\0');
        // Not whole: the file was not touched yet (or the write ended).
        if (fields.size() != 4 || fields.at(1).size() != 64 || fields.at(2).size() != 64 || copyName.isEmpty()) {
            removeKept(folder);
            ::close(lock);
            continue;
        }
        const QByteArray& target = fields.at(0);
        const int targetFolder = openFolderInside(target, inside);
        if (targetFolder < 0) {
            ::close(lock);
            continue;
        }
        ::close(targetFolder);
        const QByteArray now = hashOfFile(target);
        if (now == fields.at(1) || now == fields.at(2)) {
            removeKept(folder);
        } else if (::rename(QByteArray(folder + '/' + recordName).constData(),
                       QByteArray(folder + '/' + reportedName).constData())
            == 0) {
            recovery.keptCopies.append({ target, folder + '/' + copyName });
        }
        ::close(lock);
    }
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

Recovery recover(const QByteArray& recoveryFolder, const QByteArray& inside)
{
    Recovery recovery;
    if (recoveryFolder.isEmpty() || inside.isEmpty() || !isFolderItself(recoveryFolder))
        return recovery;
    recoverTemporaries(recoveryFolder + notesFolder, inside, recovery);
    recoverKeptCopies(recoveryFolder + keptFolder, inside, recovery);
    return recovery;
}

QString Outcome::reason() const { return ok() ? QString() : QString::fromLocal8Bit(std::strerror(error)); }

Outcome replace(const QByteArray& givenPath, const QByteArray& bytes, const Options& options)
{
    const QByteArray path = writtenPath(givenPath);
    struct stat st { };
    const bool existed = ::stat(path.constData(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode))
        return { S_ISDIR(st.st_mode) ? EISDIR : EINVAL };
    if (existed && options.inPlace)
        return replaceInPlace(path, bytes, options.recoveryFolder);
    // A new copy would leave the file's other names with its old bytes, as cp or an editor never does.
    if (existed && options.keepOtherNames && st.st_nlink > 1) {
        if (options.inPlaceFallback)
            return replaceInPlace(path, bytes, options.recoveryFolder);
        Outcome outcome { EMLINK };
        outcome.otherNames = true;
        return outcome;
    }
    const mode_t newMode = options.newFileMode.value_or(defaultMode());
    const mode_t mode = existed && options.keepMode ? (st.st_mode & 07777) : newMode;

    TemporaryNote note;
    note.open(options.recoveryFolder);
    QByteArray temporary;
    // Without its note, a temporary file that a kill left would stay for
    // good: it has no name until its bytes are synced (where the file system
    // allows that), so that a kill before leaves nothing behind.
    int fd = note.error != 0 ? ::open(folderOf(path).constData(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600) : -1;
    const bool unnamed = fd >= 0;
    if (!unnamed)
        fd = makeTemporary(path, temporary, note);
    if (fd < 0) {
        const int error = lastError();
        const bool refused = existed && (error == EACCES || error == EPERM);
        if (refused && options.inPlaceFallback)
            return replaceInPlace(path, bytes, options.recoveryFolder);
        Outcome outcome { error };
        outcome.newFilesRefused = refused;
        return outcome;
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
    if (error == 0 && unnamed)
        error = nameTemporary(fd, path, temporary);
    // Some file systems report a failed write only here.
    error = closeKeeping(fd, error);
    if (error == 0) {
        errno = 0;
        if (g_calls.rename(temporary.constData(), path.constData()) != 0)
            error = lastError();
    }
    if (error != 0) {
        if (!temporary.isEmpty())
            g_calls.unlink(temporary.constData());
        return { error, ownerNotKept, attributesNotKept };
    }
    Outcome outcome;
    outcome.noteError = note.error;
    // The new name is in place; syncing the folder only makes it last through
    // a power cut, and nothing is left to undo when that fails.
    if (const int folder = ::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return outcome;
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
