#pragma once

#include "chat/files/workspacefiletypes.h"
#include "support/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <variant>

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
// A name as the user reads it on one line: bytes that are not UTF-8, control
// and bidi-format characters as visible escapes ("\xFF", "\n", "\x1B", "\u202E").
QString displayName(QStringView name);
// The same for a name as the file system or git gives its bytes.
QString displayRawName(QByteArrayView bytes);

// Dot segments removed, symbolic links kept.
QString standardized(const QString& path);
QString standardizedPath(const QUrl& url);
// The standardized file URL of a path.
QUrl fileURL(const QString& path);
// The URL handed to other programs: the path's own bytes, percent-encoded.
QUrl externalURL(const QString& path);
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
bool isSymbolicLink(const QString& path); // the item itself
// The file's mode lets someone write it and this user may (links followed).
bool isWritable(const QString& path);
// This user may replace the item by another of its name: not so in a sticky
// folder (like /tmp) for another user's item in another user's folder.
bool mayReplace(const QString& path);

// The immediate children of `directory`, folders first, then by name in the
// natural order (case ignored, digit runs by value). Names beginning with "."
// are left out unless `includeHidden`.
Result<QList<WorkspaceFileEntry>> contents(const QString& directory, bool includeHidden);
// The same for the folder open as the descriptor `folder` (left open), whose
// path is `directory`: a folder reached from its parent's descriptor is read
// without a walk of its whole path.
Result<QList<WorkspaceFileEntry>> contentsOf(int folder, const QString& directory, bool includeHidden);
bool displayOrder(const WorkspaceFileEntry& a, const WorkspaceFileEntry& b);
// Brings the listing `entries` of `directory` (open as the descriptor `folder`)
// up to date for the entries `names` alone: each added, removed or described
// anew in its place. True when the listing changed.
bool updateEntries(QList<WorkspaceFileEntry>& entries, int folder, const QString& directory, const QStringList& names);
// Counts no further than `count` + 1 names, so it costs little even for a huge folder.
bool hasMoreEntriesThan(const QString& directory, int count);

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
// The mount point that holds `path` (resolved) by the mount table given in
// the form of /proc/self/mountinfo: the longest one it lies below, "/" when none.
QByteArray mountPoint(const QByteArray& path, QByteArrayView mountTable);
constexpr qint64 maximumMountTableBytes = 16 * 1024 * 1024;

// The folder that holds `path` (or the item itself, where it is mounted on its
// own) lies on a file system mounted read-only.
bool isOnReadOnlyFileSystem(const QString& path);

// The freedesktop trash; never deletes when the move fails. A symbolic link
// goes there itself, also when it dangles or loops; its target stays.
Status moveToTrash(const QString& path);

// What an item is, links followed; a special file is never opened, since
// opening a named pipe or a device can wait for ever.
enum class ItemKind { Missing, RegularFile, Directory, NamedPipe, Socket, CharacterDevice, BlockDevice };
ItemKind kindOf(const QString& path);
// "a named pipe", "a socket", …: what the user is told an item is.
QString kindDescription(ItemKind kind);

// Opens a regular file by its raw name, never waiting on a special file.
// `inside`, when given, is a resolved folder the opened file must lie in, so
// that a link swapped in between a check and the open cannot lead elsewhere.
bool openForReading(QFile& file, const QString& path, const QString& inside = {});
// Why a file was not written: the message, and what of the file its new copy
// could not keep: its owner and group, extended attributes (by name; an
// access control list is "system.posix_acl_access").
struct WriteFailure {
    QString message;
    bool ownerNotKept = false;
    QStringList attributesNotKept = {};
    // The folder refuses new files: only WriteMode::InPlace can save the file.
    bool newFilesRefused = false;
    // The file has other names (hard links) that a saved copy would not reach: only WriteMode::InPlace saves it.
    bool otherNames = false;
    QString reason = {}; // the system's words, without the file's name
    // An in-place write failed and could not put all the old bytes back: they are in this copy.
    QString keptCopy = {};
};
enum class WriteMode {
    // A new file, then a rename. Where the folder refuses new files, the file
    // has other names (hard links), or the new file cannot keep the owner and
    // group or the extended attributes, nothing is written.
    Atomic,
    // The same, but the new file may belong to the one who writes it and lose what it cannot keep.
    AtomicAsOwnFile,
    // The file itself is overwritten (it keeps everything but its bytes); the
    // old bytes are written back when a step fails, and are kept in a copy
    // of the app's own until the new ones are on disk (see recoverUnfinishedSaves()).
    InPlace,
};
// A file written. `unnoted` says why its temporary copy could not be noted
// in the app's folder first (see recoverUnfinishedSaves()): had the write
// been stopped, that copy would have stayed. Empty when it was noted.
struct Written {
    QString unnoted;
};
// Replaces a file's content, keeping its permissions, owner, group and
// extended attributes. On any failure the file is as it was and the message says why.
Result<Written, WriteFailure> writeAtomically(
    const QString& path, const QByteArray& bytes, WriteMode mode = WriteMode::Atomic);
// What saves stopped half-way (the app killed, the power cut) left for the
// files below the resolved folder `inside`: the temporary copies found and
// removed, and the files written in place that hold neither their old nor
// their new text whole, each with the copy of its old text (each told once).
struct UnfinishedSaves {
    QStringList removedTemporaries;
    QList<std::pair<QString, QString>> keptCopies; // the file, the copy
};
// Never removes what a save still running (here or in another instance) uses.
UnfinishedSaves recoverUnfinishedSaves(const QString& inside);

// "user alice and group staff" (numbers where they have no name), as the user is told who owns a file.
QString ownerDescription(const QString& path);

} // namespace WorkspaceFileSystem
