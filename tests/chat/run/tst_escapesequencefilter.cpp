/*
 * Feeds text with terminal escape sequences to EscapeSequenceFilter and compares what is left with
 * the plain text expected. Each data row goes through the static strip() first, then through fresh
 * stream objects that get the same text in two pieces, and at last one character at a time. A row
 * therefore tests both what is removed and that the filter remembers a half-read sequence between
 * calls to filter().
 */
#include "chat/run/escapesequencefilter.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestEscapeSequenceFilter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void removesControlSequences_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString e = QChar(0x1B);
        QTest::newRow("colour") << e + u"[1;31merror"_s + e + u"[0m: x"_s << u"error: x"_s;
        QTest::newRow("private mode") << e + u"[?25lhidden"_s + e + u"[?25h"_s << u"hidden"_s;
        QTest::newRow("csi with intermediate") << u"a"_s + e + u"[2 qb"_s << u"ab"_s;
        QTest::newRow("title ended by bell") << e + u"]0;xcodebuild\aok"_s << u"ok"_s;
        QTest::newRow("hyperlink ended by ST")
            << e + u"]8;;file:///a.swift"_s + e + u"\\a.swift"_s + e + u"]8;;"_s + e + u"\\"_s << u"a.swift"_s;
        QTest::newRow("device control string") << e + u"Pq#0;2;0;0;0"_s + e + u"\\done"_s << u"done"_s;
        QTest::newRow("application program command") << e + u"_hidden"_s + e + u"\\x"_s << u"x"_s;
        QTest::newRow("character set") << e + u"(Bplain"_s << u"plain"_s;
        QTest::newRow("two-character forms") << e + u"7a"_s + e + u"8b"_s + e + u"=c"_s + e + u"Md"_s << u"abcd"_s;
        QTest::newRow("c1 csi and osc") << u"\u009B31mred\u009D0;t\u0007!"_s << u"red!"_s;
        QTest::newRow("lone escape before a line feed") << u"a"_s + e + u"\nb"_s << u"a\nb"_s;
        QTest::newRow("broken csi keeps what broke it") << e + u"[12\nnext"_s << u"\nnext"_s;
        QTest::newRow("escape inside a string starts anew") << e + u"]0;t"_s + e + u"[1mbold"_s << u"bold"_s;
        QTest::newRow("open sequence at the end") << u"tail"_s + e + u"[1;3"_s << u"tail"_s;
        QTest::newRow("plain text with other controls") << u"a\tb\r\nc\u00e9"_s << u"a\tb\r\nc\u00e9"_s;
        // After the escape and the bracket, "0;" and 4094 x make 4096 swallowed characters. The
        // other 906 x and the line feed come through, so a title that is never closed cannot hide
        // the rest of the output.
        QTest::newRow("unclosed title gives way after a while")
            << e + u"]0;"_s + QString(5000, u'x') + u"\nrest"_s << QString(5000 - 4094, u'x') + u"\nrest"_s;
    }

    void removesControlSequences()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(EscapeSequenceFilter::strip(input), expected);
        // However the text is cut into reads, the result is the same.
        for (qsizetype cut = 0; cut <= input.size(); cut += std::max<qsizetype>(1, input.size() / 64)) {
            // A new filter for each cut, since state left by the last one would leak in. Inputs
            // shorter than 128 characters are cut at each position; the 5009-character row moves
            // in steps of 78.
            EscapeSequenceFilter stream;
            QString joined = stream.filter(QStringView(input).first(cut));
            joined += stream.filter(QStringView(input).sliced(cut));
            QCOMPARE(joined, expected);
        }
        // And one character at a time.
        EscapeSequenceFilter stream;
        QString byCharacter;
        for (const QChar c : input)
            byCharacter += stream.filter(QStringView(&c, 1));
        QCOMPARE(byCharacter, expected);
    }
};

QTEST_GUILESS_MAIN(TestEscapeSequenceFilter)
#include "tst_escapesequencefilter.moc"
