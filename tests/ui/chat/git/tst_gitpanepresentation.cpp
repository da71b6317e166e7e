/*
 * Pins down the wording, colours and small decisions of the git pane through free functions that
 * take plain values, so no widget is shown. Most tests are a data table plus a short body that
 * fetches one row, calls the function and compares. Enum values travel through the tables as int
 * and are cast at either end. Colours are compared with those of other entries instead of fixed
 * RGB values, so the palette can change as long as the relations between the colours hold.
 */
#include "ui/chat/git/gitpanepresentation.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace GitPanePresentation;

namespace {

// The path comes last here so that tests about letters and colours can leave it out.
GitFileChange change(char16_t index, char16_t worktree, const QString& path = u"a.txt"_s)
{
    return GitFileChange { path, std::nullopt, QChar(index), QChar(worktree) };
}

// The reference orange is read from changeColor itself, using a conflict entry on the working-tree
// side.
QColor orange() { return changeColor(change(u' ', u'U'), GitChangeArea::WorkingTree); }

} // namespace

class TestGitPanePresentation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void suggestedBranch_data()
    {
        QTest::addColumn<QStringList>("branches");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList {} << u"zevev/new-branch"_s;
        QTest::newRow("base taken") << QStringList { u"main"_s, u"zevev/new-branch"_s } << u"zevev/new-branch-2"_s;
        QTest::newRow("base and 2 taken")
            << QStringList { u"zevev/new-branch"_s, u"zevev/new-branch-2"_s } << u"zevev/new-branch-3"_s;
        // The plain name wins whenever it is free, even if a numbered one is already taken.
        QTest::newRow("only 2 taken") << QStringList { u"zevev/new-branch-2"_s } << u"zevev/new-branch"_s;
        // Numbering starts at 2 and takes the first free number, not one past the highest: with
        // the base and 3 taken, the result is 2.
        QTest::newRow("gap filled") << QStringList { u"zevev/new-branch"_s, u"zevev/new-branch-3"_s }
                                    << u"zevev/new-branch-2"_s;
        // Names are compared with case, so a branch that differs only in capitals does not force a
        // suffix.
        QTest::newRow("other case is free") << QStringList { u"Zevev/New-Branch"_s } << u"zevev/new-branch"_s;
    }

    void suggestedBranch()
    {
        QFETCH(QStringList, branches);
        QFETCH(QString, expected);
        QCOMPARE(suggestedBranchName(branches), expected);
    }

    void contentStates_data()
    {
        QTest::addColumn<bool>("checking");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("snapshot");
        QTest::addColumn<int>("state");
        QTest::newRow("before the first load") << false << false << false << int(ContentState::Blank);
        // Checking appears only while the first check runs, when there is neither a finished check
        // nor a snapshot to show.
        QTest::newRow("first load") << true << false << false << int(ContentState::Checking);
        QTest::newRow("snapshot") << false << true << true << int(ContentState::Repository);
        // A snapshot outranks a running check, so a refresh keeps the repository on screen instead
        // of flashing the checking state.
        QTest::newRow("refresh over a snapshot") << true << true << true << int(ContentState::Repository);
        QTest::newRow("no repository") << false << true << false << int(ContentState::NotRepository);
        // The earlier answer also stands during a refresh when it was that there is no repository.
        QTest::newRow("refresh after no repository") << true << true << false << int(ContentState::NotRepository);
    }

    void contentStates()
    {
        QFETCH(bool, checking);
        QFETCH(bool, checked);
        QFETCH(bool, snapshot);
        QFETCH(int, state);
        QCOMPARE(int(contentState(checking, checked, snapshot)), state);
    }

    void commitTitleAndRule()
    {
        QCOMPARE(commitTitle(0), u"Commit"_s);
        QCOMPARE(commitTitle(1), u"Commit 1 file"_s);
        QCOMPARE(commitTitle(3), u"Commit 3 files"_s);
        // The message is judged without its surrounding white space: " fix " is enough, while a
        // message of only blanks, newlines and tabs is not. At least one file is needed too, and a
        // true last argument forbids the commit whatever the rest says.
        QVERIFY(canCommit(1, u" fix "_s, false));
        QVERIFY(!canCommit(0, u"fix"_s, false));
        QVERIFY(!canCommit(1, u" \n\t "_s, false));
        QVERIFY(!canCommit(1, u"fix"_s, true));
    }

    void changeColours_data()
    {
        QTest::addColumn<QChar>("index");
        QTest::addColumn<QChar>("worktree");
        QTest::addColumn<int>("area");
        QTest::addColumn<QChar>("letter");
        QTest::addColumn<QString>("colour");
        const int staged = int(GitChangeArea::Staged);
        const int working = int(GitChangeArea::WorkingTree);
        // This row and the next use the same entry, modified on both sides; only the area differs,
        // and it alone turns green into orange.
        QTest::newRow("modified, staged side") << QChar(u'M') << QChar(u'M') << staged << QChar(u'M') << u"green"_s;
        QTest::newRow("modified, working side") << QChar(u'M') << QChar(u'M') << working << QChar(u'M') << u"orange"_s;
        QTest::newRow("untracked") << QChar(u'?') << QChar(u'?') << working << QChar(u'?') << u"green"_s;
        QTest::newRow("added") << QChar(u'A') << QChar(u' ') << staged << QChar(u'A') << u"green"_s;
        QTest::newRow("deleted") << QChar(u' ') << QChar(u'D') << working << QChar(u'D') << u"red"_s;
        QTest::newRow("renamed") << QChar(u'R') << QChar(u' ') << staged << QChar(u'R') << u"blue"_s;
        QTest::newRow("copied") << QChar(u'C') << QChar(u' ') << staged << QChar(u'C') << u"blue"_s;
        // A conflict stays orange on the staged side, where a modification or a type change is
        // green.
        QTest::newRow("conflict, staged side") << QChar(u'U') << QChar(u'U') << staged << QChar(u'U') << u"orange"_s;
        QTest::newRow("type change, staged side") << QChar(u'T') << QChar(u' ') << staged << QChar(u'T') << u"green"_s;
    }

    void changeColours()
    {
        QFETCH(QChar, index);
        QFETCH(QChar, worktree);
        QFETCH(int, area);
        QFETCH(QChar, letter);
        QFETCH(QString, colour);
        const GitFileChange entry { u"a.txt"_s, std::nullopt, index, worktree };
        const auto side = static_cast<GitChangeArea>(area);
        // The area picks which of the two letters counts: for index ' ' and worktree 'D' the
        // working-tree side gives 'D'.
        QCOMPARE(statusLetter(entry, side), letter);
        const QColor actual = changeColor(entry, side);
        // Red and blue are taken from a staged deletion and a staged rename, so the "deleted" row
        // checks that the working-tree side gives the same red, and the "copied" row that a copy
        // shares the rename's blue.
        const QHash<QString, QColor> named { { u"green"_s, green() }, { u"orange"_s, orange() },
            { u"red"_s, changeColor(change(u'D', u' '), GitChangeArea::Staged) },
            { u"blue"_s, changeColor(change(u'R', u' '), GitChangeArea::Staged) } };
        // A colour name missing from the hash yields an invalid QColor, so a misspelt name in the
        // table fails here instead of passing unnoticed.
        QCOMPARE(actual, named.value(colour));
        // The four reference colours must differ from one another. Without this, the comparison
        // above would still pass if, say, red and orange became the same colour.
        QCOMPARE(
            QSet<QRgb>({ green().rgba(), orange().rgba(), named[u"red"_s].rgba(), named[u"blue"_s].rgba() }).size(), 4);
    }

    void namesAndFolders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::newRow("top level") << u"README.md"_s << u"README.md"_s << QString();
        QTest::newRow("nested") << u"src/net/server.cpp"_s << u"server.cpp"_s << u"src/net"_s;
        // A folder of "." counts as no folder, so the result is empty as for a top-level file.
        QTest::newRow("dot folder") << u"./x"_s << u"x"_s << QString();
        // The trailing slash stays with the name and is not taken as the last separator:
        // "vendor/engine/" splits into "engine/" and "vendor", not into an empty name and
        // "vendor/engine".
        QTest::newRow("nested repository") << u"vendor/engine/"_s << u"engine/"_s << u"vendor"_s;
    }

    void namesAndFolders()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QCOMPARE(fileName(path), name);
        QCOMPARE(folderPart(path), folder);
    }

    void confirmations()
    {
        // An untracked item gets the Trash wording without its path, while a tracked change names
        // the full path and warns that Git cannot bring it back. With no change given, "this file"
        // stands in for the path.
        QCOMPARE(discardMessage(change(u'?', u'?', u"n.txt"_s)), u"The untracked item will be moved to Trash."_s);
        QCOMPARE(discardMessage(change(u' ', u'M', u"src/a.cpp"_s)),
            u"Uncommitted working-tree changes to src/a.cpp cannot be recovered by Git."_s);
        QCOMPARE(discardMessage(std::nullopt),
            u"Uncommitted working-tree changes to this file cannot be recovered by Git."_s);
        QCOMPARE(
            notRepositoryDetail(u"demo"_s), u"Initialize source control for demo to review and commit changes here."_s);
        QCOMPARE(
            initializeMessage(u"demo"_s), u"This creates a .git directory in demo. Existing files are not changed."_s);
    }

    void branchLabels()
    {
        GitRepositorySnapshot snapshot;
        snapshot.currentBranch = u"main"_s;
        QCOMPARE(branchLabel(snapshot), u"main"_s);
        // When detached, currentBranch carries the commit's short hash in place of a branch name,
        // and the label puts "Detached at" before it.
        snapshot.isDetached = true;
        snapshot.currentBranch = u"1a2b3c4"_s;
        QCOMPARE(branchLabel(snapshot), u"Detached at 1a2b3c4"_s);
    }

    void diffLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::newRow("new file header") << u"+++ b/a.txt"_s << int(DiffLineClass::FileHeader);
        QTest::newRow("old file header") << u"--- a/a.txt"_s << int(DiffLineClass::FileHeader);
        // A line is classed from its own text, without the lines around it. Three hyphens
        // therefore mean a file header, even when the line is a removed "-- comment".
        QTest::newRow("removed line starting with two hyphens") << u"--- comment"_s << int(DiffLineClass::FileHeader);
        QTest::newRow("added") << u"+x"_s << int(DiffLineClass::Added);
        // The sign alone is enough: an added blank line is just "+" in a diff.
        QTest::newRow("added empty") << u"+"_s << int(DiffLineClass::Added);
        QTest::newRow("removed") << u"-x"_s << int(DiffLineClass::Removed);
        // A hunk line may carry the enclosing function after its second "@@", and the whole line
        // still counts as the hunk.
        QTest::newRow("hunk") << u"@@ -1 +1 @@ int main()"_s << int(DiffLineClass::Hunk);
        QTest::newRow("diff header") << u"diff --git a/x b/x"_s << int(DiffLineClass::Meta);
        QTest::newRow("index") << u"index 0000000..80db7cf"_s << int(DiffLineClass::Meta);
        QTest::newRow("context") << u" unchanged"_s << int(DiffLineClass::Context);
        // Whatever matches no other class falls to Context, which covers this marker, the
        // truncation notice and the empty string.
        QTest::newRow("no newline marker") << u"\\ No newline at end of file"_s << int(DiffLineClass::Context);
        QTest::newRow("truncation notice")
            << u"\u2026 Diff truncated by Vantrel \u2026"_s << int(DiffLineClass::Context);
        QTest::newRow("empty") << QString() << int(DiffLineClass::Context);
    }

    void diffLines()
    {
        QFETCH(QString, line);
        QFETCH(int, kind);
        QCOMPARE(int(diffLineClass(line)), kind);
    }

    void diffColours()
    {
        // Alpha 0 means the line gets no fill of its own and the view's background shows through.
        QCOMPARE(diffBackground(DiffLineClass::FileHeader).alpha(), 0);
        QCOMPARE(diffBackground(DiffLineClass::Context).alpha(), 0);
        QVERIFY(diffBackground(DiffLineClass::Added).alpha() > 0);
        // rgb() leaves alpha out of the comparison, so only the hue has to match the green used in
        // the change list.
        QCOMPARE(diffForeground(DiffLineClass::Added).rgb(), green().rgb());
        QVERIFY(diffForeground(DiffLineClass::Added) != diffForeground(DiffLineClass::Removed));
    }

    void relativeDates_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("now") << qint64(0) << u"now"_s;
        QTest::newRow("seconds") << qint64(42) << u"42 seconds ago"_s;
        // The largest whole unit is shown and the remainder dropped: 61 seconds read as 1 minute,
        // and 10805 seconds as 3 hours. One takes the singular.
        QTest::newRow("one minute") << qint64(61) << u"1 minute ago"_s;
        QTest::newRow("hours") << qint64(3 * 3600 + 5) << u"3 hours ago"_s;
        QTest::newRow("days") << qint64(2 * 86400) << u"2 days ago"_s;
        // A negative age puts the date after now, since subtracting -7200 seconds adds two hours.
        QTest::newRow("future") << qint64(-7200) << u"in 2 hours"_s;
    }

    void relativeDates()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, text);
        // The reference time is fixed and passed in, so the result does not depend on the clock
        // during the run.
        const QDateTime now(QDate(2026, 1, 10), QTime(12, 0));
        QCOMPARE(relativeDate(now.addSecs(-secondsAgo), now), text);
    }
};

QTEST_MAIN(TestGitPanePresentation)
#include "tst_gitpanepresentation.moc"
