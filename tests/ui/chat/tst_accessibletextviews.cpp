/*
 * Checks how the chat's text views behave towards a screen reader and towards the keyboard focus.
 * viewShowing builds one of three views by name, and the tests then talk to it only through Qt's
 * accessibility interface, so the same rows run against widgets that store their text differently.
 * Long unbroken text is used on purpose, because that is where a view's inner layout departs from
 * its source and offsets could drift. A separate test grabs images to show that focus draws no
 * caret in read-only blocks.
 */
#include "ui/chat/chatblockstyle.h"
#include "ui/chat/chatplaintextview.h"
#include "ui/chat/chatpromptedit.h"
#include "ui/chat/chattextview.h"
#include "ui/chat/workspace/terminaloutputview.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The prose view, the composer and the terminal output, each showing `text`.
std::unique_ptr<QWidget> viewShowing(const QString& kind, const QString& text)
{
    // Any name other than "prose" or "composer" yields the terminal view. Each view gets the same
    // narrow size before its text, so the text is laid out for that width.
    if (kind == u"prose"_s) {
        auto view = std::make_unique<ChatTextView>(ChatMarkdown::Presentation::Chat);
        view->resize(300, 100);
        view->setMarkdownSource(text);
        return view;
    }
    if (kind == u"composer"_s) {
        auto edit = std::make_unique<ChatPromptEdit>();
        edit->resize(300, 100);
        edit->setPlainText(text);
        return edit;
    }
    auto terminal = std::make_unique<TerminalOutputView>();
    terminal->resize(300, 100);
    terminal->setText(text);
    return terminal;
}

const QStringList kinds { u"prose"_s, u"composer"_s, u"terminal"_s };

// A token long enough that the prose view breaks it and the composer keeps it in more than one block.
QString longToken()
{
    // The alphabet repeats without a space for 5000 characters, so there is no natural place to
    // wrap.
    QString token;
    for (int i = 0; i < 5000; ++i)
        token += QChar(u'a' + i % 26);
    return token;
}

} // namespace

