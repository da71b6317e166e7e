#include "collectors/logfilereader.h"
#include "collectors/zstdstream.h"
#include "support/usagelogfixtures.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

struct Pass {
    QList<QByteArray> lines;
    quint64 next = 0;
    bool operator==(const Pass&) const = default;
};

Pass readAll(const QString& path, quint64 offset, qint64 chunk, std::vector<char>* scratch)
{
    LogFileReader reader(path, chunk, scratch);
    Pass pass;
    unsigned touched = 0;
    pass.next = reader.forEachCompleteLine(offset, [&](QByteArrayView line) {
        pass.lines.append(line.toByteArray());
        // A parser may read this far past a line: it must lie in the buffer
        // (a sanitizer's build reports it otherwise).
        const auto* after = reinterpret_cast<const unsigned char*>(line.data() + line.size());
        for (qint64 i = 0; i < LogFileReader::readableAfterLine; ++i)
            touched += after[i];
    });
    [[maybe_unused]] volatile unsigned sink = touched;
    return pass;
}

} // namespace

class TestLogFileReader final : public QObject {
    Q_OBJECT

    static constexpr int bound = 8192;
private Q_SLOTS:
    void linesAreTheSameWithAReusedBuffer_data()
    {
        QTest::addColumn<QList<QByteArray>>("files");
        QTest::addColumn<quint64>("offset");
        QTest::addColumn<qint64>("chunk");
        const QByteArray longLine(300, 'L');
        QTest::newRow("whole lines, empty ones skipped")
            << QList<QByteArray> { "a\nbb\n\nccc\n", "d\n" } << quint64(0) << qint64(4096);
        QTest::newRow("unfinished last line is left for later")
            << QList<QByteArray> { "one\ntwo\nthree", "x\ny" } << quint64(0) << qint64(4096);
        QTest::newRow("carriage return stays") << QList<QByteArray> { "a\r\nb\r\n" } << quint64(0) << qint64(4096);
        QTest::newRow("lines longer than a chunk, then a short file") << QList<QByteArray> { "s\n" + longLine + "\nt\n",
            "u\nv\n", longLine + "\n" + longLine } << quint64(0) << qint64(16);
        QTest::newRow("from an offset") << QList<QByteArray> { "skip\nkeep\nthis\n", "skip\nk\n" } << quint64(5)
                                        << qint64(8);
    }

