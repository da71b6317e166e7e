/*
 * Checks that WorkspacePathWatcher keeps reporting changes to files that are replaced by rename,
 * for sets of up to a thousand files. The test runs in two rounds: replace every file and wait for
 * the reports, hand the same set over again, then write every file in place and wait once more.
 * Since watches and signals arrive through the event loop, each step is polled with a timeout
 * before the next begins.
 */
#include "chat/files/workspacepathwatcher.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A short write counts as failure too, so the caller's QVERIFY catches a full disk.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file may be reported several times; collecting into a set makes the comparison depend on which
// paths were reported, not how often.
QSet<QString> changedPaths(const QSignalSpy& spy)
{
    QSet<QString> paths;
    for (const QList<QVariant>& arguments : spy)
        paths.insert(arguments.constFirst().toString());
    return paths;
}

} // namespace

class TestWorkspacePathWatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Files replaced all at once by new copies (a Save All, an agent's
    // rewrites through a rename) are dropped by the system's watcher; the
    // next update watches every one of them again, so that a later change to
    // any of them is reported.
    void filesReplacedAtOnceAreAllWatchedAgain_data()
    {
        QTest::addColumn<int>("files");
        QTest::newRow("two") << 2;
        QTest::newRow("a hundred") << 100;
        QTest::newRow("a thousand") << 1000;
    }

    void filesReplacedAtOnceAreAllWatchedAgain()
    {
        QFETCH(int, files);
        QTemporaryDir dir;
        // Paths are compared as text, so links in the temporary folder's own path are resolved
        // beforehand.
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        QSet<QString> paths;
        for (int i = 0; i < files; ++i) {
            const QString path = root + u"/f%1.txt"_s.arg(i);
            QVERIFY(writeFile(path, "old"));
            paths.insert(path);
        }
        WorkspacePathWatcher watcher;
        QSignalSpy changed(&watcher, &WorkspacePathWatcher::changed);
        watcher.setPaths(paths);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.paths(), paths, 30000);

        for (const QString& path : std::as_const(paths)) {
            QVERIFY(writeFile(path + u".new"_s, "new"));
            // The rename puts a new file under the old name, and a system watch bound to the old
            // file ends with it.
            QVERIFY(::rename(QFile::encodeName(path + u".new"_s).constData(), QFile::encodeName(path).constData())
                == 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(changedPaths(changed), paths, 30000);
        // The set is the same as before, yet this call must watch the dropped files again; it may
        // not return early because nothing seems to differ.
        watcher.setPaths(paths);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.paths(), paths, 30000);

        // Forgets the first round, so that the final comparison can be met only by changes
        // reported after the files were watched again.
        changed.clear();
        for (const QString& path : std::as_const(paths))
            QVERIFY(writeFile(path, "again"));
        QTRY_COMPARE_WITH_TIMEOUT(changedPaths(changed), paths, 30000);
    }
};

QTEST_GUILESS_MAIN(TestWorkspacePathWatcher)
#include "tst_workspacepathwatcher.moc"
