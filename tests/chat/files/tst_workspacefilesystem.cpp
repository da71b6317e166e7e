/*
 * Exercises the static functions of WorkspaceFileSystem against real temporary folders, with small
 * helpers to write, read and probe files. Some tests compare a result with an independent one,
 * such as QDir::cleanPath or a fresh listing; others look at the disk afterwards, to see that a
 * refused or finished operation left the neighbouring files alone. Names that are not valid UTF-8
 * are followed through listing, URLs, display, reading, writing and the trash. The trash tests
 * share the process-wide XDG_DATA_HOME, so each sets it to its own temporary folder before it
 * moves anything.
 */
#include "chat/files/workspacefilesystem.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Makes missing parent folders first, and truncates a file already there. QVERIFY returns from
// this helper only: a failed open marks the test as failed, but the calling test goes on.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that can't be opened reads as empty, just like an empty one, so callers compare with
// non-empty contents to show that the file is there.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes a file under a name given as raw bytes.
void writeRaw(const QByteArray& path, const QByteArray& bytes)
{
    // Goes to the system call with the bytes as they are, since a QString path would first have to
    // pass through an encoding that may not carry them.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

// Uses lstat, which doesn't follow the last link, so a dangling or looping link still counts as
// existing.
bool existsRaw(const QByteArray& path)
{
    struct stat st { };
    return ::lstat(path.constData(), &st) == 0;
}

// Keeps the order of the entries, so a comparison with its result checks sorting as well as
// content.
QStringList names(const QList<WorkspaceFileEntry>& entries)
{
    QStringList result;
    for (const WorkspaceFileEntry& entry : entries)
        result.append(entry.url.fileName());
    return result;
}

} // namespace

