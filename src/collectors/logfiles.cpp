/*
 * Lists log files and reads their status without opening the files themselves. A walk opens the
 * root, then recurses through folder descriptors, each entry being looked up relative to its open
 * parent folder. Regular files that pass the caller's name filter are collected into one list,
 * which is sorted once at the end because directory order is unspecified. Entries that cannot be
 * examined are left out silently.
 */
#include "collectors/logfiles.h"

#include <QFile>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

LogFileInfo infoFrom(const QString& path, const struct stat& st)
{
    LogFileInfo info;
    info.path = path;
    info.device = quint64(st.st_dev);
    info.inode = quint64(st.st_ino);
    info.size = qint64(st.st_size);
    info.modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    return info;
}

void walkFolder(int folderFd, const QString& folderPath, const std::function<bool(const QString&)>& accept,
    QList<LogFileInfo>& out, int depth)
{
    // Deep enough for any agent layout, bounded against pathological trees.
    if (depth > 64)
        return;
    // On success the stream owns the descriptor and closedir() releases it; on failure it is still
    // ours to close.
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        // This also drops "." and "..", which would otherwise lead the recursion back into this
        // folder or its parent.
        if (name.isEmpty() || name.front() == '.')
            continue;
        const QString fileName = QFile::decodeName(entry->d_name);
        const QString path = folderPath + QLatin1Char('/') + fileName;
        const auto descend = [&] {
            const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (child >= 0)
                walkFolder(child, path, accept, out, depth + 1);
        };
        // A folder the listing names as one (never a link) is opened without
        // asking for its status first: the agents keep a folder per day.
        if (entry->d_type == DT_DIR) {
            descend();
            continue;
        }
        // Reached for links, files and file systems that report no entry type.
        struct stat st { };
        // Links to folders are not followed; links to files are read through.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            // The second call overwrites the link's status with its target's, so the entry carries
            // the link's path but the target's inode and size.
            if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
        }
        if (S_ISDIR(st.st_mode)) {
            descend();
        } else if (S_ISREG(st.st_mode) && accept(fileName)) {
            out.append(infoFrom(path, st));
        }
    }
    ::closedir(dir);
}

} // namespace

namespace LogFiles {

QList<LogFileInfo> walk(const QString& root, const std::function<bool(const QString&)>& accept)
{
    QList<LogFileInfo> files;
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return files;
    walkFolder(fd, root, accept, files, 0);
    std::sort(files.begin(), files.end(), [](const LogFileInfo& a, const LogFileInfo& b) { return a.path < b.path; });
    return files;
}

std::optional<LogFileInfo> stat(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return infoFrom(path, st);
}

bool hasExtension(QStringView fileName, QStringView extension)
{
    // "a.b.zst" matches "zst" but not "b.zst"; ".zst" has its dot at 0 and fails.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 && fileName.sliced(dot + 1) == extension;
}

} // namespace LogFiles
