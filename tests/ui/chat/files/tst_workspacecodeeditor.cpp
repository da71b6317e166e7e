#include "ui/chat/files/workspacecodeeditor.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

using namespace Qt::StringLiterals;

namespace {

void placeCaret(WorkspaceCodeEditor& editor, int documentPosition)
{
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(documentPosition);
    editor.setTextCursor(cursor);
}

} // namespace

class TestWorkspaceCodeEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void editsKeepUntouchedBytes_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<int>("caret"); // document position
        QTest::addColumn<QString>("keys"); // "<BS>", "<RET>", "<DEL>" or text
        QTest::addColumn<QString>("expected");

        const QString mixed = u"a\u00A0b\r\nc\u2028d\r\ne"_s; // document: a b ¶ c d ¶ e
        QTest::newRow("one character") << mixed << 1 << u"X"_s << u"aX\u00A0b\r\nc\u2028d\r\ne"_s;
        QTest::newRow("typed break takes CR LF") << mixed << 5 << u"<RET>"_s << u"a\u00A0b\r\nc\r\n\u2028d\r\ne"_s;
        QTest::newRow("backspace joins a CR LF line") << mixed << 4 << u"<BS>"_s << u"a\u00A0bc\u2028d\r\ne"_s;
        QTest::newRow("delete at line end") << mixed << 3 << u"<DEL>"_s << u"a\u00A0bc\u2028d\r\ne"_s;
        QTest::newRow("typing at the very end") << mixed << 9 << u"!"_s << u"a\u00A0b\r\nc\u2028d\r\ne!"_s;
        QTest::newRow("typing at the start") << mixed << 0 << u"#"_s << u"#a\u00A0b\r\nc\u2028d\r\ne"_s;
        QTest::newRow("LF file stays LF") << u"x\ny\n"_s << 1 << u"<RET>"_s << u"x\n\ny\n"_s;
        QTest::newRow("lone CR file") << u"x\ry"_s << 3 << u"<RET>"_s << u"x\ry\r"_s;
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
        QCOMPARE(editor.text(), original);
        placeCaret(editor, caret);
        if (keys == u"<RET>")
            QTest::keyClick(editor.viewport(), Qt::Key_Return);
        else if (keys == u"<BS>")
            QTest::keyClick(editor.viewport(), Qt::Key_Backspace);
        else if (keys == u"<DEL>")
            QTest::keyClick(editor.viewport(), Qt::Key_Delete);
        else
            QTest::keyClicks(editor.viewport(), keys);
        QCOMPARE(editor.text(), expected);
        QVERIFY(!edited.isEmpty());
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
        cursor.setPosition(6, QTextCursor::KeepAnchor); // "e¶tw"
        editor.setTextCursor(cursor);
        editor.insertPlainText(u"X\nY"_s);
        QCOMPARE(editor.text(), u"onX\r\nYo\r\nthree\r\n"_s);
        editor.selectAll();
        editor.insertPlainText(u"fresh"_s);
        QCOMPARE(editor.text(), u"fresh"_s);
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
        const int passes = editor.highlightPasses();
        QCOMPARE(editor.runs().first().role, WorkspaceSyntax::Role::Keyword);
        placeCaret(editor, 0);
        QTest::keyClicks(editor.viewport(), u"var x\t"_s);
        // Colours moved with their characters; no pass yet.
        QCOMPARE(editor.highlightPasses(), passes);
        QCOMPARE(editor.runs().first().start, 6);
        QTRY_COMPARE_WITH_TIMEOUT(editor.highlightPasses(), passes + 1, 2000);
        QTest::qWait(WorkspaceCodeEditor::highlightDelayMs * 2);
        QCOMPARE(editor.highlightPasses(), passes + 1);
        QCOMPARE(editor.runs().first().role, WorkspaceSyntax::Role::Keyword);
        QCOMPARE(editor.runs().first().start, 0);
        QCOMPARE(editor.text(), u"var x\tlet a = 1\r\n"_s);

        // Same extension: no pass; another one colours at once.
        editor.setFileURL(QUrl::fromLocalFile(u"/p/b.swift"_s));
        QCOMPARE(editor.highlightPasses(), passes + 1);
        editor.setFileURL(QUrl::fromLocalFile(u"/p/b.MD"_s));
        QCOMPARE(editor.highlightPasses(), passes + 2);
        QVERIFY(editor.runs().isEmpty());
    }

    void positionsAndExternalReplacement()
    {
        WorkspaceCodeEditor editor;
        QSignalSpy positions(&editor, &WorkspaceCodeEditor::positionChanged);
        editor.setText(u"ab\r\n\tc\U0001F600d\r\n"_s);
        placeCaret(editor, 7); // after "\tc😀" on line 2 (the emoji is two code units)
        QCOMPARE(editor.position(), (WorkspaceEditorPosition { 2, 4 }));
        QCOMPARE(positions.last().first().value<WorkspaceEditorPosition>(), (WorkspaceEditorPosition { 2, 4 }));

        // A shorter text from outside: caret to its end, nothing reported back.
        QSignalSpy edited(&editor, &WorkspaceCodeEditor::textEdited);
        editor.setText(u"xy"_s);
        QCOMPARE(editor.textCursor().position(), 2);
        // A longer one keeps the offset, a selection collapses.
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(0);
        cursor.setPosition(1, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
        editor.setText(u"xyz and more"_s);
        QVERIFY(!editor.textCursor().hasSelection());
        QCOMPARE(editor.textCursor().position(), 0);
        QVERIFY(edited.isEmpty());
    }

    void findBar()
    {
        WorkspaceCodeEditor editor;
        editor.setText(u"alpha\nbeta\nalpha\n"_s);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QTest::keyClick(editor.viewport(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(editor.findField()->isVisible());
        QTest::keyClicks(editor.findField(), u"alpha"_s);
        QCOMPARE(editor.textCursor().selectionStart(), 0);
        QTest::keyClick(editor.findField(), Qt::Key_Return);
        QCOMPARE(editor.textCursor().selectionStart(), 11);
        QTest::keyClick(editor.findField(), Qt::Key_Escape);
        QVERIFY(!editor.findField()->isVisible());
        QCOMPARE(editor.text(), u"alpha\nbeta\nalpha\n"_s);
    }
};

QTEST_MAIN(TestWorkspaceCodeEditor)
#include "tst_workspacecodeeditor.moc"
