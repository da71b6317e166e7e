/*
 * Writes real files below temporary folders through PrivateFile::write and PrivateFile::moveAside,
 * then reads the bytes and permission bits back from disk. The process umask is cleared for the
 * whole run, so the modes found are the ones the write asked for. The failure cases check the
 * returned status, and on a full disk also that the earlier content is still in place.
 */
#include "support/fullfolder.h"
#include "support/privatefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Gives 0 when stat fails, so a missing path fails the comparison with 0600 or 0700. The mask
// drops the file type bits but keeps setuid, setgid and sticky, so a stray one of those fails too.
mode_t modeOf(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// An unreadable file gives an empty array, the same as an empty file. The contents expected below
// are non-empty, so a missing file still fails.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestPrivateFile final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A umask of 077 would turn a file created with 0666 into 0600 and hide a missing mode. The
    // call returns the previous mask, which is kept for cleanupTestCase.
    void initTestCase() { m_umask = ::umask(0); } // the modes must not depend on it
    void cleanupTestCase() { ::umask(m_umask); }

    void writesOwnerOnlyFilesInOwnerOnlyFolders()
    {
        QTemporaryDir root;
        // Neither "a" nor the folder below it exists yet, so the write has to create both levels.
        const QString folder = root.path() + QStringLiteral("/a/Vantrel");
        const QString path = folder + QStringLiteral("/history.json");
        QVERIFY(PrivateFile::write(path, "one").ok());
        QCOMPARE(contents(path), QByteArray("one"));
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(path), mode_t(0600));

        // An existing file and folder that others could read are closed.
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QVERIFY(PrivateFile::write(path, "two").ok());
        QCOMPARE(contents(path), QByteArray("two"));
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(modeOf(folder), mode_t(0700));
        // Hidden entries are listed too, so a temporary file left behind under a dot name would
        // show up here.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("history.json") });
    }

    void failsWithoutAFolder()
    {
        QTemporaryDir root;
        // A regular file stands where the folder should be, which fails for root as well, unlike a
        // folder closed by permissions.
        const QString blocker = root.path() + QStringLiteral("/Vantrel");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const Status status = PrivateFile::write(blocker + QStringLiteral("/history.json"), "x");
        QVERIFY(!status.ok());
        QVERIFY(!status.error().isEmpty());
    }

    void aFullDiskIsReportedAndKeepsTheFile()
    {
        FullFolder full;
        QVERIFY(full.isValid());
        const QString folder = full.path() + QStringLiteral("/Vantrel");
        const QString path = folder + QStringLiteral("/history.json");
        const QByteArray history(27000, 'h');
        QVERIFY(PrivateFile::write(path, history).ok());
        full.fill();
        // One replacement is smaller and one larger than the 27000 bytes already stored; both must
        // fail and leave those bytes alone.
        for (const qsizetype size : { qsizetype(2000), qsizetype(300000) }) {
            const Status status = PrivateFile::write(path, QByteArray(size, 'n'));
            QVERIFY(!status.ok());
            QVERIFY2(status.error().contains(QStringLiteral("No space left on device")), qPrintable(status.error()));
            QCOMPARE(contents(path), history);
            QCOMPARE(modeOf(path), mode_t(0600));
        }
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("history.json") });
    }

    void movesAsideWithoutReplacing()
    {
        QTemporaryDir root;
        const QString path = root.path() + QStringLiteral("/history.json");
        // A fixed UTC time makes the suffix predictable: 4 March 2026, 05:06:07 becomes
        // 20260304-050607.
        const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
        const QString expected = path + QStringLiteral(".corrupt-20260304-050607");

        QVERIFY(PrivateFile::write(path, "first").ok());
        QCOMPARE(PrivateFile::moveAside(path, QStringLiteral("corrupt"), now).value(), expected);
        QVERIFY(PrivateFile::write(path, "second").ok());
        // The same reason and second lead to a name that is already taken, so "-2" is added and
        // "first" is not overwritten.
        QCOMPARE(PrivateFile::moveAside(path, QStringLiteral("corrupt"), now).value(), expected + QStringLiteral("-2"));
        QCOMPARE(contents(expected), QByteArray("first"));
        QCOMPARE(contents(expected + QStringLiteral("-2")), QByteArray("second"));
        QVERIFY(!QFileInfo::exists(path));
        // Both files have been moved away by now, so there is nothing left to move and the call
        // must report failure.
        QVERIFY(!PrivateFile::moveAside(path, QStringLiteral("corrupt"), now).ok());
    }

private:
    mode_t m_umask = 022;
};

QTEST_GUILESS_MAIN(TestPrivateFile)
#include "tst_privatefile.moc"
