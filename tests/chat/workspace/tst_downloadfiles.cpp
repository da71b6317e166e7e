/*
 * Checks how a suggested download name becomes a file in a folder. One table covers the cleaning
 * of the name itself; the other tests move a staged file into a temporary folder and look at the
 * name it got and its contents. They work on real files, so links and name lengths are those of
 * the file system.
 */
#include "chat/workspace/downloadfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file gives empty bytes, which then fail the comparison with the expected text.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDownloadFiles final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void namesStayInTheFolder_data()
    {
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << u"report.txt"_s << u"report.txt"_s;
        QTest::newRow("parent folders") << u"../../evil.sh"_s << u"evil.sh"_s;
        QTest::newRow("backslashes") << u"..\\\\..\\\\evil.bat"_s << u"evil.bat"_s;
        QTest::newRow("absolute") << u"/etc/passwd"_s << u"passwd"_s;
        // Leading dots are dropped; when that leaves nothing, the name falls back to download.
        QTest::newRow("dot dot alone") << u".."_s << u"download"_s;
        QTest::newRow("empty") << QString() << u"download"_s;
        QTest::newRow("hidden file") << u".bashrc"_s << u"bashrc"_s;
        QTest::newRow("control characters") << u"a\nb\u202Ec.txt"_s << u"abc.txt"_s;
        // A name may take 255 bytes on disk; the cut never splits a character.
        QTest::newRow("long name keeps its extension")
            << QString(300, u'x') + u".tar"_s << QString(251, u'x') + u".tar"_s;
        // Each of these characters takes 3 bytes in UTF-8: 83 * 3 + 4 for .pdf is 253, and one
        // more would make 256.
        QTest::newRow("long name in three-byte characters")
            << QString(120, QChar(0x6587)) + u".pdf"_s << QString(83, QChar(0x6587)) + u".pdf"_s;
        // Here 62 * 4 + 4 is 252 and a 63rd emoji would make 256; each one is also two QChars.
        QTest::newRow("long name in four-byte characters")
            << u"\U0001F600"_s.repeated(70) + u".png"_s << u"\U0001F600"_s.repeated(62) + u".png"_s;
    }
    void namesStayInTheFolder()
    {
        QFETCH(QString, suggested);
        QFETCH(QString, safe);
        QCOMPARE(DownloadFiles::safeName(suggested), safe);
    }

    // A taken name, as a file or as a link to elsewhere, is kept as it is:
    // the download gets the next free name.
    void takenNamesAreKept()
    {
        QTemporaryDir home;
        const QString folder = home.filePath(u"Downloads"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString outside = home.filePath(u"outside.sh"_s);
        QVERIFY(writeFile(outside, "outside"));
        QVERIFY(writeFile(QDir(folder).filePath(u"evil.sh"_s), "earlier"));
        // The link points to nothing, so QFile::exists alone would call the name free. It still
        // counts as taken, which is why the download ends up as (3).
        QVERIFY(QFile::link(home.filePath(u"nowhere"_s), QDir(folder).filePath(u"evil (2).sh"_s)));
        const QString staged = home.filePath(u"staged"_s);
        QVERIFY(writeFile(staged, "payload"));

        const Result<QString> moved = DownloadFiles::moveInto(staged, folder, u"../evil.sh"_s);
        QVERIFY2(moved.ok(), qPrintable(moved.error()));
        QCOMPARE(QFileInfo(*moved).fileName(), u"evil (3).sh"_s);
        // The returned path is the canonical one, which matters where the temporary folder is
        // itself reached through a link.
        QCOMPARE(QFileInfo(*moved).absolutePath(), QFileInfo(folder).canonicalFilePath());
        QCOMPARE(readFile(*moved), QByteArray("payload"));
        QVERIFY(!QFile::exists(staged));
        QCOMPARE(readFile(QDir(folder).filePath(u"evil.sh"_s)), QByteArray("earlier"));
        // Writing through the dangling link would have created its target.
        QVERIFY(!QFile::exists(home.filePath(u"nowhere"_s)));
        QCOMPARE(readFile(outside), QByteArray("outside"));
    }
    // A long name that is taken gets a free one that still fits on disk.
    void longTakenNamesFit()
    {
        QTemporaryDir home;
        const QString folder = home.filePath(u"Downloads"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString name = QString(120, QChar(0x6587)) + u".pdf"_s;
        // The second pass finds the name of the first taken. Its ending, a space and (2).pdf,
        // takes 8 bytes, which leaves 247, or at most 82 characters of 3 bytes.
        for (int i = 1; i <= 2; ++i) {
            const QString staged = home.filePath(u"staged"_s);
            QVERIFY(writeFile(staged, QByteArray::number(i)));
            const Result<QString> moved = DownloadFiles::moveInto(staged, folder, name);
            QVERIFY2(moved.ok(), qPrintable(moved.error()));
            // The limit counts encoded bytes, not QChars.
            QVERIFY(QFile::encodeName(QFileInfo(*moved).fileName()).size() <= 255);
            QVERIFY(QFileInfo(*moved).fileName().endsWith(i == 1 ? u".pdf"_s : u" (2).pdf"_s));
            QCOMPARE(readFile(*moved), QByteArray::number(i));
        }
    }
};

QTEST_GUILESS_MAIN(TestDownloadFiles)
#include "tst_downloadfiles.moc"
