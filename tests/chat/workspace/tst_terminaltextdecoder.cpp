/*
 * Checks that terminal output arriving in pieces comes out as plain text, with escape sequences
 * removed and UTF-8 decoded. Each data row lists the reads and the text expected; shownFor feeds
 * them in order to one decoder and appends what finish() returns. The first test puts many of its
 * cuts inside sequences and characters, so the decoder has to carry unfinished input from one
 * decode() to the next. The second also joins the reads into one and expects the same text, so
 * that no cut may change the result.
 */
#include "chat/workspace/terminaltextdecoder.h"

#include <QTest>

namespace {

// What a fresh decoder shows for these reads, up to the stream's end.
QString shownFor(const QList<QByteArray>& chunks)
{
    // A new decoder for each call, because it holds unfinished input between reads; a shared one
    // could carry half a sequence from one row into the next.
    TerminalTextDecoder decoder;
    QString shown;
    for (const QByteArray& chunk : chunks)
        shown += decoder.decode(chunk);
    return shown + decoder.finish();
}

} // namespace

class TestTerminalTextDecoder final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stripsControlSequencesAcrossReads_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("text");

        QTest::newRow("colour") << QList<QByteArray> { "\x1b[31mred\x1b[0m plain" } << QStringLiteral("red plain");
        QTest::newRow("erase line") << QList<QByteArray> { "a\x1b[2Kb" } << QStringLiteral("ab");
        QTest::newRow("private parameters and intermediates")
            << QList<QByteArray> { "\x1b[?25l\x1b[1 qx" } << QStringLiteral("x");
        QTest::newRow("split after escape")
            << QList<QByteArray> { "red\x1b", "[31mgreen" } << QStringLiteral("redgreen");
        QTest::newRow("split inside parameters")
            << QList<QByteArray> { "a\x1b[3", "8;5;2", "08mb" } << QStringLiteral("ab");
        QTest::newRow("title is removed") << QList<QByteArray> { "a\x1b]0;t\x07", "b" } << QStringLiteral("ab");
        QTest::newRow("colour query is removed")
            << QList<QByteArray> { "a\x1b]10;?\x07\x1b]11;?\x1b\\b" } << QStringLiteral("ab");
        // The literal is broken after \x1b because C++ takes all following hex digits into the
        // escape: \x1b7c would be one number, not escape, 7, c. The first c ends a sequence and is
        // removed, the last one is text.
        QTest::newRow("reset is removed") << QList<QByteArray> { "a\x1b",
            "cb\x1b"
            "7c" } << QStringLiteral("abc");
        QTest::newRow("hyperlink split between reads keeps its text") << QList<QByteArray> { "\x1b]8;;https://exam",
            "ple.com\x1b\\link\x1b]8;;\x1b", "\\." } << QStringLiteral("link.");
        // A line feed cannot continue the sequence, so the escape, the bracket and the 1 are
        // dropped while the line feed and b are shown.
        QTest::newRow("broken sequence goes, what broke it stays")
            << QList<QByteArray> { "a\x1b[1", "\nb" } << QStringLiteral("a\nb");
        QTest::newRow("escape then csi") << QList<QByteArray> { "\x1b\x1b[1mx" } << QStringLiteral("x");
        QTest::newRow("held escape at the end") << QList<QByteArray> { "end\x1b" } << QStringLiteral("end");
        QTest::newRow("character split between reads")
            << QList<QByteArray> { "caf\xc3", "\xa9 \xe2\x9d", "\xaf" } << QStringLiteral("caf\u00e9 \u276f");
        QTest::newRow("invalid byte is replaced") << QList<QByteArray> { "a\xff"
                                                                         "b" }
                                                  << QStringLiteral("a\ufffdb");
    }

    void stripsControlSequencesAcrossReads()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, text);
        QCOMPARE(shownFor(chunks), text);
    }

    // Bytes that are not UTF-8 show the same wherever the reads happen to cut them.
    void sameTextInAnyCut_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("text");

        QTest::newRow("invalid lead before a character") << QList<QByteArray> { "a\xc5",
            "\xdf\x91"
            "b" } << QStringLiteral("a\ufffd\u07d1b");
        // Each bad byte gives its own U+FFFD: E2 needs two more bytes but gets 9D and then x, so
        // two replacements come before the x.
        QTest::newRow("truncated sequence") << QList<QByteArray> { "\xe2", "\x9dx" } << QStringLiteral("\ufffd\ufffdx");
        QTest::newRow("surrogate") << QList<QByteArray> { "\xed", "\xa0\x80z" }
                                   << QStringLiteral("\ufffd\ufffd\ufffdz");
        QTest::newRow("overlong form") << QList<QByteArray> { "\xe0\x80", "\xafk" }
                                       << QStringLiteral("\ufffd\ufffd\ufffdk");
        // F4 90 80 80 would be U+110000, one past the last code point, so its four bytes give four
        // replacements.
        QTest::newRow("beyond the last code point")
            << QList<QByteArray> { "\xf4", "\x90\x80\x80q" } << QStringLiteral("\ufffd\ufffd\ufffd\ufffdq");
        QTest::newRow("four bytes cut everywhere")
            << QList<QByteArray> { "\xf0", "\x9f", "\x98", "\x80!" } << QStringLiteral("\U0001F600!");
    }

    void sameTextInAnyCut()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, text);
        QCOMPARE(shownFor(chunks), text);
        QCOMPARE(shownFor({ chunks.join() }), text);
    }
};

QTEST_GUILESS_MAIN(TestTerminalTextDecoder)
#include "tst_terminaltextdecoder.moc"
