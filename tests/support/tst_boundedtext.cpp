/*
 * Checks how long text and byte streams are cut to a start and an end with a note between them,
 * and how invisible characters become escapes. The cutting tests hold no fixed results: they find
 * the note, match the parts around it against the input and work out what is missing.
 * bytesLeftOut() then has to give the same note for that count. Its wording is pinned separately
 * by omissionLines(), which is why the other tests can measure with it.
 */
#include "support/boundedtext.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Numbered lines, so that no two are alike: lines(10, "hook: ") gives "hook: 0" to "hook: 9", 80
// bytes with the line feeds.
QByteArray lines(int count, const QByteArray& prefix)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += prefix + QByteArray::number(i) + '\n';
    return text;
}

} // namespace

class TestBoundedText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void omissionLines_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("line");
        QTest::newRow("bytes") << qint64(999) << u"\u2026 999 bytes left out \u2026"_s;
        QTest::newRow("one byte") << qint64(1) << u"\u2026 1 byte left out \u2026"_s;
        // Units go by thousands with one decimal: 24500 is 24.5 KB, and 2936000 is rounded to 2.9
        // MB.
        QTest::newRow("kilobytes") << qint64(24500) << u"\u2026 24.5 KB left out \u2026"_s;
        QTest::newRow("megabytes") << qint64(2936000) << u"\u2026 2.9 MB left out \u2026"_s;
    }

    void omissionLines()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, line);
        QCOMPARE(BoundedText::bytesLeftOut(bytes), line);
    }

    // The start and the end survive, whole lines where lines are near, and the
    // line between them counts exactly what is missing.
    void boundedTextKeepsStartAndEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::newRow("short") << u"error: one line\n"_s << 100;
        QTest::newRow("lines") << QString::fromLatin1(lines(5000, "lint: problem ")) << 4000;
        // Each of these characters takes two UTF-16 units. After 3001 letters the pairs start at
        // odd positions, so a cut among them at an even position would split one.
        QTest::newRow("one long line") << QString(300000, u'x') << 1000;
        QTest::newRow("characters outside the basic plane")
            << QString(3001, u'a') + u"\U0001F600"_s.repeated(2000) << 3003;
        // A stream bounded before: what it had left out counts too.
        QTest::newRow("bounded twice") << QString::fromUtf8(
            lines(3000, "head ") + "\xe2\x80\xa6 2.0 MB left out \xe2\x80\xa6\n" + lines(3000, "tail "))
                                       << 4000;
    }

    void boundedTextKeepsStartAndEnd()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        const QString kept = BoundedText::bounded(text, limit);
        if (text.size() <= limit) {
            QCOMPARE(kept, text);
            return;
        }
        // The limit is for the kept text; the 100 leaves room for the note and its line breaks.
        QVERIFY(kept.size() < limit + 100);
        const QStringList parts = kept.split(u'\n');
        // Stays -1 without a note. The last match wins if several lines look like one.
        qsizetype noteAt = -1;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (parts.at(i).endsWith(u" left out \u2026"_s))
                noteAt = i;
        }
        QVERIFY(noteAt >= 0);
        const QString head = parts.mid(0, noteAt).join(u'\n');
        const QString tail = parts.mid(noteAt + 1).join(u'\n');
        QVERIFY(text.startsWith(head));
        QVERIFY(text.endsWith(tail));
        // A low surrogate at the start of the tail, or a high one at the end of the head, would be
        // half a character.
        QVERIFY(!tail.isEmpty() && !tail.at(0).isLowSurrogate());
        QVERIFY(head.isEmpty() || !head.back().isHighSurrogate());
        // Whatever the head kept of a line break, the count is of what is in neither part.
        const qsizetype headInText = text.startsWith(head + u'\n') ? head.size() + 1 : head.size();
        const QString missing = text.mid(headInText, text.size() - headInText - tail.size());
        // The earlier note stands for 2,000,000 bytes that are not in the text, so they are added
        // to the bytes found missing here.
        const qint64 before = missing.contains(u"2.0 MB left out"_s) ? 2000000 : 0;
        // The limit counts UTF-16 units but the note counts UTF-8 bytes: an emoji is two of the
        // former and four of the latter.
        QCOMPARE(parts.at(noteAt), BoundedText::bytesLeftOut(missing.toUtf8().size() + before));
    }

    // A stream of any size costs the same memory; what it keeps is its start
    // and its end, and the note says how many bytes are missing.
    void collectorKeepsStartAndEnd_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("chunk");
        // 80 bytes in reads of 7: the last read has only 3.
        QTest::newRow("fits") << lines(10, "hook: ") << 7;
        QTest::newRow("3 MB of lines, small reads") << lines(200000, "hook output line ") << 4096;
        QTest::newRow("one line, large reads") << QByteArray(3000000, 'y') << 65536;
        // Two bytes per character and an odd read size, so every other full read ends inside a
        // character.
        QTest::newRow("UTF-8 split by the cut") << QByteArray("\xc3\xa9").repeated(100000) << 999;
    }

    void collectorKeepsStartAndEnd()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, chunk);
        // Room for 32 KiB at each end: a stream of up to 65,536 bytes has to come back unchanged.
        BoundedText::Collector collector(32 * 1024, 32 * 1024);
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            collector.append(QByteArrayView(stream).sliced(at, std::min<qsizetype>(chunk, stream.size() - at)));
        QCOMPARE(collector.total(), stream.size());
        const QByteArray kept = collector.bytes();
        if (stream.size() <= 64 * 1024) {
            QCOMPARE(kept, stream);
            QCOMPARE(collector.leftOut(), 0);
            return;
        }
        QVERIFY(kept.size() <= 64 * 1024 + 64);
        const QString text = QString::fromUtf8(kept);
        // fromUtf8() puts the replacement character where a sequence is broken, and the input has
        // none of its own.
        QVERIFY2(!text.contains(QChar::ReplacementCharacter), "a character was cut in two");
        const qsizetype note = kept.indexOf(" left out ");
        QVERIFY(note > 0);
        // Without an earlier line feed lastIndexOf() gives -1, and the note starts at 0.
        const qsizetype noteStart = kept.lastIndexOf('\n', note) + 1;
        const qsizetype noteEnd = kept.indexOf('\n', note);
        const QByteArray head = kept.first(noteStart);
        const QByteArray tail = kept.sliced(noteEnd + 1);
        // The head may end in a line feed that was added to put the note on its own line. The
        // stream of y has none, so there the last byte is dropped before comparing.
        QVERIFY(stream.startsWith(head.endsWith('\n') && !stream.startsWith(head) ? head.chopped(1) : head));
        QVERIFY(stream.endsWith(tail));
        // An added line feed is not part of the stream and must not count as kept, or the missing
        // count would be one short.
        const qsizetype headInStream = stream.startsWith(head) ? head.size() : head.size() - 1;
        QCOMPARE(QString::fromUtf8(kept.sliced(noteStart, noteEnd - noteStart)),
            BoundedText::bytesLeftOut(stream.size() - headInStream - tail.size()));
    }

    // A name may differ from another only by characters that draw nothing
    // or turn the line around: each is written as an escape, so that the
    // two never look alike. Characters that draw something stay.
    void invisibleCharactersAreEscaped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        // The doubled backslashes make the expected text a visible escape of six characters, not
        // the character itself.
        QTest::newRow("bidi isolates, marks and the Arabic letter mark")
            << u"a\u2066b\u2067c\u2068d\u2069\u200E\u200F\u061C"_s
            << u"a\\u2066b\\u2067c\\u2068d\\u2069\\u200E\\u200F\\u061C"_s;
        QTest::newRow("joiners and zero-width space")
            << u"a\u200Db\u200Cc\u200B\u2060"_s << u"a\\u200Db\\u200Cc\\u200B\\u2060"_s;
        QTest::newRow("combining grapheme joiner") << u"opus\u034F-4"_s << u"opus\\u034F-4"_s;
        // U+E0100 lies outside the basic plane and becomes one escape with five digits, not one
        // for each surrogate.
        QTest::newRow("variation selectors") << u"opus\uFE0F\U000E0100"_s << u"opus\\uFE0F\\uE0100"_s;
        QTest::newRow("fillers that draw a blank")
            << u"a\u115F\u1160\u3164\uFFA0"_s << u"a\\u115F\\u1160\\u3164\\uFFA0"_s;
        QTest::newRow("Mongolian and Khmer marks that draw nothing")
            << u"a\u180B\u180F\u17B4b"_s << u"a\\u180B\\u180F\\u17B4b"_s;
        // The accent as a character of its own and the composed letter both stay as they are:
        // neither is turned into the other.
        QTest::newRow("a combining accent stays") << u"e\u0301t\u00E9"_s << u"e\u0301t\u00E9"_s;
        QTest::newRow("characters outside the basic plane stay") << u"\U0001F600 ok"_s << u"\U0001F600 ok"_s;
    }
    void invisibleCharactersAreEscaped()
    {
        QFETCH(QString, text);
        QTEST(BoundedText::escapeControls(text), "escaped");
    }
};

QTEST_GUILESS_MAIN(TestBoundedText)
#include "tst_boundedtext.moc"
