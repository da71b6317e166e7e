#pragma once

#include "chat/files/workspacefiletypes.h"
#include "support/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

class QFile;

// What the file model asks of the file system: paths in their three forms,
// listings in the explorer's order, and the changes it makes, each of which
// refuses to replace or truncate an item that exists.
namespace WorkspaceFileSystem {

// A name or path as the file system holds it and as the model carries it.
// Bytes that are not UTF-8 travel as the lone surrogates U+DC80..U+DCFF, so
// "bad\xFF.txt" and a file literally named "bad\uFFFD.txt" stay two items.
QString decodeName(QByteArrayView bytes);
QByteArray encodeName(QStringView path);
// A name as the user reads it on one line: undecodable bytes as U+FFFD,
// control and bidi-format characters as visible escapes ("\n", "\x1B", "\u202E").
QString displayName(QStringView name);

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
// The freedesktop trash; never deletes when the move fails. A symbolic link
// goes there itself, also when it dangles or loops; its target stays.
Status moveToTrash(const QString& path);

// Opens a file by its raw name.
bool openForReading(QFile& file, const QString& path);
// Replaces a file's content atomically (a new file, then a rename), keeping its permissions.
Status writeAtomically(const QString& path, const QByteArray& bytes);

} // namespace WorkspaceFileSystem
