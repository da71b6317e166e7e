/*
 * Checks reading files under a byte limit: line by line, whole, from the start and from the end.
 * An overlong line is skipped and reading goes on, while a whole read over its limit fails. The
 * tests share one temporary folder, which write() fills, and tell their files apart by name.
 */
#include "support/boundedfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestBoundedFile final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Gives an empty path if the file could not be written completely. Opening truncates, so data
    // rows can reuse a name, and the QFile is closed before the caller gets the path.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

private Q_SLOTS:
    void linesOverTheLimitAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("plain") << QByteArray("a\nbb\n") << QList<QByteArray> { "a", "bb" };
        QTest::newRow("last line without a line feed") << QByteArray("a\nbb") << QList<QByteArray> { "a", "bb" };
        QTest::newRow("empty lines kept") << QByteArray("\n\nx\n") << QList<QByteArray> { "", "", "x" };
        QTest::newRow("long line skipped") << QByteArray("a\n0123456789\nb\n") << QList<QByteArray> { "a", "b" };
        QTest::newRow("long last line without a line feed") << QByteArray("a\n0123456789") << QList<QByteArray> { "a" };
        // The test's limit is 8: these eight bytes pass because the line feed does not count,
        // while the ten digits above are dropped.
        QTest::newRow("exactly at the limit") << QByteArray("12345678\n") << QList<QByteArray> { "12345678" };
    }
    void linesOverTheLimitAreSkipped()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<QByteArray>, lines);
        QList<QByteArray> seen;
        QVERIFY(BoundedFile::forEachLine(
            write(QStringLiteral("lines"), content),
            [&seen](const QByteArray& line) {
                seen.append(line);
                return true;
            },
            8));
        QCOMPARE(seen, lines);
    }

    // Lines longer than the read chunk, and a reader that stops early.
    void longLinesAcrossChunks()
    {
        const QByteArray big(600 * 1024, 'x');
        // The first line has exactly the limit of 614,400 bytes and is kept. The third has one
        // more and is skipped, which leaves the sizes 614,400, 5 and 4.
        const QString path = write(QStringLiteral("chunks"), big + "\nshort\n" + big + "y\nlast\n");
        QList<qsizetype> sizes;
        QVERIFY(BoundedFile::forEachLine(
            path,
            [&sizes](const QByteArray& line) {
                sizes.append(line.size());
                return true;
            },
            600 * 1024));
        QCOMPARE(sizes, (QList<qsizetype> { 600 * 1024, 5, 4 }));
        int calls = 0;
        // The second call returns false (2 < 2) and ends the reading, which still counts as
        // success.
        QVERIFY(BoundedFile::forEachLine(path, [&calls](const QByteArray&) { return ++calls < 2; }));
        QCOMPARE(calls, 2);
    }

    void wholeHeadAndTail()
    {
        const QString path = write(QStringLiteral("doc"), "0123456789");
        QCOMPARE(BoundedFile::readWhole(path, 10).value(), QByteArray("0123456789"));
        QVERIFY(!BoundedFile::readWhole(path, 9).ok());
        QCOMPARE(BoundedFile::readHead(path, 4).value(), QByteArray("0123"));
        qint64 offset = -1;
        QCOMPARE(BoundedFile::readTail(path, 4, &offset).value(), QByteArray("6789"));
        // Ten bytes less the four kept: the tail starts at 6. A limit above the file's size gives
        // offset 0.
        QCOMPARE(offset, 6);
        QCOMPARE(BoundedFile::readTail(path, 100, &offset).value(), QByteArray("0123456789"));
        QCOMPARE(offset, 0);
        QVERIFY(!BoundedFile::readWhole(m_dir.filePath(QStringLiteral("missing"))).ok());
    }

    // A FIFO or a folder where a file is expected fails at once instead of blocking.
    void onlyRegularFiles()
    {
        const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Opening a FIFO for reading normally waits for a writer, and none exists here, so a plain
        // open would hang the test.
        QVERIFY(!BoundedFile::readWhole(fifo).ok());
        QVERIFY(!BoundedFile::readTail(fifo, 10).ok());
        QVERIFY(!BoundedFile::forEachLine(fifo, [](const QByteArray&) { return true; }).ok());
        QVERIFY(!BoundedFile::readHead(m_dir.path(), 10).ok());
    }
};

QTEST_GUILESS_MAIN(TestBoundedFile)
#include "tst_boundedfile.moc"
