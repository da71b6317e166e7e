/*
 * Checks where the popover is put for a given icon, panel and screen, and how its window opens and
 * closes. The placement rows pass plain rectangles to a static function, so they do not depend on
 * the real screen. The last test opens the same popover twice, because each way of closing it has
 * to start from an open window.
 */
#include "ui/menubar/menubarpopover.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

namespace {

// The objects a screen reader finds at the top of the application.
QList<QObject*> accessibleTopLevels()
{
    QList<QObject*> objects;
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    for (int i = 0; app && i < app->childCount(); ++i) {
        if (QAccessibleInterface* child = app->child(i))
            objects << child->object();
    }
    return objects;
}

} // namespace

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
        // x centres the popover on the icon: QRect::center() of 700 to 723 is 711, less half of
        // 396 is 513. y leaves 4 px under the icon: 2 + 24 + 4 = 30.
        QTest::newRow("under an icon in a top panel")
            << QRect(700, 2, 24, 24) << QSize(396, 500) << screen << QPoint(513, 30);
        QTest::newRow("over an icon in a bottom panel")
            << QRect(700, 900, 24, 24) << QSize(396, 500) << QRect(0, 0, 1440, 900) << QPoint(513, 396);
        // 1440 - 396 - 8 = 1036, so 8 px stay free at the side, as in the row for the left edge.
        QTest::newRow("kept off the right edge")
            << QRect(1420, 2, 20, 24) << QSize(396, 500) << screen << QPoint(1036, 30);
        QTest::newRow("kept off the left edge") << QRect(0, 2, 20, 24) << QSize(396, 500) << screen << QPoint(8, 30);
        // With no room for its height, the popover starts at the top of the available area, 28,
        // not 4 px under the icon.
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

    // Open, it is a window assistive technology finds, still without a frame;
    // Escape, or another window taking the keyboard, closes it.
    void aWindowAScreenReaderFinds()
    {
        MenuBarPopover popover;
        popover.showAt(QRect(100, 0, 24, 24));
        QVERIFY(QTest::qWaitForWindowExposed(&popover));
        QVERIFY(accessibleTopLevels().contains(&popover));
        QVERIFY(popover.windowFlags() & Qt::FramelessWindowHint);

        QTest::keyClick(&popover, Qt::Key_Escape);
        QVERIFY(popover.isHidden());

        popover.showAt(QRect(100, 0, 24, 24));
        // The popover must be active first, or the other window has no activation to take from it.
        QVERIFY(QTest::qWaitForWindowActive(&popover));
        QWidget elsewhere;
        elsewhere.setGeometry(500, 400, 200, 100);
        elsewhere.show();
        elsewhere.activateWindow();
        QTRY_VERIFY(popover.isHidden());
    }
};

QTEST_MAIN(TestMenuBarPopover)
#include "tst_menubarpopover.moc"
