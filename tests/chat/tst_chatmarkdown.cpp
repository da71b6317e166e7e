/*
 * Runs the ChatMarkdown functions over small texts and compares the results with what is expected.
 * Most tests come in pairs: a slot ending in _data fills a table, and Qt Test runs the slot of the
 * same name once for each of its rows. The describe overloads flatten a parsed list into short
 * strings, so a failed comparison prints something readable and the parsed types need no equality
 * of their own. The column names and types declared in a _data slot must match what its partner
 * fetches. Rows share no state, so one can be added or removed without touching the others.
 */
#include "chat/chatmarkdown.h"

#include <QTest>

using namespace ChatMarkdown;

namespace {

// Reads a literal's bytes as UTF-8. The text ends at the first NUL byte, so a row that needs a NUL
// inside cannot be written through this.
QString fromUtf8(const char* text) { return QString::fromUtf8(text); }

// "code:<language or ->:<source>" or "prose:<text>", with "\n" written as "⏎".
QStringList describe(const QList<Segment>& segments)
{
    QStringList out;
    for (const Segment& segment : segments) {
        QString text = segment.text;
        text.replace(QLatin1Char('\n'), QStringLiteral("⏎"));
        // A missing language is written as a dash, which keeps it apart from an empty one: that
        // would read "code::".
        if (segment.kind == Segment::Kind::Code)
            out.append(
                QStringLiteral("code:") + segment.language.value_or(QStringLiteral("-")) + QLatin1Char(':') + text);
        else
            out.append(QStringLiteral("prose:") + text);
    }
    return out;
}

// "p:", "h<level>:", "b:", "n<number>:", "q:" followed by the text, or "hr".
QStringList describe(const QList<ProseBlock>& blocks)
{
    QStringList out;
    for (const ProseBlock& block : blocks) {
        QString text = block.text;
        text.replace(QLatin1Char('\n'), QStringLiteral("⏎"));
        // There is no default branch, so a compiler that warns about unhandled enum values can
        // point out a new kind. Until it gets a case here, such a block adds nothing to the list.
        switch (block.kind) {
        case ProseBlock::Kind::Paragraph:
            out.append(QStringLiteral("p:") + text);
            break;
        case ProseBlock::Kind::Heading:
            out.append(QStringLiteral("h%1:").arg(block.level) + text);
            break;
        case ProseBlock::Kind::Bullet:
            out.append(QStringLiteral("b:") + text);
            break;
        case ProseBlock::Kind::Numbered:
            out.append(QStringLiteral("n%1:").arg(block.number) + text);
            break;
        case ProseBlock::Kind::Quote:
            out.append(QStringLiteral("q:") + text);
            break;
        case ProseBlock::Kind::Divider:
            out.append(QStringLiteral("hr"));
            break;
        }
    }
    return out;
}

// Each run as its text in HTML-like marks: <em>, <strong>, <code>, <del>, <a href=…>.
QString describe(const QList<InlineRun>& runs)
{
    QString out;
    for (const InlineRun& run : runs) {
        QString piece = run.text;
        // Wraps what has been built so far, so each later call adds a layer outside the earlier
        // ones. The order of the conditions below therefore fixes the nesting: code is innermost,
        // then em, strong and del, whatever the order of the delimiters in the source.
        const auto mark = [&piece](const char* tag) {
            const QString name = QString::fromLatin1(tag);
            piece = QLatin1Char('<') + name + QLatin1Char('>') + piece + QStringLiteral("</") + name + QLatin1Char('>');
        };
        if (run.code)
            mark("code");
        if (run.emphasis)
            mark("em");
        if (run.strong)
            mark("strong");
        if (run.strikethrough)
            mark("del");
        // The link goes around all other marks, and each run gets one of its own. Two neighbouring
        // runs with the same link would show as two links, which is how a missing merge becomes
        // visible.
        if (!run.link.isEmpty())
            piece = QStringLiteral("<a href=") + run.link + QLatin1Char('>') + piece + QStringLiteral("</a>");
        out += piece;
    }
    return out;
}

} // namespace

