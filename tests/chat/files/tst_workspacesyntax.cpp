/*
 * Checks the colouring of source and Markdown text in three ways: single rows that pin one rule
 * each, whole samples compared with a reference built on regular expressions, and edits that move
 * existing runs. WorkspaceSyntax::runs returns stretches of coloured text, which the reference's
 * looks() spreads out into one role and weight per character, so tests can ask about any position.
 * Size limits and input full of unclosed openers are covered as well.
 */
#include "chat/files/workspacesyntax.h"

#include <QRegularExpression>
#include <QTest>

#include <vector>

#include "workspacesyntaxreference.h"

using namespace Qt::StringLiterals;
using WorkspaceSyntax::Role;
using WorkspaceSyntaxReference::Look;

class TestWorkspaceSyntax : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void colours_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("part"); // first occurrence
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("bold");

        QTest::newRow("keyword") << u"swift"_s << u"let x = 1"_s << u"let"_s << u"keyword"_s << false;
        QTest::newRow("keyword needs whole word") << u"ts"_s << u"letter"_s << u"let"_s << u"base"_s << false;
        QTest::newRow("keyword in a string is a string")
            << u"js"_s << u"s = \"return here\""_s << u"return"_s << u"string"_s << false;
        // Comments win over strings: the "//" inside the quotes starts one that runs to the line
        // end and takes the closing quote and "; y" with it.
        QTest::newRow("web address in a string: comment to the line end")
            << u"js"_s << u"u = \"https://x.org\"; y"_s << u"//x.org\"; y"_s << u"comment"_s << false;
        QTest::newRow("capitalised identifier") << u"c"_s << u"Foo_2 bar"_s << u"Foo_2"_s << u"type"_s << false;
        QTest::newRow("decimal with fraction") << u"py"_s << u"a = 3.25"_s << u"3.25"_s << u"number"_s << false;
        QTest::newRow("hex lower x") << u"c"_s << u"v = 0x1F;"_s << u"0x1F"_s << u"number"_s << false;
        // Only a lower-case x is recognised, and the leading 0 isn't coloured as a number by
        // itself either, because a word character follows it.
        QTest::newRow("hex upper X is plain") << u"c"_s << u"v = 0X1F;"_s << u"0X1F"_s << u"base"_s << false;
        QTest::newRow("digits inside a word are plain") << u"c"_s << u"abc123"_s << u"123"_s << u"base"_s << false;
        QTest::newRow("unterminated block comment is plain")
            << u"c"_s << u"a /* never closed\nb"_s << u"/* never"_s << u"base"_s << false;
        QTest::newRow("two block comments, gap plain")
            << u"c"_s << u"/* a */ gap /* b */"_s << u" gap "_s << u"base"_s << false;
        QTest::newRow("second block comment coloured")
            << u"c"_s << u"/* a */ gap /* b */"_s << u"/* b */"_s << u"comment"_s << false;
        QTest::newRow("hash starts a comment") << u""_s << u"x # note"_s << u"# note"_s << u"comment"_s << false;
        QTest::newRow("string spans lines") << u"js"_s << u"`a\nb`"_s << u"`a\nb`"_s << u"string"_s << false;
        QTest::newRow("escaped quote stays inside")
            << u"js"_s << u"\"a\\\"b\" c"_s << u"\"a\\\"b\""_s << u"string"_s << false;
        // A string followed by a colon is a key, even with a space between them. This holds for
        // JSON only, as the JS row below shows.
        QTest::newRow("JSON key") << u"json"_s << u"{\"name\" : \"v\"}"_s << u"\"name\""_s << u"property"_s << false;
        QTest::newRow("JSON value") << u"json"_s << u"{\"name\": \"v\"}"_s << u"\"v\""_s << u"string"_s << false;
        QTest::newRow("JSON-like key in JS stays string")
            << u"js"_s << u"{\"name\": 1}"_s << u"\"name\""_s << u"string"_s << false;
        // Extensions are compared as given, so callers must pass them in lower case; "MD" isn't
        // taken for Markdown and "#" then starts a comment.
        QTest::newRow("upper-case extension handed over gets code rules")
            << u"MD"_s << u"# Title"_s << u"# Title"_s << u"comment"_s << false;
        QTest::newRow("heading") << u"md"_s << u"## Plain words\nx"_s << u"## Plain words"_s << u"markdown"_s << true;
        QTest::newRow("mdown heading") << u"mdown"_s << u"# T"_s << u"# T"_s << u"markdown"_s << true;
        // A heading has at most six hashes.
        QTest::newRow("seven hashes is no heading") << u"md"_s << u"####### x"_s << u"#######"_s << u"base"_s << false;
        QTest::newRow("list marker") << u"md"_s << u"  - item"_s << u"  - "_s << u"markdownMarker"_s << false;
        QTest::newRow("numbered marker") << u"md"_s << u"12) item"_s << u"12) "_s << u"markdownMarker"_s << false;
        QTest::newRow("inline code") << u"md"_s << u"use `ls -l` now"_s << u"`ls -l`"_s << u"string"_s << false;
        QTest::newRow("bold") << u"md"_s << u"a **b c** d"_s << u"**b c**"_s << u"markdownMarker"_s << true;
        QTest::newRow("link") << u"md"_s << u"see [a](b.md)."_s << u"[a](b.md)"_s << u"property"_s << false;
        // Colour and weight are settled separately: the quote replaces the marker colour of
        // "**b**" but leaves it bold.
        QTest::newRow("quote wins colour, bold keeps weight")
            << u"md"_s << u"> a **b** c"_s << u"**b**"_s << u"secondary"_s << true;
        QTest::newRow("quote colours whole line") << u"md"_s << u"> a **b** c"_s << u" c"_s << u"secondary"_s << false;
    }

    void colours()
    {
        QFETCH(QString, ext);
        QFETCH(QString, text);
        QFETCH(QString, part);
        QFETCH(QString, role);
        QFETCH(bool, bold);
        const auto l = WorkspaceSyntaxReference::looks(text, WorkspaceSyntax::runs(text, ext));
        // Finds the first occurrence only, so a row's part must be unique in its text or be meant
        // for the first match.
        const qsizetype at = text.indexOf(part);
        QVERIFY(at >= 0);
        // Every character of the part must match, which also catches a run that starts late or
        // ends early.
        for (qsizetype i = at; i < at + part.size(); ++i) {
            QCOMPARE(WorkspaceSyntax::roleName(l[size_t(i)].role), role);
            QCOMPARE(l[size_t(i)].bold, bold);
        }
    }

    void agreesWithTheRegularExpressions_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("text");
        const QString code = WorkspaceSyntaxReference::codeSample();
        QTest::newRow("code") << u"ts"_s << code;
        QTest::newRow("json") << u"jsonc"_s << code;
        QTest::newRow("no extension") << u""_s << code;
        const QString md = WorkspaceSyntaxReference::markdownSample();
        QTest::newRow("markdown") << u"md"_s << md;
        // The same sample under an extension that isn't Markdown, to compare the code rules on
        // text not written for them.
        QTest::newRow("markdown as code") << u"txt"_s << md;
    }

    void agreesWithTheRegularExpressions()
    {
        QFETCH(QString, ext);
        QFETCH(QString, text);
        // The reference is an independent way to the same answer; a deliberate change to a
        // colouring rule has to be made in both.
        QCOMPARE(WorkspaceSyntaxReference::describe(
                     text, WorkspaceSyntaxReference::looks(text, WorkspaceSyntax::runs(text, ext))),
            WorkspaceSyntaxReference::describe(text, WorkspaceSyntaxReference::reference(text, ext)));
    }

    void sizeLimitAndRepeatability()
    {
        // Leaves room for the four characters of "let ", which brings the text to exactly the
        // maximum length and gives it one keyword to colour.
        QString atLimit(WorkspaceSyntax::maximumLength - 4, u'x');
        atLimit.prepend(u"let "_s);
        QCOMPARE(atLimit.size(), WorkspaceSyntax::maximumLength);
        const auto first = WorkspaceSyntax::runs(atLimit, u"swift"_s);
        QVERIFY(!first.isEmpty());
        QCOMPARE(WorkspaceSyntax::runs(atLimit, u"swift"_s), first); // two passes agree
        // One character over the limit gives no runs at all, not a coloured beginning with a plain
        // rest.
        QVERIFY(WorkspaceSyntax::runs(QString(atLimit + u'x'), u"swift"_s).isEmpty());
    }

    void manyUnclosedOpenersStayCorrect()
    {
        // Thousands of "/*" without an end and unterminated quotes: nothing is
        // coloured as a comment, and the line comments still are.
        QString text;
        // Each line adds an opener that never finds its end. Searching the rest of the text anew
        // for every one would make the work grow with the square of the length.
        for (int i = 0; i < 5000; ++i)
            text += u"/* \" ' x[ // c\n"_s;
        const auto l = WorkspaceSyntaxReference::looks(text, WorkspaceSyntax::runs(text, u"c"_s));
        QCOMPARE(l[0].role, Role::Base);
        QCOMPARE(l[size_t(text.indexOf(u"// c"_s))].role, Role::Comment);
    }

    void shiftKeepsColoursOnTheirCharacters_data()
    {
        QTest::addColumn<qsizetype>("position");
        QTest::addColumn<qsizetype>("removed");
        QTest::addColumn<qsizetype>("added");
        QTest::addColumn<QString>("expected"); // start:length per run
        // runs: [2,5) and [8,10)
        QTest::newRow("insert before") << qsizetype(0) << qsizetype(0) << qsizetype(2) << u"4:3 10:2"_s;
        // The run [2,5) is cut at 3: one character stays at 2, the other two move to 4, and the
        // inserted character between them has no colour. The second run moves from 8 to 9.
        QTest::newRow("insert inside splits") << qsizetype(3) << qsizetype(0) << qsizetype(1) << u"2:1 4:2 9:2"_s;
        // Position 10 is just past the second run, so the new text doesn't extend it.
        QTest::newRow("insert after") << qsizetype(10) << qsizetype(0) << qsizetype(3) << u"2:3 8:2"_s;
        // Removes [4,9). The first run keeps its characters 2 and 3; of the second only character
        // 9 is left, which moves to 9 - 5 = 4. The two touch but stay separate runs.
        QTest::newRow("delete across") << qsizetype(4) << qsizetype(5) << qsizetype(0) << u"2:2 4:1"_s;
        // Removes [1,6), which covers the first run entirely, so it disappears instead of staying
        // with length 0; the second moves from 8 to 3.
        QTest::newRow("delete a whole run") << qsizetype(1) << qsizetype(5) << qsizetype(0) << u"3:2"_s;
    }

    void shiftKeepsColoursOnTheirCharacters()
    {
        QFETCH(qsizetype, position);
        QFETCH(qsizetype, removed);
        QFETCH(qsizetype, added);
        QFETCH(QString, expected);
        // The two runs have different roles, but the check compares only start and length, so the
        // order of the list matters as well.
        QList<WorkspaceSyntax::Run> runs { { 2, 3, Role::Keyword, false }, { 8, 2, Role::String, false } };
        WorkspaceSyntax::shift(runs, position, removed, added);
        QStringList got;
        for (const auto& r : runs)
            got << u"%1:%2"_s.arg(r.start).arg(r.length);
        QCOMPARE(got.join(u' '), expected);
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceSyntax)
#include "tst_workspacesyntax.moc"
