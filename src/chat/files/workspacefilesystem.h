#pragma once

#include "chat/files/workspacefiletypes.h"
#include "support/result.h"

#include <QList>
#include <QString>
#include <QUrl>

// What the file model asks of the file system: paths in their three forms,
// listings in the explorer's order, and the changes it makes, each of which
// refuses to replace or truncate an item that exists.
namespace WorkspaceFileSystem {

// Dot segments removed, symbolic links kept.
QString standardized(const QString& path);
QString standardizedPath(const QUrl& url);
// The standardized file URL of a path.
QUrl fileURL(const QString& path);
// Symbolic links resolved, then standardized. A missing item is resolved
// through its nearest existing ancestor.
QString resolvedPath(const QString& path);
// `path` equals `base` or lies below it ("/p/app-old" is not inside "/p/app").
bool contains(const QString& base, const QString& path);
// `path` below `base` without the separator, or nothing when it is not below it.
std::optional<QString> relativePath(const QString& base, const QString& path);
// The parent folder of a standardized path.
QString parentPath(const QString& path);

bool isDirectory(const QString& path); // links followed; false when unreadable or missing
bool exists(const QString& path); // the item itself, a dangling link included

// The immediate children of `directory`, folders first, then by name in the
// natural order (case ignored, digit runs by value). Names beginning with "."
// are left out unless `includeHidden`.
Result<QList<WorkspaceFileEntry>> contents(const QString& directory, bool includeHidden);
bool displayOrder(const WorkspaceFileEntry& a, const WorkspaceFileEntry& b);

// A cheap fingerprint of a file's content on disk: changes when it is written.
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 inode = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
FileStamp stamp(const QString& path); // links followed

// An empty file; fails when any item already has that name.
Status createFile(const QString& path);
Status createDirectory(const QString& path);
// Renames within the file system; fails with "File exists" rather than replace an item.
Status renameWithoutReplacing(const QString& from, const QString& to);
// The freedesktop trash; never deletes when the move fails.
Status moveToTrash(const QString& path);

} // namespace WorkspaceFileSystem
