/*
 * Decodes sample bytes, encodes the result again and expects the very same bytes back, so line
 * endings and a missing final newline need no checks of their own. A data row also says whether
 * the bytes count as text and whether they begin with a byte-order mark. The mark travels as a
 * flag beside the text, and the encoder must be given the flag the decoder returned.
 */
#include "chat/files/workspacetextcodec.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestWorkspaceTextCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isText");
        QTest::addColumn<bool>("byteOrderMark");
        QTest::newRow("plain") << QByteArray("a\nb\n") << true << false;
        QTest::newRow("no final newline") << QByteArray("a\nb") << true << false;
        QTest::newRow("CRLF") << QByteArray("a\r\nb\r\n") << true << false;
        QTest::newRow("lone CR") << QByteArray("a\rb") << true << false;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFhi\r\n") << true << true;
        // One mark is taken off and kept as the flag; the second stays in the text as U+FEFF.
        // Dropping both would lose three bytes on the way back.
        QTest::newRow("two marks keep the second") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << true << true;
        QTest::newRow("multi-byte") << QByteArray("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80") << true << false;
        QTest::newRow("empty") << QByteArray() << true << false;
        // The length of 3 matters: without it the array would end at the NUL and hold plain "a".
        QTest::newRow("NUL byte") << QByteArray("a\0b", 3) << false << false;
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xE9") << false << false;
        QTest::newRow("truncated sequence at the end") << QByteArray("ab\xE2\x82") << false << false;
        // These two bytes would spell U+002F, which UTF-8 allows only as the single byte 2F.
        QTest::newRow("overlong encoding") << QByteArray("\xC0\xAF") << false << false;
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << false << false;
        QTest::newRow("PNG signature") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) << false << false;
    }

    void roundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isText);
        QFETCH(bool, byteOrderMark);
        const auto decoded = WorkspaceTextCodec::decode(bytes);
        QCOMPARE(decoded.has_value(), isText);
        if (!decoded)
            return;
        QCOMPARE(decoded->byteOrderMark, byteOrderMark);
        QVERIFY(!decoded->text.startsWith(u'\uFEFF') || bytes.startsWith("\xEF\xBB\xBF\xEF\xBB\xBF"));
        const auto encoded = WorkspaceTextCodec::encode(decoded->text, decoded->byteOrderMark);
        QVERIFY(encoded.ok());
        QCOMPARE(encoded.value(), bytes);
    }

    void unpairedSurrogateCannotBeWritten()
    {
        // A high surrogate without its partner has no UTF-8 form, so encode must return an error
        // and not a replacement character.
        const auto encoded = WorkspaceTextCodec::encode(u"a"_s + QChar(0xD800) + u"b"_s, false);
        QVERIFY(!encoded.ok());
        QVERIFY(!encoded.error().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceTextCodec)
#include "tst_workspacetextcodec.moc"
