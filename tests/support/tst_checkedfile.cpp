#include "support/checkedfile.h"
#include "support/fullfolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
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
        {
            RefusedFolder refused(folder);
            QCOMPARE(CheckedFile::replace(QFile::encodeName(path), "after").error, EACCES);
            CheckedFile::Options inPlace;
            inPlace.inPlaceFallback = true;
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
};

QTEST_GUILESS_MAIN(TestCheckedFile)
#include "tst_checkedfile.moc"
