/*
 * Makes real changes in temporary folders and waits for the watcher's changed signal, under a time
 * limit. A test first lets the watcher finish its walk and empties the signal spy, so that a later
 * signal can be put down to the test's own change. Coverage tells how far the walk has got: none
 * before watching, walking, then complete or partial. Besides whole trees the watcher takes
 * folders that it watches alone, without what lies below them.
 */
#include "chat/files/workspacetreewatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// QVERIFY returns from this helper alone, so after a failed open the calling test is marked as
// failed but runs on. The mode decides what happens to an existing file: WriteOnly empties it
// first, Append and ReadWrite keep it and its folder entry.
void write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(mode));
    file.write(bytes);
}

// Watches `root` and waits until every folder is watched and the walk's own report is in.
bool watchWholly(
    WorkspaceTreeWatcher& watcher, QSignalSpy& changed, const QStringList& trees, const QStringList& folders = {})
{
    // The wait for coverage comes first and the wait for a signal second, as the walk's report may
    // arrive after coverage has changed. Clearing the spy before both were over would let that
    // report pass for the change under test.
    watcher.watch(trees, folders);
    if (!QTest::qWaitFor([&] { return watcher.coverage() != WorkspaceTreeWatcher::Coverage::Walking; }, 20000))
        return false;
    if (!QTest::qWaitFor([&] { return !changed.isEmpty(); }, 20000))
        return false;
    changed.clear();
    return watcher.coverage() == WorkspaceTreeWatcher::Coverage::Complete;
}

} // namespace

class TestWorkspaceTreeWatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Changes anywhere in the tree, also those that leave every folder's
    // entries as they were.
    void reportsChangesBelowTheRoot_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a file appended in place, deep down") << u"append"_s;
        QTest::newRow("a file rewritten in place") << u"rewrite"_s;
        QTest::newRow("a new file in a nested folder") << u"create"_s;
        QTest::newRow("a file removed") << u"remove"_s;
        QTest::newRow("a file renamed") << u"rename"_s;
        QTest::newRow("a file's permissions changed") << u"chmod"_s;
        QTest::newRow("a file in a folder made after the walk") << u"new folder"_s;
        QTest::newRow("a file in a folder moved in after the walk") << u"moved folder"_s;
    }

    void reportsChangesBelowTheRoot()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString root = dir.filePath(u"tree"_s);
        write(root + u"/a/b/c/file.txt"_s, "first\n");
        write(root + u"/a/x.txt"_s, "x\n");
        write(dir.filePath(u"outside/inner/y.txt"_s), "y\n");
        WorkspaceTreeWatcher watcher;
        QCOMPARE(watcher.coverage(), WorkspaceTreeWatcher::Coverage::None);
        QSignalSpy changed(&watcher, &WorkspaceTreeWatcher::changed);
        QVERIFY(watchWholly(watcher, changed, { root }));

        const QString deep = root + u"/a/b/c/file.txt"_s;
        if (change == u"append") {
            write(deep, "more\n", QIODevice::Append);
        } else if (change == u"rewrite") {
            // ReadWrite does not truncate: "other\n" goes over the six bytes of "first\n", so
            // neither the size nor the folder's entries change.
            write(deep, "other\n", QIODevice::ReadWrite);
        } else if (change == u"create") {
            write(root + u"/a/b/new.txt"_s, "new\n");
        } else if (change == u"remove") {
            QVERIFY(QFile::remove(deep));
        } else if (change == u"rename") {
            QVERIFY(QFile::rename(deep, root + u"/a/b/c/renamed.txt"_s));
        } else if (change == u"chmod") {
            QVERIFY(QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        } else {
            const QString folder = root + u"/a/b/later"_s;
            if (change == u"new folder")
                QVERIFY(QDir().mkpath(folder + u"/inner"_s));
            else
                QVERIFY(QDir().rename(dir.filePath(u"outside"_s), folder));
            // The folder's arrival must be reported before coverage is looked at, since coverage
            // still reads Complete from the first walk until the new folder is noticed.
            QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 20000);
            // Its folders are watched too once they are found.
            QTRY_COMPARE_WITH_TIMEOUT(watcher.coverage(), WorkspaceTreeWatcher::Coverage::Complete, 20000);
            // Both reports are awaited before the spy is cleared; otherwise the second could come
            // late and be taken for the write that follows.
            QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 2, 20000);
            changed.clear();
            // In the moved folder y.txt came along and is appended to in place; in the new folder
            // it does not exist yet and is created here.
            write(folder + u"/inner/y.txt"_s, "written in place\n", QIODevice::Append);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 20000);
    }

    // The repository's own folders are watched alone: its index and HEAD are
    // written there through a lock file that is renamed.
    void watchesFoldersAlone()
    {
        QTemporaryDir dir;
        const QString git = dir.filePath(u"repo/.git"_s);
        write(git + u"/index"_s, "old index");
        write(git + u"/refs/heads/main"_s, "1\n");
        WorkspaceTreeWatcher watcher;
        QSignalSpy changed(&watcher, &WorkspaceTreeWatcher::changed);
        QVERIFY(watchWholly(watcher, changed, { git + u"/refs/heads"_s }, { git }));

        write(git + u"/index.lock"_s, "new index");
        // rename(2) replaces an existing target in one step, whereas QFile::rename refuses when
        // the target is there.
        QVERIFY(::rename(QFile::encodeName(git + u"/index.lock"_s).constData(),
                    QFile::encodeName(git + u"/index"_s).constData())
            == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 20000);
        changed.clear();
        // A branch in a folder of its own, as "feature/x" is.
        write(git + u"/refs/heads/feature/x"_s, "2\n");
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 20000);

        watcher.watch({}, {});
        QCOMPARE(watcher.coverage(), WorkspaceTreeWatcher::Coverage::None);
    }

    // More folders than it watches at most: the tree is covered in part,
    // and says so.
    void aTreeTooLargeIsCoveredInPart()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.filePath(u"tree"_s));
        QVERIFY(::mkdir(root.constData(), 0755) == 0);
        // The loop runs one past the maximum: with a maximum of 10 it would make d0 to d10, eleven
        // folders and the root on top.
        for (int i = 0; i <= WorkspaceTreeWatcher::maximumFolders; ++i)
            QVERIFY(::mkdir(QByteArray(root + "/d" + QByteArray::number(i)).constData(), 0755) == 0);
        WorkspaceTreeWatcher watcher;
        watcher.watch({ QFile::decodeName(root) }, {});
        QTRY_COMPARE_WITH_TIMEOUT(watcher.coverage(), WorkspaceTreeWatcher::Coverage::Partial, 60000);
        // Another, small tree is watched wholly again.
        const QString small = dir.filePath(u"small"_s);
        QVERIFY(QDir().mkpath(small + u"/a"_s));
        // The spy is made only now. One that already held reports of the large tree would end the
        // wait in watchWholly too early.
        QSignalSpy changed(&watcher, &WorkspaceTreeWatcher::changed);
        QVERIFY(watchWholly(watcher, changed, { small }));
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceTreeWatcher)
#include "tst_workspacetreewatcher.moc"
