#include "ui/components/qvmenupopup.h"

#include <QAccessible>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A window with the button at its left edge (or its right), at the top (the
// menu has room below it) or at the bottom (room only above it).
struct MenuButton {
    QWidget window;
    QToolButton* button = new QToolButton(&window);
    QMenu* menu = new QMenu(button);

    MenuButton(bool atTheBottom, bool builtAsItShows, bool atTheRight = false)
    {
        auto* column = new QVBoxLayout(&window);
        if (atTheBottom)
            column->addStretch();
        column->addWidget(button, 0, atTheRight ? Qt::AlignRight : Qt::AlignLeft);
        if (!atTheBottom)
            column->addStretch();
        button->setText(QStringLiteral("More"));
        const auto fill = [menu = menu] {
            menu->clear();
            for (int i = 0; i < 8; ++i)
                menu->addAction(QStringLiteral("Action %1").arg(i + 1));
        };
        if (builtAsItShows)
            QObject::connect(menu, &QMenu::aboutToShow, menu, fill);
        else
            fill();
        QVMenuPopup::attach(button, menu);
        window.setGeometry(20, 20, 300, 300);
    }
};

} // namespace

class TestQVMenuPopup final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The menu opens below the button, or above it where the window has no
    // room below: whole and beside the button, also when it is filled as it
    // shows (aboutToShow).
    void theMenuOpensWhereTheWindowHasRoom_data()
    {
        QTest::addColumn<bool>("atTheBottom");
        QTest::addColumn<bool>("builtAsItShows");
        QTest::addColumn<bool>("atTheRight");
        QTest::newRow("room below, filled beforehand") << false << false << false;
        QTest::newRow("room below, filled as it shows") << false << true << false;
        QTest::newRow("room above, filled beforehand") << true << false << false;
        QTest::newRow("room above, filled as it shows") << true << true << false;
        QTest::newRow("at the right edge, room below") << false << true << true;
        QTest::newRow("at the right edge, room above") << true << true << true;
    }
    void theMenuOpensWhereTheWindowHasRoom()
    {
        QFETCH(bool, atTheBottom);
        QFETCH(bool, builtAsItShows);
        QFETCH(bool, atTheRight);
        MenuButton f(atTheBottom, builtAsItShows, atTheRight);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QTest::mouseClick(f.button, Qt::LeftButton);
        QTRY_VERIFY(f.menu->isVisible());
        const QRect menu = f.menu->geometry();
        const QRect button(f.button->mapToGlobal(QPoint()), f.button->size());
        const QRect window(f.window.mapToGlobal(QPoint()), f.window.size());
        f.menu->close();
        // Its edge on the button's own, the one that keeps it inside the window.
        if (atTheRight)
            QCOMPARE(menu.right(), button.right());
        else
            QCOMPARE(menu.left(), button.left());
        if (atTheBottom)
            QCOMPARE(menu.bottom() + 1, button.top());
        else
            QCOMPARE(menu.top(), button.bottom() + 1);
        QVERIFY2(window.contains(menu), "the window has room for it");
    }

    // A screen reader hears a button that opens a menu, as with QToolButton's
    // own, and its action shows the menu: the call returns with the menu open.
    void theButtonSaysItOpensAMenu()
    {
        MenuButton f(false, true);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(f.button);
        QVERIFY(button);
        QCOMPARE(button->role(), QAccessible::ButtonMenu);
        QVERIFY(button->state().hasPopup);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("More"));
        QAccessibleActionInterface* actions = button->actionInterface();
        QVERIFY(actions);
        QCOMPARE(actions->actionNames().value(0), QAccessibleActionInterface::showMenuAction());
        // Run in a loop of its own, the menu would be closed before the call returns.
        QTimer::singleShot(5000, f.menu, &QMenu::close);
        actions->doAction(QAccessibleActionInterface::showMenuAction());
        QVERIFY(f.menu->isVisible());
        QCOMPARE(f.menu->actions().size(), 8);
        f.menu->close();
    }
};

QTEST_MAIN(TestQVMenuPopup)
#include "tst_qvmenupopup.moc"
