#include "ui/menubar/menubarpopover.h"

#include <QTest>

class TestMenuBarPopover final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("position");

        const QRect screen(0, 28, 1440, 872); // a top panel of 28 px
        QTest::newRow("under an icon in a top panel")
            << QRect(700, 2, 24, 24) << QSize(396, 500) << screen << QPoint(513, 30);
        QTest::newRow("over an icon in a bottom panel")
            << QRect(700, 900, 24, 24) << QSize(396, 500) << QRect(0, 0, 1440, 900) << QPoint(513, 396);
        QTest::newRow("kept off the right edge")
            << QRect(1420, 2, 20, 24) << QSize(396, 500) << screen << QPoint(1036, 30);
        QTest::newRow("kept off the left edge") << QRect(0, 2, 20, 24) << QSize(396, 500) << screen << QPoint(8, 30);
        QTest::newRow("taller than the screen")
            << QRect(700, 2, 24, 24) << QSize(396, 2000) << screen << QPoint(513, 28);
        QTest::newRow("a second screen to the right")
            << QRect(2000, 2, 24, 24) << QSize(396, 500) << QRect(1440, 28, 1920, 1052) << QPoint(1813, 30);
    }

    void placement()
    {
        QFETCH(QRect, anchor);
        QFETCH(QSize, size);
        QFETCH(QRect, available);
        QTEST(MenuBarPopover::placement(anchor, size, available), "position");
    }
};

QTEST_MAIN(TestMenuBarPopover)
#include "tst_menubarpopover.moc"
