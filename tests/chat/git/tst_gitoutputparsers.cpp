#include "chat/git/gitoutputparsers.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Changes = QList<GitFileChange>;

namespace {

GitFileChange change(char16_t index, char16_t worktree, const QString& path, std::optional<QString> original = {})
{
    return GitFileChange { path, std::move(original), QChar(index), QChar(worktree) };
}

} // namespace

class TestGitOutputParsers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void porcelain_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<Changes>("expected");

        QTest::newRow("empty") << QByteArray() << Changes {};
        QTest::newRow("modified and untracked") << QByteArray(" M src/a.cpp\0?? notes.txt\0",
            26) << Changes { change(u'?', u'?', u"notes.txt"_s), change(u' ', u'M', u"src/a.cpp"_s) };
        QTest::newRow("staged rename takes the next record as its source")
            << QByteArray("R  new.txt\0old.txt\0M  z.txt\0", 28)
            << Changes { change(u'R', u' ', u"new.txt"_s, u"old.txt"_s), change(u'M', u' ', u"z.txt"_s) };
        QTest::newRow("copy in the working-tree column")
            << QByteArray(" C b\0a\0", 7) << Changes { change(u' ', u'C', u"b"_s, u"a"_s) };
        QTest::newRow("rename on the last record has no source")
            << QByteArray("R  new.txt\0", 11) << Changes { change(u'R', u' ', u"new.txt"_s) };
        QTest::newRow("short records skipped, three bytes give an empty path")
            << QByteArray("M\0MM\0A  \0", 9) << Changes { change(u'A', u' ', QString()) };
        QTest::newRow("names sorted as a file browser sorts them")
            << QByteArray("?? file10.txt\0?? file2.txt\0?? File1.txt\0", 41)
            << Changes { change(u'?', u'?', u"File1.txt"_s), change(u'?', u'?', u"file2.txt"_s),
                   change(u'?', u'?', u"file10.txt"_s) };
        GitFileChange badBytes = change(u'?', u'?', u"\"q\" \uFFFD.txt"_s);
        badBytes.rawPath = QByteArray("\"q\" \xff.txt");
        QTest::newRow("paths are not unquoted, bad bytes kept for git and repaired for display")
            << QByteArray("?? \"q\" \xff.txt\0", 13) << Changes { badBytes };
        QTest::newRow("conflict") << QByteArray("UU both.txt\0", 12) << Changes { change(u'U', u'U', u"both.txt"_s) };
    }

    void porcelain()
    {
        QFETCH(QByteArray, output);
        QFETCH(Changes, expected);
        const Changes parsed = GitStatusParser::parsePorcelainV1(output);
        QCOMPARE(parsed, expected);
        for (qsizetype i = 0; i < parsed.size(); ++i)
            QCOMPARE(parsed.at(i).path, expected.at(i).path);
    }

    void commits()
    {
        const QByteArray output = "1111111111111111111111111111111111111111\x1f"
                                  "1111111\x1f"
                                  "First\x1f"
                                  "Ana\x1f"
                                  "2024-03-01T10:20:30+01:00\x1e\n"
                                  "2222222222222222222222222222222222222222\x1f"
                                  "2222222\x1f\x1f"
                                  "Bo\x1fnot a date\x1e\n"
                                  "33\x1f"
                                  "3\x1f"
                                  "Four\x1f"
                                  "fields\x1e\n"
                                  "4444\x1f"
                                  "4\x1fZulu\x1f"
                                  "Cy\x1f"
                                  "2024-03-01T09:00:00Z\x1f"
                                  "extra\x1e";
        const auto commits = GitLogParser::parseCommits(output);
        QCOMPARE(commits.size(), 3);
        QCOMPARE(commits[0].id, u"1111111111111111111111111111111111111111"_s);
        QCOMPARE(commits[0].shortHash, u"1111111"_s);
        QCOMPARE(commits[0].subject, u"First"_s);
        QCOMPARE(commits[0].author, u"Ana"_s);
        QVERIFY(commits[0].authoredAt);
        QCOMPARE(commits[0].authoredAt->toUTC(), QDateTime(QDate(2024, 3, 1), QTime(9, 20, 30), Qt::UTC));
        QCOMPARE(commits[1].id, u"2222222222222222222222222222222222222222"_s);
        QCOMPARE(commits[1].subject, QString());
        QVERIFY(!commits[1].authoredAt);
        QCOMPARE(commits[2].id, u"4444"_s);
        QCOMPARE(commits[2].authoredAt->toUTC(), QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC));
    }

    void aheadBehind_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<qint64>("ahead");
        QTest::addColumn<qint64>("behind");
        QTest::addColumn<bool>("parsed");
        QTest::newRow("tab separated") << u"2\t3\n"_s << qint64(2) << qint64(3) << true;
        QTest::newRow("signs and spaces") << u"  +7   -1 "_s << qint64(7) << qint64(-1) << true;
        QTest::newRow("words dropped") << u"x 4 y 5"_s << qint64(4) << qint64(5) << true;
        QTest::newRow("one number") << u"4"_s << qint64(0) << qint64(0) << false;
        QTest::newRow("three numbers") << u"1 2 3"_s << qint64(0) << qint64(0) << false;
        QTest::newRow("beyond 64 bits") << u"1 99999999999999999999"_s << qint64(0) << qint64(0) << false;
    }

    void aheadBehind()
    {
        QFETCH(QString, output);
        QFETCH(qint64, ahead);
        QFETCH(qint64, behind);
        QFETCH(bool, parsed);
        const auto counts = GitLogParser::parseAheadBehind(output);
        QCOMPARE(counts.has_value(), parsed);
        if (counts) {
            QCOMPARE(counts->first, ahead);
            QCOMPARE(counts->second, behind);
        }
    }

    void linesAndTrimming()
    {
        QCOMPARE(GitLogParser::lines(u"origin\nupstream\r\n\nfork\u2028last"_s),
            QStringList({ u"origin"_s, u"upstream"_s, u"fork"_s, u"last"_s }));
        QCOMPARE(GitLogParser::trimmed(u"  \n a b \u2029\t"_s), u"a b"_s);
    }
};

QTEST_GUILESS_MAIN(TestGitOutputParsers)
#include "tst_gitoutputparsers.moc"
