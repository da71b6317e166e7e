/*
 * Exercises a cache of scaled-down capture images against real PNG files. Each test writes its
 * captures to its own temporary folder, asks the cache for a preview by path and bounding size,
 * then checks the image or the cache's counters. The tests share no state, so they can run in any
 * order.
 */
#include "ui/chat/workspace/capturepreviewcache.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Returns an empty string when the save fails, so a caller can tell a failed setup from a failed
// preview.
QString writeCapture(const QString& folder, int index, const QSize& size, const QColor& color)
{
    const QString path = QDir(folder).filePath(u"Display-%1.png"_s.arg(index));
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image.save(path) ? path : QString();
}

} // namespace

class TestCapturePreviewCache final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesAtThePreviewSize_data()
    {
        QTest::addColumn<QSize>("capture");
        QTest::addColumn<QSize>("bound");
        QTest::addColumn<QSize>("preview");
        QTest::newRow("wide display") << QSize(3840, 2160) << QSize(640, 1280) << QSize(640, 360);
        // The height limits here: 1280 / 3000 is about 0.427, and 800 times that is 341 after
        // rounding.
        QTest::newRow("tall window") << QSize(800, 3000) << QSize(640, 1280) << QSize(341, 1280);
        QTest::newRow("small capture is not enlarged") << QSize(300, 200) << QSize(640, 1280) << QSize(300, 200);
    }
    void decodesAtThePreviewSize()
    {
        QFETCH(QSize, capture);
        QFETCH(QSize, bound);
        QFETCH(QSize, preview);
        QTemporaryDir folder;
        const QString path = writeCapture(folder.path(), 1, capture, Qt::darkCyan);
        QVERIFY(!path.isEmpty());
        CapturePreviewCache cache;
        QCOMPARE(cache.preview(path, bound).size(), preview);
    }

    // Twenty captures of a large display stay within the budget: the newest
    // previews are kept, the oldest decoded again when shown again.
    void staysWithinItsBudget()
    {
        QTemporaryDir folder;
        // A 2560x1440 capture bound to 960 wide becomes 960x540, about 2 MB at four bytes a pixel.
        // Two fit in these 4 MB, twenty do not.
        constexpr qsizetype budget = 4 * 1024 * 1024;
        CapturePreviewCache cache(budget);
        QStringList paths;
        for (int i = 0; i < 20; ++i) {
            // The red channel identifies the capture: it runs from 0 to 228, within the 255 limit.
            paths.append(writeCapture(folder.path(), i, QSize(2560, 1440), QColor(i * 12, 80, 120)));
            QVERIFY(!cache.preview(paths.last(), QSize(960, 1920)).isNull());
            QVERIFY2(cache.bytes() <= budget, qPrintable(QString::number(cache.bytes())));
        }
        QVERIFY(cache.count() >= 1 && cache.count() < 20);
        QCOMPARE(cache.preview(paths.first(), QSize(960, 1920)).pixelColor(5, 5), QColor(0, 80, 120));
    }

    void followsTheFile()
    {
        QTemporaryDir folder;
        CapturePreviewCache cache;
        const QString path = writeCapture(folder.path(), 1, QSize(200, 100), Qt::red);
        QCOMPARE(cache.preview(path, QSize(640, 640)).pixelColor(1, 1), QColor(Qt::red));
        // Replaced on disk, with a later modification time.
        QImage blue(200, 100, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QVERIFY(blue.save(path));
        QFile file(path);
        // setFileTime needs an open file, and ReadWrite keeps the saved picture where WriteOnly
        // would truncate it.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Both saves may fall within one timestamp step, so the time is moved clearly ahead.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(cache.preview(path, QSize(640, 640)).pixelColor(1, 1), QColor(Qt::blue));

        QVERIFY(QFile::remove(path));
        QVERIFY(cache.preview(path, QSize(640, 640)).isNull());
        // Asking for a deleted file also drops its old entry.
        QCOMPARE(cache.count(), 0);
        QFile junk(QDir(folder.path()).filePath(u"junk.png"_s));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture");
        junk.close();
        QVERIFY(cache.preview(junk.fileName(), QSize(640, 640)).isNull());
    }
};

QTEST_MAIN(TestCapturePreviewCache)
#include "tst_capturepreviewcache.moc"
