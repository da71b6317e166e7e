#include "support/checkedfile.h"
#include "support/fullfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

std::pair<uid_t, gid_t> ownerOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? std::pair { st.st_uid, st.st_gid }
                                                                 : std::pair { uid_t(-1), gid_t(-1) };
}

mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Which system call fails, and how, while a test writes.
enum class Failing { Nothing, FirstWrite, SecondWrite, Fsync, Close, Rename, Chown };
Failing g_failing = Failing::Nothing;
int g_error = 0;
int g_writes = 0;
CheckedFile::SystemCalls g_real;

ssize_t failingWrite(int fd, const void* data, size_t size)
{
    ++g_writes;
    if (g_failing == Failing::FirstWrite || (g_failing == Failing::SecondWrite && g_writes >= 2)) {
        errno = g_error;
        return -1;
    }
    // The first write stores only half, as a disk with little room left does.
    if (g_failing == Failing::SecondWrite)
        return g_real.write(fd, data, std::max<size_t>(1, size / 2));
    return g_real.write(fd, data, size);
}
int failingFsync(int fd)
{
    if (g_failing == Failing::Fsync) {
        errno = g_error;
        return -1;
    }
    return g_real.fsync(fd);
}
int failingClose(int fd)
{
    const int closed = g_real.close(fd);
    if (g_failing == Failing::Close) {
        errno = g_error;
        return -1;
    }
    return closed;
}
int failingRename(const char* from, const char* to)
{
    if (g_failing == Failing::Rename) {
        errno = g_error;
        return -1;
    }
    return g_real.rename(from, to);
}

int failingChown(int fd, uid_t owner, gid_t group)
{
    if (g_failing == Failing::Chown) {
        errno = g_error;
        return -1;
    }
    return g_real.fchown(fd, owner, group);
}

struct FailingCalls {
    FailingCalls(Failing failing, int error)
    {
        g_failing = failing;
        g_error = error;
        g_writes = 0;
        g_real = CheckedFile::setSystemCallsForTesting(
            { failingWrite, failingFsync, failingClose, failingRename, failingChown });
    }
    ~FailingCalls() { CheckedFile::setSystemCallsForTesting(g_real); }
};

// What was on disk each time the writer synced a file or folder of the
// recovery folder's notes: a power cut keeps only what was synced.
struct SyncedNote {
    QByteArray text;
    bool temporaryExisted = false;
};
QByteArray g_notes;
QList<SyncedNote> g_syncedNotes;
bool g_notesFolderSynced = false;
QByteArray g_temporary;
// Folders whose entries in their own folders were synced since they were made.
QSet<QByteArray> g_lastingFolders;