    // One buffer serves many files in turn: what a longer earlier file left
    // in it must never show up in a later one.
    void linesAreTheSameWithAReusedBuffer()
    {
        QFETCH(QList<QByteArray>, files);
        QFETCH(quint64, offset);
        QFETCH(qint64, chunk);
        QTemporaryDir dir;
        std::vector<char> scratch;
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString path = dir.filePath(QString::number(i));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(files.at(i));
            file.close();
            const Pass fresh = readAll(path, offset, chunk, nullptr);
            const Pass reused = readAll(path, offset, chunk, &scratch);
            QCOMPARE(reused.lines, fresh.lines);
            QCOMPARE(reused.next, fresh.next);
            const QByteArray& bytes = files.at(i);
            QCOMPARE(fresh.next, quint64(qMax<qsizetype>(bytes.lastIndexOf('\n') + 1, qsizetype(offset))));
            for (const QByteArray& line : fresh.lines)
                QVERIFY2(bytes.contains(QByteArray(line + '\n')) && !line.contains('\n'), line.constData());
        }
    }

    // A "….zst" file gives the lines and offsets of the plain file it holds,
    // whatever its frames and the reader's chunks; a damaged one gives at
    // most the lines before the damage.
    void compressedFileReadsAsItsPlainBytes_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<qsizetype>("frameBytes");
        QTest::addColumn<quint64>("offset");
        QTest::addColumn<qint64>("chunk");
        QTest::addColumn<int>("damage"); // 0 none, 1 cut short, 2 bytes flipped
        QByteArray many;
        for (int i = 0; i < 2000; ++i)
            many += "{\"line\":" + QByteArray::number(i) + ",\"pad\":\"" + QByteArray(i % 97, 'x') + "\"}\n";
        QTest::newRow("one frame") << many << qsizetype(0) << quint64(0) << qint64(4096) << 0;
        QTest::newRow("many frames, small chunks") << many << qsizetype(333) << quint64(0) << qint64(64) << 0;
        QTest::newRow("from an offset") << many << qsizetype(1000) << quint64(5000) << qint64(512) << 0;
        QTest::newRow("unfinished last line") << QByteArray("a\nb\nc") << qsizetype(0) << quint64(0) << qint64(16) << 0;
        QTest::newRow("empty") << QByteArray() << qsizetype(0) << quint64(0) << qint64(16) << 0;
        QTest::newRow("cut short") << many << qsizetype(4096) << quint64(0) << qint64(4096) << 1;
        QTest::newRow("damaged") << many << qsizetype(4096) << quint64(0) << qint64(4096) << 2;
    }
    void compressedFileReadsAsItsPlainBytes()
    {
        QFETCH(QByteArray, plain);
        QFETCH(qsizetype, frameBytes);
        QFETCH(quint64, offset);
        QFETCH(qint64, chunk);
        QFETCH(int, damage);
        QTemporaryDir dir;
        const QString plainPath = dir.filePath(QStringLiteral("rollout-a.jsonl"));
        UsageLogFixtures::writeFile(plainPath, plain);
        QByteArray packed = UsageLogFixtures::compressed(plain, frameBytes);
        if (damage == 1)
            packed.chop(packed.size() / 2);
        if (damage == 2) {
            for (qsizetype i = packed.size() / 2; i < packed.size(); i += 7)
                packed[i] = char(packed[i] ^ 0x5a);
        }
        UsageLogFixtures::writeFile(plainPath + QStringLiteral(".zst"), packed);
        const Pass expected = readAll(plainPath, offset, chunk, nullptr);
        const Pass actual = readAll(plainPath + QStringLiteral(".zst"), offset, chunk, nullptr);
        if (damage == 0) {
            QCOMPARE(actual, expected);
        } else {
            QVERIFY(actual.lines.size() < expected.lines.size());
            QCOMPARE(actual.lines, expected.lines.first(actual.lines.size()));
        }
        LogFileReader head(plainPath + QStringLiteral(".zst"));
        QVERIFY(head.isCompressed());
        QCOMPARE(head.readHead(100), plain.left(damage == 0 ? 100 : head.readHead(100).size()));
    }

    // A compressed file is decoded up to a bound: a thousand times its size
    // on disk, and never less than a floor (the bound set here). A small
    // file that expands without end costs no more than a large real one;
    // one that expands as logs do is read whole, however much of it gives
    // no bytes. Past the bound the rest is skipped, and the reader says so.
    void compressedFileIsReadUpToTheBound_data()
    {
        QTest::addColumn<QByteArray>("packed");
        QTest::addColumn<QByteArray>("plain"); // what is read of it
        QTest::addColumn<quint64>("next");
        QTest::addColumn<bool>("cut");
        const auto text = [](int bytes) {
            QByteArray lines;
            for (int i = 0; lines.size() < bytes; ++i)
                lines += "{\"n\":" + QByteArray::number(i) + "}\n";
            return lines.left(bytes);
        };
        const auto limitOf = [](const QByteArray& packed) { return ZstdStream::limitFor(packed.size(), bound); };
        const QByteArray small = text(3000);
        QTest::newRow("below the bound") << UsageLogFixtures::compressed(small, 700) << small << quint64(small.size())
                                         << false;
        QByteArray exact = text(bound - 1) + '\n';
        QTest::newRow("exactly the floor") << UsageLogFixtures::compressed(exact) << exact << quint64(bound) << false;
        QByteArray large = text(3 * bound);
        large.truncate(large.lastIndexOf('\n') + 1);
        QTest::newRow("past the floor, within the ratio")
            << UsageLogFixtures::compressed(large, 1000) << large << quint64(large.size()) << false;
        const QByteArray repeated = QByteArray("{\"n\":1}\n").repeated(1 << 20);
        const QByteArray packedRepeated = UsageLogFixtures::compressed(repeated);
        QVERIFY(limitOf(packedRepeated) < quint64(repeated.size()));
        const QByteArray read = repeated.left(repeated.lastIndexOf('\n', qsizetype(limitOf(packedRepeated)) - 1) + 1);
        QTest::newRow("past the ratio") << packedRepeated << read << quint64(read.size()) << true;
        const QByteArray bomb = "{\"a\":1}\n" + QByteArray(64 << 20, '\n');
        const QByteArray packedBomb = UsageLogFixtures::compressed(bomb);
        QTest::newRow("newlines far past the ratio")
            << packedBomb << QByteArray("{\"a\":1}\n") << quint64(limitOf(packedBomb)) << true;
        // Frames the decoder passes over give no bytes but are the file's own.
        QByteArray skippable("\x50\x2a\x4d\x18\x00\x04\x00\x00", 8);
        skippable += QByteArray(1024, 'z');
        QByteArray padded = UsageLogFixtures::compressed(small) + skippable.repeated(2 * bound / 1024)
            + UsageLogFixtures::compressed("late\n");
        QTest::newRow("frames without bytes are read through") << padded << small + "late\n"
                                                               << quint64(small.size() + 5) << false;
    }
    void compressedFileIsReadUpToTheBound()
    {
        QFETCH(QByteArray, packed);
        QFETCH(QByteArray, plain);
        QFETCH(quint64, next);
        QFETCH(bool, cut);
        ZstdStream::setPlainByteLimit(bound);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rollout-a.jsonl.zst"));
        UsageLogFixtures::writeFile(path, packed);
        for (const qint64 chunk : { qint64(64), qint64(1) << 20 }) {
            LogFileReader reader(path, chunk);
            QByteArray lines;
            const quint64 after = reader.forEachCompleteLine(0, [&](QByteArrayView line) { lines += line + '\n'; });
            QCOMPARE(lines, plain);
            QCOMPARE(after, next);
            QCOMPARE(reader.isCut(), cut);
            QVERIFY(reader.bytesRead() <= packed.size());
        }
        ZstdStream::setPlainByteLimit(0);
        QCOMPARE(ZstdStream::plainByteLimit(), ZstdStream::defaultPlainByteLimit);
    }

    // A small file written as a stream keeps the window its writer chose:
    // up to what `zstd --long` and `--ultra -22` use (128 MiB) it reads
    // whole. A frame that asks for a wider one is not decoded, however
    // small it is, and the reader says why.
    void compressedFileWithAWideWindowIsRefused_data()
    {
        QTest::addColumn<int>("windowLog");
        QTest::addColumn<bool>("refused");
        QTest::newRow("2 MiB, zstd's default") << 21 << false;
        QTest::newRow("8 MiB, zstd -19") << 23 << false;
        QTest::newRow("16 MiB") << 24 << false;
        QTest::newRow("32 MiB, zstd --ultra -20") << 25 << false;
        QTest::newRow("128 MiB, --long=27, zstd --ultra -22") << 27 << false;
        QTest::newRow("256 MiB, --long=28") << 28 << true;
        QTest::newRow("2 GiB, --long=31") << 31 << true;
    }
    void compressedFileWithAWideWindowIsRefused()
    {
        QFETCH(int, windowLog);
        QFETCH(bool, refused);
        QByteArray plain;
        for (int i = 0; i < 500; ++i)
            plain += "{\"n\":" + QByteArray::number(i) + "}\n";
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rollout-a.jsonl.zst"));
        UsageLogFixtures::writeFile(path, UsageLogFixtures::compressedWithWindow(plain, windowLog));
        LogFileReader reader(path);
        QByteArray lines;
        const quint64 next = reader.forEachCompleteLine(0, [&](QByteArrayView line) { lines += line + '\n'; });
        QCOMPARE(lines, refused ? QByteArray() : plain);
        QCOMPARE(next, refused ? quint64(0) : quint64(plain.size()));
        QCOMPARE(reader.failure(),
            refused ? std::optional(QStringLiteral("compressed with a window over 128 MiB")) : std::nullopt);
        QVERIFY(!reader.isTruncated() && !reader.isCut());
    }

    // A file under a compressed name that holds no zstd data at all (a
    // plain log, a gzip file, a frame damaged from its first block) is named
    // as unreadable, never read as a file without lines.
    void compressedNameWithoutZstdDataIsNamed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray plain;
        for (int i = 0; i < 500; ++i)
            plain += "{\"n\":" + QByteArray::number(i) + "}\n";
        QTest::newRow("plain lines") << plain;
        QTest::newRow("gzip") << QByteArray::fromHex("1f8b08000000000000ff") + UsageLogFixtures::noise(4096);
        QByteArray damaged = UsageLogFixtures::compressed(plain);
        for (qsizetype i = 6; i < damaged.size(); ++i)
            damaged[i] = char(0xff);
        QTest::newRow("a frame damaged from its first block") << damaged;
    }
    void compressedNameWithoutZstdDataIsNamed()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rollout-a.jsonl.zst"));
        UsageLogFixtures::writeFile(path, bytes);
        for (const qint64 chunk : { qint64(64), qint64(1) << 20 }) {
            LogFileReader reader(path, chunk);
            QList<QByteArray> lines;
            const quint64 next
                = reader.forEachCompleteLine(0, [&](QByteArrayView line) { lines += line.toByteArray(); });
            QCOMPARE(lines, QList<QByteArray>());
            QCOMPARE(next, quint64(0));
            QVERIFY(!reader.isCut() && !reader.isTruncated());
            const std::optional<QString> failure = reader.failure();
            QVERIFY(failure);
            QVERIFY2(failure->startsWith(QStringLiteral("no zstd data")), qPrintable(*failure));
        }
    }

    // Data compressed with a dictionary is zstd data all the same: the
    // reader names the dictionary it needs instead of calling it no zstd data.
    void compressedFileNeedingADictionaryIsNamed_data()
    {
        QTest::addColumn<QByteArray>("frameHead"); // after the magic number
        QTest::addColumn<QString>("failure");
        // A one-byte dictionary id, then a window of 1 KiB.
        QTest::newRow("a dictionary id") << QByteArray(
            "\x01\x00\x2a", 3) << QStringLiteral("compressed with a zstd dictionary (id 42) that is not at hand");
        QTest::newRow("a four-byte dictionary id") << QByteArray("\x03\x00\x78\x56\x34\x12",
            6) << QStringLiteral("compressed with a zstd dictionary (id 305419896) that is not at hand");
    }
    void compressedFileNeedingADictionaryIsNamed()
    {
        QFETCH(QByteArray, frameHead);
        QFETCH(QString, failure);
        const QByteArray plain = "{\"n\":1}\n";
        // One last raw block holding the plain bytes.
        const quint32 block = quint32(plain.size()) << 3 | 1;
        const QByteArray bytes = QByteArray("\x28\xb5\x2f\xfd", 4) + frameHead + char(block & 0xff)
            + char((block >> 8) & 0xff) + char(block >> 16) + plain;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rollout-a.jsonl.zst"));
        UsageLogFixtures::writeFile(path, bytes);
        LogFileReader reader(path);
        QList<QByteArray> lines;
        QCOMPARE(reader.forEachCompleteLine(0, [&](QByteArrayView line) { lines += line.toByteArray(); }), quint64(0));
        QVERIFY(lines.isEmpty());
        QCOMPARE(reader.failure(), std::optional(failure));
        QVERIFY(!reader.isCut() && !reader.isTruncated());
    }

    // Noise at a file's front does not buy a flood of line feeds behind it:
    // past a stretch of 16 MiB decoded beyond a thousand times the
    // compressed bytes it came from, the rest is skipped and the reader
    // says so, whatever the file's ratio as a whole. A shorter flood, or
    // text that compresses as logs do, is read whole.
    void compressedFloodIsCutAfterAStretch_data()
    {
        QTest::addColumn<int>("noiseKiB");
        QTest::addColumn<int>("floodPastStretchMiB");
        QTest::addColumn<bool>("cut");
        QTest::newRow("noise, then line feeds 8 MiB past the stretch") << 64 << 8 << true;
        QTest::newRow("much noise, then line feeds 24 MiB past the stretch") << 1024 << 24 << true;
        QTest::newRow("noise, then line feeds 4 MiB short of the stretch") << 64 << -4 << false;
    }
    void compressedFloodIsCutAfterAStretch()
    {
        QFETCH(int, noiseKiB);
        QFETCH(int, floodPastStretchMiB);
        QFETCH(bool, cut);
        const int floodMiB = int(ZstdStream::defaultStretchLimit >> 20) + floodPastStretchMiB;
        const QByteArray head = "{\"first\":1}\n" + UsageLogFixtures::noise(qsizetype(noiseKiB) << 10) + '\n';
        const QByteArray plain = head + QByteArray(qsizetype(floodMiB) << 20, '\n') + "{\"late\":1}\n";
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rollout-a.jsonl.zst"));
        UsageLogFixtures::writeCompressed(path, plain, 4 << 20);
        LogFileReader reader(path, 1 << 20);
        QList<QByteArray> lines;
        const quint64 next = reader.forEachCompleteLine(0, [&](QByteArrayView line) {
            if (!line.isEmpty())
                lines.append(line.toByteArray());
        });
        QCOMPARE(reader.isCut(), cut);
        QCOMPARE(lines.contains("{\"late\":1}"), !cut);
        QCOMPARE(lines.first(), QByteArray("{\"first\":1}"));
        if (cut)
            // The stretch, and the ratio of the few compressed bytes the flood took.
            QVERIFY2(next < quint64(head.size()) + ZstdStream::defaultStretchLimit + (4 << 20),
                QByteArray::number(next).constData());
        else
            QCOMPARE(next, quint64(plain.size()));
    }

    // Only lines holding one of the words reach the caller, wherever the
    // chunks of the read cut them, and the offset it returns is the one a
    // reading of every line returns.
    void onlyLinesHoldingAWordAreGiven_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<quint64>("offset");
        QTest::addColumn<bool>("firstLine");
        QTest::addColumn<QList<QByteArray>>("given");
        const QByteArray pad(40, 'p');
        QTest::newRow("a word cut by the chunks")
            << QByteArray("aaaaaaaaaaaaatok"
                          "en_count\nnothing\n"
                   + pad + "token_count\n")
            << quint64(0) << false << QList<QByteArray> { "aaaaaaaaaaaaatoken_count", pad + "token_count" };
        QTest::newRow("no final feed: the last line waits")
            << QByteArray("x token_count\nnone\ny token_count") << quint64(0) << false
            << QList<QByteArray> { "x token_count" };
        QTest::newRow("the first line whatever it holds, empty ones skipped")
            << QByteArray("\n\n{\"first\":1}\nplain\n\\u0074oken\n") << quint64(0) << true
            << QList<QByteArray> { "{\"first\":1}", "\\u0074oken" };
        QTest::newRow("from an offset") << QByteArray("token_count 1\nplain\ntoken_count 2\n") << quint64(14) << true
                                        << QList<QByteArray> { "plain", "token_count 2" };
        QTest::newRow("lines longer than a chunk")
            << QByteArray(pad + pad + "\n" + pad + "session_meta" + pad + "\nturn_context\r\n") << quint64(0) << false
            << QList<QByteArray> { pad + "session_meta" + pad, "turn_context\r" };
        QTest::newRow("no word at all") << QByteArray(pad + "\n" + pad + "\n") << quint64(0) << false
                                        << QList<QByteArray> {};
    }
    void onlyLinesHoldingAWordAreGiven()
    {
        QFETCH(QByteArray, file);
        QFETCH(quint64, offset);
        QFETCH(bool, firstLine);
        QFETCH(QList<QByteArray>, given);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        const LineSieve sieve { "token_count", "session_meta", "turn_context", "\\u" };
        for (const qint64 chunk : { qint64(16), qint64(4096) }) {
            QList<QByteArray> lines;
            LogFileReader reader(path, chunk);
            const quint64 next = reader.forEachLineHolding(
                offset, sieve, firstLine, [&](QByteArrayView line) { lines.append(line.toByteArray()); });
            QCOMPARE(lines, given);
            QCOMPARE(next, readAll(path, offset, chunk, nullptr).next);
        }
    }

    // A line far longer than the read buffer that holds no word is passed
    // over as it is read, the buffer never growing for it; one that holds a
    // word anywhere, even cut by the end of a read, is given whole. The same
    // holds for a compressed file, which is read again from its start.
    void longLinesAreHeldOnlyWithAWord_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<QByteArray>>("given");
        QTest::addColumn<bool>("grows");
        constexpr int chunk = 4096;
        const QByteArray filler(25 * chunk, 'p');
        const QByteArray word("token_count");
        QTest::newRow("without a word") << QByteArray(filler + "\n" + filler + "\\x\nafter token_count\n")
                                        << QList<QByteArray> { "after token_count" } << false;
        QTest::newRow("a word at its end")
            << QByteArray(filler + word + "\nnone\n") << QList<QByteArray> { filler + word } << true;
        // The second read of the line ends 8181 bytes into it, after the
        // first 4096 and 4085 more behind the 11 bytes kept from the first.
        for (const int cut : { 1, 5, 10 }) {
            const QByteArray line = QByteArray(8181 - cut, 'p') + word + filler;
            QTest::addRow("a word cut %d bytes into a read", cut)
                << QByteArray("short\n" + line + "\n") << QList<QByteArray> { line } << true;
        }
        QTest::newRow("an escape late in it") << QByteArray(filler + "\\u0074oken\n" + filler + "\ntoken_count\n")
                                              << QList<QByteArray> { filler + "\\u0074oken", "token_count" } << true;
        QTest::newRow("unfinished") << QByteArray("token_count\n" + filler) << QList<QByteArray> { "token_count" }
                                    << false;
        // Escapes of characters no word holds (a terminal's colours, a DEL)
        // cannot spell a word: the line is passed over all the same.
        const QByteArray coloured = QByteArray("\\u001b[31mred\\u001b[0m \\u007f ").repeated(4 * chunk);
        QTest::newRow("escapes of other characters") << QByteArray(coloured + "\n" + coloured + "\ntoken_count\n")
                                                     << QList<QByteArray> { "token_count" } << false;
        for (const int cut : { 2, 4 }) {
            const QByteArray line = QByteArray(8181 - cut, 'p') + "\\u0074oken" + filler;
            QTest::addRow("a letter's escape cut %d bytes into a read", cut)
                << QByteArray("short\n" + line + "\n") << QList<QByteArray> { line } << true;
        }
    }
    void longLinesAreHeldOnlyWithAWord()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<QByteArray>, given);
        QFETCH(bool, grows);
        constexpr qint64 chunk = 4096;
        QTemporaryDir dir;
        const QString plain = dir.filePath(QStringLiteral("log.jsonl"));
        const QString packed = dir.filePath(QStringLiteral("rollout-a.jsonl.zst"));
        UsageLogFixtures::writeFile(plain, file);
        UsageLogFixtures::writeFile(packed, UsageLogFixtures::compressed(file, 10'000));
        const LineSieve sieve { "token_count", "session_meta", "turn_context", "\\u" };
        for (const QString& path : { plain, packed }) {
            std::vector<char> scratch;
            QList<QByteArray> lines;
            LogFileReader reader(path, chunk, &scratch);
            const quint64 next = reader.forEachLineHolding(
                0, sieve, false, [&](QByteArrayView line) { lines.append(line.toByteArray()); });
            QCOMPARE(lines, given);
            QCOMPARE(next, quint64(file.lastIndexOf('\n') + 1));
            // The buffer is a chunk and the bytes kept readable after a line.
            QCOMPARE(qint64(scratch.size()) > chunk + LogFileReader::readableAfterLine, grows);
            if (path == plain)
                QVERIFY(reader.bytesRead() <= 2 * file.size());
        }
    }

    // Words whose filter tests two bytes and words that test three, in any
    // order and number (an empty word is left out).
    void sieveFindsEveryPlace_data()
    {
        QTest::addColumn<QList<QByteArray>>("words");
        QTest::newRow("a word of common letters first") << QList<QByteArray> { "assistant", "\\u", "x", "" };
        QTest::newRow("a word of common letters last") << QList<QByteArray> { "\\u", "x", "assistant", "" };
        QTest::newRow("two of them between others")
            << QList<QByteArray> { "\\u", "\"timestamp\"", "token_count", "assistant" };
    }

    // Each word is found at every place of a buffer, the earliest one first:
    // at the edges of the blocks compared at once and in the bytes after the
    // last, with every width of block this processor can compare.
    void sieveFindsEveryPlace()
    {
        QFETCH(QList<QByteArray>, words);
        std::vector<std::string_view> views;
        for (const QByteArray& word : std::as_const(words))
            views.emplace_back(word.constData(), size_t(word.size()));
        const LineSieve sieve { views[0], views[1], views[2], views[3] };
        views.erase(std::remove(views.begin(), views.end(), std::string_view {}), views.end());
        const auto widest = qScopeGuard([] { LineSieve::limitBlockBytes(64); });
        for (const int width : { 64, 32, 16, 0 }) {
            if (LineSieve::limitBlockBytes(width) != width)
                continue; // not on this processor
            for (const std::string_view word : views) {
                for (size_t at = 0; at + word.size() <= 200; ++at) {
                    std::string buffer(200, 'a');
                    buffer.replace(at, word.size(), word);
                    QCOMPARE(sieve.find(buffer.data(), 0, buffer.size()), at);
                    QCOMPARE(sieve.find(buffer.data(), at + 1, buffer.size()), buffer.size());
                    if (at > 0) // a word cut by the end of the range is no word
                        QCOMPARE(sieve.find(buffer.data(), 0, at + word.size() - 1), at + word.size() - 1);
                }
            }
            const std::string both = std::string(50, 't') + "\\u" + std::string(10, 's') + "assistant";
            QCOMPARE(sieve.find(both.data(), 0, both.size()), size_t(50));
            QCOMPARE(sieve.find(both.data(), 51, both.size()), size_t(62));
        }
    }
};

QTEST_GUILESS_MAIN(TestLogFileReader)
#include "tst_logfilereader.moc"
