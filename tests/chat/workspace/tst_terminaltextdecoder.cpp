#include "chat/workspace/terminaltextdecoder.h"

#include <QTest>

class TestTerminalTextDecoder final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stripsCsiAcrossReads_data()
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
        QTest::newRow("other escapes pass") << QList<QByteArray> { "a\x1b]0;t\x07", "b" }
                                            << QStringLiteral("a\x1b]0;t\x07"
                                                              "b");
        QTest::newRow("broken sequence is text")
            << QList<QByteArray> { "a\x1b[1", "\nb" } << QStringLiteral("a\x1b[1\nb");
        QTest::newRow("escape then csi") << QList<QByteArray> { "\x1b\x1b[1mx" } << QStringLiteral("\x1bx");
        QTest::newRow("held escape at the end") << QList<QByteArray> { "end\x1b" } << QStringLiteral("end\x1b");
        QTest::newRow("character split between reads")
            << QList<QByteArray> { "caf\xc3", "\xa9 \xe2\x9d", "\xaf" } << QStringLiteral("caf\u00e9 \u276f");
        QTest::newRow("invalid byte is replaced") << QList<QByteArray> { "a\xff"
                                                                         "b" }
                                                  << QStringLiteral("a\ufffdb");
    }

    void stripsCsiAcrossReads()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, text);
        TerminalTextDecoder decoder;
        QString shown;
        for (const QByteArray& chunk : chunks)
            shown += decoder.decode(chunk);
        shown += decoder.finish();
        QCOMPARE(shown, text);
    }
};

QTEST_GUILESS_MAIN(TestTerminalTextDecoder)
#include "tst_terminaltextdecoder.moc"
