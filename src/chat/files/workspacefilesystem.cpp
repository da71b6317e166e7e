/*
 * Does the file work of a workspace: lists and updates folders, creates, renames, trashes, opens
 * and saves files, and compares paths. File names are bytes that need not be UTF-8, so
 * decodeName() turns a malformed byte into a lone surrogate and encodeName() turns it back on the
 * way to a system call, while displayName() makes names fit for messages. Listings put folders
 * first and then follow the natural order, which updateEntries() relies on to find entries by
 * binary search. Saves go through CheckedFile and share one recovery folder with
 * recoverUnfinishedSaves().
 */
#include "chat/files/workspacefilesystem.h"

#include "platform/paths.h"
#include "support/checkedfile.h"
#include "support/naturalorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Where a save notes what it makes and keeps a file's old bytes while it runs.
QByteArray recoveryFolder() { return QFile::encodeName(Paths::appCache() + QStringLiteral("/saves")); }

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The name shown in a message about `path`.
QString shownName(const QString& path)
{
    return WorkspaceFileSystem::displayName(QStringView(path).sliced(path.lastIndexOf(u'/') + 1));
}

// Bytes 0x80 to 0xFF map to the units 0xDC80 to 0xDCFF, so 0xFF becomes 0xDCFF. These are low
// surrogates, which never stand alone in well-formed UTF-16, so an escaped byte cannot be taken
// for a real character.
constexpr char16_t escapedByteBase = 0xDC00;