class TestWorkspaceFileSystem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A path already clean is taken as it is; any other is cleaned as QDir cleans it.
    void standardizedCleansLikeQDir_data()
    {
        QTest::addColumn<QString>("path");
        // Names such as "...", "...b", ".b", "..c" and "c." contain dots but are ordinary names;
        // only a whole "." or ".." between slashes may be folded away.
        for (const QString& path : { u"/"_s, u"/a"_s, u"/a/b.txt"_s, u"a/b"_s, u"."_s, u".."_s, u"/a/"_s, u"//a"_s,
                 u"/a//b"_s, u"/a/./b"_s, u"/a/../b"_s, u"/a/.."_s, u"/a/."_s, u"./a"_s, u"../a"_s, u"a/.."_s,
                 u"/a/.b/..c/c."_s, u"/a\\b"_s, u"/..."_s, u"/a/...b"_s })
            QTest::newRow(qPrintable(path)) << path;
        QTest::newRow("1,000 folders down") << (u"/p"_s + u"/d"_s.repeated(1000) + u"/leaf.txt"_s);
        // The ".." takes away the last of the 1,000 folders, which leaves 999 above leaf.txt.
        QTest::newRow("1,000 folders down, then up") << (u"/p"_s + u"/d"_s.repeated(1000) + u"/../leaf.txt"_s);
    }

    void standardizedCleansLikeQDir()
    {
        QFETCH(QString, path);
        QCOMPARE(WorkspaceFileSystem::standardized(path), QDir::cleanPath(path));
    }

    void listingOrderAndHiddenItems()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        for (const QString& folder : { u"src"_s, u"Docs"_s, u".git"_s })
            QDir(root).mkpath(folder);
        // file10 and file9 tell number order from character order, and README.md beside a.txt
        // tells whether case counts.
        for (const QString& file : { u"README.md"_s, u"a.txt"_s, u"file10"_s, u"file9"_s, u".env"_s })
            write(root + u'/' + file, "x");
        QVERIFY(QFile::link(root + u"/src"_s, root + u"/link-to-src"_s));

        const auto visible = WorkspaceFileSystem::contents(root, false);
        QVERIFY(visible.ok());
        // Folders come first, a link to a folder among them, then files. Within each group case is
        // ignored and digits compare as numbers: a.txt precedes README.md and file9 precedes
        // file10, both the reverse of plain character order.
        QCOMPARE(names(visible.value()),
            (QStringList {
                u"Docs"_s, u"link-to-src"_s, u"src"_s, u"a.txt"_s, u"file9"_s, u"file10"_s, u"README.md"_s }));
        // Relies on the order just checked: index 0 is Docs, 1 the link, 3 a.txt. An entry can be
        // both a link and a directory, because isDirectory speaks of the target.
        const WorkspaceFileEntry& link = visible.value().at(1);
        QVERIFY(link.isSymbolicLink);
        QVERIFY(link.isDirectory);
        // a.txt holds the single byte "x", so its size is 1; a folder has no size at all, which
        // differs from a size of 0.
        QCOMPARE(visible.value().at(3).size, std::optional<qint64>(1));
        QCOMPARE(visible.value().at(0).size, std::optional<qint64>());
        // The entry keeps the link's own path instead of the folder it leads to.
        QCOMPARE(link.url, QUrl::fromLocalFile(root + u"/link-to-src"_s));

        const auto all = WorkspaceFileSystem::contents(root, true);
        QVERIFY(all.ok());
        QCOMPARE(names(all.value()).mid(0, 2), (QStringList { u".git"_s, u"Docs"_s }));
        QVERIFY(names(all.value()).contains(u".env"_s));

        // A folder that can't be listed gives an error that names it, not an empty list.
        const auto missing = WorkspaceFileSystem::contents(root + u"/gone"_s, false);
        QVERIFY(!missing.ok());
        QVERIFY(missing.error().contains(u"gone"_s));
    }

    // Entries named by a watcher, looked at alone and together, bring a
    // listing to what a fresh listing says, in the same order.
    void namedEntriesUpdateAListingAsAFreshOne_data()
    {
        QTest::addColumn<QStringList>("removed");
        // A name ending in a slash is made as a folder, any other as a file. The "named" column
        // gives the bare names, without the slash.
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("many removed") << QStringList { u"file1"_s, u"file5"_s, u"file10"_s, u"file39"_s }
                                      << QStringList {}
                                      << QStringList { u"file1"_s, u"file5"_s, u"file10"_s, u"file39"_s };
        // The additions land in different places of the order: dir among the folders, AA before
        // the numbered files and zz after them.
        QTest::newRow("added and removed together")
            << QStringList { u"file2"_s, u"file20"_s } << QStringList { u"file2b"_s, u"zz"_s, u"AA"_s, u"dir/"_s }
            << QStringList { u"file2"_s, u"file20"_s, u"file2b"_s, u"zz"_s, u"AA"_s, u"dir"_s };
        // file3 has to move from the files to the folders, while file4 keeps its place and only
        // its contents grow, from 1 byte to 18.
        QTest::newRow("a file made a folder, one rewritten")
            << QStringList { u"file3"_s } << QStringList { u"file3/"_s, u"file4"_s }
            << QStringList { u"file3"_s, u"file4"_s };
        // Only "new" is a real entry, and it must appear once though named twice. The others are
        // absent, or aren't the name of an entry in this folder, and must add nothing.
        QTest::newRow("names not there, and the same one twice")
            << QStringList {} << QStringList { u"new"_s }
            << QStringList { u"never"_s, u"new"_s, u"new"_s, u"."_s, u".."_s, u""_s, u"a/b"_s };
    }

    void namedEntriesUpdateAListingAsAFreshOne()
    {
        QFETCH(QStringList, removed);
        QFETCH(QStringList, added);
        QFETCH(QStringList, named);
        QTemporaryDir dir;
        const QString root = dir.path();
        for (int i = 0; i < 40; ++i)
            write(root + u"/file"_s + QString::number(i), "x");
        QDir(root).mkpath(u"folder"_s);
        auto listing = WorkspaceFileSystem::contents(root, false);
        QVERIFY(listing.ok());
        // A copy taken before the disk changes; it is the stale listing that updateEntries has to
        // bring up to date.
        QList<WorkspaceFileEntry> entries = listing.value();
        // Removal comes before addition so that a name can change kind: file3 must be gone before
        // a folder can take its name.
        for (const QString& name : removed)
            QVERIFY(QFile::remove(root + u'/' + name));
        for (const QString& name : added) {
            if (name.endsWith(u'/'))
                QVERIFY(QDir(root).mkpath(name));
            else
                write(root + u'/' + name, "longer than before");
        }
        // updateEntries gets the folder both as an open descriptor and as a path. O_DIRECTORY
        // makes the open fail if the path is anything but a folder.
        const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // A failing QCOMPARE returns from the function at once; the guard closes the descriptor on
        // that way out too.
        const auto close = qScopeGuard([fd] { ::close(fd); });
        // The return value tells whether the list changed. Names alone don't count as a change,
        // only what is found on disk for them.
        QCOMPARE(WorkspaceFileSystem::updateEntries(entries, fd, root, named), !removed.isEmpty() || !added.isEmpty());
        QCOMPARE(entries, WorkspaceFileSystem::contents(root, false).value());
        // Naming the same entries again with the disk unchanged must report no change, even for
        // names that are absent.
        QVERIFY(!WorkspaceFileSystem::updateEntries(entries, fd, root, named));
    }

    void containment_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inside");
        QTest::newRow("equal") << u"/p"_s << u"/p"_s << true;
        QTest::newRow("below") << u"/p"_s << u"/p/x/y"_s << true;
        // Comparing only the leading characters would accept this, as "/proj-other/x" starts with
        // "/proj"; the match has to end at a slash or at the end of the path.
        QTest::newRow("sibling with the prefix") << u"/proj"_s << u"/proj-other/x"_s << false;
        QTest::newRow("bare prefix") << u"/p"_s << u"/pq"_s << false;
        // The root already ends in a slash, so a check that appends one to the base would look for
        // "//" and miss "/etc".
        QTest::newRow("root folder") << u"/"_s << u"/etc"_s << true;
        QTest::newRow("empty path") << u"/p"_s << QString() << false;
    }

    void containment()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(bool, inside);
        QCOMPARE(WorkspaceFileSystem::contains(base, path), inside);
    }

    void resolvedPathFollowsLinksAndMissingLeaves()
    {
        QTemporaryDir dir;
        // The temporary folder may itself lie behind a link. Starting from its canonical path
        // keeps the expected values free of links other than the alias made here.
        const QString real = QFileInfo(dir.path()).canonicalFilePath();
        QDir(real).mkpath(u"real/sub"_s);
        QVERIFY(QFile::link(real + u"/real"_s, real + u"/alias"_s));
        QCOMPARE(WorkspaceFileSystem::resolvedPath(real + u"/alias/sub"_s), real + u"/real/sub"_s);
        // Neither "new" nor "x.txt" exists. The part that does exist is resolved, alias to real,
        // and the missing rest is kept behind it.
        QCOMPARE(WorkspaceFileSystem::resolvedPath(real + u"/alias/new/x.txt"_s), real + u"/real/new/x.txt"_s);
        QCOMPARE(WorkspaceFileSystem::resolvedPath(real + u"/alias/./sub/../sub"_s), real + u"/real/sub"_s);
    }

    void createNeverReplaces()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + u"/a.txt"_s;
        QVERIFY(WorkspaceFileSystem::createFile(file).ok());
        // Gives the file contents, so that a second createFile that truncated it would show up in
        // the last comparison.
        write(file, "keep me");
        const Status again = WorkspaceFileSystem::createFile(file);
        QVERIFY(!again.ok());
        QVERIFY2(again.error().contains(u"exists"_s), qPrintable(again.error()));
        QCOMPARE(read(file), QByteArray("keep me"));

        QVERIFY(WorkspaceFileSystem::createDirectory(dir.path() + u"/d"_s).ok());
        // Unlike mkpath, createDirectory fails on a folder that is already there, and it doesn't
        // make missing parents, as the next check shows.
        QVERIFY(!WorkspaceFileSystem::createDirectory(dir.path() + u"/d"_s).ok());
        QVERIFY(!WorkspaceFileSystem::createDirectory(dir.path() + u"/missing/d"_s).ok());
    }

    void renameNeverReplaces()
    {
        QTemporaryDir dir;
        write(dir.path() + u"/a.txt"_s, "a");
        write(dir.path() + u"/b.txt"_s, "b");
        // A plain rename() would silently replace b.txt, so the refusal has to come from the
        // function under test.
        const Status collision
            = WorkspaceFileSystem::renameWithoutReplacing(dir.path() + u"/a.txt"_s, dir.path() + u"/b.txt"_s);
        QVERIFY(!collision.ok());
        QVERIFY2(collision.error().contains(u"exists"_s), qPrintable(collision.error()));
        // Both files are read back, since a refused rename must leave the source in place as well
        // as the target.
        QCOMPARE(read(dir.path() + u"/b.txt"_s), QByteArray("b"));
        QCOMPARE(read(dir.path() + u"/a.txt"_s), QByteArray("a"));

        QDir(dir.path()).mkpath(u"folder"_s);
        // A folder as the target is a collision too; the file is not moved into it. That leaves
        // a.txt where it was for the successful rename that follows.
        QVERIFY(!WorkspaceFileSystem::renameWithoutReplacing(dir.path() + u"/a.txt"_s, dir.path() + u"/folder"_s).ok());
        QVERIFY(WorkspaceFileSystem::renameWithoutReplacing(dir.path() + u"/a.txt"_s, dir.path() + u"/c.txt"_s).ok());
        QCOMPARE(read(dir.path() + u"/c.txt"_s), QByteArray("a"));
    }

    void trashMovesIntoTheUsersTrash()
    {
        QTemporaryDir dir;
        // Redirects the home trash into the temporary folder, so the test neither touches nor
        // depends on the trash of whoever runs it.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + u"/data"_s));
        QDir(dir.path()).mkpath(u"data"_s);
        write(dir.path() + u"/p/doomed.txt"_s, "bye");
        QVERIFY(WorkspaceFileSystem::moveToTrash(dir.path() + u"/p/doomed.txt"_s).ok());
        QVERIFY(!QFile::exists(dir.path() + u"/p/doomed.txt"_s));
        // The item goes to files/ under its own name, and a record of where it came from goes to
        // info/ with ".trashinfo" appended.
        QCOMPARE(read(dir.path() + u"/data/Trash/files/doomed.txt"_s), QByteArray("bye"));
        QVERIFY(QFile::exists(dir.path() + u"/data/Trash/info/doomed.txt.trashinfo"_s));

        const Status missing = WorkspaceFileSystem::moveToTrash(dir.path() + u"/p/never.txt"_s);
        QVERIFY(!missing.ok());
        QVERIFY(missing.error().contains(u"never.txt"_s));
    }

    void trashInABindMountStaysInIt()
    {
        QTemporaryDir dir;
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + u"/data"_s));
        QDir(dir.path()).mkpath(u"data"_s);
        write(dir.path() + u"/real/doomed.txt"_s, "bye");
        QDir(dir.path()).mkpath(u"project"_s);
        const QByteArray project = QFile::encodeName(dir.path() + u"/project"_s);
        // Both sides of a bind mount share one device number, yet rename() between them fails with
        // EXDEV. Comparing devices therefore can't show that the home trash is out of reach.
        // Mounting needs privileges, hence the skip.
        if (::mount(
                QFile::encodeName(dir.path() + u"/real"_s).constData(), project.constData(), nullptr, MS_BIND, nullptr)
            != 0)
            QSKIP("Bind mounts need the right to mount");
        // Declared after the temporary folder, so it runs before that folder is deleted; otherwise
        // the deletion would meet a live mount. MNT_DETACH lets the unmount go through even if
        // something in it is still open.
        const auto unmount = qScopeGuard([&] { ::umount2(project.constData(), MNT_DETACH); });

        const Status trashed = WorkspaceFileSystem::moveToTrash(dir.path() + u"/project/doomed.txt"_s);
        QVERIFY2(trashed.ok(), qPrintable(trashed.error()));
        // The trash sits at the top of the mount and carries the user's numeric id, so the move
        // stays within one mount.
        const QString trash = dir.path() + u"/project/.Trash-"_s + QString::number(::getuid());
        QCOMPARE(read(trash + u"/files/doomed.txt"_s), QByteArray("bye"));
        QFile info(trash + u"/info/doomed.txt.trashinfo"_s);
        QVERIFY(info.open(QIODevice::ReadOnly));
        // In a trash at the top of a mount the recorded path is relative to that top. The line
        // breaks in the pattern make sure the whole value is "doomed.txt" and not the tail of a
        // longer path.
        QVERIFY(info.readAll().contains("\nPath=doomed.txt\n"));
    }

    void mountPointFromTheTable_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("on the root") << "/etc/hosts"_ba
                                     << "/"_ba;
        QTest::newRow("below a mount") << "/home/me/p/a.txt"_ba
                                       << "/home"_ba;
        // Both "/home" and "/home/me/bound" contain this path; the deeper mount covers the other.
        QTest::newRow("the longest wins") << "/home/me/bound/a.txt"_ba
                                          << "/home/me/bound"_ba;
        // "/home/me/bound" is a prefix in characters but not a parent folder, so the answer falls
        // back to "/home".
        QTest::newRow("a sibling with the same start") << "/home/me/bound-old/a"_ba
                                                       << "/home"_ba;
        QTest::newRow("escaped space") << "/mnt/my disk/a"_ba
                                       << "/mnt/my disk"_ba;
        QTest::newRow("the mount point itself") << "/home"_ba
                                                << "/home"_ba;
    }

    void mountPointFromTheTable()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, expected);
        // Lines in the format of Linux's /proc/self/mountinfo, where the fifth field is the mount
        // point. The bind mount has "/me/real" as its fourth field, which must not be taken for
        // it. A space in a path is written as \040, and a line with too few fields must be passed
        // over.
        const QByteArray table = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                 "40 22 8:2 / /home rw shared:2 - ext4 /dev/sda2 rw\n"
                                 "41 40 8:2 /me/real /home/me/bound rw shared:2 - ext4 /dev/sda2 rw\n"
                                 "42 22 8:3 / /mnt/my\\040disk rw - vfat /dev/sdb1 rw\n"
                                 "broken line\n";
        QCOMPARE(WorkspaceFileSystem::mountPoint(path, table), expected);
    }

    void rawNamesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ASCII") << "plain.txt"_ba;
        QTest::newRow("UTF-8") << "caf\xC3\xA9 \xF0\x9F\x98\x80.md"_ba;
        QTest::newRow("lone high byte") << "bad\xFF.txt"_ba;
        // These bytes are valid UTF-8 for U+FFFD, the character lenient decoders put in place of
        // bad bytes. It must stay distinct from a name that really has bad bytes.
        QTest::newRow("the replacement character itself") << "bad\xEF\xBF\xBD.txt"_ba;
        QTest::newRow("Latin-1") << "na\xEFve"_ba;
        QTest::newRow("truncated sequence") << "x\xE2\x82"_ba;
        // A lenient decoder could read C0 AF as a slash, which would turn one name into a path of
        // two parts.
        QTest::newRow("overlong slash") << "a\xC0\xAF"_ba;
        QTest::newRow("encoded surrogate") << "s\xED\xA0\x80"_ba;
        QTest::newRow("control characters") << "line\nbreak\x1B"_ba;
    }

    void rawNamesRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        const QString name = WorkspaceFileSystem::decodeName(bytes);
        QCOMPARE(WorkspaceFileSystem::encodeName(name), bytes);
        // Entries carry their path as a URL, so the decoded name must also survive the trip into a
        // QUrl and back.
        QCOMPARE(
            WorkspaceFileSystem::encodeName(QUrl::fromLocalFile(u'/' + name).toLocalFile()), QByteArray('/' + bytes));
        QVERIFY(!WorkspaceFileSystem::displayName(name).contains(u'\n'));
        // Runs for names with undecodable bytes only. Plain decoding turns "bad\xFF.txt" into a
        // text whose own UTF-8 is "bad\xEF\xBF\xBD.txt"; a file really called that must decode to
        // a different name, or the two would be confused.
        if (name != QString::fromUtf8(bytes))
            QVERIFY(WorkspaceFileSystem::decodeName(QString::fromUtf8(bytes).toUtf8()) != name);
    }

    void displayNamesStayOnOneLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << u"main.cpp"_s << u"main.cpp"_s;
        QTest::newRow("newline") << u"a\nb.txt"_s << u"a\\nb.txt"_s;
        QTest::newRow("CR and tab") << u"a\r\tb"_s << u"a\\r\\tb"_s;
        QTest::newRow("escape") << u"\x1B[31mred"_s << u"\\x1B[31mred"_s;
        // U+0085 is shown with four digits. The two-digit form beyond ASCII is what a raw byte
        // gets, as in the "\xE9" row below.
        QTest::newRow("delete and C1") << u"x\x7F\u0085"_s << u"x\\x7F\\u0085"_s;
        // U+202E makes the text after it run right to left, so a file name could appear with
        // another ending than it has; it is spelled out instead.
        QTest::newRow("bidi override") << u"gpj.\u202Eexe"_s << u"gpj.\\u202Eexe"_s;
        QTest::newRow("line separator") << u"a\u2028b"_s << u"a\\u2028b"_s;
        QTest::newRow("undecodable byte") << WorkspaceFileSystem::decodeName("bad\xFF.txt"_ba) << u"bad\\xFF.txt"_s;
        QTest::newRow("Latin-1 byte") << WorkspaceFileSystem::decodeName("caf\xE9"_ba) << u"caf\\xE9"_s;
        // A genuine U+FFFD is shown as it is, so it can be told from the "\xFF" of the undecodable
        // byte.
        QTest::newRow("a replacement character of its own")
            << WorkspaceFileSystem::decodeName("bad\xEF\xBF\xBD.txt"_ba) << u"bad\uFFFD.txt"_s;
        QTest::newRow("emoji stays") << u"\U0001F600.txt"_s << u"\U0001F600.txt"_s;
    }

    void displayNamesStayOnOneLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(WorkspaceFileSystem::displayName(name), shown);
    }

    void otherProgramsGetTheNamesOwnBytes_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("uri");
        QTest::newRow("plain") << "/p/main.cpp"_ba
                               << "file:///p/main.cpp"_ba;
        QTest::newRow("space and percent") << "/p/a b%.txt"_ba
                                           << "file:///p/a%20b%25.txt"_ba;
        QTest::newRow("UTF-8") << "/p/caf\xC3\xA9.txt"_ba
                               << "file:///p/caf%C3%A9.txt"_ba;
        // The single byte E9 becomes %E9 directly. Going through text would give the two bytes of
        // an encoded "é" or a replacement character, and another program would look for a file
        // that isn't there.
        QTest::newRow("Latin-1 byte") << "/p/caf\xE9.txt"_ba
                                      << "file:///p/caf%E9.txt"_ba;
        // Left bare, "#" would start the fragment of the URL and "?" its query, cutting the path
        // short.
        QTest::newRow("hash and question mark") << "/p/#1?.txt"_ba
                                                << "file:///p/%231%3F.txt"_ba;
    }

    void otherProgramsGetTheNamesOwnBytes()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, uri);
        const QUrl url = WorkspaceFileSystem::externalURL(WorkspaceFileSystem::decodeName(path));
        QVERIFY(url.isValid());
        QCOMPARE(url.toEncoded(), uri);
        QCOMPARE(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()), path);
    }

    void rawNamesAreListedAndTrashedAsThemselves()
    {
        QTemporaryDir dir;
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + u"/data"_s));
        const QByteArray root = QFile::encodeName(dir.path());
        // Two files whose names become equal when decoded leniently. Their different contents show
        // later which of them an operation reached.
        writeRaw(root + "/bad\xFF.txt", "raw");
        writeRaw(root + "/bad\xEF\xBF\xBD.txt", "literal");
        // The data folder is not made beforehand in this test, so the listing holds just the two
        // files; moveToTrash has to create it later.
        const auto listing = WorkspaceFileSystem::contents(dir.path(), false);
        QVERIFY(listing.ok());
        QCOMPARE(listing.value().size(), 2);
        QVERIFY(listing.value().at(0).url != listing.value().at(1).url);
        QUrl raw;
        // Picks the entry by its encoded bytes; the other name ends in "\xBD.txt" and can't match.
        for (const WorkspaceFileEntry& entry : listing.value())
            if (WorkspaceFileSystem::encodeName(entry.url.toLocalFile()).endsWith("\xFF.txt"))
                raw = entry.url;
        QVERIFY(!raw.isEmpty());
        QFile file;
        QVERIFY(WorkspaceFileSystem::openForReading(file, raw.toLocalFile()));
        QCOMPARE(file.readAll(), QByteArray("raw"));
        QVERIFY(WorkspaceFileSystem::writeAtomically(raw.toLocalFile(), "written").ok());
        QVERIFY(WorkspaceFileSystem::moveToTrash(raw.toLocalFile()).ok());
        QVERIFY(!existsRaw(root + "/bad\xFF.txt"));
        QVERIFY(existsRaw(root + "/data/Trash/files/bad\xFF.txt"));
        // The neighbour still has its first contents, so neither the atomic write nor the move to
        // the trash went to the wrong file.
        QCOMPARE(read(dir.path() + u"/bad\uFFFD.txt"_s), QByteArray("literal"));
        QFile info(dir.path() + u"/data/Trash/info/"_s + WorkspaceFileSystem::decodeName("bad\xFF.txt.trashinfo"));
        QFile infoRaw;
        // The record's name contains the raw byte as well, so it is opened through openForReading;
        // the QFile above only supplies the path.
        QVERIFY(WorkspaceFileSystem::openForReading(infoRaw, info.fileName()));
        // In the home trash the recorded path is absolute. Its bytes are percent-encoded with
        // slashes left alone, so FF is written as %FF.
        const QByteArray recorded = "Path=" + QByteArray(root + "/bad\xFF.txt").toPercentEncoding("/");
        QVERIFY(infoRaw.readAll().contains(recorded));
    }

    void trashTakesALinkItself_data()
    {
        QTest::addColumn<QString>("target"); // relative to the folder; empty for a loop
        QTest::newRow("dangling") << u"gone.txt"_s;
        QTest::newRow("to a file") << u"target.txt"_s;
        QTest::newRow("to a folder") << u"folder"_s;
        QTest::newRow("looping") << QString();
    }

    void trashTakesALinkItself()
    {
        QFETCH(QString, target);
        QTemporaryDir dir;
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + u"/data"_s));
        write(dir.path() + u"/p/target.txt"_s, "kept");
        QDir(dir.path()).mkpath(u"p/folder"_s);
        write(dir.path() + u"/p/folder/inside.txt"_s, "kept too");
        const QString link = dir.path() + u"/p/link"_s;
        // For the loop the link is called "link" and points to "link", so following it never
        // reaches a file.
        const QByteArray linkTarget = target.isEmpty() ? "link"_ba : QFile::encodeName(target);
        QCOMPARE(::symlink(linkTarget.constData(), QFile::encodeName(link).constData()), 0);

        const Status status = WorkspaceFileSystem::moveToTrash(link);
        QVERIFY2(status.ok(), qPrintable(status.error()));
        QVERIFY(!existsRaw(QFile::encodeName(link)));
        const QFileInfo trashed(dir.path() + u"/data/Trash/files/link"_s);
        QVERIFY(trashed.isSymLink());
        // symLinkTarget() gives an absolute path based on where the link now lies, inside the
        // trash, so only the last part can be compared with the original target.
        QCOMPARE(trashed.symLinkTarget().section(u'/', -1), target.isEmpty() ? u"link"_s : target);
        // Had the link been followed, the file or the folder's contents would have gone to the
        // trash in its place.
        QCOMPARE(read(dir.path() + u"/p/target.txt"_s), QByteArray("kept"));
        QCOMPARE(read(dir.path() + u"/p/folder/inside.txt"_s), QByteArray("kept too"));

        // A second item of the same name takes another name in the trash.
        QCOMPARE(::symlink(linkTarget.constData(), QFile::encodeName(link).constData()), 0);
        QVERIFY(WorkspaceFileSystem::moveToTrash(link).ok());
        // The number goes on both the item and its record, so the pair still matches and the first
        // link's record isn't overwritten.
        QVERIFY(QFileInfo(dir.path() + u"/data/Trash/files/link.2"_s).isSymLink());
        QVERIFY(QFile::exists(dir.path() + u"/data/Trash/info/link.2.trashinfo"_s));
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceFileSystem)
#include "tst_workspacefilesystem.moc"
