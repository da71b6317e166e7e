/*
 * Runs git's raw output through three static parsers and compares what comes out with hand-written
 * expectations, so no repository and no git process is needed. GitStatusParser reads both
 * porcelain versions of the status, GitLogParser reads commit records, ahead/behind counts and
 * plain lines, and GitPushParser reads the report of a porcelain push. Most tests are tables: a
 * slot ending in _data fills rows of input and expected result, and the slot it is named after
 * fetches one row and compares. Two small helpers build the expected changes and the NUL-ended
 * input records. The rows dwell on malformed records, odd bytes in names and the order of the
 * result, as these are where a change to a parser shows first.
 */
#include "chat/git/gitoutputparsers.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Changes = QList<GitFileChange>;

namespace {

// Takes the two status letters first, as git prints them, while the aggregate below wants the
// paths first; a call therefore reads like a status line. The raw bytes stay unset here, and a row
// that expects them sets rawPath afterwards.
GitFileChange change(char16_t index, char16_t worktree, const QString& path, std::optional<QString> original = {})
{
    return GitFileChange { path, std::move(original), QChar(index), QChar(worktree) };
}

// git's -z records: each one ends with a NUL.
QByteArray records(const QList<QByteArray>& list)
{
    // Every record gets its NUL, the last one too, as git's -z output does. A QByteArray holds the
    // zero bytes like any other, so two records "a" and "b" become the four bytes a, NUL, b, NUL.
    QByteArray bytes;
    for (const QByteArray& record : list)
        bytes += record + '\0';
    return bytes;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a _data slot before the
// test that shares its name. The column names given to addColumn must match the variable names in
// QFETCH, and so must the types, or the fetch fails at run time.
class TestGitOutputParsers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void porcelain_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<Changes>("expected");

        // No output at all is a tidy working tree: the parser must return an empty list and not
        // one change with an empty path.
        QTest::newRow("empty") << QByteArray() << Changes {};
        // The length is passed by hand because the constructor without one stops at the first NUL.
        // Here it is 12 bytes of record and a NUL, twice, so 26. The result is sorted by name and
        // not left in git's order: notes.txt comes out before src/a.cpp although it was printed
        // second.
        QTest::newRow("modified and untracked") << QByteArray(" M src/a.cpp\0?? notes.txt\0",
            26) << Changes { change(u'?', u'?', u"notes.txt"_s), change(u' ', u'M', u"src/a.cpp"_s) };
        // In version 1 the new name comes first and the old one follows as a record of its own,
        // without status letters. A parser that failed to consume old.txt would read "ol" as a
        // status, and one that consumed too much would lose z.txt.
        QTest::newRow("staged rename takes the next record as its source")
            << QByteArray("R  new.txt\0old.txt\0M  z.txt\0", 28)
            << Changes { change(u'R', u' ', u"new.txt"_s, u"old.txt"_s), change(u'M', u' ', u"z.txt"_s) };
        // The letter that calls for a source record may stand in either column. With the C in the
        // second one, "b" still has to take the following "a" as its source.
        QTest::newRow("copy in the working-tree column")
            << QByteArray(" C b\0a\0", 7) << Changes { change(u' ', u'C', u"b"_s, u"a"_s) };
        // Output that ends right after the rename leaves no record to take. The change is kept,
        // without an original path, and nothing is read past the end of the list.
        QTest::newRow("rename on the last record has no source")
            << QByteArray("R  new.txt\0", 11) << Changes { change(u'R', u' ', u"new.txt"_s) };
        // A record needs two letters and a space before its path can begin. "M" and "MM" are too
        // short and dropped, while "A  " is exactly three bytes long and counts as a change whose
        // path is empty.
        QTest::newRow("short records skipped, three bytes give an empty path")
            << QByteArray("M\0MM\0A  \0", 9) << Changes { change(u'A', u' ', QString()) };
        // Letter case is ignored and digits compare as numbers: 1, 2, 10. Plain code-point order
        // would put file10.txt before file2.txt.
        QTest::newRow("names sorted as a file browser sorts them")
            << QByteArray("?? file10.txt\0?? file2.txt\0?? File1.txt\0", 41)
            << Changes { change(u'?', u'?', u"File1.txt"_s), change(u'?', u'?', u"file2.txt"_s),
                   change(u'?', u'?', u"file10.txt"_s) };
        // With -z git prints names as they are, so the quotes around q belong to the name and must
        // survive. The byte 0xFF is no valid UTF-8: it shows as the four characters \xFF, while
        // rawPath keeps the single byte that git has to be given back.
        GitFileChange badBytes = change(u'?', u'?', u"\"q\" \\xFF.txt"_s);
        badBytes.rawPath = QByteArray("\"q\" \xff.txt");
        QTest::newRow("paths are not unquoted, bad bytes kept for git and escaped for display")
            << QByteArray("?? \"q\" \xff.txt\0", 13) << Changes { badBytes };
        QTest::newRow("conflict") << QByteArray("UU both.txt\0", 12) << Changes { change(u'U', u'U', u"both.txt"_s) };
    }

