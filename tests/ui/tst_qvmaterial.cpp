/*
 * Paints cards, panels and icons offscreen, then checks the pixels and pixmap cache keys that come
 * out. The surface test runs once per data row, drawing one shape into a transparent image so that
 * any alpha outside the frame is stray ink. The icon tests take their names from the symbol list,
 * render each one in a single tint, and check that repeated requests share a pixmap.
 */
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"

#include <QFile>
#include <QPainter>
#include <QTest>

namespace {

QImage blank(int w, int h)
{
    // A new QImage holds uninitialised pixels, so without the fill the alpha checks would read
    // noise.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

class TestQVMaterial final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void surfacesStayInsideTheirFrame_data()
    {
        QTest::addColumn<bool>("card");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<QRectF>("frame");
        QTest::newRow("panel, square") << false << 0.0 << QRectF(10, 10, 40, 20);
        QTest::newRow("panel, radius 10") << false << 10.0 << QRectF(10, 10, 40, 20);
        QTest::newRow("card, radius 9, fractional frame") << true << 9.0 << QRectF(10.5, 10.25, 39.5, 19.5);
        // A radius of 40 is far more than half the height of 20, yet the corner pixel must still
        // come out empty.
        QTest::newRow("card, radius beyond half") << true << 40.0 << QRectF(10, 10, 40, 20);
    }
    void surfacesStayInsideTheirFrame()
    {
        QFETCH(bool, card);
        QFETCH(qreal, radius);
        QFETCH(QRectF, frame);
        QImage image = blank(60, 40);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter p(&image);
            if (card)
                QVMaterial::card(p, frame, radius);
            else
                QVMaterial::panel(p, frame, radius);
        }
        // Rounds outward to whole pixels, as a fractional edge may tint the pixel it crosses. The
        // frame at 10.5, 10.25 sized 39.5 by 19.5 ends at 50, 29.75 and becomes 10, 10 sized 40 by
        // 20.
        const QRect outer = frame.toAlignedRect();
        int painted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const bool inside = outer.contains(x, y);
                if (!inside)
                    QVERIFY2(qAlpha(image.pixel(x, y)) == 0, qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
                else if (qAlpha(image.pixel(x, y)) > 0)
                    ++painted;
            }
        }
        QVERIFY(painted > 0);
        // Square corners are filled to the very corner; round ones leave it empty.
        const int cornerAlpha = qAlpha(image.pixel(outer.topLeft()));
        if (radius == 0)
            QVERIFY(cornerAlpha > 200);
        else
            QCOMPARE(cornerAlpha, 0);
    }

    void everySymbolDrawsInItsTint()
    {
        const QStringList symbols = QVIcons::symbols();
        QVERIFY(symbols.contains(QStringLiteral("exclamationmark.triangle.fill")));
        const QColor tint(255, 159, 10);
        for (const QString& symbol : symbols) {
            QVERIFY2(QFile::exists(QVIcons::resourcePath(symbol)), qPrintable(symbol));
            const QImage image = QVIcons::pixmap(symbol, 24, tint).toImage().convertToFormat(QImage::Format_ARGB32);
            int covered = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb px = image.pixel(x, y);
                    // Only opaque pixels are compared, since rounding in partly covered edge
                    // pixels can shift their colour slightly.
                    if (qAlpha(px) == 255)
                        QCOMPARE(QColor(px).rgb(), tint.rgb());
                    covered += qAlpha(px) > 128 ? 1 : 0;
                }
            }
            QVERIFY2(covered > 25, qPrintable(symbol));
        }
    }

    void iconsAreCachedAndUnknownOnesEmpty()
    {
        const QPixmap a = QVIcons::pixmap(QStringLiteral("power"), 16, Qt::white, 2.0);
        const QPixmap b = QVIcons::pixmap(QStringLiteral("power"), 16, Qt::white, 2.0);
        QCOMPARE(a.cacheKey(), b.cacheKey());
        // 16 logical pixels at a ratio of 2.0 make 32 device pixels a side.
        QCOMPARE(a.size(), QSize(32, 32));
        QCOMPARE(a.devicePixelRatio(), 2.0);
        QVERIFY(QVIcons::pixmap(QStringLiteral("power"), 16, Qt::red).cacheKey() != a.cacheKey());
        QVERIFY(QVIcons::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::white).isNull());
        QVERIFY(QVIcons::resourcePath(QStringLiteral("no.such.symbol")).isEmpty());
    }
};

QTEST_MAIN(TestQVMaterial)
#include "tst_qvmaterial.moc"
