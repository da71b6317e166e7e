/*
 * Drives a WorkspaceCodeEditor through key presses, cursor moves and calls, and checks that its
 * text stays exact to the byte while the Qt document behind it shows a simplified form. Two kinds
 * of offset run through the tests: document positions, where a CR LF counts as one, and offsets
 * into the text, where it counts as two. Most tests load a text, place the caret, send keys, and
 * compare text() with a string worked out by hand or by the same edit on a QString. Later tests
 * add large texts that are filled in gradually, long lines split over several blocks, and the
 * pixels painted on screen.
 */
#include "chat/files/workspaceeditortext.h"
#include "ui/chat/files/workspacecodeeditor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// Turns a test row's key string into key events on the viewport. Only these three tokens are
// known, and only as the whole string; anything else is typed letter by letter, so other tokens
// such as <ALL> have to be handled by the test itself before it calls this.
void press(WorkspaceCodeEditor& editor, const QString& keys)
{
    if (keys == u"<RET>")
        QTest::keyClick(editor.viewport(), Qt::Key_Return);
    else if (keys == u"<BS>")
        QTest::keyClick(editor.viewport(), Qt::Key_Backspace);
    else if (keys == u"<DEL>")
        QTest::keyClick(editor.viewport(), Qt::Key_Delete);
    else
        QTest::keyClicks(editor.viewport(), keys);
}