QByteArray linkOf(int fd)
{
    char path[4096];
    const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), path, sizeof path);
    return n > 0 ? QByteArray(path, n) : QByteArray();
}
int notingFsync(int fd)
{
    const QByteArray path = linkOf(fd);
    const QByteArray inNotes = g_notes + '/';
    // Synced with a note in it: the note's entry lasts.
    if (path == g_notes && !QDir(QFile::decodeName(g_notes)).isEmpty(QDir::Files))
        g_notesFolderSynced = true;
    struct stat synced { };
    if (::fstat(fd, &synced) == 0 && S_ISDIR(synced.st_mode))
        for (const QString& name : QDir(QFile::decodeName(path)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            g_lastingFolders.insert(path + '/' + QFile::encodeName(name));
    // A note lasts only in folders that do.
    const bool notesLast
        = g_lastingFolders.contains(g_notes) && g_lastingFolders.contains(g_notes.left(g_notes.lastIndexOf('/')));
    if (path.startsWith(inNotes) && g_notesFolderSynced && notesLast) {
        QByteArray text(4096, 0);
        const ssize_t n = ::pread(fd, text.data(), size_t(text.size()), 0);
        text.truncate(std::max<ssize_t>(n, 0));
        struct stat st { };
        const QByteArray named = text.left(text.indexOf('\0'));
        g_syncedNotes.append({ text, !named.isEmpty() && ::lstat(named.constData(), &st) == 0 });
    }
    return g_real.fsync(fd);
}
ssize_t notingWrite(int fd, const void* data, size_t size)
{
    const QByteArray path = linkOf(fd);
    const QByteArray inNotes = g_notes + '/';
    if (g_temporary.isEmpty() && !path.startsWith(inNotes))
        g_temporary = path;
    return g_real.write(fd, data, size);
}

// A writer in a child process that stops for good before its `stop`th
// system call (writes of at most 256 KiB each, so that a large file is
// written in several steps), for the parent to kill it there.
int g_steps = 0;
int g_stop = 0;
void step()
{
    if (++g_steps != g_stop)
        return;
    std::printf("stopped\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
ssize_t steppedWrite(int fd, const void* data, size_t size)
{
    step();
    return g_real.write(fd, data, std::min<size_t>(size, 256 * 1024));
}
int steppedFsync(int fd) { return step(), g_real.fsync(fd); }
int steppedClose(int fd) { return step(), g_real.close(fd); }
int steppedRename(const char* from, const char* to) { return step(), g_real.rename(from, to); }
int steppedTruncate(int fd, off_t length) { return step(), g_real.ftruncate(fd, length); }
int steppedUnlink(const char* path) { return step(), g_real.unlink(path); }

int runKilledWriter()
{
    const QByteArray target = qgetenv("KILLED_WRITER_TARGET");
    QFile source(qEnvironmentVariable("KILLED_WRITER_BYTES"));
    if (!source.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray bytes = source.readAll();
    g_stop = qEnvironmentVariableIntValue("KILLED_WRITER_STOP");
    g_real = CheckedFile::setSystemCallsForTesting(
        { steppedWrite, steppedFsync, steppedClose, steppedRename, ::fchown, steppedTruncate, steppedUnlink });
    CheckedFile::Options options;
    options.inPlace = qEnvironmentVariableIntValue("KILLED_WRITER_IN_PLACE") == 1;
    options.recoveryFolder = qgetenv("KILLED_WRITER_RECOVERY");
    const CheckedFile::Outcome outcome = CheckedFile::replace(target, bytes, options);
    std::printf("done %d\n", outcome.error);
    return 0;
}

} // namespace

Q_DECLARE_METATYPE(Failing)

class TestCheckedFile final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replacesAndKeepsTheMode()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"notes.txt"_s);
        put(path, "old");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        QVERIFY(CheckedFile::replace(QFile::encodeName(path), "new text").ok());
        QCOMPARE(contents(path), QByteArray("new text"));
        QCOMPARE(modeOf(path), mode_t(0640));

        const CheckedFile::Options privateFile { 0600, false, false };
        QVERIFY(CheckedFile::replace(QFile::encodeName(path), "mine", privateFile).ok());
        QCOMPARE(modeOf(path), mode_t(0600));
        // A new file without a mode of its own follows the umask.
        const mode_t mask = ::umask(027);
        const QString shared = dir.filePath(u"shared.txt"_s);
        QVERIFY(CheckedFile::replace(QFile::encodeName(shared), "s").ok());
        ::umask(mask);
        QCOMPARE(modeOf(shared), mode_t(0640));
        QVERIFY(QFile::remove(shared));
        const QString fresh = dir.filePath(u"fresh.txt"_s);
        QVERIFY(CheckedFile::replace(QFile::encodeName(fresh), "", privateFile).ok());
        QCOMPARE(contents(fresh), QByteArray());
        QCOMPARE(modeOf(fresh), mode_t(0600));
        QCOMPARE(
            QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList { u"fresh.txt"_s, u"notes.txt"_s }));
    }

    // Another user's file keeps its owner and group. Where they cannot be
    // given to the new copy, nothing is written and the outcome says so,
    // unless the one who writes may become the owner.
    void keepsTheOwnerAndGroup()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"theirs.txt"_s);
        put(path, "old");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0664) == 0);
        const bool root = ::geteuid() == 0;
        const std::pair<uid_t, gid_t> theirs = root ? std::pair { uid_t(1234), gid_t(1234) } : ownerOf(path);
        if (root)
            QVERIFY(::chown(QFile::encodeName(path).constData(), theirs.first, theirs.second) == 0);
        QVERIFY(CheckedFile::replace(QFile::encodeName(path), "new").ok());
        QCOMPARE(contents(path), QByteArray("new"));
        QCOMPARE(ownerOf(path), theirs);
        QCOMPARE(modeOf(path), mode_t(0664));
        if (!root)
            QSKIP("Only root can give a file to another user; the refusal below needs one to try.");

        CheckedFile::Outcome refused;
        {
            FailingCalls calls(Failing::Chown, EPERM);
            refused = CheckedFile::replace(QFile::encodeName(path), "mine");
        }
        QCOMPARE(refused.error, EPERM);
        QVERIFY(refused.ownerNotKept);
        QCOMPARE(contents(path), QByteArray("new"));
        QCOMPARE(ownerOf(path), theirs);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"theirs.txt"_s });

        CheckedFile::Options mayChange;
        mayChange.ownerMayChange = true;
        {
            FailingCalls calls(Failing::Chown, EPERM);
            QVERIFY(CheckedFile::replace(QFile::encodeName(path), "mine", mayChange).ok());
        }
        QCOMPARE(contents(path), QByteArray("mine"));
        QCOMPARE(ownerOf(path), (std::pair { ::geteuid(), ::getegid() }));
        QCOMPARE(modeOf(path), mode_t(0664));
    }

    void aFailedStepLeavesTheOriginal_data()
    {
        QTest::addColumn<Failing>("failing");
        QTest::addColumn<int>("error");
        QTest::newRow("no room at the first write") << Failing::FirstWrite << ENOSPC;
        QTest::newRow("a short write, then no room") << Failing::SecondWrite << ENOSPC;
        QTest::newRow("fsync fails") << Failing::Fsync << EIO;
        QTest::newRow("close reports a deferred failure") << Failing::Close << EDQUOT;
        QTest::newRow("rename fails") << Failing::Rename << EXDEV;
    }

    void aFailedStepLeavesTheOriginal()
    {
        QFETCH(Failing, failing);
        QFETCH(int, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"page.txt"_s);
        const QByteArray original(27000, 'o');
        put(path, original);
        CheckedFile::Outcome outcome;
        {
            FailingCalls calls(failing, error);
            outcome = CheckedFile::replace(QFile::encodeName(path), QByteArray(30000, 'n'));
        }
        QCOMPARE(outcome.error, error);
        QCOMPARE(outcome.reason(), QString::fromLocal8Bit(std::strerror(error)));
        QCOMPARE(contents(path), original);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"page.txt"_s });

        // A new file that cannot be written completely is not left behind.
        const QString created = dir.filePath(u"capture.png"_s);
        if (failing != Failing::Rename) {
            FailingCalls calls(failing, error);
            QCOMPARE(CheckedFile::createNew(QFile::encodeName(created), QByteArray(30000, 'c')).error, error);
            QVERIFY(!QFile::exists(created));
        }
    }

    void createNewNeverReplaces()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shot.png"_s);
        QVERIFY(CheckedFile::createNew(QFile::encodeName(path), "png", 0600).ok());
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(CheckedFile::createNew(QFile::encodeName(path), "other").error, EEXIST);
        QCOMPARE(contents(path), QByteArray("png"));
    }

    void aFullFileSystemKeepsTheOriginal()
    {
        FullFolder full;
        QVERIFY(full.isValid());
        const QString path = full.path() + u"/page.txt"_s;
        const QByteArray original(27000, 'o');
        put(path, original);
        full.fill();
        for (const qsizetype size : { qsizetype(100), qsizetype(4096), qsizetype(200000) }) {
            const CheckedFile::Outcome outcome = CheckedFile::replace(QFile::encodeName(path), QByteArray(size, 'n'));
            QCOMPARE(outcome.error, ENOSPC);
            QCOMPARE(contents(path), original);
        }
    }

    void writesInPlaceWhereTheFolderRefusesNewFiles()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"locked"_s);
        QVERIFY(QDir().mkdir(folder));
        const QString path = folder + u"/config.txt"_s;
        put(path, "before");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
        // The writer's own folder stays open to it (a test running as root writes as another user meanwhile).
        const QString recovery = dir.filePath(u"recovery"_s);
        QVERIFY(QDir().mkdir(recovery) && ::chmod(QFile::encodeName(recovery).constData(), 0777) == 0);
        openFoldersAbove(recovery);
        {
            RefusedFolder refused(folder);
            const CheckedFile::Outcome refusal = CheckedFile::replace(QFile::encodeName(path), "after");
            QCOMPARE(refusal.error, EACCES);
            QVERIFY(refusal.newFilesRefused);
            CheckedFile::Options inPlace;
            inPlace.inPlaceFallback = true;
            inPlace.recoveryFolder = QFile::encodeName(recovery);
            QCOMPARE(CheckedFile::replace(QFile::encodeName(path), "after, longer", inPlace).error, 0);
            QCOMPARE(contents(path), QByteArray("after, longer"));
            QCOMPARE(CheckedFile::replace(QFile::encodeName(path), "short", inPlace).error, 0);
            QCOMPARE(contents(path), QByteArray("short"));
            FailingCalls calls(Failing::SecondWrite, ENOSPC);
            QCOMPARE(CheckedFile::replace(QFile::encodeName(path), QByteArray(5000, 'x'), inPlace).error, ENOSPC);
        }
        QCOMPARE(contents(path), QByteArray("short"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { u"config.txt"_s });
    }

    // Two in-place writes of one file (two windows, two instances) never run
    // at once: their bytes would mix with no copy of either. The one that
    // finds the other running writes nothing and says so.
    void anInPlaceWriteWaitsForNoOther()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"config.txt"_s);
        put(path, "before");
        const QByteArray recovery = QFile::encodeName(dir.filePath(u"recovery"_s));
        CheckedFile::Options inPlace;
        inPlace.inPlace = true;
        inPlace.recoveryFolder = recovery;
        const int other = ::open(QFile::encodeName(path).constData(), O_RDWR);
        QVERIFY(other >= 0 && ::flock(other, LOCK_EX) == 0);
        const CheckedFile::Outcome refused = CheckedFile::replace(QFile::encodeName(path), "after", inPlace);
        QCOMPARE(contents(path), QByteArray("before"));
        QVERIFY(!refused.ok());
        QVERIFY(refused.busy);
        QVERIFY(QDir(dir.filePath(u"recovery/kept"_s)).isEmpty());
        ::close(other);
        QCOMPARE(CheckedFile::replace(QFile::encodeName(path), "after", inPlace).error, 0);
        QCOMPARE(contents(path), QByteArray("after"));
    }

    // A file with another name (a hard link) that the writer keeps is
    // written in place, under both names, as cp leaves it; a new copy would
    // take only one name and is refused. A writer that keeps no other names
    // (the app's own files, which a snapshot may link to) leaves them as they were.
    void otherNamesOfAFile_data()
    {
        QTest::addColumn<bool>("keepOtherNames");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<bool>("inPlaceFallback");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QByteArray>("otherName");
        QTest::newRow("a new copy is refused") << true << false << false << true << QByteArray("before");
        QTest::newRow("in place") << true << true << false << false << QByteArray("after");
        QTest::newRow("in place where a new copy cannot") << true << false << true << false << QByteArray("after");
        QTest::newRow("other names not kept") << false << false << false << false << QByteArray("before");
    }

    void otherNamesOfAFile()
    {
        QFETCH(bool, keepOtherNames);
        QFETCH(bool, inPlace);
        QFETCH(bool, inPlaceFallback);
        QFETCH(bool, refused);
        QFETCH(QByteArray, otherName);
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"project"_s);
        QVERIFY(QDir().mkpath(folder + u"/docs"_s));
        const QString path = folder + u"/config.txt"_s;
        put(path, "before");
        QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(folder + u"/docs/link.txt"_s).constData())
            == 0);
        CheckedFile::Options options;
        options.keepOtherNames = keepOtherNames;
        options.inPlace = inPlace;
        options.inPlaceFallback = inPlaceFallback;
        options.recoveryFolder = QFile::encodeName(dir.filePath(u"recovery"_s));
        const CheckedFile::Outcome outcome = CheckedFile::replace(QFile::encodeName(path), "after", options);
        QCOMPARE(outcome.ok(), !refused);
        QCOMPARE(outcome.otherNames, refused);
        QCOMPARE(contents(path), refused ? QByteArray("before") : QByteArray("after"));
        QCOMPARE(contents(folder + u"/docs/link.txt"_s), otherName);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { u"config.txt"_s });
    }

    // A writer killed before any of its system calls leaves the file with
    // its old bytes or its new ones; an in-place write killed half-way may
    // leave neither, but then its old bytes are whole in a copy that
    // recover() names once. What the write made beside the file is gone
    // after recover().
    void aKillAtAnyStepLeavesOldOrNewBytes_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<int>("oldSize");
        QTest::addColumn<int>("newSize");
        QTest::newRow("in place, 2 MiB to 1 MiB") << true << 2 * 1024 * 1024 << 1024 * 1024;
        QTest::newRow("in place, 1 MiB to 2 MiB") << true << 1024 * 1024 << 2 * 1024 * 1024 + 17;
        QTest::newRow("in place, to nothing") << true << 300000 << 0;
        QTest::newRow("in place, from nothing") << true << 0 << 300000;
        QTest::newRow("new copy, 2 MiB to 1 MiB") << false << 2 * 1024 * 1024 << 1024 * 1024;
    }

    void aKillAtAnyStepLeavesOldOrNewBytes()
    {
        QFETCH(bool, inPlace);
        QFETCH(int, oldSize);
        QFETCH(int, newSize);
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"project"_s);
        QVERIFY(QDir().mkdir(folder));
        const QString path = folder + u"/big.txt"_s;
        const QString recovery = dir.filePath(u"recovery"_s);
        QByteArray before(oldSize, 'o');
        for (int i = 0; i < oldSize; i += 4096)
            before[i] = '\n';
        const QByteArray after(newSize, 'N');
        put(dir.filePath(u"new-bytes"_s), after);

        int mixed = 0;
        for (int stop = 1;; ++stop) {
            QVERIFY(stop < 200);
            put(path, before);
            QVERIFY(QDir(recovery).removeRecursively());
            QProcess writer;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"KILLED_WRITER_TARGET"_s, path);
            environment.insert(u"KILLED_WRITER_BYTES"_s, dir.filePath(u"new-bytes"_s));
            environment.insert(u"KILLED_WRITER_RECOVERY"_s, recovery);
            environment.insert(u"KILLED_WRITER_STOP"_s, QString::number(stop));
            environment.insert(u"KILLED_WRITER_IN_PLACE"_s, inPlace ? u"1"_s : u"0"_s);
            writer.setProcessEnvironment(environment);
            writer.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(writer.waitForStarted());
            QByteArray said;
            while (!said.contains('\n') && writer.state() != QProcess::NotRunning)
                if (writer.waitForReadyRead(60000))
                    said += writer.readAllStandardOutput();
            said += writer.readAllStandardOutput();
            if (said.startsWith("done")) {
                QVERIFY(writer.waitForFinished(60000));
                QCOMPARE(said.trimmed(), QByteArray("done 0"));
                QCOMPARE(contents(path), after);
                QVERIFY(stop > 5);
                break;
            }
            QCOMPARE(said, QByteArray("stopped\n"));
            QVERIFY(::kill(pid_t(writer.processId()), SIGKILL) == 0);
            QVERIFY(writer.waitForFinished(60000));

            const QByteArray left = contents(path);
            const CheckedFile::Recovery recovered
                = CheckedFile::recover(QFile::encodeName(recovery), QFile::encodeName(folder));
            if (left != before && left != after) {
                ++mixed;
                QVERIFY2(inPlace, qPrintable(u"step %1"_s.arg(stop)));
                QCOMPARE(recovered.keptCopies.size(), 1);
                QCOMPARE(recovered.keptCopies.constFirst().target, QFile::encodeName(path));
                QVERIFY2(contents(QFile::decodeName(recovered.keptCopies.constFirst().copy)) == before,
                    qPrintable(u"step %1"_s.arg(stop)));
                // Named once.
                QCOMPARE(
                    CheckedFile::recover(QFile::encodeName(recovery), QFile::encodeName(folder)).keptCopies.size(), 0);
            } else {
                QVERIFY2(recovered.keptCopies.isEmpty(), qPrintable(u"step %1"_s.arg(stop)));
                QVERIFY(QDir(recovery + u"/kept"_s).isEmpty());
            }
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList { u"big.txt"_s });
            QVERIFY(QDir(recovery + u"/saving"_s).isEmpty());
        }
        // A kill between the first write and the last sync of the file itself does leave a mix.
        if (inPlace && newSize > 0)
            QVERIFY(mixed > 0);
    }

    // A power cut keeps only what was synced: the note naming a temporary
    // file, and the note's own entry in its folder, are on disk before that
    // file is made, so that no temporary outlives a cut without a note.
    void aTemporaryIsNotedOnDiskBeforeItIsMade_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("firstSave"); // the save makes the recovery folder and its notes folder
        QTest::newRow("replacing a file") << true << false;
        QTest::newRow("making a file") << false << false;
        QTest::newRow("replacing a file, the first save") << true << true;
        QTest::newRow("making a file, the first save") << false << true;
    }

    void aTemporaryIsNotedOnDiskBeforeItIsMade()
    {
        QFETCH(bool, existing);
        QFETCH(bool, firstSave);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"page.txt"_s);
        if (existing)
            put(path, "before");
        const QByteArray recovery = QFile::encodeName(dir.filePath(u"recovery"_s));
        g_notes = recovery + "/saving";
        g_lastingFolders.clear();
        if (!firstSave) {
            QVERIFY(QDir().mkpath(dir.filePath(u"recovery/saving"_s)));
            g_lastingFolders = { recovery, g_notes };
        }
        g_syncedNotes.clear();
        g_notesFolderSynced = false;
        g_temporary.clear();
        CheckedFile::Options options;
        options.recoveryFolder = recovery;
        g_real = CheckedFile::setSystemCallsForTesting({ notingWrite, notingFsync, ::close, ::rename });
        const CheckedFile::Outcome outcome = CheckedFile::replace(QFile::encodeName(path), "after", options);
        CheckedFile::setSystemCallsForTesting(g_real);
        QCOMPARE(outcome.error, 0);
        QCOMPARE(contents(path), QByteArray("after"));
        QVERIFY(g_temporary.startsWith(QFile::encodeName(dir.filePath(u".page.txt."_s))));
        const bool notedFirst = std::any_of(g_syncedNotes.cbegin(), g_syncedNotes.cend(), [](const SyncedNote& note) {
            return note.text.startsWith(QByteArray(g_temporary + '\0')) && !note.temporaryExisted;
        });
        QVERIFY2(notedFirst, g_temporary.constData());
        QVERIFY(QDir(dir.filePath(u"recovery/saving"_s)).isEmpty());
    }

    // Only what a stopped write made goes: not a file of the user's with a
    // name like a temporary one, nor the temporary file of a write that
    // still runs, nor one below another folder.
    void recoverRemovesOnlyWhatStoppedWritesMade()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"project"_s);
        QVERIFY(QDir().mkpath(folder));
        const QByteArray recovery = QFile::encodeName(dir.filePath(u"recovery"_s));
        QVERIFY(QDir().mkpath(dir.filePath(u"recovery/saving"_s)));
        put(folder + u"/.notes.txt.Ab12Cd"_s, "the user's own");
        const auto note = [&](const QString& name, const QByteArray& temporary, bool withIdentity) {
            struct stat st { };
            QByteArray text = temporary + '\0';
            if (withIdentity && ::stat(temporary.constData(), &st) == 0)
                text += QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + '\0';
            put(dir.filePath(u"recovery/saving/"_s + name), text);
        };
        // Stopped: one with its inode noted, one made but not yet noted (still empty).
        put(folder + u"/.a.txt.Xy34Zw"_s, "half of a.txt");
        note(u"n1"_s, QFile::encodeName(folder + u"/.a.txt.Xy34Zw"_s), true);
        put(folder + u"/.b.txt.Qq11Rr"_s, "");
        note(u"n2"_s, QFile::encodeName(folder + u"/.b.txt.Qq11Rr"_s), false);
        const auto noteWritten = [&](const QString& name, const QString& file, int seconds) {
            struct stat st { };
            QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
            const timespec times[2] { { st.st_ctim.tv_sec + seconds, 0 }, { st.st_ctim.tv_sec + seconds, 0 } };
            QVERIFY(::utimensat(
                        AT_FDCWD, QFile::encodeName(dir.filePath(u"recovery/saving/"_s + name)).constData(), times, 0)
                == 0);
        };
        noteWritten(u"n2"_s, folder + u"/.b.txt.Qq11Rr"_s, -60); // its name noted, then the file made
        // An empty file of the user's that a write found in its way under the name it chose, noted
        // before it moved on to another name: older than the note, so kept.
        put(folder + u"/.e.txt.Ee55Ff"_s, "");
        note(u"n6"_s, QFile::encodeName(folder + u"/.e.txt.Ee55Ff"_s), false);
        noteWritten(u"n6"_s, folder + u"/.e.txt.Ee55Ff"_s, 1);
        // The name of a user's file with content, noted without an inode: kept.
        note(u"n3"_s, QFile::encodeName(folder + u"/.notes.txt.Ab12Cd"_s), false);
        // Still running: its note is locked.
        put(folder + u"/.c.txt.Rr22Ss"_s, "half of c.txt");
        note(u"n4"_s, QFile::encodeName(folder + u"/.c.txt.Rr22Ss"_s), true);
        const int held = ::open(QFile::encodeName(dir.filePath(u"recovery/saving/n4"_s)).constData(), O_RDONLY);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
        // Another project's.
        const QString other = dir.filePath(u"other"_s);
        QVERIFY(QDir().mkpath(other));
        put(other + u"/.d.txt.Tt33Uu"_s, "half of d.txt");
        note(u"n5"_s, QFile::encodeName(other + u"/.d.txt.Tt33Uu"_s), true);

        const CheckedFile::Recovery recovered = CheckedFile::recover(recovery, QFile::encodeName(folder));
        QCOMPARE(recovered.removedTemporaries.size(), 2);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
            (QStringList { u".c.txt.Rr22Ss"_s, u".e.txt.Ee55Ff"_s, u".notes.txt.Ab12Cd"_s }));
        QCOMPARE(QDir(other).entryList(QDir::Files | QDir::Hidden), QStringList { u".d.txt.Tt33Uu"_s });
        ::close(held);
        CheckedFile::recover(recovery, QFile::encodeName(folder));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
            (QStringList { u".e.txt.Ee55Ff"_s, u".notes.txt.Ab12Cd"_s }));
        CheckedFile::recover(recovery, QFile::encodeName(other));
        QVERIFY(QDir(other).isEmpty(QDir::Files | QDir::Hidden));
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("KILLED_WRITER_TARGET"))
        return runKilledWriter();
    QCoreApplication app(argc, argv);
    TestCheckedFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_checkedfile.moc"