// Screen readers read a text view by words and lines around an offset and move
// its caret and selection by offsets; every view answers in offsets into the
// text as written, whatever it keeps only for its layout.
class TestAccessibleTextViews final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A block the user can read and select but not type in (a tool's output, a
    // card's text) shows no blinking caret when it has the keys.
    void readOnlyBlocksShowNoCaret_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("prose") << u"prose"_s;
        QTest::newRow("output") << u"output"_s;
    }
    void readOnlyBlocksShowNoCaret()
    {
        QFETCH(QString, kind);
        std::unique_ptr<QWidget> view;
        if (kind == u"output"_s) {
            auto output = std::make_unique<ChatPlainTextView>(ChatBlockStyle::monospace(10), QColor(Qt::white), 0, 200);
            output->setPlainText(u"line one\nline two"_s);
            output->resize(300, 100);
            view = std::move(output);
        } else {
            view = viewShowing(kind, u"Some prose to read."_s);
        }
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // This is the reference picture, taken before the click gives the view the focus.
        const QImage unfocused = view->grab().toImage();
        // A widget can take the focus only in the active window, so the window is activated before
        // the click.
        QApplication::setActiveWindow(view.get());
        // The user clicks into the text, as to select some of it.
        auto* area = qobject_cast<QAbstractScrollArea*>(view.get());
        QVERIFY(area);
        // A scroll area receives its mouse events through the viewport, so the click has to go
        // there and not to the view itself.
        QTest::mouseClick(area->viewport(), Qt::LeftButton, {}, QPoint(40, 8));
        QTRY_VERIFY(view->hasFocus());
        // Eight pictures a sixth of the flash time apart span seven gaps, a little more than one
        // full blink. With a flash time of 1200 ms that is 1400 ms, so a caret would be caught in
        // its visible half wherever the blink began.
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(view->grab().toImage(), unfocused);
            QTest::qWait(QApplication::cursorFlashTime() / 6);
        }
    }

    void readsAroundAnOffset_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("boundary");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedStart");
        struct Read {
            const char* name;
            QString text;
            QString where;
            QAccessible::TextBoundaryType boundary;
            int offset;
            QString expected;
            int expectedStart;
        };
        // The offsets in the rows count from here: "two" starts at 4, the newline is at 7 and
        // "three" starts at 8.
        const QString lines = u"one two\nthree four"_s;
        const QString afterToken = longToken() + u" last words"_s;
        // The tail " last words" has 11 characters, so going back 10 from the end skips its space
        // and lands on the "l". That is 5011 - 10 = 5001, and "words" starts 5 further on.
        const int last = int(afterToken.size()) - 10;
        // A line read includes its newline when it has one, hence "one two\n" but plain "three
        // four". Offset 7, the newline itself, belongs to no word: the word before it is "two" and
        // the one after is "three".
        const QList<Read> reads {
            { "the word at an offset", lines, u"at"_s, QAccessible::WordBoundary, 5, u"two"_s, 4 },
            { "the word before", lines, u"before"_s, QAccessible::WordBoundary, 7, u"two"_s, 4 },
            { "the word after", lines, u"after"_s, QAccessible::WordBoundary, 7, u"three"_s, 8 },
            { "the line at an offset", lines, u"at"_s, QAccessible::LineBoundary, 10, u"three four"_s, 8 },
            { "the line before", lines, u"before"_s, QAccessible::LineBoundary, 10, u"one two\n"_s, 0 },
            { "the line after", lines, u"after"_s, QAccessible::LineBoundary, 2, u"three four"_s, 8 },
            { "a character", lines, u"at"_s, QAccessible::CharBoundary, 8, u"t"_s, 8 },
            { "a word after a long token", afterToken, u"at"_s, QAccessible::WordBoundary, last + 6, u"words"_s,
                last + 5 },
            { "the word before that", afterToken, u"before"_s, QAccessible::WordBoundary, last + 4, u"last"_s, last },
        };
        // Every read runs on each kind of view, and the kind goes into the row name so that a
        // failure shows which view broke.
        for (const QString& kind : kinds) {
            for (const Read& read : reads)
                QTest::addRow("%s: %s", qPrintable(kind), read.name)
                    << kind << read.text << read.where << int(read.boundary) << read.offset << read.expected
                    << read.expectedStart;
        }
    }
    void readsAroundAnOffset()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, where);
        QFETCH(int, boundary);
        QFETCH(int, offset);
        QFETCH(QString, expected);
        QFETCH(int, expectedStart);
        const std::unique_ptr<QWidget> view = viewShowing(kind, text);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view.get());
        QVERIFY(accessible && accessible->textInterface());
        QAccessibleTextInterface* reader = accessible->textInterface();
        // The count must equal the length of the source text; a break added for the layout would
        // make it larger and shift the offsets after it.
        QCOMPARE(reader->characterCount(), int(text.size()));
        const auto type = QAccessible::TextBoundaryType(boundary);
        // No expected start is negative, so a call that leaves these two untouched fails the
        // comparison below.
        int start = -1;
        int end = -1;
        const QString read = where == u"at"_s ? reader->textAtOffset(offset, type, &start, &end)
            : where == u"before"_s            ? reader->textBeforeOffset(offset, type, &start, &end)
                                              : reader->textAfterOffset(offset, type, &start, &end);
        QCOMPARE(read, expected);
        QCOMPARE(start, expectedStart);
        // The end is exclusive and follows from the start and the text: "two" at 4 ends at 7.
        QCOMPARE(end, expectedStart + int(expected.size()));
        // The offsets returned must also work as input, giving the same text when passed back to
        // text().
        QCOMPARE(reader->text(start, end), expected);
    }

    // A view with a caret keeps where a reader puts it and what it selects;
    // the terminal keeps the reader's caret at its end, where the output grows.
    void caretAndSelection_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasCaret");
        // The text is 5000 + 4 = 5004 characters long, with "end" at offsets 5001 to 5003.
        const QString token = longToken() + u" end"_s;
        for (const QString& kind : kinds) {
            QTest::newRow(qPrintable(kind)) << kind << token << (kind != u"terminal"_s);
        }
    }
    void caretAndSelection()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(bool, hasCaret);
        const std::unique_ptr<QWidget> view = viewShowing(kind, text);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view.get());
        QVERIFY(accessible && accessible->textInterface());
        QAccessibleTextInterface* reader = accessible->textInterface();
        const int count = reader->characterCount();
        QCOMPARE(count, int(text.size()));
        const int inside = count - 2; // past where the long token is broken or cut

        reader->setCursorPosition(inside);
        // A view without a caret of its own ignores the request and goes on reporting the end of
        // the text.
        QCOMPARE(reader->cursorPosition(), hasCaret ? inside : count);

        reader->setSelection(0, 3, inside);
        // The terminal has no selection to report, yet it must still write 0 to both, which
        // starting from -1 makes visible.
        int start = -1;
        int end = -1;
        reader->selection(0, &start, &end);
        QCOMPARE(reader->selectionCount(), hasCaret ? 1 : 0);
        QCOMPARE(start, hasCaret ? 3 : 0);
        QCOMPARE(end, hasCaret ? inside : 0);
        reader->removeSelection(0);
        QCOMPARE(reader->selectionCount(), 0);

        // inside is 5002, the "n" of "end", so the selection up to the end of the text reads "nd".
        // In the terminal nothing is added and the range stays empty.
        reader->addSelection(inside, count);
        reader->selection(0, &start, &end);
        QCOMPARE(reader->text(start, end), hasCaret ? u"nd"_s : QString());

        // Only the composer takes typing, so it alone is editable and not read-only.
        QVERIFY(accessible->state().readOnly != (kind == u"composer"_s));
        QCOMPARE(accessible->state().editable, kind == u"composer"_s);
        // Views with a caret offer their full text as the value, while the terminal leaves it
        // empty and is read through the text interface.
        QCOMPARE(accessible->text(QAccessible::Value), hasCaret ? text : QString());
    }
};

QTEST_MAIN(TestAccessibleTextViews)
#include "tst_accessibletextviews.moc"