    // The displayed path is compared once more on its own, so the spelling the user sees is
    // checked whatever the equality of GitFileChange covers.
    void porcelain()
    {
        QFETCH(QByteArray, output);
        QFETCH(Changes, expected);
        const Changes parsed = GitStatusParser::parsePorcelainV1(output);
        QCOMPARE(parsed, expected);
        for (qsizetype i = 0; i < parsed.size(); ++i)
            QCOMPARE(parsed.at(i).path, expected.at(i).path);
    }

    // A name reads as the Files pane spells it, whichever status form listed
    // it: bytes that are not UTF-8, control and bidi-format characters as escapes.
    void namesReadAsTheFilesPaneShowsThem_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9.txt") << u"caf\\xE9.txt"_s;
        QTest::newRow("valid UTF-8") << QByteArray("caf\xc3\xa9.txt") << u"caf\u00E9.txt"_s;
        QTest::newRow("truncated sequence in a folder") << QByteArray("d\xe2\x82/x") << u"d\\xE2\\x82/x"_s;
        QTest::newRow("line break") << QByteArray("a\nb.txt") << u"a\\nb.txt"_s;
        QTest::newRow("right-to-left override") << QByteArray("a\xe2\x80\xaetxt.exe") << u"a\\u202Etxt.exe"_s;
    }

    void namesReadAsTheFilesPaneShowsThem()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        // The same name goes through both versions, each time as a rename, so that the new and the
        // old path are covered at once. Version 2 needs its fixed columns before the name: the
        // letters, the submodule field, three modes, two ids and the similarity score.
        const Changes v1 = GitStatusParser::parsePorcelainV1(records({ "R  " + name, "from-" + name }));
        const Changes v2 = GitStatusParser::parsePorcelainV2(
            records({ "# branch.oid (initial)", "# branch.head main",
                "2 R. N... 100644 100644 100644 aaaa aaaa R100 " + name, "from-" + name }))
                               .changes;
        for (const Changes& parsed : { v1, v2 }) {
            QCOMPARE(parsed.size(), 1);
            QCOMPARE(parsed.constFirst().path, shown);
            QCOMPARE(parsed.constFirst().originalPath, u"from-"_s + shown);
            // Both spellings have to hold side by side: path is for reading and escaped, pathBytes
            // is what git printed and must come back byte for byte.
            QCOMPARE(parsed.constFirst().pathBytes(), name);
            QCOMPARE(parsed.constFirst().originalPathBytes(), "from-" + name);
        }
    }

    // Version 2 lists the same changes with their modes and object ids; what a
    // commit would record (the branch, HEAD, each staged side) is kept apart
    // from the working-tree side, which an agent's edits change all the time.
    void porcelainV2_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<Changes>("expected");
        QTest::addColumn<QString>("headId");
        QTest::addColumn<QString>("branch"); // empty: detached

        // These two header records open nearly every row. The id ends up in headId and the name in
        // branch, and neither may appear among the changes.
        const QList<QByteArray> head { "# branch.oid 1111111111111111111111111111111111111111", "# branch.head main" };
        const QString id = u"1111111111111111111111111111111111111111"_s;
        // Eight fields separated by spaces stand before the path of a type 1 record, and the rest
        // is the path, which is why "keep me.txt" stays whole. A dot for an unchanged side becomes
        // the space that version 1 uses, so ".M" is expected as ' ' and 'M'. The ignored file
        // after "!" gives no change.
        QTest::newRow("modified, staged, untracked, a name with spaces")
            << records(head
                   + QList<QByteArray> { "1 .M N... 100644 100644 100644 aaaa aaaa keep me.txt",
                       "1 A. N... 000000 100644 100644 0000 bbbb new.txt", "? notes.txt", "! ignored.o" })
            << Changes { change(u' ', u'M', u"keep me.txt"_s), change(u'A', u' ', u"new.txt"_s),
                   change(u'?', u'?', u"notes.txt"_s) }
            << id << u"main"_s;
        // Type 2 has one field more, the score R100, so its path begins after nine. It may hold
        // spaces as well, and the source is the next NUL-ended record.
        QTest::newRow("rename takes the next record as its source")
            << records(
                   head + QList<QByteArray> { "2 R. N... 100644 100644 100644 aaaa aaaa R100 new name.txt", "old.txt" })
            << Changes { change(u'R', u' ', u"new name.txt"_s, u"old.txt"_s) } << id << u"main"_s;
        // An unmerged entry carries four modes and three ids, one per stage and one for the
        // working tree, so ten fields precede its path.
        QTest::newRow("conflict") << records(
            head + QList<QByteArray> { "u UU N... 100644 100644 100644 100644 aaaa bbbb cccc both.txt" })
                                  << Changes { change(u'U', u'U', u"both.txt"_s) } << id << u"main"_s;
        // The words in parentheses stand for "nothing there": (initial) gives an empty headId and
        // (detached) no branch. The three records after them lack fields or a path, and each is
        // passed over without upsetting the others.
        QTest::newRow("before the first commit, detached, malformed records skipped")
            << records({ "# branch.oid (initial)", "# branch.head (detached)", "1 M", "1 MM N... 1 2", "? " })
            << Changes {} << QString() << QString();
    }

    void porcelainV2()
    {
        QFETCH(QByteArray, output);
        QFETCH(Changes, expected);
        QFETCH(QString, headId);
        QFETCH(QString, branch);
        const auto parsed = GitStatusParser::parsePorcelainV2(output);
        QCOMPARE(parsed.changes, expected);
        QCOMPARE(parsed.headId, headId);
        // A missing branch and an empty name would look alike through value_or, so the next line
        // also checks that a value exists exactly when the row names a branch.
        QCOMPARE(parsed.branch.value_or(QString()), branch);
        QCOMPARE(parsed.branch.has_value(), !branch.isEmpty());
    }

    void stagedStateLeavesTheWorkingTreeOut()
    {
        // Builds a whole version 2 output from the parts that may vary and returns only
        // stagedState, so each comparison below changes one thing and leaves the rest equal.
        const auto state = [](const QByteArray& oid, const QByteArray& branch, const QList<QByteArray>& entries) {
            return GitStatusParser::parsePorcelainV2(
                records(QList<QByteArray> { "# branch.oid " + oid, "# branch.head " + branch } + entries))
                .stagedState;
        };
        const QByteArray staged = "1 M. N... 100644 100644 100644 aaaa bbbb a.txt";
        const QByteArray shown = state("1111", "main", { staged });
        // The same staged side with the file edited again in the working tree, and another file untracked.
        QCOMPARE(state("1111", "main", { "1 MM N... 100644 100644 100644 aaaa bbbb a.txt", "? b.txt" }), shown);
        // Staged again with other contents, another file staged, another branch, another HEAD.
        QVERIFY(state("1111", "main", { "1 M. N... 100644 100644 100644 aaaa cccc a.txt" }) != shown);
        // Each of these must change the state, since a commit made now would differ from the one
        // the user was shown: one more staged file, then another branch, then another HEAD. A
        // state that missed one of them would let such a commit through.
        QVERIFY(state("1111", "main", { staged, "1 A. N... 000000 100644 100644 0000 dddd b.txt" }) != shown);
        QVERIFY(state("1111", "other", { staged }) != shown);
        QVERIFY(state("2222", "main", { staged }) != shown);
    }

    void commits()
    {
        // Fields are parted by 0x1F and records end with 0x1E, followed by the newline git log
        // adds. The literals are cut after most escapes because a hex escape in C++ runs on
        // through every hex digit: "\x1f" directly before "1111111" or "Ana" would swallow the
        // next characters.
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
        // Four records go in and three come out. The one with four fields is dropped; the last
        // one, with a sixth field, is kept and its surplus ignored.
        QCOMPARE(commits.size(), 3);
        QCOMPARE(commits[0].id, u"1111111111111111111111111111111111111111"_s);
        QCOMPARE(commits[0].shortHash, u"1111111"_s);
        QCOMPARE(commits[0].subject, u"First"_s);
        QCOMPARE(commits[0].author, u"Ana"_s);
        QVERIFY(commits[0].authoredAt);
        // Comparing in UTC checks that the offset was read: 10:20:30 at +01:00 is 09:20:30 UTC.
        QCOMPARE(commits[0].authoredAt->toUTC(), QDateTime(QDate(2024, 3, 1), QTime(9, 20, 30), Qt::UTC));
        // The newline after the previous record must not stick to this id. An empty subject and an
        // unreadable date are no reason to drop a commit; the date is then simply absent.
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
        // Signs are taken as part of the number, a leading plus as well as a minus, and any run of
        // spaces parts two numbers.
        QTest::newRow("signs and spaces") << u"  +7   -1 "_s << qint64(7) << qint64(-1) << true;
        QTest::newRow("words dropped") << u"x 4 y 5"_s << qint64(4) << qint64(5) << true;
        // Exactly two numbers make a result. One, three, or one that does not fit a qint64 (the
        // limit is 9223372036854775807) give no value at all, never a half-filled pair.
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
        // CRLF ends one line and leaves no stray carriage return, the blank line is dropped, and
        // the Unicode line separator U+2028 splits like a newline. Trimming likewise takes the
        // paragraph separator U+2029 for white space, but leaves the space inside "a b".
        QCOMPARE(GitLogParser::lines(u"origin\nupstream\r\n\nfork\u2028last"_s),
            QStringList({ u"origin"_s, u"upstream"_s, u"fork"_s, u"last"_s }));
        QCOMPARE(GitLogParser::trimmed(u"  \n a b \u2029\t"_s), u"a b"_s);
    }

    // `push --porcelain`: each ref as git's own report names it, updates and refusals told apart.
    void pushPorcelain_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("updated");
        QTest::addColumn<QStringList>("refused");
        // The "To" line names the destination for the refs after it. Each ref is a flag,
        // source:target and a summary, parted by tabs; refs/heads/ is cut from both names and the
        // brackets around "new branch" become parentheses.
        QTest::newRow("fast-forward and a new branch")
            << QByteArray("To ../o.git\n \trefs/heads/main:refs/heads/main\t0052492..bd7bdf8\n"
                          "*\trefs/heads/x:refs/heads/x\t[new branch]\nDone\n")
            << QStringList { u"../o.git main -> main (0052492..bd7bdf8)"_s, u"../o.git x -> x (new branch)"_s }
            << QStringList {};
        // Only branch names are shortened. refs/for/main is no branch, so it stays in full, and
        // HEAD as a source stays HEAD.
        QTest::newRow("a review server's ref")
            << QByteArray("To ssh://review/p\n*\tHEAD:refs/for/main\t[new reference]\nDone\n")
            << QStringList { u"ssh://review/p HEAD -> refs/for/main (new reference)"_s } << QStringList {};
        // The flag decides: "+" and "-" are updates, while "=" means nothing moved, so branch b
        // appears in neither list. A deletion has an empty source, hence "c (deleted)" without an
        // arrow.
        QTest::newRow("forced, up to date and deleted")
            << QByteArray("To o\n+\trefs/heads/a:refs/heads/a\t1111111...2222222 (forced update)\n"
                          "=\trefs/heads/b:refs/heads/b\t[up to date]\n-\t:refs/heads/c\t[deleted]\nDone\n")
            << QStringList { u"o a -> a (1111111...2222222, forced update)"_s, u"o c (deleted)"_s } << QStringList {};
        QTest::newRow("refused, with git's reason")
            << QByteArray("To o\n!\trefs/heads/main:refs/heads/main\t[rejected] (fetch first)\n"
                          "!\trefs/heads/dev:refs/heads/dev\t[remote rejected] (pre-receive hook declined)\nDone\n")
            << QStringList {}
            << QStringList { u"o ! [rejected] main -> main (fetch first)"_s,
                   u"o ! [remote rejected] dev -> dev (pre-receive hook declined)"_s };
        // Anything without a usable flag, colon and summary is skipped: the closing "Done", error
        // text, a line of bare tabs, and a line with three fields whose middle one has no colon.
        QTest::newRow("not a ref's line") << QByteArray("Done\nerror: failed to push\n\t\t\nx\tno colon\tsummary\n")
                                          << QStringList {} << QStringList {};
    }

    void pushPorcelain()
    {
        QFETCH(QByteArray, output);
        QFETCH(QStringList, updated);
        QFETCH(QStringList, refused);
        QStringList updates;
        QStringList refusals;
        // A ref is asked both questions separately, so one that counted as updated and refused at
        // once would show in both lists and fail the comparison.
        for (const GitPushParser::PushedRef& ref : GitPushParser::parsePorcelain(output)) {
            const QString line = ref.destination + u' ' + ref.text();
            if (ref.isUpdate())
                updates.append(line);
            if (ref.isRefused())
                refusals.append(line);
        }
        QCOMPARE(updates, updated);
        QCOMPARE(refusals, refused);
    }
};

// The guiless main sets up a QCoreApplication only, so the test runs without a display. The moc
// file is included at the end because the class with Q_OBJECT is defined in this source file and
// its generated code must see that definition.
QTEST_GUILESS_MAIN(TestGitOutputParsers)
#include "tst_gitoutputparsers.moc"