// Undo and redo go in as key events here, so the editor's own key handling is tested too. Other
// places call undo() directly, and both ways must lead to the same text.
void undoKey(WorkspaceCodeEditor& editor) { QTest::keyClick(editor.viewport(), Qt::Key_Z, Qt::ControlModifier); }
void redoKey(WorkspaceCodeEditor& editor)
{
    QTest::keyClick(editor.viewport(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
}

// Takes a document position, not a text offset: in "a", CR LF, "b" the b is at 2, although it is
// the fourth code unit of the text. Setting the position without KeepAnchor also drops any
// selection.
void placeCaret(WorkspaceCodeEditor& editor, int documentPosition)
{
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(documentPosition);
    editor.setTextCursor(cursor);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data first supplies the
// rows its partner is run with. Every test builds its own editor, so no document or history is
// carried over; the clipboard is the one thing shared by the tests that copy or paste.
class TestWorkspaceCodeEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void editsKeepUntouchedBytes_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<int>("caret"); // document position
        QTest::addColumn<QString>("keys"); // "<BS>", "<RET>", "<DEL>" or text
        QTest::addColumn<QString>("expected");

        // The text has 11 code units but 9 document positions, as each of the two CR LF pairs
        // folds into one. The line separator U+2028 does not start a new block: it stays a
        // character within the second line, at position 5.
        const QString mixed = u"a\u00A0b\r\nc\u2028d\r\ne"_s; // document: a b ¶ c d ¶ e
        QTest::newRow("one character") << mixed << 1 << u"X"_s << u"aX\u00A0b\r\nc\u2028d\r\ne"_s;
        // Position 5 lies between c and U+2028. The new break is written as CR LF, like the other
        // breaks of this text, not as the bare LF a document would give.
        QTest::newRow("typed break takes CR LF") << mixed << 5 << u"<RET>"_s << u"a\u00A0b\r\nc\r\n\u2028d\r\ne"_s;
        // Position 4 is just before c, so Backspace takes the break at 3. Both CR and LF must go;
        // a leftover CR would show that only one code unit was removed. The next row removes the
        // same break from its other side.
        QTest::newRow("backspace joins a CR LF line") << mixed << 4 << u"<BS>"_s << u"a\u00A0bc\u2028d\r\ne"_s;
        QTest::newRow("delete at line end") << mixed << 3 << u"<DEL>"_s << u"a\u00A0bc\u2028d\r\ne"_s;
        QTest::newRow("typing at the very end") << mixed << 9 << u"!"_s << u"a\u00A0b\r\nc\u2028d\r\ne!"_s;
        QTest::newRow("typing at the start") << mixed << 0 << u"#"_s << u"#a\u00A0b\r\nc\u2028d\r\ne"_s;
        QTest::newRow("LF file stays LF") << u"x\ny\n"_s << 1 << u"<RET>"_s << u"x\n\ny\n"_s;
        // Position 3 is the end of x, break, y. The only ending in the text is a lone CR, so the
        // typed break is a CR too.
        QTest::newRow("lone CR file") << u"x\ry"_s << 3 << u"<RET>"_s << u"x\ry\r"_s;
        // With no break to take as a model, a typed one is LF.
        QTest::newRow("empty") << u""_s << 0 << u"<RET>"_s << u"\n"_s;
    }

    void editsKeepUntouchedBytes()
    {
        QFETCH(QString, original);
        QFETCH(int, caret);
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        WorkspaceCodeEditor editor;
        editor.setText(original);
        QSignalSpy edited(&editor, &WorkspaceCodeEditor::textEdited);
        // Loading alone must not change anything: no ending is unified and no no-break space
        // becomes a plain space. Without this check a later mismatch could be blamed on the edit.
        QCOMPARE(editor.text(), original);
        placeCaret(editor, caret);
        press(editor, keys);
        QCOMPARE(editor.text(), expected);
        QVERIFY(!edited.isEmpty());
        // Only the last signal is compared, as a row may report more than once; what counts is
        // that the final report carries the whole new text.
        QCOMPARE(edited.last().first().toString(), expected);

        // Undo brings back the very bytes.
        editor.undo();
        QCOMPARE(editor.text(), original);
    }

    void replacingSelectionsAndPastingKeepTheRest()
    {
        WorkspaceCodeEditor editor;
        const QString original = u"one\r\ntwo\r\nthree\r\n"_s;
        editor.setText(original);
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(2);
        // The document positions are o 0, n 1, e 2, break 3, t 4, w 5, o 6, so 2 to 6 covers four
        // characters but five code units of the text.
        cursor.setPosition(6, QTextCursor::KeepAnchor); // "e¶tw"
        editor.setTextCursor(cursor);
        // The LF in the inserted string takes on the ending of the text and arrives as CR LF,
        // while the endings outside the selection stay as they were.
        editor.insertPlainText(u"X\nY"_s);
        QCOMPARE(editor.text(), u"onX\r\nYo\r\nthree\r\n"_s);
        editor.selectAll();
        editor.insertPlainText(u"fresh"_s);
        QCOMPARE(editor.text(), u"fresh"_s);
        // Each insertPlainText over a selection is one undo step, removal and insertion together:
        // the first undo brings back the text before "fresh", the second the text as loaded.
        editor.undo();
        QCOMPARE(editor.text(), u"onX\r\nYo\r\nthree\r\n"_s);
        editor.undo();
        QCOMPARE(editor.text(), original);
    }

    void colouringWaitsForAPauseAndDoesNotTouchText()
    {
        WorkspaceCodeEditor editor;
        editor.setFileURL(QUrl::fromLocalFile(u"/p/a.swift"_s));
        editor.setText(u"let a = 1\r\n"_s);
        // The pass count is taken after loading, when the first colours are already there, so the
        // checks below count only the passes that come later.
        const int passes = editor.highlightPasses();
        QCOMPARE(editor.runs().first().role, WorkspaceSyntax::Role::Keyword);
        placeCaret(editor, 0);
        QTest::keyClicks(editor.viewport(), u"var x\t"_s);
        // Colours moved with their characters; no pass yet.
        QCOMPARE(editor.highlightPasses(), passes);
        // Six characters, "var x" and a tab, went in before "let", so its run moved from 0 to 6. A
        // new pass would have put a run for "var" at 0 instead.
        QCOMPARE(editor.runs().first().start, 6);
        QTRY_COMPARE_WITH_TIMEOUT(editor.highlightPasses(), passes + 1, 10000);
        // Waiting twice the delay shows that the six key presses led to one pass together, with no
        // second one still pending.
        QTest::qWait(WorkspaceCodeEditor::highlightDelayMs * 2);
        QCOMPARE(editor.highlightPasses(), passes + 1);
        QCOMPARE(editor.runs().first().role, WorkspaceSyntax::Role::Keyword);
        QCOMPARE(editor.runs().first().start, 0);
        QCOMPARE(editor.text(), u"var x\tlet a = 1\r\n"_s);

        // Same extension: no pass; another one colours at once.
        editor.setFileURL(QUrl::fromLocalFile(u"/p/b.swift"_s));
        QCOMPARE(editor.highlightPasses(), passes + 1);
        // The upper-case extension is recognised as well. The count is compared with no wait in
        // between, so this pass has to run within the call.
        editor.setFileURL(QUrl::fromLocalFile(u"/p/b.MD"_s));
        QCOMPARE(editor.highlightPasses(), passes + 2);
        QVERIFY(editor.runs().isEmpty());
    }

    void positionsAndExternalReplacement()
    {
        WorkspaceCodeEditor editor;
        QSignalSpy positions(&editor, &WorkspaceCodeEditor::positionChanged);
        editor.setText(u"ab\r\n\tc\U0001F600d\r\n"_s);
        // The positions are a 0, b 1, break 2, tab 3, c 4, emoji 5 and 6, d 7. Lines and columns
        // start at 1, and the tab and the emoji take one column each, so three characters before
        // the caret give column 4.
        placeCaret(editor, 7); // after "\tc😀" on line 2 (the emoji is two code units)
        QCOMPARE(editor.position(), (WorkspaceEditorPosition { 2, 4 }));
        QCOMPARE(positions.last().first().value<WorkspaceEditorPosition>(), (WorkspaceEditorPosition { 2, 4 }));

        // A shorter text from outside: caret to its end, nothing reported back.
        QSignalSpy edited(&editor, &WorkspaceCodeEditor::textEdited);
        editor.setText(u"xy"_s);
        // The caret was at 7 and the new text has only 2 characters, so it is clamped to 2.
        QCOMPARE(editor.textCursor().position(), 2);
        // A longer one keeps the offset, a selection collapses.
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(0);
        cursor.setPosition(1, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
        editor.setText(u"xyz and more"_s);
        QVERIFY(!editor.textCursor().hasSelection());
        // The selection ran from 0 to 1 with the caret at 1; what is left is its start, not the
        // old caret.
        QCOMPARE(editor.textCursor().position(), 0);
        QVERIFY(edited.isEmpty());
    }

    void findBar()
    {
        WorkspaceCodeEditor editor;
        editor.setText(u"alpha\nbeta\nalpha\n"_s);
        // The window has to be shown first: isVisible() is false for a child whose window is
        // hidden, whatever the find bar does.
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QTest::keyClick(editor.viewport(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(editor.findField()->isVisible());
        QTest::keyClicks(editor.findField(), u"alpha"_s);
        // Typing in the field already searches and selects the first match. Return then moves on
        // to the next one, at 11: five letters and a break, then four letters and a break, come
        // before it.
        QCOMPARE(editor.textCursor().selectionStart(), 0);
        QTest::keyClick(editor.findField(), Qt::Key_Return);
        QCOMPARE(editor.textCursor().selectionStart(), 11);
        QTest::keyClick(editor.findField(), Qt::Key_Escape);
        QVERIFY(!editor.findField()->isVisible());
        QCOMPARE(editor.text(), u"alpha\nbeta\nalpha\n"_s);
    }

    void undoAndRedoBringBackTheExactBytes_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<int>("caret"); // document position
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("edited");

        // Each removed break differs from the text's most common one.
        QTest::newRow("CR LF in an LF text")
            << u"one\ntwo\r\nthree\nfour\n"_s << 8 << u"<BS>"_s << u"one\ntwothree\nfour\n"_s;
        QTest::newRow("LF in a CR LF text") << u"x\r\ny\nz\r\nw\r\n"_s << 3 << u"<DEL>"_s << u"x\r\nyz\r\nw\r\n"_s;
        QTest::newRow("lone CR in an LF text") << u"a\rb\nc\nd\n"_s << 1 << u"<DEL>"_s << u"ab\nc\nd\n"_s;
        QTest::newRow("paragraph separator") << u"p\u2029q\nr\n"_s << 2 << u"<BS>"_s << u"pq\nr\n"_s;
        QTest::newRow("no-break space and line separator")
            << u"a\u00A0b\u2028c\n"_s << 4 << u"<BS>"_s << u"a\u00A0bc\n"_s;
        // Two of the three breaks are LF, so the typed one is LF as well, although the first line
        // ends in CR LF.
        QTest::newRow("typed break in a mixed text") << u"a\r\nb\nc\n"_s << 4 << u"<RET>"_s << u"a\r\nb\n\nc\n"_s;
        // Three key presses, yet the test sends one undo and expects the word gone: letters typed
        // in a row form a single step.
        QTest::newRow("a typed word") << u"k\r\n"_s << 1 << u"xyz"_s << u"kxyz\r\n"_s;
    }

    void undoAndRedoBringBackTheExactBytes()
    {
        QFETCH(QString, original);
        QFETCH(int, caret);
        QFETCH(QString, keys);
        QFETCH(QString, edited);
        WorkspaceCodeEditor editor;
        editor.setText(original);
        placeCaret(editor, caret);
        press(editor, keys);
        QCOMPARE(editor.text(), edited);
        // The spy is created after the edit, so what it records comes from undo and redo alone.
        QSignalSpy reported(&editor, &WorkspaceCodeEditor::textEdited);
        undoKey(editor);
        QCOMPARE(editor.text(), original);
        QCOMPARE(reported.last().first().toString(), original);
        redoKey(editor);
        QCOMPARE(editor.text(), edited);
        editor.undo();
        QCOMPARE(editor.text(), original);
        // The document shows what the buffer holds.
        QString shown = original;
        // CR LF has to be replaced before the lone CR; the other way round each pair would become
        // two line breaks. U+2028 is left alone, since the document keeps it as a character.
        shown.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').replace(QChar(0x2029), u'\n');
        // toRawText() is used because toPlainText() would turn no-break spaces into plain ones and
        // hide a difference. It gives U+2029 between blocks, which is mapped to LF for the
        // comparison.
        QCOMPARE(editor.document()->toRawText().replace(QChar(0x2029), u'\n'), shown);
        // Typing after an undo still splices into the right bytes.
        placeCaret(editor, 0);
        // The caret is moved to the start, so an offset left wrong by undo or redo would show as a
        // misplaced character. The new edit also has to drop the steps that could still be redone.
        press(editor, u"#"_s);
        QCOMPARE(editor.text(), QString(u'#' + original));
        QVERIFY(!editor.isRedoAvailable());
    }

    // Histories belong to file URLs. Switching takes two calls in this order, setFileURL() and
    // then setText(), and a history is taken up again only if the text handed in is the one the
    // file was left with.
    void eachFileKeepsItsHistory()
    {
        WorkspaceCodeEditor editor;
        const QUrl a = QUrl::fromLocalFile(u"/p/a.txt"_s);
        const QUrl b = QUrl::fromLocalFile(u"/p/b.txt"_s);
        editor.setFileURL(a);
        editor.setText(u"alpha\r\n"_s);
        placeCaret(editor, 5);
        press(editor, u"<BS>"_s);
        const QString editedA = editor.text();
        editor.setFileURL(b);
        editor.setText(u"beta\n"_s);
        QVERIFY(!editor.isUndoAvailable());
        placeCaret(editor, 0);
        press(editor, u"!"_s);
        editor.setFileURL(a);
        // The very text the editor held when it left this file goes back in, so the Backspace can
        // still be undone.
        editor.setText(editedA);
        undoKey(editor);
        QCOMPARE(editor.text(), u"alpha\r\n"_s);
        editor.setFileURL(b);
        editor.setText(u"!beta\n"_s);
        undoKey(editor);
        QCOMPARE(editor.text(), u"beta\n"_s);

        // A file read again, or closed and opened again, starts afresh.
        redoKey(editor);
        // Same file, but not the text the editor holds ("!beta"), so recorded steps would no
        // longer fit and both undo and redo are dropped.
        editor.setText(u"beta from disk\n"_s);
        QVERIFY(!editor.isUndoAvailable());
        QVERIFY(!editor.isRedoAvailable());
        editor.setFileURL(a);
        editor.setText(u"alpha\r\n"_s);
        QVERIFY(editor.isRedoAvailable());
        // Only the listed files keep their history. The detour over b and back makes the editor
        // fetch the history of a from what it stored, rather than go on with the one in use.
        editor.keepHistoriesOf({ a });
        editor.setFileURL(b);
        editor.setText(u"beta\n"_s);
        editor.setFileURL(a);
        editor.setText(u"alpha\r\n"_s);
        QVERIFY(editor.isRedoAvailable());
        // With an empty list the history of a is gone too, even though a is the open file at the
        // time of the call; the same detour as above shows it.
        editor.keepHistoriesOf({});
        editor.setFileURL(b);
        editor.setText(u"beta\n"_s);
        editor.setFileURL(a);
        editor.setText(u"alpha\r\n"_s);
        QVERIFY(!editor.isRedoAvailable());
    }

    void countsFollowEveryEdit_data()
    {
        QTest::addColumn<QString>("original");
        QTest::newRow("ASCII with LF") << u"int a;\nint b;\n\nint c;\n"_s;
        QTest::newRow("CR LF") << u"one\r\ntwo\r\n\r\nthree\r\n"_s;
        QTest::newRow("lone CRs") << u"one\rtwo\r\rthree"_s;
        // Holds an e with a combining accent, two emoji joined into one by U+200D, and a flag made
        // of two code points. Each is one character to the reader but several code units.
        QTest::newRow("clusters") << u"e\u0301t\u00E9\n\U0001F469\u200D\U0001F4BB x\n\U0001F1EB\U0001F1F7\n"_s;
    }

    void countsFollowEveryEdit()
    {
        QFETCH(QString, original);
        WorkspaceCodeEditor editor;
        editor.setText(original);
        // Compares the editor's figures with a fresh count over the whole text. Run after each
        // step, it names the first kind of edit after which the two drift apart.
        const auto check = [&](const char* step) {
            const QString& text = editor.text();
            QVERIFY2(editor.characterCount() == WorkspaceEditorText::characterCount(text), step);
            const qsizetype caret = editor.textCursor().position();
            // The caret's buffer offset: the document folds each CR LF into one break.
            qsizetype offset = 0;
            // Walks the document and the text side by side: one document position is two code
            // units at a CR LF and one elsewhere. In "one", CR LF, "two", caret 4 gives offset 5.
            for (qsizetype doc = 0; doc < caret && offset < text.size(); ++doc)
                offset += text.mid(offset, 2) == u"\r\n" ? 2 : 1;
            QVERIFY2(editor.position() == WorkspaceEditorText::position(text, offset), step);
        };
        check("loaded");
        // A document's characterCount() includes the separator that ends its last block, so the
        // last caret position is one less.
        const int end = editor.document()->characterCount() - 1;
        for (int at : { end, 0, end / 2, 3, end - 1 }) {
            // Earlier rounds may have shortened the text, as Delete takes a character more than
            // was put in, so the position is clamped anew each time.
            placeCaret(editor, std::min(at, editor.document()->characterCount() - 1));
            check("moved");
            press(editor, u"<RET>"_s);
            check("break");
            // The mark comes straight after a break and has no letter to join there, a case where
            // adding up code units goes wrong. The break, the mark and the x are three characters,
            // hence the three Backspaces.
            editor.insertPlainText(u"\u0301x"_s);
            check("combining mark");
            press(editor, u"<BS>"_s);
            press(editor, u"<BS>"_s);
            press(editor, u"<BS>"_s);
            check("backspaces");
            press(editor, u"<DEL>"_s);
            check("delete");
            undoKey(editor);
            check("undo");
            redoKey(editor);
            check("redo");
        }
        editor.selectAll();
        press(editor, u"z"_s);
        check("all replaced");
    }

    // A large text is shown a screen first and filled in behind it; what the
    // user does meanwhile lands where it would in the whole text.
    void editsWhileALargeTextFillsIn_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("atFilledEnd"); // else at the start of the text

        QTest::newRow("typed at the top") << u"\n"_s << u"ab"_s << false;
        QTest::newRow("typed break, CR LF") << u"\r\n"_s << u"<RET>"_s << false;
        QTest::newRow("select all") << u"\n"_s << u"<ALL>"_s << false;
        QTest::newRow("end of the text") << u"\r\n"_s << u"<CEND>"_s << false;
        // LF is used here because the test removes one code unit at the cut: if the fill stops
        // right before a break, that is still right, while a CR LF would need two.
        QTest::newRow("delete where the fill stopped") << u"\n"_s << u"<DEL>"_s << true;
        QTest::newRow("typed where the fill stopped") << u"\r\n"_s << u"q"_s << true;
    }

    void editsWhileALargeTextFillsIn()
    {
        QFETCH(QString, ending);
        QFETCH(QString, keys);
        QFETCH(bool, atFilledEnd);
        QString text;
        // More than three times what is shown at once, so that the fill is still going on when the
        // keys arrive.
        for (int i = 0; text.size() <= 3 * WorkspaceCodeEditor::immediateLength; ++i)
            text += u"row %1 some words \u00E9t\u00E9"_s.arg(i) + ending;
        WorkspaceCodeEditor editor;
        editor.resize(500, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.setText(text);
        QVERIFY(!editor.isComplete());
        QCOMPARE(editor.document()->firstBlock().text(), u"row 0 some words \u00E9t\u00E9"_s);
        const int filledEnd = editor.document()->characterCount() - 1;
        // Where the first fill stopped in the text: every break before it is one ending.
        const qsizetype cut = filledEnd + (ending.size() - 1) * (editor.document()->blockCount() - 1);
        placeCaret(editor, atFilledEnd ? filledEnd : 0);
        QString expected = text;
        if (keys == u"<ALL>") {
            QTest::keyClick(editor.viewport(), Qt::Key_A, Qt::ControlModifier);
            press(editor, u"z"_s);
            expected = u"z"_s;
        } else if (keys == u"<CEND>") {
            QTest::keyClick(editor.viewport(), Qt::Key_End, Qt::ControlModifier);
            press(editor, u"z"_s);
            expected += u'z';
        } else if (keys == u"<RET>") {
            press(editor, u"<RET>"_s);
            press(editor, u"x"_s);
            // The break is typed at the very start and x goes on the new second line, in front of
            // the old first row.
            expected.prepend(ending + u'x');
        } else if (keys == u"<DEL>") {
            press(editor, keys);
            expected.remove(cut, 1);
        } else {
            press(editor, keys);
            expected.insert(atFilledEnd ? cut : 0, keys);
        }
        // Checked while the document may still be filling: text() must already be the whole text
        // with the edit in it. It is compared again after the fill, which must not add or lose
        // anything.
        QCOMPARE(editor.text(), expected);
        QTRY_VERIFY(editor.isComplete());
        QCOMPARE(editor.text(), expected);
        // The document shows the same text, break for break.
        QString shown = editor.document()->toRawText();
        shown.replace(QChar(0x2029), u'\n');
        QString lines = expected;
        lines.replace(u"\r\n"_s, u"\n"_s);
        QCOMPARE(shown, lines);
        QTRY_COMPARE(editor.characterCount(), WorkspaceEditorText::characterCount(expected));
        // And undo takes the edit back to the bytes it came from.
        while (editor.isUndoAvailable())
            editor.undo();
        QCOMPARE(editor.text(), text);
    }

    void movingDownRightAfterOpeningStaysInWhatIsFilled()
    {
        QString text;
        for (int i = 0; text.size() <= 8 * WorkspaceCodeEditor::immediateLength; ++i)
            text += u"row %1 of a large file\n"_s.arg(i);
        WorkspaceCodeEditor editor;
        editor.resize(500, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.setText(text);
        QVERIFY(!editor.isComplete());
        QTest::keyClick(editor.viewport(), Qt::Key_Down);
        QTest::keyClick(editor.viewport(), Qt::Key_PageDown);
        QVERIFY(!editor.isComplete());
        QVERIFY(editor.position().line > 2);
    }

    // Ctrl+End right after opening reaches the true end without filling the
    // rest of the text in one go; a selection keeps its anchor.
    void theEndOfALargeTextIsReachedInSteps_data()
    {
        QTest::addColumn<bool>("select");
        QTest::newRow("Ctrl+End") << false;
        QTest::newRow("Ctrl+Shift+End") << true;
    }

    void theEndOfALargeTextIsReachedInSteps()
    {
        QFETCH(bool, select);
        QString text;
        for (int i = 0; text.size() <= 8 * WorkspaceCodeEditor::immediateLength; ++i)
            text += u"row %1 of a large file\r\n"_s.arg(i);
        // With no break after it, the end of the text is not the start of an empty line: the caret
        // has to land behind these 13 letters and spaces, in column 14.
        text += u"the last line"_s;
        WorkspaceCodeEditor editor;
        editor.resize(500, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.setText(text);
        // Any place other than the start will do: it shows that Ctrl+Shift+End keeps the anchor at
        // 4 and does not fall back to 0 during the fill.
        placeCaret(editor, 4);
        QVERIFY(!editor.isComplete());
        QTest::keyClick(editor.viewport(), Qt::Key_End,
            select ? Qt::ControlModifier | Qt::ShiftModifier : Qt::KeyboardModifiers(Qt::ControlModifier));
        QVERIFY2(!editor.isComplete(), "the key returns before the rest of the text is laid out");
        QTRY_VERIFY(editor.isComplete());
        // The caret may reach the end only after the key event has returned, so its position is
        // polled. Until the fill is complete, characterCount() describes only the part that is
        // there.
        QTRY_COMPARE(editor.textCursor().position(), editor.document()->characterCount() - 1);
        QCOMPARE(editor.textCursor().anchor(), select ? 4 : editor.textCursor().position());
        QCOMPARE(editor.text(), text);
        if (!select)
            QCOMPARE(editor.position(), WorkspaceEditorText::position(text, text.size()));
        QVERIFY(editor.verticalScrollBar()->value() > 0);
    }

    // A line far longer than a screen is shown in pieces of bounded length;
    // it stays one line of the text: edits where pieces meet, positions,
    // counts, copying and undo all work on the line's own characters.
    void aLongLineIsShownInPieces_data()
    {
        QTest::addColumn<QString>("head"); // short lines before the long one
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("tail");

        QString minified;
        // One arg() call puts the number in all three places where %1 stands. The text has no
        // break at all, so the first screen ends in the middle of the line.
        for (int i = 0; minified.size() <= 3 * WorkspaceCodeEditor::immediateLength; ++i)
            minified += u"var a%1=f(b,c);if(a%1>2){x.push(a%1)}"_s.arg(i);
        QString words;
        for (int i = 0; words.size() <= 40000; ++i)
            words += u"caf\u00E9 e\u0301t\u00E9 \U0001F600 %1 "_s.arg(i);
        QString unbroken;
        // Each round is 9 code units long but only 4 characters, so pieces cut at a fixed count of
        // code units could split an emoji or part an accent from its letter.
        for (int i = 0; unbroken.size() <= 20000; ++i)
            unbroken += u"\u4E2D\u6587e\u0301\U0001F469\u200D\U0001F4BB"_s;
        QTest::newRow("minified, filled in behind the first screen") << QString() << minified << QString();
        QTest::newRow("between CR LF lines, non-ASCII") << u"short\r\n"_s << words << u"\r\nlast\r\n"_s;
        QTest::newRow("no space or punctuation anywhere") << u"a\nb\n"_s << unbroken << u"\n"_s;
    }

    void aLongLineIsShownInPieces()
    {
        QFETCH(QString, head);
        QFETCH(QString, line);
        QFETCH(QString, tail);
        const QString text = head + line + tail;
        WorkspaceCodeEditor editor;
        editor.resize(600, 400);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.setText(text);
        QTRY_VERIFY(editor.isComplete());
        const auto folded = [](QString s) {
            s.replace(u"\r\n"_s, u"\n"_s);
            return s;
        };
        int longest = 0;
        for (QTextBlock block = editor.document()->firstBlock(); block.isValid(); block = block.next())
            longest = std::max(longest, block.length());
        QVERIFY2(longest <= 4096, qPrintable(u"a block of %1 characters"_s.arg(longest)));
        // The pieces put together are the text.
        QString shown = editor.document()->toRawText();
        // This removes the real line breaks together with those between pieces, as both are block
        // separators in the document. The text therefore has its breaks removed too before the two
        // are compared.
        shown.remove(QChar(0x2029));
        QCOMPARE(shown, folded(text).remove(u'\n'));

        // Where the first two pieces meet: the document's position, the text's offset.
        const int headLines = int(head.count(u'\n'));
        const QTextBlock first = editor.document()->findBlockByNumber(headLines);
        const QTextBlock second = first.next();
        QVERIFY(second.isValid());
        const int meet = second.position();
        // A block's length() includes its separator, hence the -1. For "short", CR LF and a first
        // piece of n characters, the cut is 7 + n in the text. In the document the second piece
        // starts at 6 + n + 1: the CR LF counts once there, and the separator between pieces
        // exists only there.
        const qsizetype cut = head.size() + first.length() - 1;
        QVERIFY(cut < head.size() + line.size());
        QString expected = text;

        placeCaret(editor, meet);
        QCOMPARE(editor.position(), WorkspaceEditorText::position(expected, cut));
        press(editor, u"<BS>"_s); // takes the character before, not the place where pieces meet
        // Backspace takes one code point, which is two code units for an emoji. Of an e with a
        // combining accent it takes only the accent, whereas Delete further down takes the whole
        // cluster; that is why the two lengths are worked out differently.
        const qsizetype removed = expected[cut - 1].isLowSurrogate() ? 2 : 1;
        expected.remove(cut - removed, removed);
        QCOMPARE(editor.text(), expected);
        press(editor, u"X"_s);
        expected.insert(cut - removed, u'X');
        QCOMPARE(editor.text(), expected);
        QCOMPARE(editor.position(), WorkspaceEditorText::position(expected, cut - removed + 1));
        press(editor, u"<DEL>"_s); // takes the character after, at the start of the next piece
        const qsizetype at = cut - removed + 1;
        const auto nextCharacter = [](const QString& text, qsizetype from) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
            finder.setPosition(from);
            return finder.toNextBoundary();
        };
        expected.remove(at, nextCharacter(expected, at) - at);
        QCOMPARE(editor.text(), expected);

        // Moving across where pieces meet takes one key per character.
        const int before = editor.textCursor().position();
        QTest::keyClick(editor.viewport(), Qt::Key_Right);
        QTest::keyClick(editor.viewport(), Qt::Key_Left);
        // The separator between the pieces is a position of its own in the document. If the arrow
        // keys stopped there, one Right would not move past a character and the position checked
        // below would be off.
        QCOMPARE(editor.textCursor().position(), before);
        QTest::keyClick(editor.viewport(), Qt::Key_Right);
        QCOMPARE(editor.position(), WorkspaceEditorText::position(expected, nextCharacter(expected, at)));

        // Copying across pieces gives the line's characters, no breaks of the display.
        QTextCursor selection = editor.textCursor();
        selection.setPosition(first.position() + 1);
        // The selection starts behind the first character of the first piece and ends three
        // positions into the third, so it covers the second piece whole and crosses two places
        // where pieces meet.
        selection.setPosition(
            editor.document()->findBlockByNumber(headLines + 2).position() + 3, QTextCursor::KeepAnchor);
        editor.setTextCursor(selection);
        editor.copy();
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY(!copied.contains(u'\n'));
        QVERIFY(expected.contains(copied));
        QVERIFY(copied.size() > first.length());

        // Typing over a selection across pieces.
        press(editor, u"Y"_s);
        // replace() would act on every match, but the selection includes the X typed above, the
        // only one in the text, so exactly one place changes.
        QCOMPARE(editor.text(), QString(expected).replace(copied, u"Y"_s));
        expected = editor.text();

        // Positions and counts are the line's.
        QTest::keyClick(editor.viewport(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(editor.position(), WorkspaceEditorText::position(expected, expected.size()));
        QTRY_COMPARE(editor.characterCount(), WorkspaceEditorText::characterCount(expected));
        shown = editor.document()->toRawText();
        shown.remove(QChar(0x2029));
        QCOMPARE(shown, folded(expected).remove(u'\n'));

        // Goes all the way back and forth over edits that crossed pieces; the text must be exact
        // at both ends, and the character count has to follow as well.
        while (editor.isUndoAvailable())
            editor.undo();
        QCOMPARE(editor.text(), text);
        QTRY_COMPARE(editor.characterCount(), WorkspaceEditorText::characterCount(text));
        while (editor.isRedoAvailable())
            editor.redo();
        QCOMPARE(editor.text(), expected);

        // Find reaches across where pieces meet.
        const QTextBlock piece = editor.document()->findBlockByNumber(headLines + 1);
        // The last 20 code units of one piece and the first 20 of the next: no single block
        // contains this string, so a search block by block would not find it.
        const QString needle = piece.text().right(20) + piece.next().text().left(20);
        placeCaret(editor, piece.position());
        editor.showFindBar();
        editor.findField()->insert(needle);
        editor.copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), needle);
    }

    // A line as long as hand-written code gets stays one line of the display:
    // Home and End reach its ends.
    void aLineOfCodeStaysWhole()
    {
        QString line = u"const value = "_s;
        while (line.size() < WorkspaceCodeEditor::wholeLineLength - 1)
            line += u"someName + "_s;
        // One short of the limit, so that the single character typed below brings the line exactly
        // to wholeLineLength, which must still not split it.
        line.truncate(WorkspaceCodeEditor::wholeLineLength - 1);
        WorkspaceCodeEditor editor;
        editor.resize(600, 400);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.setText(u"first\n"_s + line + u"\nlast\n"_s);
        QTRY_VERIFY(editor.isComplete());
        // Three lines and the empty block after the final break make 4; a split line would give
        // more.
        QCOMPARE(editor.document()->blockCount(), 4);
        placeCaret(editor, editor.document()->findBlockByNumber(1).position() + 5);
        QTest::keyClick(editor.viewport(), Qt::Key_End);
        QCOMPARE(editor.textCursor().position(), editor.document()->findBlockByNumber(2).position() - 1);
        press(editor, u"!"_s);
        QCOMPARE(editor.document()->blockCount(), 4);
        QCOMPARE(editor.text(), u"first\n"_s + line + u"!\nlast\n"_s);
    }

    // A long line pasted or brought back by undo is cut into pieces too, and the text stays exact.
    void aPastedLongLineIsShownInPieces()
    {
        WorkspaceCodeEditor editor;
        editor.resize(600, 400);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const QString original = u"a\r\nb\r\n"_s;
        editor.setText(original);
        QString line;
        // At 6000 characters or more the line cannot fit in one block of at most 4096, so it has
        // to come out in at least two pieces.
        for (int i = 0; line.size() < 6000; ++i)
            line += u"x%1=[%1,\u00E9];"_s.arg(i);
        const auto longestBlock = [&] {
            int longest = 0;
            for (QTextBlock block = editor.document()->firstBlock(); block.isValid(); block = block.next())
                longest = std::max(longest, block.length());
            return longest;
        };
        const auto shownIs = [&](const QString& text) {
            QString shown = editor.document()->toRawText();
            shown.remove(QChar(0x2029));
            return shown == QString(text).remove(u"\r\n"_s);
        };
        // Position 2 is the start of the second line, before b, as the CR LF counts once. In the
        // text that is offset 3, the number used for the Z below.
        placeCaret(editor, 2);
        QGuiApplication::clipboard()->setText(line);
        editor.paste();
        const QString pasted = u"a\r\n"_s + line + u"b\r\n"_s;
        QCOMPARE(editor.text(), pasted);
        QVERIFY(longestBlock() <= 4096);
        QVERIFY(shownIs(pasted));
        press(editor, u"Z"_s);
        // The caret must be behind the pasted line and before b. A position shifted by the
        // separators between the pieces would put the Z elsewhere.
        QCOMPARE(editor.text(), QString(pasted).insert(3 + line.size(), u'Z'));
        const QString typed = editor.text();
        // Paste and typing may be separate steps, so undo runs until nothing is left. The redo
        // that follows puts the long line back in, and the block limit is checked once more.
        while (editor.isUndoAvailable())
            undoKey(editor);
        QCOMPARE(editor.text(), original);
        QVERIFY(shownIs(original));
        while (editor.isRedoAvailable())
            redoKey(editor);
        QCOMPARE(editor.text(), typed);
        QVERIFY(longestBlock() <= 4096);
        QVERIFY(shownIs(typed));
    }

    // The caret's line band is repainted only where it was and where it is: what reaches the screen must still show
    // exactly one band, on the caret's line, also after the caret's move scrolled the view.
    void caretBandOnScreenFollowsTheCaret_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::newRow("next line") << QList<int> { Qt::Key_Down };
        QTest::newRow("down and back") << QList<int> { Qt::Key_Down, Qt::Key_Down, Qt::Key_Up };
        QTest::newRow("past the bottom") << QList<int>(40, Qt::Key_Down);
        QTest::newRow("page down, then up") << QList<int> { Qt::Key_PageDown, Qt::Key_Up, Qt::Key_Up };
    }

    void caretBandOnScreenFollowsTheCaret()
    {
        QFETCH(QList<int>, keys);
        WorkspaceCodeEditor editor;
        editor.resize(400, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QString text;
        for (int i = 1; i <= 200; ++i)
            text += u"line %1\n"_s.arg(i);
        editor.setText(text);
        placeCaret(editor, 0);
        QCoreApplication::processEvents();
        for (int key : keys) {
            QTest::keyClick(editor.viewport(), Qt::Key(key));
            // Events are handled after each key, so that every move is painted on its own.
            // Otherwise several moves could be merged into one repaint, and a band left behind on
            // an earlier line would not show.
            QCoreApplication::processEvents();
        }
        // The pixels as painted into the window, not a fresh rendering of the whole widget.
        const QImage shown = editor.windowHandle()->screen()->grabWindow(editor.winId()).toImage();
        QVERIFY(!shown.isNull());
        const QPoint origin = editor.viewport()->mapTo(&editor, QPoint(0, 0));
        const int x = origin.x() + editor.viewport()->width() - 4; // right of every line's text
        const QRect caret = editor.cursorRect().translated(origin);
        const QRgb band = shown.pixel(x, caret.center().y());
        // The background is sampled 6 pixels above the caret, or 6 below it if the caret is too
        // close to the top of the viewport, as on the first line.
        const QRgb background = shown.pixel(x, caret.top() > origin.y() + 8 ? caret.top() - 6 : caret.bottom() + 6);
        QVERIFY2(band != background, "the caret's line has its band");
        int bandRows = 0;
        for (int y = origin.y(); y < origin.y() + editor.viewport()->height(); ++y) {
            if (shown.pixel(x, y) != band)
                continue;
            ++bandRows;
            // Three pixels of tolerance on either side, since the band may be a little taller than
            // the caret's rectangle. A band left on another line falls outside it.
            QVERIFY2(y >= caret.top() - 3 && y <= caret.bottom() + 3,
                qPrintable(u"row %1 shows the band, the caret is on rows %2-%3"_s.arg(y)
                               .arg(caret.top())
                               .arg(caret.bottom())));
        }
        // With the limits above, this fixes the height from both sides: at least the caret's
        // height less 2 rows, and at most its height plus 6.
        QVERIFY(bandRows >= caret.height() - 2);
    }

    void replacingTheTextKeepsCaretAndScroll()
    {
        WorkspaceCodeEditor editor;
        editor.resize(400, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QString text;
        for (int i = 1; i <= 1000; ++i)
            text += u"line %1\n"_s.arg(i);
        editor.setText(text);
        const QTextBlock line600 = editor.document()->findBlockByNumber(599);
        placeCaret(editor, line600.position() + 2);
        editor.verticalScrollBar()->setValue(580);
        const int offset = editor.textCursor().position();
        editor.setText(u"changed\n"_s + text.mid(7));
        QCOMPARE(editor.textCursor().position(), offset);
        QCOMPARE(editor.position().line, 600);
        QCOMPARE(editor.verticalScrollBar()->value(), 580);
        // A shorter text clamps both.
        editor.setText(text.left(200));
        // The caret was at 5285 and only 200 characters are left, so it moves to the new end.
        QCOMPARE(editor.textCursor().position(), editor.document()->characterCount() - 1);
        QVERIFY(editor.verticalScrollBar()->value() <= editor.verticalScrollBar()->maximum());
    }
};

// The test class is declared in a .cpp file, so the moc output for its Q_OBJECT macro has to be
// included here, after the class.
QTEST_MAIN(TestWorkspaceCodeEditor)
#include "tst_workspacecodeeditor.moc"