// The length of the well-formed UTF-8 sequence at `bytes[i]`, 0 when there is none.
int utf8SequenceLength(QByteArrayView bytes, qsizetype i, char32_t& codePoint)
{
    // Goes through uchar because a plain char may be signed, and bytes from 0x80 up would then
    // fail the range tests.
    const auto at = [&](qsizetype k) { return uchar(bytes[k]); };
    const uchar lead = at(i);
    int length = 0;
    // The lowest code point a sequence of this length may carry. Longer spellings are refused: E0
    // 80 AF would yield 0x2F, which encodeName() would write back as the single byte "/", a
    // different name.
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is malformed; its bytes are escaped one by one.
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const uchar next = at(i + k);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Encoded surrogates must be refused as well. ED B3 BF would decode to 0xDCFF, the very unit
    // that stands for the raw byte 0xFF, and the way back would give one byte instead of three.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// Starts at 0x80 because a byte below that is valid UTF-8 by itself and is never escaped.
bool isEscapedByte(char16_t unit) { return unit >= escapedByteBase + 0x80 && unit <= escapedByteBase + 0xFF; }

// Control characters, line separators and marks that steer the direction of text would break up or
// reorder the message a name is shown in.
bool needsEscape(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F
        || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

QString escaped(char32_t c)
{
    switch (c) {
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    case u'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    const QString digits = QString::number(uint(c), 16).toUpper();
    if (c < 0x80)
        return QStringLiteral("\\x") + digits.rightJustified(2, u'0');
    return QStringLiteral("\\u") + digits.rightJustified(4, u'0');
}

QByteArray parentBytes(const QByteArray& path)
{
    // "/a" gives "/", and so does a path without any slash.
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Moves `item` into the trash folder `trash` (its files/ and info/ made on
// demand), with `recordedPath` as the original location in the info file.
// Returns 0 or the errno of the failure.
int moveIntoTrash(const QByteArray& item, const QByteArray& trash, const QByteArray& recordedPath)
{
    const QByteArray files = trash + "/files";
    const QByteArray info = trash + "/info";
    // The order matters: mkdir() makes one level at a time, so `trash` has to come before its two
    // subfolders, and the folder above `trash` must exist already. Folders that are there are used
    // as they are.
    for (const QByteArray& folder : { trash, files, info }) {
        if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    const QByteArray base = item.mid(item.lastIndexOf('/') + 1);
    // Percent-encoding keeps line breaks and bytes that are not UTF-8 from spoiling the line-based
    // info file; slashes stay readable.
    const QByteArray content = "[Trash Info]\nPath=" + recordedPath.toPercentEncoding("/")
        + "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1() + "\n";
    // A taken name gets a number: "a.txt", then "a.txt.2", "a.txt.3" and so on up to 9999, after
    // which EEXIST is reported.
    for (int n = 1; n < 10000; ++n) {
        const QByteArray name = n == 1 ? base : base + '.' + QByteArray::number(n);
        const QByteArray infoPath = info + '/' + name + ".trashinfo";
        // The info file is made first, and only if it is new, so it reserves the name: another
        // program trashing an item of the same name has to pick the next number.
        if (const CheckedFile::Outcome written = CheckedFile::createNew(infoPath, content, 0600); !written) {
            if (written.error == EEXIST)
                continue;
            return written.error;
        }
        const QByteArray destination = files + '/' + name;
        int result = ::renameat2(AT_FDCWD, item.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE);
        int error = result == 0 ? 0 : errno;
        // The answer of a file system that does not know RENAME_NOREPLACE. The destination is then
        // looked up by hand, and the plain rename runs only when nothing was found there.
        if (error == EINVAL) {
            struct stat st { };
            if (::lstat(destination.constData(), &st) == 0)
                error = EEXIST;
            else
                error = ::rename(item.constData(), destination.constData()) == 0 ? 0 : errno;
        }
        if (error == 0)
            return 0;
        ::unlink(infoPath.constData());
        // The info file is gone by now, since it would describe an item that was never trashed. A
        // taken name leads to the next number; other errors go to the caller, and moveToTrash()
        // acts on EXDEV.
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

QDateTime dateOf(const struct stat& st)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

// Fills in what `entry`, named `rawName` in the folder open as `folder`, is;
// false when it cannot be looked at (gone, for one).
bool describe(WorkspaceFileEntry& entry, int folder, const char* rawName)
{
    struct stat st { };
    if (::fstatat(folder, rawName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    entry.isSymbolicLink = S_ISLNK(st.st_mode);
    struct stat target { };
    // A link is described by its target, so a link to a folder counts as a folder. With the target
    // missing, the link's own size and date are used.
    const bool followed = entry.isSymbolicLink ? ::fstatat(folder, rawName, &target, 0) == 0 : false;
    const struct stat& described = followed ? target : st;
    entry.isDirectory = S_ISDIR(described.st_mode);
    // A folder's size is left at the entry's default.
    if (!entry.isDirectory)
        entry.size = qint64(described.st_size);
    entry.modifiedAt = dateOf(described);
    return true;
}

} // namespace

namespace WorkspaceFileSystem {

QString decodeName(QByteArrayView bytes)
{
    QString result;
    result.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t codePoint = 0;
        const int length = utf8SequenceLength(bytes, i, codePoint);
        if (length == 0) {
            // Escapes a single byte and tries again from the next, so that a valid character right
            // after a stray byte is kept: "a", 0xFF, "b" becomes three units.
            result.append(QChar(char16_t(escapedByteBase + uchar(bytes[i]))));
            ++i;
            continue;
        }
        if (QChar::requiresSurrogates(codePoint)) {
            result.append(QChar(QChar::highSurrogate(codePoint)));
            result.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            result.append(QChar(char16_t(codePoint)));
        }
        i += length;
    }
    return result;
}

QByteArray encodeName(QStringView path)
{
    QByteArray result;
    result.reserve(path.size());
    qsizetype runStart = 0;
    // Ordinary text is converted in whole runs. An escaped byte ends the run before it, is
    // appended raw, and the next run starts behind it.
    const auto flush = [&](qsizetype end) {
        if (end > runStart)
            result.append(path.sliced(runStart, end - runStart).toUtf8());
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        // The second half of a real pair can look like an escaped byte: U+1F480 is D83D DC80.
        // Skipping both halves together keeps it from being written as the byte 0x80.
        const bool pairedHigh = QChar::isHighSurrogate(unit) && i + 1 < path.size() && path[i + 1].isLowSurrogate();
        if (pairedHigh) {
            ++i;
            continue;
        }
        if (isEscapedByte(unit)) {
            flush(i);
            result.append(char(unit - escapedByteBase));
            runStart = i + 1;
        }
    }
    // The last run has no escaped byte behind it to flush it.
    flush(path.size());
    return result;
}

QString displayName(QStringView name)
{
    QString result;
    result.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            result.append(name.sliced(i, 2));
            ++i;
        } else if (isEscapedByte(unit)) {
            // Shown as the byte it stands for, so that two names differing
            // only there do not look the same.
            result.append(
                QStringLiteral("\\x") + QString::number(unit - escapedByteBase, 16).toUpper().rightJustified(2, u'0'));
        } else if (QChar::isSurrogate(unit)) {
            // A lone surrogate that stands for no byte has no text of its own to show.
            result.append(QChar(QChar::ReplacementCharacter));
        } else if (needsEscape(unit)) {
            result.append(escaped(unit));
        } else {
            result.append(QChar(unit));
        }
    }
    return result;
}

QString displayRawName(QByteArrayView bytes) { return displayName(decodeName(bytes)); }

namespace {

    // No empty, "." or ".." part and no "/" at the end (but the root's): what
    // cleaning would leave as it is. One look at each character, where cleaning
    // a path 1,000 folders down each time it is asked for would cost far more.
    bool isClean(QStringView path)
    {
        // The root is the one path allowed to end in a slash.
        if (path == u"/")
            return true;
        if (path.isEmpty() || path.endsWith(u'/'))
            return false;
        qsizetype start = path.startsWith(u'/') ? 1 : 0;
        // After the last part `start` is one past the size, which ends the loop. In "/a//b" the
        // second part, at 3, is empty, so the path is not clean.
        while (start <= path.size()) {
            qsizetype end = path.indexOf(u'/', start);
            if (end < 0)
                end = path.size();
            const QStringView part = path.sliced(start, end - start);
            if (part.isEmpty() || part == u"." || part == u"..")
                return false;
            start = end + 1;
        }
        return true;
    }

} // namespace

QString standardized(const QString& path)
{
    // Empty stays empty, which callers such as resolvedPath() and moveToTrash() test for.
    if (path.isEmpty())
        return QString();
    return isClean(path) ? path : QDir::cleanPath(path);
}

QString standardizedPath(const QUrl& url) { return standardized(url.toLocalFile()); }

QUrl fileURL(const QString& path) { return QUrl::fromLocalFile(standardized(path)); }

QUrl externalURL(const QString& path)
{
    // Percent-encodes the raw bytes, so a name that is not UTF-8 leaves the program as it is on
    // disk: the byte 0xFF is written "%FF", not as the surrogate used in here.
    return QUrl::fromEncoded("file://" + encodeName(standardized(path)).toPercentEncoding("/"), QUrl::StrictMode);
}

namespace {

    // The path the kernel names for the open descriptor `fd`; empty when it has none.
    QByteArray openedPath(int fd)
    {
        char link[32];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        QByteArray target(PATH_MAX + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(link, target.data(), size_t(target.size()));
        // readlink() neither ends the text with a zero nor tells that it was cut, so a full buffer
        // is refused. Objects without a path, such as pipes, have a target that does not start
        // with "/".
        if (length <= 0 || length >= target.size() || !target.startsWith('/'))
            return {};
        target.truncate(length);
        // The kernel adds this to the path of a removed item. A live item whose name happens to
        // end that way gets no answer either, and resolvedPath() falls back to its slower ways.
        return target.endsWith(" (deleted)") ? QByteArray() : target;
    }

} // namespace

// Resolves symbolic links even when the end of the path is missing. If "/a/link" leads to "/b" and
// "/a/link/new" does not exist, "/a/link/new/x" becomes "/b/new/x". The ways are tried in order of
// cost: one open, a walk down to the nearest existing item, realpath(), and last the parent by
// recursion.
QString resolvedPath(const QString& path)
{
    const QString clean = standardized(path);
    if (clean.isEmpty())
        return clean;
    const QByteArray encoded = encodeName(clean);
    // realpath() looks at every leading part of the path on its own, a cost
    // that grows with the square of the depth: 1,000 folders down it takes
    // milliseconds. One open walks the path once, and the kernel names what it reached.
    if (const int fd = ::open(encoded.constData(), O_PATH | O_CLOEXEC); fd >= 0) {
        // With O_PATH, naming the item needs no permission to read it and does not wait for the
        // other end of a pipe.
        const QByteArray opened = openedPath(fd);
        ::close(fd);
        if (!opened.isEmpty())
            return decodeName(opened);
    }
    if (encoded.startsWith('/')) {
        // Missing: the nearest item above that exists, reached a part at a
        // time from the one above it (a look up from the end, path by path,
        // would walk every leading part again), and the rest as it is.
        int reached = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        qsizetype end = 0;
        // `end` is the offset just behind the last part reached, where its slash stands, and
        // `reached` is the open item there. A part that fails to open leaves both as they are, so
        // the remainder starts at `end`.
        while (reached >= 0 && end < encoded.size()) {
            qsizetype next = encoded.indexOf('/', end + 1);
            if (next < 0)
                next = encoded.size();
            const QByteArray part = encoded.mid(end + 1, next - end - 1);
            const int opened = ::openat(reached, part.constData(), O_PATH | O_CLOEXEC);
            if (opened < 0)
                break;
            ::close(reached);
            reached = opened;
            end = next;
        }
        if (reached >= 0) {
            const QByteArray above = openedPath(reached);
            ::close(reached);
            // The remainder begins with its own slash, hence the root is put in front of it as
            // nothing.
            if (!above.isEmpty())
                return standardized(decodeName(above == "/" ? QByteArray() : above) + decodeName(encoded.mid(end)));
        }
    }
    // Reached by relative paths, and by absolute ones the kernel gave no usable name for.
    // realpath() allocates the result, which has to be freed.
    if (char* canonical = ::realpath(encoded.constData(), nullptr)) {
        const QString resolved = decodeName(canonical);
        std::free(canonical);
        return resolved;
    }
    const qsizetype slash = clean.lastIndexOf(u'/');
    if (slash < 0 || clean == QLatin1String("/"))
        return clean;
    const QString parent = slash == 0 ? QStringLiteral("/") : clean.left(slash);
    // The recursion loses one part at a time and ends at "/" or at a relative name without a
    // slash.
    const QString resolvedParent = resolvedPath(parent);
    return standardized(resolvedParent + u'/' + clean.mid(slash + 1));
}

bool contains(const QString& base, const QString& path)
{
    if (base.isEmpty() || path.isEmpty())
        return false;
    if (path == base)
        return true;
    if (base == QLatin1String("/"))
        return path.startsWith(u'/');
    // The slash after the base is what counts: "/a/b" contains "/a/b/c" but not "/a/bc". The texts
    // alone are compared, so both paths must be standardized, and resolved where links matter.
    return path.size() > base.size() && path.startsWith(base) && path[base.size()] == u'/';
}

std::optional<QString> relativePath(const QString& base, const QString& path)
{
    if (path == base || !contains(base, path))
        return std::nullopt;
    // The root already ends in its slash, so one character is cut off there; "/a" and "/a/b/c"
    // give "b/c". The base itself has no relative path.
    return path.mid(base == QLatin1String("/") ? 1 : base.size() + 1);
}

QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

bool isDirectory(const QString& path)
{
    struct stat st { };
    return !path.isEmpty() && ::stat(encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const QString& path)
{
    struct stat st { };
    // Looks at the item itself, so a dangling link exists here, while isDirectory() and stamp()
    // follow links and find nothing.
    return !path.isEmpty() && ::lstat(encodeName(path).constData(), &st) == 0;
}

bool isSymbolicLink(const QString& path)
{
    struct stat st { };
    return !path.isEmpty() && ::lstat(encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isWritable(const QString& path)
{
    struct stat st { };
    const QByteArray encoded = encodeName(path);
    // The mode as well: to root every file is writable by access().
    return ::stat(encoded.constData(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0
        && ::access(encoded.constData(), W_OK) == 0;
}

// Tells whether the sticky bit of the folder stands in the way of putting a new file in this one's
// place. In such a folder that is left to root, the folder's owner and the file's owner.
bool mayReplace(const QString& path)
{
    const QByteArray item = encodeName(standardized(path));
    struct stat folder { };
    struct stat st { };
    // A folder that cannot be looked at gives true as well: this function reports the sticky bit
    // as an obstacle and leaves others to the save itself.
    if (item.isEmpty() || ::stat(parentBytes(item).constData(), &folder) != 0 || !(folder.st_mode & S_ISVTX))
        return true;
    // The file-system user, which is what the kernel checks (setfsuid(-1) changes nothing and answers it).
    const uid_t self = uid_t(::setfsuid(uid_t(-1)));
    return self == 0 || self == folder.st_uid || ::stat(item.constData(), &st) != 0 || st.st_uid == self;
}

// Has to agree with the sort in listed() and the search in placeOf(); a change to one of the three
// would make updateEntries() miss entries or put them in the wrong place.
bool displayOrder(const WorkspaceFileEntry& a, const WorkspaceFileEntry& b)
{
    if (a.isDirectory != b.isDirectory)
        return a.isDirectory;
    return NaturalOrder::compare(a.url.fileName(), b.url.fileName()) < 0;
}

namespace {

    Result<QList<WorkspaceFileEntry>> listed(DIR* dir, const QString& directory, bool includeHidden);

    Result<QList<WorkspaceFileEntry>> unreadable(const QString& directory, int error)
    {
        return Result<QList<WorkspaceFileEntry>>::failure(
            QStringLiteral("The folder “%1” could not be read: %2").arg(shownName(directory), errnoText(error)));
    }

} // namespace

Result<QList<WorkspaceFileEntry>> contents(const QString& directory, bool includeHidden)
{
    const QByteArray encoded = encodeName(directory);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir)
        return unreadable(directory, errno);
    return listed(dir, directory, includeHidden);
}

Result<QList<WorkspaceFileEntry>> contentsOf(int folder, const QString& directory, bool includeHidden)
{
    // Its own descriptor: the listing closes it, and reads from the start.
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        return unreadable(directory, errno);
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        // Kept before close(), which may change errno. From a successful fdopendir() on, the
        // descriptor belongs to `dir`.
        const int error = errno;
        ::close(own);
        return unreadable(directory, error);
    }
    return listed(dir, directory, includeHidden);
}

namespace {

    // Reads and closes `dir`.
    Result<QList<WorkspaceFileEntry>> listed(DIR* dir, const QString& directory, bool includeHidden)
    {
        const int fd = ::dirfd(dir);
        // Keeps the root from giving "//name", a URL that would not equal the one updateEntries()
        // builds.
        const QString prefix = directory.endsWith(u'/') ? directory : directory + u'/';
        // Sorted by a name kept beside each entry: reading it back from the URL
        // in every comparison would cost more than the listing itself.
        std::vector<std::pair<QString, WorkspaceFileEntry>> named;
        while (const dirent* item = ::readdir(dir)) {
            const char* rawName = item->d_name;
            if (rawName[0] == '.' && (rawName[1] == 0 || (rawName[1] == '.' && rawName[2] == 0)))
                continue;
            if (!includeHidden && rawName[0] == '.')
                continue;
            const QString name = decodeName(rawName);
            WorkspaceFileEntry entry;
            entry.url = QUrl::fromLocalFile(prefix + name);
            // The result is not used: an item that vanished or cannot be looked at is still
            // listed, with its URL and the defaults for the rest.
            describe(entry, fd, rawName);
            named.emplace_back(name, std::move(entry));
        }
        ::closedir(dir);
        // Stable, so names that the natural order holds equal stay in the order they were read.
        std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
            if (a.second.isDirectory != b.second.isDirectory)
                return a.second.isDirectory;
            return NaturalOrder::compare(a.first, b.first) < 0;
        });
        QList<WorkspaceFileEntry> entries;
        entries.reserve(qsizetype(named.size()));
        for (auto& [name, entry] : named)
            entries.append(std::move(entry));
        return entries;
    }

} // namespace

bool hasMoreEntriesThan(const QString& directory, int count)
{
    DIR* dir = ::opendir(encodeName(directory).constData());
    if (!dir)
        return false;
    int seen = 0;
    // Reads at most count + 3 names, the two dot entries and one more than asked about, so a huge
    // folder costs no more than a small one. Hidden items count, and a folder that cannot be
    // opened answers false.
    while (seen <= count + 2 && ::readdir(dir))
        ++seen;
    ::closedir(dir);
    return seen - 2 > count; // "." and ".."
}

namespace {

    // Where the entry for `url` (named `name`) stands in `entries`, as a folder or as a file; -1 when nowhere.
    qsizetype placeOf(const QList<WorkspaceFileEntry>& entries, const QUrl& url, const QString& name)
    {
        // The name looked for is taken from its URL once, not in every comparison.
        const QString probeName = url.fileName();
        // Both kinds are searched, since the item may have turned from a file into a folder or
        // back since it was listed.
        for (const bool asDirectory : { true, false }) {
            // Splits the sorted list for lower_bound(): while files are looked for, folders lie
            // before the place sought; while folders are looked for, files lie behind it. The
            // second argument is only a filler.
            const auto before = [&](const WorkspaceFileEntry& e, bool) {
                if (e.isDirectory != asDirectory)
                    return e.isDirectory;
                return NaturalOrder::compare(e.url.fileName(), probeName) < 0;
            };
            // Different names can compare equal in the natural order, so the whole run of equals
            // is gone through until the URL matches.
            for (auto it = std::lower_bound(entries.cbegin(), entries.cend(), true, before); it != entries.cend()
                 && it->isDirectory == asDirectory && NaturalOrder::compare(probeName, it->url.fileName()) >= 0;
                 ++it)
                if (it->url == url)
                    return it - entries.cbegin();
        }
        // A name that is not UTF-8 may sort otherwise by its URL than by its bytes.
        if (std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.isSurrogate(); })) {
            // A plain search through the list, taken only for names with surrogates that the
            // binary search did not find.
            const auto it = std::find_if(
                entries.cbegin(), entries.cend(), [&url](const WorkspaceFileEntry& e) { return e.url == url; });
            return it == entries.cend() ? -1 : it - entries.cbegin();
        }
        return -1;
    }

} // namespace

// Brings a sorted listing up to date for the named items of the folder open as `folder`, and tells
// whether anything changed. `entries` must be in displayOrder(), and `directory` must be spelled
// as it was for the listing, because entries are matched by URL.
bool updateEntries(QList<WorkspaceFileEntry>& entries, int folder, const QString& directory, const QStringList& names)
{
    // The places of the entries gone or described anew, and the entries to
    // put in: the listing is then rebuilt in one pass, since a removal from
    // the middle of 100,000 entries moves half of them each time.
    QList<qsizetype> dropped;
    QList<WorkspaceFileEntry> added;
    QSet<QString> seen;
    for (const QString& name : names) {
        // A slash or a dot name would lead out of the folder's own entries, and a repeated name
        // would put the same entry in twice.
        if (name.isEmpty() || name.contains(u'/') || name == QLatin1String(".") || name == QLatin1String("..")
            || seen.contains(name))
            continue;
        seen.insert(name);
        WorkspaceFileEntry entry;
        entry.url = QUrl::fromLocalFile(
            directory.endsWith(u'/') ? QString(directory + name) : QString(directory + u'/' + name));
        const qsizetype old = placeOf(entries, entry.url, name);
        const bool exists = describe(entry, folder, encodeName(name).constData());
        // An entry described as before is left alone, so a notice without a real change does not
        // count as one.
        if (old >= 0 && exists && entries.at(old) == entry)
            continue;
        // A changed entry is dropped and added again instead of being overwritten, since its place
        // may be another now, as when a file became a folder.
        if (old >= 0)
            dropped.append(old);
        if (exists)
            added.append(std::move(entry));
    }
    if (dropped.isEmpty() && added.isEmpty())
        return false;
    // The names come in any order, but the merge below goes through both lists just once and needs
    // them ascending.
    std::sort(dropped.begin(), dropped.end());
    std::stable_sort(added.begin(), added.end(), displayOrder);
    QList<WorkspaceFileEntry> updated;
    updated.reserve(entries.size() - dropped.size() + added.size());
    auto next = added.begin();
    auto drop = dropped.cbegin();
    // Merges the old entries with the new ones. With a, c, d listed, c dropped and b added: a
    // sorts before b and is kept, c is skipped, d does not sort before b, so b goes in first and
    // then d.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (drop != dropped.cend() && *drop == i) {
            ++drop;
            continue;
        }
        // A new entry goes before the first that does not sort before it.
        for (; next != added.end() && !displayOrder(entries.at(i), *next); ++next)
            updated.append(std::move(*next));
        updated.append(entries.at(i));
    }
    // What sorts behind the last entry kept, or everything new when none was.
    for (; next != added.end(); ++next)
        updated.append(std::move(*next));
    entries = std::move(updated);
    return true;
}

FileStamp stamp(const QString& path)
{
    struct stat st { };
    if (path.isEmpty() || ::stat(encodeName(path).constData(), &st) != 0)
        return {};
    // The inode is part of the stamp because a file renamed over this path has another one, even
    // where size and time are the same.
    return { true, qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
        quint64(st.st_ino) };
}

Status createFile(const QString& path)
{
    // O_EXCL makes an existing item an error, a dangling link included, so nothing is emptied or
    // written through. The mode is narrowed by the process's umask.
    const int fd = ::open(encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Copied at once, since building the message may change errno.
        const int error = errno;
        return Status::failure(
            QStringLiteral("The file “%1” could not be created: %2").arg(shownName(path), errnoText(error)));
    }
    ::close(fd);
    return Status::success();
}

Status createDirectory(const QString& path)
{
    // Makes one level: a missing parent is an error, and so is anything already at the path.
    if (::mkdir(encodeName(path).constData(), 0777) != 0) {
        const int error = errno;
        return Status::failure(
            QStringLiteral("The folder “%1” could not be created: %2").arg(shownName(path), errnoText(error)));
    }
    return Status::success();
}

Status renameWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = encodeName(from);
    const QByteArray target = encodeName(to);
    // With the flag the kernel checks and renames in one step, so an item that turns up at the
    // target at the last moment gives EEXIST and is not replaced.
    int result = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    int error = result == 0 ? 0 : errno;
    if (result != 0 && error == EINVAL) {
        // File systems without the flag: refuse rather than risk replacing.
        struct stat st { };
        if (::lstat(target.constData(), &st) == 0)
            error = EEXIST;
        else {
            result = ::rename(source.constData(), target.constData());
            error = result == 0 ? 0 : errno;
        }
    }
    if (error != 0)
        return Status::failure(QStringLiteral("“%1” could not be renamed to “%2”: %3")
                                   .arg(shownName(from), shownName(to), errnoText(error)));
    return Status::success();
}

// Finds the longest mount point that is the path or a folder above it. The path must be absolute
// with its links resolved, as the table holds real paths.
QByteArray mountPoint(const QByteArray& path, QByteArrayView mountTable)
{
    // The answer when no line fits or the table is empty.
    QByteArray best = "/";
    const char* const data = mountTable.data();
    const qsizetype size = mountTable.size();
    for (qsizetype start = 0; start < size;) {
        const auto* newline = static_cast<const char*>(std::memchr(data + start, '\n', size_t(size - start)));
        const qsizetype end = newline ? newline - data : size;
        // The fifth field, spaces and the like written as "\ooo".
        qsizetype at = start;
        // Steps over four fields and the blank behind each. In "36 35 98:0 / /mnt/usb rw" this
        // stops at "/mnt/usb"; a line that is too short leaves `point` empty and is skipped.
        for (int field = 0; field < 4 && at < end; ++field) {
            while (at < end && data[at] != ' ')
                ++at;
            ++at;
        }
        QByteArray point;
        while (at < end && data[at] != ' ') {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. The first digit goes up to 3 so that
            // the value fits a byte, "\377" being 255; other backslashes are taken literally.
            if (data[at] == '\\' && at + 3 < end && data[at + 1] >= '0' && data[at + 1] <= '3' && data[at + 2] >= '0'
                && data[at + 2] <= '7' && data[at + 3] >= '0' && data[at + 3] <= '7') {
                point.append(char((data[at + 1] - '0') * 64 + (data[at + 2] - '0') * 8 + (data[at + 3] - '0')));
                at += 4;
            } else {
                point.append(data[at++]);
            }
        }
        start = end + 1;
        if (!point.startsWith('/') || point.size() <= best.size())
            continue;
        // The slash is needed here too: "/mnt/usb" must not claim "/mnt/usb2/x".
        if (path == point || (path.startsWith(point) && path.size() > point.size() && path.at(point.size()) == '/'))
            best = point;
    }
    return best;
}

bool isOnReadOnlyFileSystem(const QString& path)
{
    struct statvfs fs { };
    const QByteArray item = encodeName(standardized(path));
    if (item.isEmpty())
        return false;
    if (::statvfs(item.constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
        return true;
    // The folder is asked as well: a missing item has no answer of its own, and a mount point lies
    // in a folder of another file system.
    return ::statvfs(parentBytes(item).constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY);
}

Status moveToTrash(const QString& path)
{
    const QByteArray item = encodeName(standardized(path));
    const auto failure = [&](int error) {
        return Status::failure(
            QStringLiteral("“%1” could not be moved to the trash: %2").arg(shownName(path), errnoText(error)));
    };
    struct stat st { };
    // lstat() looks at the link itself, and it is the link that goes to the trash, not its target.
    if (item.isEmpty() || ::lstat(item.constData(), &st) != 0)
        return failure(errno ? errno : ENOENT);
    const QByteArray home = encodeName(Paths::dataHome());
    ::mkdir(home.constData(), 0700);
    int error = moveIntoTrash(item, home + "/Trash", item);
    // Only EXDEV, a rename across file systems, leads on to the other trash; success and other
    // errors end here.
    if (error != EXDEV)
        return error == 0 ? Status::success() : failure(error);
    // Another file system: its own trash at the top of the mount that holds
    // the item (a bind mount shares its device with the folders above it, so
    // only the mount table tells where it begins), the path recorded relative to it.
    QByteArray parent = parentBytes(item);
    // Only the parent is resolved. The mount table knows real paths, but resolving the item itself
    // would follow a link that is to be trashed as a link.
    if (char* resolved = ::realpath(parent.constData(), nullptr)) {
        parent = resolved;
        std::free(resolved);
    }
    const QByteArray resolvedItem = (parent == "/" ? QByteArray() : parent) + item.mid(item.lastIndexOf('/'));
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    const QByteArray top
        = mountPoint(resolvedItem, table.open(QIODevice::ReadOnly) ? table.read(maximumMountTableBytes) : QByteArray());
    // For "/mnt/usb/a/b.txt" under the mount "/mnt/usb" this is "a/b.txt", so the record still
    // holds when the volume is mounted elsewhere. The root is one character, hence its own case.
    const QByteArray relative = top == "/" ? resolvedItem.mid(1) : resolvedItem.mid(top.size() + 1);
    error = moveIntoTrash(
        item, (top == "/" ? QByteArray() : top) + "/.Trash-" + QByteArray::number(::getuid()), relative);
    return error == 0 ? Status::success() : failure(error);
}

ItemKind kindOf(const QString& path)
{
    struct stat st { };
    // Follows links, so a dangling link is Missing, as is an item that may not be looked at.
    if (path.isEmpty() || ::stat(encodeName(path).constData(), &st) != 0)
        return ItemKind::Missing;
    if (S_ISDIR(st.st_mode))
        return ItemKind::Directory;
    if (S_ISFIFO(st.st_mode))
        return ItemKind::NamedPipe;
    if (S_ISSOCK(st.st_mode))
        return ItemKind::Socket;
    if (S_ISCHR(st.st_mode))
        return ItemKind::CharacterDevice;
    if (S_ISBLK(st.st_mode))
        return ItemKind::BlockDevice;
    return ItemKind::RegularFile;
}

QString kindDescription(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Missing:
        return QStringLiteral("a missing item");
    case ItemKind::RegularFile:
        return QStringLiteral("a file");
    case ItemKind::Directory:
        return QStringLiteral("a folder");
    case ItemKind::NamedPipe:
        return QStringLiteral("a named pipe (FIFO)");
    case ItemKind::Socket:
        return QStringLiteral("a socket");
    case ItemKind::CharacterDevice:
        return QStringLiteral("a character device");
    case ItemKind::BlockDevice:
        return QStringLiteral("a block device");
    }
    return {};
}

bool openForReading(QFile& file, const QString& path, const QString& inside)
{
    // Non-blocking only for the open itself: a pipe without a writer would hold it.
    const int fd = ::open(encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st { };
    // The descriptor is checked, not the path, so the file tested is the one read even if the path
    // changes meanwhile. Clearing the flags ends the non-blocking mode.
    bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fcntl(fd, F_SETFL, 0) == 0;
    if (usable && !inside.isEmpty()) {
        char opened[PATH_MAX];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t n = ::readlink(link.constData(), opened, sizeof opened);
        // Compares where the opened file really lies, after all links, so `inside` has to be a
        // resolved path. A full buffer may hold a cut path and is refused.
        usable = n > 0 && n < ssize_t(sizeof opened) && contains(inside, decodeName(QByteArrayView(opened, n)));
    }
    // On success `file` takes over the descriptor and closes it; on failure it has to be closed
    // here.
    if (!usable || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

Result<Written, WriteFailure> writeAtomically(const QString& path, const QByteArray& bytes, WriteMode mode)
{
    CheckedFile::Options options;
    // The modes become two switches: AtomicAsOwnFile lets the owner change, InPlace asks for
    // writing in place despite this function's name, and other modes leave both off.
    options.ownerMayChange = mode == WriteMode::AtomicAsOwnFile;
    options.inPlace = mode == WriteMode::InPlace;
    options.keepOtherNames = true;
    options.recoveryFolder = recoveryFolder();
    if (const CheckedFile::Outcome written = CheckedFile::replace(encodeName(path), bytes, options); !written) {
        // The app's own folder failed, not the file's: saying only "Permission denied" would blame the file.
        const QString reason = written.recoveryFolderFailed
            ? QStringLiteral("its text from before could not first be kept in “%1” (%2)")
                  .arg(displayRawName(recoveryFolder()), written.reason())
            : written.busy ? QStringLiteral("another window or program is writing it in place now; save again "
                                            "once it is done")
                           : written.reason();
        // The reason is passed on twice, inside the full sentence and by itself, so a caller can
        // word a message of its own.
        WriteFailure failure { QStringLiteral("“%1” could not be saved: %2").arg(shownName(path), reason),
            written.ownerNotKept, {}, written.newFilesRefused, written.otherNames, reason,
            decodeName(written.keptCopy) };
        for (const QByteArray& name : written.attributesNotKept)
            failure.attributesNotKept.append(decodeName(name));
        return Result<Written, WriteFailure>::failure(std::move(failure));
    } else if (written.noteError != 0) {
        // The save itself succeeded here; the text is a warning inside a successful result.
        return Written { QStringLiteral("its temporary copy could not first be noted in “%1” (%2): had the save been "
                                        "stopped, that copy would have stayed beside it")
                             .arg(displayName(decodeName(recoveryFolder())),
                                 QString::fromLocal8Bit(std::strerror(written.noteError))) };
    }
    return Written {};
}

UnfinishedSaves recoverUnfinishedSaves(const QString& inside)
{
    // Has to name the same folder as writeAtomically(), or the notes left by interrupted saves
    // would not be found.
    const CheckedFile::Recovery recovery = CheckedFile::recover(recoveryFolder(), encodeName(inside));
    UnfinishedSaves result;
    for (const QByteArray& path : recovery.removedTemporaries)
        result.removedTemporaries.append(decodeName(path));
    for (const CheckedFile::KeptCopy& kept : recovery.keptCopies)
        result.keptCopies.append({ decodeName(kept.target), decodeName(kept.copy) });
    return result;
}

QString ownerDescription(const QString& path)
{
    struct stat st { };
    if (::stat(encodeName(path).constData(), &st) != 0)
        return QStringLiteral("another user");
    // The numbers stay when the system has no name for the owner or the group.
    QString user = QString::number(st.st_uid);
    QString group = QString::number(st.st_gid);
    std::vector<char> buffer(16384);
    struct passwd entry { };
    struct passwd* found = nullptr;
    // getpwuid_r() also returns 0 when there is no such user, and tells it by a null `found`.
    if (::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        user = decodeName(found->pw_name);
    struct group groupEntry { };
    struct group* groupFound = nullptr;
    // Uses the same buffer again, overwriting the user's strings. That is fine because
    // decodeName() has copied the user's name by now; this call must stay behind that copy.
    if (::getgrgid_r(st.st_gid, &groupEntry, buffer.data(), buffer.size(), &groupFound) == 0 && groupFound
        && groupFound->gr_name)
        group = decodeName(groupFound->gr_name);
    return QStringLiteral("user %1 and group %2").arg(displayName(user), displayName(group));
}

} // namespace WorkspaceFileSystem
