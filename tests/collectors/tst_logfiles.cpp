/*
 * Builds a small tree of folders, files and links in a temporary directory and checks which files
 * the walk reports, under which paths and with what size. The name filter passed to the walk
 * decides by suffix, so notes.txt drops out there, while the hidden and linked folders drop out
 * although they hold matching names.
 */
#include "collectors/logfiles.h"
#include "support/collectorfixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using CollectorFixtures::writeFile;

class TestLogFiles final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The walk goes down the agents' folders (a folder per year, month and
    // day), reads links to files through, and neither follows links to
    // folders nor enters hidden ones.
    void walkGoesDownFoldersButNotLinksToThem()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString logs = root.path() + QStringLiteral("/logs");
        const QString outside = root.path() + QStringLiteral("/outside");
        for (const QString& path :
            { QStringLiteral("/a.jsonl"), QStringLiteral("/2025/03/07/b.jsonl"), QStringLiteral("/2025/03/08/c.jsonl"),
                QStringLiteral("/2025/03/08/notes.txt"), QStringLiteral("/.hidden/d.jsonl") })
            QVERIFY(writeFile(logs + path, "{}\n"));
        QVERIFY(writeFile(outside + QStringLiteral("/e.jsonl"), "{}\n"));
        QVERIFY(QFile::link(outside, logs + QStringLiteral("/2025/linked")));
        QVERIFY(QFile::link(outside + QStringLiteral("/e.jsonl"), logs + QStringLiteral("/2025/f.jsonl")));

        QStringList found;
        for (const LogFileInfo& file :
            LogFiles::walk(logs, [](const QString& name) { return name.endsWith(QStringLiteral(".jsonl")); })) {
            found << QDir(logs).relativeFilePath(file.path);
            // Each file written here holds the three bytes of "{}\n". The size reported for
            // f.jsonl must be its target's, too, not the link's own.
            QCOMPARE(file.size, 3);
        }
        // The lists are compared in order, so the walk must return its files sorted by path.
        QCOMPARE(found,
            (QStringList { QStringLiteral("2025/03/07/b.jsonl"), QStringLiteral("2025/03/08/c.jsonl"),
                QStringLiteral("2025/f.jsonl"), QStringLiteral("a.jsonl") }));
    }
};

QTEST_GUILESS_MAIN(TestLogFiles)
#include "tst_logfiles.moc"
