/*
 * Checks the text helpers of WorkspaceEditorText, which turn raw text, offsets, paths and git
 * status characters into values and labels. Qt Test runs each _data slot first, then its namesake
 * once per row, and QFETCH reads the row's columns by name and type. The position and counts
 * tables share one view of text: a feed or a CR LF pair ends a line, a lone CR does not, and a
 * grapheme cluster counts as one character. The texts slot has no table and compares fixed calls
 * directly.
 */
#include "chat/files/workspaceeditortext.h"

#include <QTest>

using namespace Qt::StringLiterals;
namespace T = WorkspaceEditorText;

class TestWorkspaceEditorText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void position_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::newRow("start") << u"abc"_s << 0 << 1 << 1;
        QTest::newRow("empty") << u""_s << 0 << 1 << 1;
        QTest::newRow("after second feed") << u"a\nb\nc"_s << 4 << 3 << 1;
        QTest::newRow("CRLF like LF") << u"a\r\nbc"_s << 5 << 2 << 3;
        QTest::newRow("lone CR is no line") << u"a\rb"_s << 3 << 1 << 4;
        QTest::newRow("tab is one") << u"\tx"_s << 2 << 1 << 3;
        QTest::newRow("combining mark is one") << u"e\u0301x"_s << 3 << 1 << 3;
        // Offsets count UTF-16 units: three emoji of two units each and two joiners make 8, and
        // the exclamation mark makes 9. Columns count clusters, so only two characters lie before
        // the caret and the column is 3.
        QTest::newRow("emoji sequence is one") << u"\U0001F468\u200D\U0001F469\u200D\U0001F467!"_s << 9 << 1 << 3;
        // An offset beyond the text gives the position of its end, here column 3 after two
        // letters.
        QTest::newRow("offset past the end") << u"ab"_s << 99 << 1 << 3;
    }

    void position()
    {
        QFETCH(QString, text);
        QFETCH(int, offset);
        QFETCH(int, line);
        QFETCH(int, column);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(T::position(text, offset), (WorkspaceEditorPosition { line, column }));
    }

    void counts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("lines");
        QTest::addColumn<qsizetype>("chars");
        QTest::addColumn<QString>("ending");
        // Empty text still has one line, and with no ending to count the answer falls back to LF.
        QTest::newRow("empty") << u""_s << qsizetype(1) << qsizetype(0) << u"\n"_s;
        QTest::newRow("three lines") << u"a\nb\nc"_s << qsizetype(3) << qsizetype(5) << u"\n"_s;
        // A final feed opens an empty last line, so three feeds make four lines.
        QTest::newRow("final feed") << u"a\nb\nc\n"_s << qsizetype(4) << qsizetype(6) << u"\n"_s;
        QTest::newRow("CRLF") << u"a\r\nb\r\nc"_s << qsizetype(3) << qsizetype(5) << u"\r\n"_s;
        // A lone CR can be the dominant ending although it starts no new line.
        QTest::newRow("lone CR") << u"a\rb\rc"_s << qsizetype(1) << qsizetype(5) << u"\r"_s;
        QTest::newRow("mixed, LF wins ties") << u"a\r\nb\nc"_s << qsizetype(3) << qsizetype(5) << u"\n"_s;
        QTest::newRow("combining") << u"e\u0301"_s << qsizetype(1) << qsizetype(1) << u"\n"_s;
        // CR LF counts as one character: 11 up to and including x, the line break as 12, two flags
        // as 13 and 14, then the space and semicolon make 16.
        QTest::newRow("clusters among ASCII and ideographs")
            << u"ab e\u0301 \u4E2D\u6587 \U0001F469\u200D\U0001F4BB x\r\n\U0001F1EB\U0001F1F7\U0001F1EB\U0001F1F7 ;"_s
            << qsizetype(2) << qsizetype(16) << u"\r\n"_s;
        QTest::newRow("a mark on an ideograph")
            << u"\u4E2D\u0301a\u0301\u0301"_s << qsizetype(1) << qsizetype(2) << u"\n"_s;
    }

    void counts()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, lines);
        QFETCH(qsizetype, chars);
        QFETCH(QString, ending);
        QCOMPARE(T::lineCount(text), lines);
        QCOMPARE(T::characterCount(text), chars);
        QCOMPARE(T::dominantLineEnding(text), ending);
    }

    void texts()
    {
        QCOMPARE(T::positionText({ 3, 17 }), u"Ln 3, Col 17"_s);
        QCOMPARE(T::lineCountText(1), u"1 lines"_s);
        const QUrl root = QUrl::fromLocalFile(u"/tmp/proj"_s);
        QCOMPARE(T::searchParentPath(u"src/app/main.c"_s, root), u"src/app"_s);
        // A file directly under the root has no parent path to show, so the root folder's name
        // stands in, and a fixed word does when the root URL is empty.
        QCOMPARE(T::searchParentPath(u"main.c"_s, root), u"proj"_s);
        QCOMPARE(T::searchParentPath(u"main.c"_s, QUrl()), u"Project"_s);
        QCOMPARE(T::fileKindText(QUrl::fromLocalFile(u"/p/photo.png"_s)), u"PNG"_s);
        QCOMPARE(T::fileKindText(QUrl::fromLocalFile(u"/p/Makefile"_s)), u"FILE"_s);
    }

    void gitStatus_data()
    {
        QTest::addColumn<QChar>("index");
        QTest::addColumn<QChar>("worktree");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("word");
        QTest::newRow("untracked") << QChar(u'?') << QChar(u'?') << u"U"_s << u"Untracked"_s;
        QTest::newRow("renamed in index") << QChar(u'R') << QChar(u' ') << u"R"_s << u"Renamed"_s;
        // The working tree character decides when it is not blank; the index character counts only
        // beside a blank, as in the renamed and staged add rows.
        QTest::newRow("working tree wins") << QChar(u'M') << QChar(u'D') << u"D"_s << u"Deleted"_s;
        QTest::newRow("added then modified") << QChar(u'A') << QChar(u'M') << u"M"_s << u"Modified"_s;
        QTest::newRow("staged add") << QChar(u'A') << QChar(u' ') << u"A"_s << u"Added"_s;
        QTest::newRow("copied") << QChar(u' ') << QChar(u'C') << u"C"_s << u"Copied"_s;
        // The letter U is shown for untracked files only, so a conflict's U becomes M, as does a
        // type change.
        QTest::newRow("conflict") << QChar(u'U') << QChar(u'U') << u"M"_s << u"Modified"_s;
        QTest::newRow("type change") << QChar(u' ') << QChar(u'T') << u"M"_s << u"Modified"_s;
    }

    void gitStatus()
    {
        QFETCH(QChar, index);
        QFETCH(QChar, worktree);
        QFETCH(QString, letter);
        QFETCH(QString, word);
        QCOMPARE(T::gitStatusLetter(index, worktree), letter);
        QCOMPARE(T::gitStatusDescription(index, worktree), word);
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceEditorText)
#include "tst_workspaceeditortext.moc"
