#include "chat/files/workspacefilesystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    void listingOrderAndHiddenItems()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        for (const QString& folder : { u"src"_s, u"Docs"_s, u".git"_s })
            QDir(root).mkpath(folder);
        for (const QString& file : { u"README.md"_s, u"a.txt"_s, u"file10"_s, u"file9"_s, u".env"_s })
            write(root + u'/' + file, "x");
        QVERIFY(QFile::link(root + u"/src"_s, root + u"/link-to-src"_s));

        const auto visible = WorkspaceFileSystem::contents(root, false);
        QVERIFY(visible.ok());
        QCOMPARE(names(visible.value()),
            (QStringList {
                u"Docs"_s, u"link-to-src"_s, u"src"_s, u"a.txt"_s, u"file9"_s, u"file10"_s, u"README.md"_s }));
        const WorkspaceFileEntry& link = visible.value().at(1);
        QVERIFY(link.isSymbolicLink);
        QVERIFY(link.isDirectory);
        QCOMPARE(visible.value().at(3).size, std::optional<qint64>(1));
        QCOMPARE(visible.value().at(0).size, std::optional<qint64>());
        QCOMPARE(link.url, QUrl::fromLocalFile(root + u"/link-to-src"_s));

        const auto all = WorkspaceFileSystem::contents(root, true);
        QVERIFY(all.ok());
        QCOMPARE(names(all.value()).mid(0, 2), (QStringList { u".git"_s, u"Docs"_s }));
        QVERIFY(names(all.value()).contains(u".env"_s));

        const auto missing = WorkspaceFileSystem::contents(root + u"/gone"_s, false);
        QVERIFY(!missing.ok());
        QVERIFY(missing.error().contains(u"gone"_s));
    }

    void containment_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inside");
        QTest::newRow("equal") << u"/p"_s << u"/p"_s << true;
        QTest::newRow("below") << u"/p"_s << u"/p/x/y"_s << true;
        QTest::newRow("sibling with the prefix") << u"/proj"_s << u"/proj-other/x"_s << false;
        QTest::newRow("bare prefix") << u"/p"_s << u"/pq"_s << false;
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
        const QString real = QFileInfo(dir.path()).canonicalFilePath();
        QDir(real).mkpath(u"real/sub"_s);
        QVERIFY(QFile::link(real + u"/real"_s, real + u"/alias"_s));
        QCOMPARE(WorkspaceFileSystem::resolvedPath(real + u"/alias/sub"_s), real + u"/real/sub"_s);
        QCOMPARE(WorkspaceFileSystem::resolvedPath(real + u"/alias/new/x.txt"_s), real + u"/real/new/x.txt"_s);
        QCOMPARE(WorkspaceFileSystem::resolvedPath(real + u"/alias/./sub/../sub"_s), real + u"/real/sub"_s);
    }

    void createNeverReplaces()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + u"/a.txt"_s;
        QVERIFY(WorkspaceFileSystem::createFile(file).ok());
        write(file, "keep me");
        const Status again = WorkspaceFileSystem::createFile(file);
        QVERIFY(!again.ok());
        QVERIFY2(again.error().contains(u"exists"_s), qPrintable(again.error()));
        QCOMPARE(read(file), QByteArray("keep me"));

        QVERIFY(WorkspaceFileSystem::createDirectory(dir.path() + u"/d"_s).ok());
        QVERIFY(!WorkspaceFileSystem::createDirectory(dir.path() + u"/d"_s).ok());
        QVERIFY(!WorkspaceFileSystem::createDirectory(dir.path() + u"/missing/d"_s).ok());
    }

    void renameNeverReplaces()
    {
        QTemporaryDir dir;
        write(dir.path() + u"/a.txt"_s, "a");
        write(dir.path() + u"/b.txt"_s, "b");
        const Status collision
            = WorkspaceFileSystem::renameWithoutReplacing(dir.path() + u"/a.txt"_s, dir.path() + u"/b.txt"_s);
        QVERIFY(!collision.ok());
        QVERIFY2(collision.error().contains(u"exists"_s), qPrintable(collision.error()));
        QCOMPARE(read(dir.path() + u"/b.txt"_s), QByteArray("b"));
        QCOMPARE(read(dir.path() + u"/a.txt"_s), QByteArray("a"));

        QDir(dir.path()).mkpath(u"folder"_s);
        QVERIFY(!WorkspaceFileSystem::renameWithoutReplacing(dir.path() + u"/a.txt"_s, dir.path() + u"/folder"_s).ok());
        QVERIFY(WorkspaceFileSystem::renameWithoutReplacing(dir.path() + u"/a.txt"_s, dir.path() + u"/c.txt"_s).ok());
        QCOMPARE(read(dir.path() + u"/c.txt"_s), QByteArray("a"));
    }

    void trashMovesIntoTheUsersTrash()
    {
        QTemporaryDir dir;
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + u"/data"_s));
        QDir(dir.path()).mkpath(u"data"_s);
        write(dir.path() + u"/p/doomed.txt"_s, "bye");
        QVERIFY(WorkspaceFileSystem::moveToTrash(dir.path() + u"/p/doomed.txt"_s).ok());
        QVERIFY(!QFile::exists(dir.path() + u"/p/doomed.txt"_s));
        QCOMPARE(read(dir.path() + u"/data/Trash/files/doomed.txt"_s), QByteArray("bye"));
        QVERIFY(QFile::exists(dir.path() + u"/data/Trash/info/doomed.txt.trashinfo"_s));

        const Status missing = WorkspaceFileSystem::moveToTrash(dir.path() + u"/p/never.txt"_s);
        QVERIFY(!missing.ok());
        QVERIFY(missing.error().contains(u"never.txt"_s));
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceFileSystem)
#include "tst_workspacefilesystem.moc"
