/*
 * Feeds terminal output to the line discipline read by read and compares the resulting text with
 * what should be on screen. For a read, apply gets the last line of the output and the new chunk,
 * and answers with how much of that line to keep and what to put after it. The test makes that
 * edit and hands the new last line to the next call. One TerminalLineDiscipline serves a whole
 * row, since the cursor has to survive between reads.
 */
#include "chat/workspace/terminallinediscipline.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestTerminalLineDiscipline final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void drawsLinesAsATerminalDoes_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QString>("shown");

        QTest::newRow("plain text") << QString() << QStringList { u"one\ntwo"_s } << u"one\ntwo"_s;
        QTest::newRow("progress redraws the line")
            << u"$ npm i\n"_s << QStringList { u"[#   ] 25%\r[##  ] 50%\r[####] 100%\n"_s }
            << u"$ npm i\n[####] 100%\n"_s;
        QTest::newRow("return across reads") << u"x\n"_s << QStringList { u"10%\r"_s, u"90%"_s } << u"x\n90%"_s;
        QTest::newRow("return redraws an earlier read")
            << u"x\nloading 1"_s << QStringList { u"\rloading 2"_s } << u"x\nloading 2"_s;
        // A return at the end of a read must not erase the line: here a line feed follows and the
        // a stays.
        QTest::newRow("return then line feed across reads")
            << QString() << QStringList { u"a\r"_s, u"\nb"_s } << u"a\nb"_s;
        QTest::newRow("crlf") << QString() << QStringList { u"a\r\nb\r\n"_s } << u"a\nb\n"_s;
        QTest::newRow("return after a line feed in the same read")
            << u"keep"_s << QStringList { u"\nold\rnew"_s } << u"keep\nnew"_s;
        QTest::newRow("return at the very start") << QString() << QStringList { u"\rtext"_s } << u"text"_s;
        QTest::newRow("tab from the line start") << QString() << QStringList { u"\tx"_s } << u"        x"_s;
        // Stops are 8 columns apart: a is in column 0, so the tab adds 7 spaces and b lands in
        // column 8.
        QTest::newRow("tabs to the next stop") << QString() << QStringList { u"a\tb\tc"_s } << u"a       b       c"_s;
        QTest::newRow("tab at a stop moves a whole stop")
            << QString() << QStringList { u"12345678\tx"_s } << u"12345678        x"_s;
        QTest::newRow("tab counts the earlier read") << u"abc"_s << QStringList { u"\tx"_s } << u"abc     x"_s;
        // Tab stops are columns: wide characters take two, combining marks none.
        QTest::newRow("tab after wide characters") << QString() << QStringList { u"日本\tX"_s } << u"日本    X"_s;
        QTest::newRow("tab after a wide emoji")
            << QString() << QStringList { u"\U0001F600\tX"_s } << u"\U0001F600      X"_s;
        QTest::newRow("tab after a combining mark")
            << QString() << QStringList { u"e\u0301\tX"_s } << u"e\u0301       X"_s;
        QTest::newRow("tab after wide characters of an earlier read")
            << u"日本語"_s << QStringList { u"\tX"_s } << u"日本語  X"_s;
        // A written character replaces one old character whatever its width: a and b take the
        // places of the first two. The cursor is then in column 2, the three wide characters left
        // fill columns 2 to 7, and the tab to column 8 puts X after them.
        QTest::newRow("tab over wide characters after a return")
            << u"日本語です"_s << QStringList { u"\rab\tX"_s } << u"ab語ですX"_s;
        // A tab moves the cursor over the old text without erasing it.
        QTest::newRow("tab after a redraw") << u"long old line"_s << QStringList { u"\rab\tc"_s } << u"abng oldcline"_s;
        QTest::newRow("return writes over the start") << QString() << QStringList { u"abc\rX"_s } << u"Xbc"_s;
        QTest::newRow("the cursor stays between reads")
            << QString() << QStringList { u"abcd\r"_s, u"X"_s, u"Y"_s } << u"XYcd"_s;
        QTest::newRow("return over an earlier read") << u"x\nabc"_s << QStringList { u"\rX"_s } << u"x\nXbc"_s;
        // The cursor is right after X here, yet the line feed does not cut off bc.
        QTest::newRow("line feed ends the line after a return")
            << QString() << QStringList { u"abc\rX\nnext"_s } << u"Xbc\nnext"_s;
        QTest::newRow("backspace steps back") << QString() << QStringList { u"ab\bc"_s } << u"ac"_s;
        QTest::newRow("backspace stops at the line start") << u"x\n"_s << QStringList { u"\b\ba"_s } << u"x\na"_s;
        // The emoji is two QChars, so one backspace has to step over both.
        QTest::newRow("backspace over an emoji") << QString() << QStringList { u"a\U0001F600\bb"_s } << u"ab"_s;
        QTest::newRow("emoji written over text")
            << QString() << QStringList { u"abc\r\U0001F600"_s } << u"\U0001F600bc"_s;
        QTest::newRow("text written over an emoji") << QString() << QStringList { u"\U0001F600bc\rX"_s } << u"Xbc"_s;
    }
    void drawsLinesAsATerminalDoes()
    {
        QFETCH(QString, before);
        QFETCH(QStringList, chunks);
        QFETCH(QString, shown);
        TerminalLineDiscipline lines;
        QString output = before;
        for (const QString& chunk : chunks) {
            // Without a line feed lastIndexOf gives -1, so the line starts at 0.
            const qsizetype lineStart = output.lastIndexOf(u'\n') + 1;
            const auto edit = lines.apply(QStringView(output).sliced(lineStart), chunk);
            // truncate accepts bad positions silently, and a negative keep would cut into the line
            // before, so the range is checked first.
            QVERIFY(edit.keep >= 0 && edit.keep <= output.size() - lineStart);
            output.truncate(lineStart + edit.keep);
            output += edit.text;
        }
        QCOMPARE(output, shown);
    }
};

QTEST_GUILESS_MAIN(TestTerminalLineDiscipline)
#include "tst_terminallinediscipline.moc"
