#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <sys/types.h>
#include <unistd.h>

// The one way the app writes a file. Every step is checked (each write,
// short ones included, then fsync, close and rename), and a failure leaves
// what was on disk as it was and answers the system's reason.
namespace CheckedFile {

// The errno of the step that failed; 0 when every step succeeded.
struct Outcome {
    int error = 0;
    // Nothing was written because the file's owner and group could not be
    // given to its new copy (see Options::ownerMayChange).
    bool ownerNotKept = false;
    // The same for extended attributes (an access control list among them):
    // their names.
    QList<QByteArray> attributesNotKept = {};
    // Nothing was written because the folder refuses new files, so only an
    // in-place write could save the file (see Options::inPlace).
    bool newFilesRefused = false;
    // An in-place write failed and its old bytes could not all be put back:
    // they are in this copy (see recover()).
    QByteArray keptCopy = {};
    // An in-place write did not start: its old bytes could not be kept in
    // Options::recoveryFolder (the error is that folder's).
    bool recoveryFolderFailed = false;
    // An in-place write did not start: another one of the same file runs.
    bool busy = false;
    // Nothing was written because the file has other names (hard links),
    // which a new copy taking its place would not reach (see
    // Options::keepOtherNames).
    bool otherNames = false;
    // The write went on without noting its temporary file in
    // Options::recoveryFolder (the errno of that folder's failure): had it
    // been stopped, recover() would not have found that file.
    int noteError = 0;
    bool ok() const { return error == 0; }
    explicit operator bool() const { return ok(); }
    // The system's words for the failure ("No space left on device").
    QString reason() const;
};

struct Options {
    // The mode of a file that does not exist yet, set before any byte is in
    // it; without one, 0666 less the umask.
    std::optional<mode_t> newFileMode;
    // An existing file keeps its mode; when false it gets `newFileMode` too.
    bool keepMode = true;
    // Where the folder refuses a temporary file (no write permission on it),
    // the file itself is overwritten, with the same checks, and its old bytes
    // are written back when a step fails.
    bool inPlaceFallback = false;
    // An existing file keeps its owner and group, its access control list and
    // its extended attributes. Where they cannot be given to the new copy
    // (another user's file, saved by one who may not), the file is left as it
    // was and the outcome says so, unless this allows the copy to belong to
    // the one who writes it, without what it could not keep.
    bool ownerMayChange = false;
    // The file itself is overwritten, with the same checks and its old bytes
    // written back when a step fails: it keeps everything but its content.
    // Its old bytes are first copied into `recoveryFolder` and synced, so
    // that a stop half-way (a kill, a power cut) leaves them there; the copy
    // goes once the new bytes are synced. Without that folder it refuses.
    bool inPlace = false;
    // An existing file with other names (hard links) is left as it was, and
    // the outcome says so, rather than replaced by a copy that only this name
    // leads to: an in-place write (or `inPlaceFallback`) saves it under all.
    bool keepOtherNames = false;
    // A folder of the writer's own (made when needed) where a write notes the
    // temporary file it makes and an in-place write keeps the old bytes,
    // both for as long as the write runs: what a stopped write left behind
    // is found there by recover().
    QByteArray recoveryFolder = {};
};

// What writes that stopped half-way left for the files below `inside` (a
// resolved path).
struct KeptCopy {
    QByteArray target; // the file written in place
    QByteArray copy; // its bytes from before that write
};
struct Recovery {
    QList<QByteArray> removedTemporaries;
    // Copies of files that hold neither their old nor their new bytes whole:
    // each is answered once, then left where it is for the user.
    QList<KeptCopy> keptCopies;
};
// Removes the temporary files and the copies such writes left (a file is
// removed only when it is the one the write made: named as the writer names
// its temporary files, in a folder below `inside` reached without a link,
// and with the device and inode noted, or empty and just made), skipping
// those of writes still running in any process. A copy goes too when its
// file holds its old or new bytes whole. Only folders of the recovery
// folder's own are looked into, never one that a link leads to.
Recovery recover(const QByteArray& recoveryFolder, const QByteArray& inside);

// Replaces the file at `path` (raw bytes; a link is written through to the
// file it names) with `bytes`: a temporary file beside it, then a rename.
Outcome replace(const QByteArray& path, const QByteArray& bytes, const Options& options = {});

// Creates `path` with `mode` and `bytes`; fails with EEXIST when any item has
// that name, and removes what it created when a later step fails.
Outcome createNew(const QByteArray& path, const QByteArray& bytes, mode_t mode = 0666);

// The system calls the writer makes, so that tests can make them fail the
// way a full or failing disk does.
struct SystemCalls {
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*fchown)(int fd, uid_t owner, gid_t group) = ::fchown;
    int (*ftruncate)(int fd, off_t length) = ::ftruncate;
    int (*unlink)(const char* path) = ::unlink;
};
SystemCalls systemCalls();
// Installs `calls` and answers the ones they replace. Tests only: not to be
// changed while another thread writes.
SystemCalls setSystemCallsForTesting(const SystemCalls& calls);

} // namespace CheckedFile
