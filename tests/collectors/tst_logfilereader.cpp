#include "collectors/logfilereader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
    pass.next = reader.forEachCompleteLine(offset, [&](QByteArrayView line) { pass.lines.append(line.toByteArray()); });
    return pass;
}

} // namespace

class TestLogFileReader final : public QObject {
    Q_OBJECT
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
};

QTEST_GUILESS_MAIN(TestLogFileReader)
#include "tst_logfilereader.moc"
