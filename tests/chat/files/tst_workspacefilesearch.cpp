/*
 * Checks file search in two layers: how a query scores against one path, and which files a walk
 * over a real folder tree returns. The walk tests build their trees in a QTemporaryDir, which is
 * removed when the test ends, and pass a request with the root, query, hidden-file switch and
 * ignored folder names. They also pass an atomic flag that can cancel the walk. Hits come back as
 * entries, which relativePaths reduces to paths below the root for comparison.
 */
#include "chat/files/workspacefilesearch.h"
#include "chat/files/workspacefilesystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Creates an empty file along with its missing parent folders. The return type has to stay void,
// because a failing QVERIFY leaves the function with a bare return.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// The cut drops the root and the slash after it, so root must have no trailing slash. With root
// "/tmp/x", seven characters go and "/tmp/x/src/app.txt" becomes "src/app.txt".
QStringList relativePaths(const QString& root, const QList<WorkspaceFileEntry>& entries)
{
    QStringList paths;
    for (const WorkspaceFileEntry& entry : entries)
        paths.append(entry.url.toLocalFile().mid(root.size() + 1));
    return paths;
}

} // namespace

class TestWorkspaceFileSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void score_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<std::optional<int>>("expected");
        // The match starts at index 5, giving 400 - 5, plus 180 for following a slash and 1000
        // because the file name begins with the query, less the path length of 13: 1562.
        QTest::newRow("substring after a slash, name begins with query")
            << u"main"_s << u"docs/main.txt"_s << std::optional<int>(1562);
        // Each term scores by itself and the sum is taken: 395 + 180 for main, 400 - 10 for txt,
        // less 13 once for the length, which makes 952. The name bonus is absent because the name
        // does not begin with the whole query.
        QTest::newRow("two terms") << u"main txt"_s << u"docs/main.txt"_s << std::optional<int>(952);
        QTest::newRow("subsequence only") << u"dcs"_s << u"docs/main.txt"_s << std::optional<int>(162);
        QTest::newRow("upper-case query") << u"MAIN"_s << u"docs/main.txt"_s << std::optional<int>(1562);
        QTest::newRow("upper-case path") << u"main"_s << u"DOCS/MAIN.TXT"_s << std::optional<int>(1562);
        QTest::newRow("name equals query")
            << u"main.txt"_s << u"docs/main.txt"_s << std::optional<int>(400 - 5 + 180 + 2000 - 13);
        // A match inside the name earns 500 and no 180, since the character before it is a letter.
        QTest::newRow("name contains query")
            << u"ain"_s << u"docs/main.txt"_s << std::optional<int>(400 - 6 + 500 - 13);
        // A blank query matches with a score of zero, with no length deducted, which differs from
        // the empty optional that means no match.
        QTest::newRow("blank query scores zero") << u"   "_s << u"a.txt"_s << std::optional<int>(0);
        // All terms must match; one missing term rejects the path, however well the other fits.
        QTest::newRow("one term missing") << u"main zzz"_s << u"docs/main.txt"_s << std::optional<int>();
        QTest::newRow("subsequence out of order") << u"tm"_s << u"main"_s << std::optional<int>();
        QTest::newRow("empty candidate") << u"a"_s << QString() << std::optional<int>();
        // The query's e and accent compose to one character before matching, so it is found at
        // index 0. The start of the path earns the same 180 as a place after a slash, and the
        // length deducted is 8.
        QTest::newRow("decomposed query finds composed path")
            << u"cafe\u0301"_s << u"caf\u00e9.txt"_s << std::optional<int>(400 + 180 + 1000 - 8);
        // No composed form of q with a dot above exists, so the mark stays a separate code unit,
        // yet a bare q must not match half of that character.
        QTest::newRow("combining mark is part of its character") << u"q"_s << u"q\u0307.txt"_s << std::optional<int>();
    }

    void score()
    {
        QFETCH(QString, query);
        QFETCH(QString, candidate);
        QFETCH(std::optional<int>, expected);
        QCOMPARE(WorkspaceFileSearch::score(query, candidate), expected);
    }

    void walkSkipsIgnoredHiddenAndLinkedFolders()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        touch(root + u"/src/app.txt"_s);
        touch(root + u"/node_modules/lib/app.txt"_s);
        touch(root + u"/.git/app.txt"_s);
        touch(root + u"/.hidden/app.txt"_s);
        touch(root + u"/.app.txt"_s);
        touch(root + u"/deep/node_modules"_s); // a file with an ignored folder's name
        QVERIFY(QFile::link(root + u"/src"_s, root + u"/linked-src"_s));
        QVERIFY(QFile::link(root + u"/src/app.txt"_s, root + u"/link-app.txt"_s));

        const std::atomic_bool notCancelled = false;
        WorkspaceFileSearch::Request request { root, u"app"_s, false, { u".git"_s, u"node_modules"_s } };
        QList<WorkspaceFileEntry> hits = WorkspaceFileSearch::searchFiles(request, notCancelled);
        QStringList paths = relativePaths(root, hits);
        // Sorting makes the comparison independent of the ranking, which this test does not check.
        paths.sort();
        QCOMPARE(paths, (QStringList { u"link-app.txt"_s, u"src/app.txt"_s }));
        for (const WorkspaceFileEntry& hit : std::as_const(hits)) {
            QCOMPARE(hit.isSymbolicLink, hit.url.fileName() == u"link-app.txt"_s);
            QVERIFY(!hit.isDirectory);
        }

        // Showing hidden entries does not lift the ignore list: .hidden is now searched, while
        // .git stays out because its name is listed.
        request.includeHidden = true;
        paths = relativePaths(root, WorkspaceFileSearch::searchFiles(request, notCancelled));
        paths.sort();
        QCOMPARE(paths, (QStringList { u".app.txt"_s, u".hidden/app.txt"_s, u"link-app.txt"_s, u"src/app.txt"_s }));

        request.query = u"node_modules"_s;
        // Ignored names apply to folders only, so the plain file called node_modules is found, and
        // neither the real folder of that name nor its contents are.
        QCOMPARE(relativePaths(root, WorkspaceFileSearch::searchFiles(request, notCancelled)),
            QStringList { u"deep/node_modules"_s });
    }

    void walkKeepsTheBestInNaturalOrder()
    {
        QTemporaryDir dir;
        // More files than the result limit are made, so that the cut at the limit is tested along
        // with the order.
        for (int i = 1; i <= 300; ++i)
            touch(dir.path() + u"/file%1"_s.arg(i));
        const std::atomic_bool notCancelled = false;
        const QStringList paths = relativePaths(
            dir.path(), WorkspaceFileSearch::searchFiles({ dir.path(), u"file"_s, false, {} }, notCancelled));
        // By the scoring rules above, file1, file10 and file100 get 1575, 1574 and 1573. The last
        // name expected below relies on a limit of 250 and has to change with it.
        QCOMPARE(paths.size(), WorkspaceFileSearch::maximumResults);
        // Shorter names score higher; equal scores follow the numbers' values.
        QCOMPARE(paths.mid(0, 10),
            (QStringList { u"file1"_s, u"file2"_s, u"file3"_s, u"file4"_s, u"file5"_s, u"file6"_s, u"file7"_s,
                u"file8"_s, u"file9"_s, u"file10"_s }));
        QCOMPARE(paths.last(), u"file250"_s); // 9 + 90 of one and two digits, then file100 to file250
    }

    // A folder too big to walk whole (a node_modules that is not ignored)
    // does not hide the files beside it: the walk takes near files first.
    // Each of two folders holds a near file and a huge folder, so that a
    // walk into the first huge folder never reaches the second near file,
    // whatever order the folders are listed in.
    void aHugeFolderLeavesTheNearFilesFound()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        for (const char* side : { "x", "y" }) {
            // This has to come before touch, which would create the folder itself and make mkdir
            // fail on an existing one.
            QVERIFY(::mkdir(QByteArray(root + '/' + side).constData(), 0755) == 0);
            touch(dir.path() + u'/' + QString::fromLatin1(side) + u"/near.txt"_s);
            const QByteArray big = root + '/' + side + "/deps";
            QVERIFY(::mkdir(big.constData(), 0755) == 0);
            // One such folder alone holds as many files as the walk may visit, so entering it
            // early would use up the whole allowance.
            for (int i = 0; i < WorkspaceFileSearch::maximumWalkedItems; ++i) {
                const QByteArray name = big + "/f" + QByteArray::number(i);
                // Opening with O_CREAT is enough to leave an empty file; closing it at once keeps
                // the loop from running out of descriptors.
                const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, 0644);
                QVERIFY(fd >= 0);
                ::close(fd);
            }
        }
        const std::atomic_bool notCancelled = false;
        QStringList found = relativePaths(
            dir.path(), WorkspaceFileSearch::searchFiles({ dir.path(), u"near"_s, false, {} }, notCancelled));
        found.sort();
        QCOMPARE(found, (QStringList { u"x/near.txt"_s, u"y/near.txt"_s }));
    }

    void aProjectFolderNamedInOtherBytes()
    {
        QTemporaryDir dir;
        // The byte FF can never occur in valid UTF-8, so this folder name has no ordinary
        // decoding.
        const QByteArray root = QFile::encodeName(dir.path()) + "/proj\xFF";
        QVERIFY(::mkdir(root.constData(), 0755) == 0);
        const int fd = ::open(QByteArray(root + "/notes.txt").constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        // The root is passed as a QString, so decodeName must yield a string that still leads back
        // to the same bytes on disk.
        const QString rootPath = WorkspaceFileSystem::decodeName(root);
        const std::atomic_bool notCancelled = false;
        const QList<WorkspaceFileEntry> found
            = WorkspaceFileSearch::searchFiles({ rootPath, u"notes"_s, false, {} }, notCancelled);
        QCOMPARE(relativePaths(rootPath, found), QStringList { u"notes.txt"_s });
        // Encoding the hit's path must restore the original bytes, FF included. Calling first()
        // relies on the comparison above, which leaves the test unless there is exactly one hit.
        QCOMPARE(WorkspaceFileSystem::encodeName(found.first().url.toLocalFile()), root + "/notes.txt");
    }

    void cancelledWalkReturnsNothing()
    {
        QTemporaryDir dir;
        touch(dir.path() + u"/a.txt"_s);
        const std::atomic_bool cancelled = true;
        // The file matches the query, so only the flag, set before the walk starts, can account
        // for the empty result.
        QVERIFY(WorkspaceFileSearch::searchFiles({ dir.path(), u"a"_s, false, {} }, cancelled).isEmpty());
        const std::atomic_bool notCancelled = false;
        // A root that does not exist gives an empty list, the same as a search without hits.
        QVERIFY(
            WorkspaceFileSearch::searchFiles({ dir.path() + u"/gone"_s, u"a"_s, false, {} }, notCancelled).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceFileSearch)
#include "tst_workspacefilesearch.moc"
