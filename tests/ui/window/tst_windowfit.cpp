#include "ui/window/windowfit.h"

#include <QTest>

// The dashboard asks for 1320x820 and at least 1060x680; a laptop's screen
// is 1280x800 less its panel, and at twice the scale 1920x1080 is 960x540.
class TestWindowFit final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void framesLieInTheFreeArea_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("fitted");
        const QRect laptop(0, 32, 1280, 768);
        const QRect doubled(0, 16, 960, 524);
        QTest::newRow("first frame on a laptop") << laptop << QRect(-20, 22, 1320, 820) << QRect(0, 32, 1280, 768);
        QTest::newRow("fits already") << laptop << QRect(100, 100, 800, 600) << QRect(100, 100, 800, 600);
        QTest::newRow("from a larger screen") << laptop << QRect(1200, 700, 1800, 1000) << QRect(0, 32, 1280, 768);
        QTest::newRow("hanging off the right") << laptop << QRect(900, 100, 800, 600) << QRect(480, 100, 800, 600);
        QTest::newRow("under the top panel") << laptop << QRect(10, 0, 400, 300) << QRect(10, 32, 400, 300);
        QTest::newRow("at twice the scale") << doubled << QRect(0, 0, 1320, 820) << QRect(0, 16, 960, 524);
        QTest::newRow("second screen") << QRect(1920, 0, 1280, 800) << QRect(0, 0, 1000, 700)
                                       << QRect(1920, 0, 1000, 700);
    }
    void framesLieInTheFreeArea()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, frame);
        QTEST(WindowFit::inside(frame, available), "fitted");
    }

    void minimumSizes_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("large screen") << QRect(0, 0, 2560, 1440) << QSize(1060, 680);
        QTest::newRow("laptop") << QRect(0, 32, 1280, 768) << QSize(1060, 680);
        QTest::newRow("twice the scale") << QRect(0, 16, 960, 524) << QSize(960, 524);
        QTest::newRow("no screen") << QRect() << QSize(1060, 680);
    }
    void minimumSizes()
    {
        QFETCH(QRect, available);
        QTEST(WindowFit::minimumSize(QSize(1060, 680), available), "minimum");
    }
};

QTEST_GUILESS_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
