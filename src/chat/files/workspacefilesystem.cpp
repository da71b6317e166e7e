#include "chat/files/workspacefilesystem.h"

#include "support/naturalorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QDateTime dateOf(const struct stat& st)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

} // namespace

namespace WorkspaceFileSystem {

QString standardized(const QString& path) { return path.isEmpty() ? QString() : QDir::cleanPath(path); }

QString standardizedPath(const QUrl& url) { return standardized(url.toLocalFile()); }

QUrl fileURL(const QString& path) { return QUrl::fromLocalFile(standardized(path)); }

QString resolvedPath(const QString& path)
{
    const QString clean = standardized(path);
    if (clean.isEmpty())
        return clean;
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const qsizetype slash = clean.lastIndexOf(u'/');
    if (slash < 0 || clean == QLatin1String("/"))
        return clean;
    const QString parent = slash == 0 ? QStringLiteral("/") : clean.left(slash);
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
    return path.size() > base.size() && path.startsWith(base) && path[base.size()] == u'/';
}

std::optional<QString> relativePath(const QString& base, const QString& path)
{
    if (path == base || !contains(base, path))
        return std::nullopt;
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
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const QString& path)
{
    struct stat st { };
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool displayOrder(const WorkspaceFileEntry& a, const WorkspaceFileEntry& b)
{
    if (a.isDirectory != b.isDirectory)
        return a.isDirectory;
    return NaturalOrder::compare(a.url.fileName(), b.url.fileName()) < 0;
}

Result<QList<WorkspaceFileEntry>> contents(const QString& directory, bool includeHidden)
{
    const QByteArray encoded = QFile::encodeName(directory);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir) {
        const int error = errno;
        return Result<QList<WorkspaceFileEntry>>::failure(QStringLiteral("The folder “%1” could not be read: %2")
                                                              .arg(QFileInfo(directory).fileName(), errnoText(error)));
    }
    const int fd = ::dirfd(dir);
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
        const QString name = QFile::decodeName(rawName);
        WorkspaceFileEntry entry;
        entry.url = QUrl::fromLocalFile(prefix + name);
        struct stat st { };
        if (::fstatat(fd, rawName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.isSymbolicLink = S_ISLNK(st.st_mode);
            struct stat target { };
            const bool followed = entry.isSymbolicLink ? ::fstatat(fd, rawName, &target, 0) == 0 : false;
            const struct stat& described = followed ? target : st;
            entry.isDirectory = S_ISDIR(described.st_mode);
            if (!entry.isDirectory)
                entry.size = qint64(described.st_size);
            entry.modifiedAt = dateOf(described);
        }
        named.emplace_back(name, std::move(entry));
    }
    ::closedir(dir);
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

FileStamp stamp(const QString& path)
{
    struct stat st { };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return { true, qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
        quint64(st.st_ino) };
}

Status createFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        return Status::failure(
            QStringLiteral("The file “%1” could not be created: %2").arg(QFileInfo(path).fileName(), errnoText(error)));
    }
    ::close(fd);
    return Status::success();
}

Status createDirectory(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
        const int error = errno;
        return Status::failure(QStringLiteral("The folder “%1” could not be created: %2")
                                   .arg(QFileInfo(path).fileName(), errnoText(error)));
    }
    return Status::success();
}

Status renameWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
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
                                   .arg(QFileInfo(from).fileName(), QFileInfo(to).fileName(), errnoText(error)));
    return Status::success();
}

Status moveToTrash(const QString& path)
{
    QFile file(path);
    if (!file.moveToTrash())
        return Status::failure(QStringLiteral("“%1” could not be moved to the trash: %2")
                                   .arg(QFileInfo(path).fileName(), file.errorString()));
    return Status::success();
}

} // namespace WorkspaceFileSystem