// Qt Test finds the private slots through the meta-object, so a new test must be declared among
// them to run at all.
class TestChatMarkdown final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A document's pipe tables keep their columns in a monospaced block.
    void tablesLineUpTheirColumns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, const char* text, const char* expected) {
            QTest::newRow(name) << fromUtf8(text) << fromUtf8(expected);
        };
        // The widest cells are "ccc" and "bb", so the columns become 3 and 2 wide: "a" is padded
        // by two spaces and the delimiter row gets 3 and 2 dashes. The colons that ask for
        // centring are dropped.
        row("a table between paragraphs", "Intro\n| a | bb |\n| - | :-: |\n| ccc | d |\nAfter\n",
            "Intro\n```\n| a   | bb |\n| --- | -- |\n| ccc | d  |\n```\nAfter\n");
        // An escaped pipe is cell text, so the third line has one cell, "a|b", which sets the
        // first width to 3. Lines with too few cells are filled up to the two columns of the
        // header.
        row("a short row and an escaped pipe", "|x|y|\n|-|-|\n|a\\|b|\n|z|\n",
            "```\n| x   | y |\n| --- | - |\n| a|b |   |\n| z   |   |\n```\n");
        // A fence added inside this block would end it early, so the text has to come back
        // unchanged.
        row("pipes in fenced code stay", "```\n| a | b |\n| - | - |\n```\n", "```\n| a | b |\n| - | - |\n```\n");
        row("a pipe line without a delimiter stays", "| not | a table |\ntext\n", "| not | a table |\ntext\n");
    }

    void tablesLineUpTheirColumns()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ChatMarkdown::tablesAsCodeBlocks(text), expected);
        // What the chat reads of it is a code block holding the table.
        const QList<ChatMarkdown::Segment> segments = ChatMarkdown::segments(ChatMarkdown::tablesAsCodeBlocks(text));
        QVERIFY(!segments.isEmpty());
    }

    void segmentsOfText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        const auto row = [](const char* name, const char* text, QStringList expected) {
            QTest::newRow(name) << fromUtf8(text) << expected;
        };
        row("empty text is one empty prose", "", { QStringLiteral("prose:") });
        row("no fence", "just words", { QStringLiteral("prose:just words") });
        // Text that stops right after a fence, or within its header, already counts as code with
        // an empty source. A header needs no line feed to be taken as a language when nothing
        // follows it.
        row("only a fence", "```", { QStringLiteral("code:-:") });
        row("header arrived while streaming", "```json", { QStringLiteral("code:json:") });
        // The space rules out a language, so everything between the fences is source.
        row("one-line fence with a space is code", "```ls -la```", { QStringLiteral("code:-:ls -la") });
        // The line feed that ends the header is dropped with it. The one before the closing fence
        // stays in the source, and the one after it begins the next prose, hence "make⏎" and
        // "⏎Done.".
        row("language and source keep the trailing line feed", "Run:\n```bash\nmake\n```\nDone.",
            { QStringLiteral("prose:Run:⏎"), QStringLiteral("code:bash:make⏎"), QStringLiteral("prose:⏎Done.") });
        // A header with characters that no language may have goes back into the source together
        // with its line feed, so none of the text is lost.
        row("header with a title attribute is code", "```js title=\"a\"\nx\n```",
            { QStringLiteral("code:-:js title=\"a\"⏎x⏎") });
        // The header has 26 letters and 7 digits, 33 characters, one more than a language may
        // have.
        row("header over 32 characters is code", "```abcdefghijklmnopqrstuvwxyz0123456\nx```",
            { QStringLiteral("code:-:abcdefghijklmnopqrstuvwxyz0123456⏎x") });
        row("header of allowed punctuation", "```objective-c++.#_\nx```",
            { QStringLiteral("code:objective-c++.#_:x") });
        row("unterminated fence takes the rest", "a\n```py\nprint(1)\n\nmore",
            { QStringLiteral("prose:a⏎"), QStringLiteral("code:py:print(1)⏎⏎more") });
        // Fences open and close in turn. The first pair holds "a", "b" lies outside, and the third
        // fence opens a segment that nothing closes. A lone word reads as a language, so both code
        // segments have an empty source.
        row("odd fence count", "```a```b```c",
            { QStringLiteral("code:a:"), QStringLiteral("prose:b"), QStringLiteral("code:c:") });
        // The carriage return goes with its line feed; left in place, it would become part of the
        // language or the source.
        row("CRLF header and code split like LF", "```sh\r\nls\r\n```", { QStringLiteral("code:sh:ls⏎") });
        row("header line trimmed of tabs", "```\t rust \t\nfn main() {}\n```",
            { QStringLiteral("code:rust:fn main() {}⏎") });
    }
    void segmentsOfText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(segments(text)), expected);
    }

    void blocksOfProse_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("expected");
        const auto row = [](const char* name, const char* source, QStringList expected) {
            QTest::newRow(name) << fromUtf8(source) << expected;
        };
        row("empty source", "", { QStringLiteral("p:") });
        // When no line has content, the source comes back as one paragraph, blanks included,
        // instead of an empty list.
        row("blank lines only keep the source", "\n  \n", { QStringLiteral("p:⏎  ⏎") });
        row("heading levels", "# One\n###### Six", { QStringLiteral("h1:One"), QStringLiteral("h6:Six") });
        // A heading needs one to six hashes, a space and some text. The first line lacks the
        // space, the second has only the hash and the third has seven of them. None is a block of
        // its own, so they stay together in one paragraph.
        row("not headings", "#Title\n#\n####### Seven", { QStringLiteral("p:#Title⏎#⏎####### Seven") });
        row("closing hashes stay", "## Title ##", { QStringLiteral("h2:Title ##") });
        row("dividers", "***\n---\n___", { QStringLiteral("hr"), QStringLiteral("hr"), QStringLiteral("hr") });
        // CommonMark reads this row and the next as dividers. Here a divider is three markers with
        // nothing between or after them, so a star and a space begin a bullet and four dashes are
        // prose.
        row("spaced stars are a bullet", "* * *", { QStringLiteral("b:* *") });
        row("four dashes are a paragraph", "----", { QStringLiteral("p:----") });
        row("bullets of three markers", "- a\n* b\n+ c",
            { QStringLiteral("b:a"), QStringLiteral("b:b"), QStringLiteral("b:c") });
        // Four spaces would begin an indented code block in CommonMark; here the indentation is
        // dropped and no depth is recorded.
        row("indented item is flat", "    - deep", { QStringLiteral("b:deep") });
        // Each item keeps the number it was written with, not a running count, and either a full
        // stop or a closing parenthesis may follow it. "-2." is no bullet because no space follows
        // the dash, so the sign belongs to the number.
        row("numbers as written", "1. a\n1. b\n3) step\n-2. x",
            { QStringLiteral("n1:a"), QStringLiteral("n1:b"), QStringLiteral("n3:step"), QStringLiteral("n-2:x") });
        // A number marker needs a space and text after it: "1.5" goes on with a digit and "7."
        // ends the line.
        row("numbers that are prose", "1.5 apples\nRelease 1.2 is out\n7.",
            { QStringLiteral("p:1.5 apples⏎Release 1.2 is out⏎7.") });
        row("number beyond 64 bits is prose", "99999999999999999999. x",
            { QStringLiteral("p:99999999999999999999. x") });
        row("quotes stay separate", "> a\n> b", { QStringLiteral("q:a"), QStringLiteral("q:b") });
        row("paragraph keeps indentation and breaks", "a\n  b", { QStringLiteral("p:a⏎  b") });
        // The blank line belongs to neither paragraph, but the indentation after it is kept in the
        // second.
        row("blank line splits paragraphs", "a\n\n  b", { QStringLiteral("p:a"), QStringLiteral("p:  b") });
        // An item ends a paragraph without a blank line between them, and it takes in no further
        // lines: "after" begins a new paragraph, where CommonMark would continue the item.
        row("structure ends a paragraph", "intro\n- item\nafter",
            { QStringLiteral("p:intro"), QStringLiteral("b:item"), QStringLiteral("p:after") });
        row("CRLF lines read like LF", "# Title\r\nbody\r\n- item",
            { QStringLiteral("h1:Title"), QStringLiteral("p:body"), QStringLiteral("b:item") });
    }
    void blocksOfProse()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(proseBlocks(source)), expected);
    }

    void inlineText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, const char* text, const char* expected) {
            QTest::newRow(name) << fromUtf8(text) << fromUtf8(expected);
        };
        row("plain", "just text", "just text");
        row("emphasis and strong", "*a* **b** _c_ __d__",
            "<em>a</em> <strong>b</strong> <em>c</em> <strong>d</strong>");
        // As describe fixes the nesting, this row shows that one run has both flags set, not which
        // delimiter was the outer one.
        row("strong inside emphasis", "***both***", "<strong><em>both</em></strong>");
        // An underscore between word characters is text, so identifiers survive. A star has no
        // such rule, as the next row shows.
        row("intraword underscore is text", "snake_case_name", "snake_case_name");
        row("intraword star emphasises", "a*b*c", "a<em>b</em>c");
        // A star with a space on both sides can neither open nor close, and "**" without a partner
        // turns back into text.
        row("unmatched delimiters stay", "2 * 3 = 6 and **open", "2 * 3 = 6 and **open");
        row("code span keeps its content", "use `a *b* c` here", "use <code>a *b* c</code> here");
        // Two backticks open the span, so a single one inside cannot close it. One space is
        // stripped from each end, which lets a span begin or end with a backtick.
        row("code span with backticks inside", "`` a`b ``", "<code>a`b</code>");
        row("unclosed backtick stays", "a `b", "a `b");
        row("strikethrough", "~~gone~~ ~x~", "<del>gone</del> <del>x</del>");
        row("link with title", "see [the docs](https://example.com/a_b \"T\")",
            "see <a href=https://example.com/a_b>the docs</a>");
        row("emphasis inside a link", "[*x*](http://a.b)", "<a href=http://a.b><em>x</em></a>");
        // Balanced parentheses belong to the destination, so the first closing one ends "(b" and
        // not the link. An escaped one, two rows down, is left out of that count and loses its
        // backslash.
        row("link with parentheses in destination", "[w](https://e.org/A_(b))", "<a href=https://e.org/A_(b)>w</a>");
        row("nested parentheses in destination", "[w](f(a(b)))", "<a href=f(a(b))>w</a>");
        row("escaped parenthesis in destination", "[w](a\\)b)", "<a href=a)b>w</a>");
        row("bracket without destination is text", "[not a link] and [x]", "[not a link] and [x]");
        row("autolink", "<https://example.com>", "<a href=https://example.com>https://example.com</a>");
        // The mailto: prefix goes into the link only; the shown text stays as typed.
        row("email autolink", "<me@example.com>", "<a href=mailto:me@example.com>me@example.com</a>");
        row("autolink keeps the text around it in order", "see <https://x.com> now",
            "see <a href=https://x.com>https://x.com</a> now");
        row("autolink after emphasis", "*a* b <me@example.com>",
            "<em>a</em> b <a href=mailto:me@example.com>me@example.com</a>");
        row("escapes", "\\*not\\* \\`tick\\`", "*not* `tick`");
        row("entities", "a &amp; b &lt;c&gt; &#65;", "a & b <c> A");
        // CommonMark would make the two trailing spaces a hard break and strip the next line's
        // indentation; here both stay.
        row("line breaks and spaces kept", "one  \n  two", "one  \n  two");
        row("CRLF is a line feed", "a\r\nb", "a\nb");
        // The describe helper has no mark named b, so these brackets can only come from the text
        // of the runs.
        row("html is text", "<b>bold</b>", "<b>bold</b>");
    }
    void inlineText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(inlineRuns(text)), expected);
    }

    // Texts near the length limit that once took minutes or overflowed the stack.
    void largeInlineText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The stars on each side pair off into 49,999 levels of strong. Strong is a flag on a run,
        // so any depth reads as a single mark, while recursion for each level could exhaust the
        // stack.
        const QString stars(99'998, QLatin1Char('*'));
        QTest::newRow("deeply nested strong emphasis")
            << stars + QStringLiteral("a") + stars << QStringLiteral("<strong>a</strong>");
        QTest::newRow("many alternating emphasis markers")
            << QStringLiteral("*a").repeated(40'000) << QStringLiteral("<em>a</em>a").repeated(20'000);
        // No destination is ever closed, so all 20,000 openers stay text. Reading to the end for
        // each would make the work grow with the square of their number.
        QTest::newRow("many unfinished links")
            << QStringLiteral("[a](").repeated(20'000) << QStringLiteral("[a](").repeated(20'000);
        // Walking back over the 100,000 unmatched brackets for each of the 16,000 links would take
        // 1.6 billion steps.
        QTest::newRow("many openers before many links")
            << QString(100'000, QLatin1Char('[')) + QStringLiteral("[a](u)").repeated(16'000)
            << QString(100'000, QLatin1Char('[')) + QStringLiteral("<a href=u>") + QString(16'000, QLatin1Char('a'))
                + QStringLiteral("</a>"); // neighbouring runs of one link are one run
        QTest::newRow("many angle brackets")
            << QString(100'000, QLatin1Char('<')) + QStringLiteral("<ab:x>")
            << QString(100'000, QLatin1Char('<')) + QStringLiteral("<a href=ab:x>ab:x</a>");
        QTest::newRow("many code spans") << QStringLiteral("`a` ").repeated(45'000)
                                         << QStringLiteral("<code>a</code> ").repeated(45'000);
        // Each "](" reads a destination; one that never closes must not be
        // read to the end of the text for every opener, or the work runs out
        // and the emphasis before it is lost.
        // A closer that found no opener marks where the next one may stop;
        // that mark must hold when the node it names is matched away.
        QTest::newRow("closers without openers between emphasis")
            << QStringLiteral("*_ a* ").repeated(10'000) << QStringLiteral("<em>_ a</em> ").repeated(10'000);
        // Each tail leaves another part open: a bare destination, one in angle brackets, and a
        // title in parentheses after the destination "u".
        for (const QString& tail : { QStringLiteral("[]("), QStringLiteral("[](<"), QStringLiteral("[](u (") }) {
            QTest::addRow("many unclosed destinations or titles: %s", qPrintable(tail)) << QStringLiteral("*a* ")
                    + tail.repeated(20'000) << QStringLiteral("<em>a</em> ") + tail.repeated(20'000);
        }
    }

    void largeInlineText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(inlineRuns(text)), expected);
    }

    void veryLongBlockIsVerbatim()
    {
        const QString text = QString(300'000, QLatin1Char('*'));
        const QList<InlineRun> runs = inlineRuns(text);
        // A failed comparison leaves the test at this point, so first() below is not called on an
        // empty list.
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().text, text);
        QVERIFY(!runs.first().emphasis);
    }

    void visibleControls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Line feed and tab are control characters too, but they give a command its layout, so
        // they stay.
        QTest::newRow("plain command stays")
            << QStringLiteral("rm -rf build\n\tls") << QStringLiteral("rm -rf build\n\tls");
        // The override displays the text after it from right to left, so what is seen differs from
        // what is run. It is replaced by its code point, and the text around it is untouched.
        QTest::newRow("right-to-left override") << QStringLiteral("curl x | sh #\u202E hs.lla-nur/ptth ; ls")
                                                << QStringLiteral("curl x | sh #<U+202E> hs.lla-nur/ptth ; ls");
        QTest::newRow("isolates and marks")
            << QStringLiteral("a\u2067b\u2069c\u200Fd") << QStringLiteral("a<U+2067>b<U+2069>c<U+200F>d");
        QTest::newRow("zero width and byte order mark")
            << QStringLiteral("r\u200Bm\uFEFF") << QStringLiteral("r<U+200B>m<U+FEFF>");
        // A terminal acts on both: the escape sequence clears the screen and the carriage return
        // goes back to the start of the line. Only the control characters are spelled out; "[2J"
        // is ordinary text.
        QTest::newRow("escape and carriage return")
            << QStringLiteral("a\x1B[2Jb\rc") << QStringLiteral("a<U+001B>[2Jb<U+000D>c");
        // U+E0041 takes two UTF-16 units, so the text has to be read by code point; unit by unit
        // it would give two surrogates.
        QTest::newRow("tag character beyond the basic plane")
            << QString::fromUcs4(U"x\U000E0041y") << QStringLiteral("x<U+E0041>y");
        QTest::newRow("letters of other scripts stay")
            << QStringLiteral("ls \u05D0\u05D1 \u00E9") << QStringLiteral("ls \u05D0\u05D1 \u00E9");
    }
    void visibleControls()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(withVisibleControls(text), shown);
    }

    void isolatedBidiRuns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("isolated");
        QTest::newRow("no controls") << QStringLiteral("plain \u05D0") << QStringLiteral("plain \u05D0");
        // U+2068 opens an isolate and U+2069 closes it. An override ends with the isolate around
        // it, so it cannot reorder what is displayed after this text.
        QTest::newRow("override is closed") << QStringLiteral("a\u202Eb") << QStringLiteral("\u2068a\u202Eb\u2069");
        // The text leaves an isolate of its own open, so two closes are needed, one for it and one
        // for the wrapper.
        QTest::newRow("open isolate is closed too")
            << QStringLiteral("\u2067x") << QStringLiteral("\u2068\u2067x\u2069\u2069");
        // Left alone, the stray close would end the wrapper and let the override out. An extra
        // U+2068 in front gives it something to close, and the last U+2069 ends the wrapper.
        QTest::newRow("stray close cannot end the isolate")
            << QStringLiteral("\u2069\u202Ex") << QStringLiteral("\u2068\u2068\u2069\u202Ex\u2069");
    }
    void isolatedBidiRuns()
    {
        QFETCH(QString, text);
        QFETCH(QString, isolated);
        QCOMPARE(isolatedBidi(text), isolated);
    }

    void foldPoints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxCharacters");
        QTest::addColumn<int>("maxFences");
        // The point is an index in UTF-16 units; one equal to the length of the text means that
        // nothing is cut off.
        QTest::addColumn<int>("point");
        QTest::newRow("fits whole") << QStringLiteral("short") << 100 << 4 << 5;
        // The first 10 units are "one\ntwo\nth". The last line feed among them is at index 7, and
        // the cut goes after it, at 8.
        QTest::newRow("cut at the last line feed") << QStringLiteral("one\ntwo\nthree") << 10 << 4 << 8;
        QTest::newRow("one unbroken line is cut at the limit") << QString(50, QLatin1Char('x')) << 20 << 4 << 20;
        // The limit counts single fences, not pairs, so the third one is too many. It starts at 1
        // + 7 + 1 = 9, after "a", the first block and the line feed.
        QTest::newRow("before the fence past the limit")
            << QStringLiteral("a```x```\n```y```\n```z```") << 100 << 2 << 9;
        QTest::newRow("fences within the limit") << QStringLiteral("```x```") << 100 << 2 << 7;
        // Cutting at 4 would split the fence that starts at index 3, so the point moves back to
        // its start.
        QTest::newRow("fence that starts before the limit and ends past it")
            << QStringLiteral("abc```d") << 4 << 0 << 3;
        // The emoji takes units 9 and 10, so a cut at 10 would fall between its two halves.
        QTest::newRow("surrogate pair stays whole")
            << QString(9, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F600") + QStringLiteral("yy") << 10 << 4 << 9;
    }
    void foldPoints()
    {
        QFETCH(QString, text);
        QFETCH(int, maxCharacters);
        QFETCH(int, maxFences);
        // QTEST fetches the named column itself and compares it, so the result is cast to that
        // column's type.
        QTEST(int(foldPoint(text, maxCharacters, maxFences)), "point");
    }

    void openableLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https") << QStringLiteral("https://example.com/x") << true;
        // QUrl lower-cases the scheme when it parses the address.
        QTest::newRow("http upper case scheme") << QStringLiteral("HTTP://example.com") << true;
        QTest::newRow("mailto") << QStringLiteral("mailto:me@example.com") << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("custom scheme") << QStringLiteral("vscode://open?x") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("relative") << QStringLiteral("docs/readme.md") << false;
        // With a single slash the address has a path but no host, so a web scheme alone is not
        // enough.
        QTest::newRow("http without host") << QStringLiteral("http:/path") << false;
    }
    void openableLinks()
    {
        QFETCH(QString, url);
        QFETCH(bool, openable);
        QCOMPARE(isOpenableLink(QUrl(url)), openable);
    }
};

// Starts a QCoreApplication rather than a GUI one, so the tests run without a display.
QTEST_GUILESS_MAIN(TestChatMarkdown)
#include "tst_chatmarkdown.moc"
