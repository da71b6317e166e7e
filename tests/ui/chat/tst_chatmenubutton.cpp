/*
 * Puts a ChatMenuButton near the top or the bottom edge of a small window, clicks it, and checks
 * that the menu lies wholly inside the window without covering the button. One bool column picks
 * the edge.
 */
#include "ui/chat/chatmenubutton.h"

#include <QMenu>
#include <QTest>

using namespace Qt::StringLiterals;

class TestChatMenuButton final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A button's menu stays inside its window: below the button where it
    // fits, above it at the window's foot (the composer's provider menu).
    void theMenuOpensInsideTheWindow_data()
    {
        QTest::addColumn<bool>("atTheFoot");
        QTest::newRow("button at the window's head opens downward") << false;
        QTest::newRow("button at the window's foot opens upward") << true;
    }
    void theMenuOpensInsideTheWindow()
    {
        QFETCH(bool, atTheFoot);
        QWidget window;
        window.setGeometry(100, 100, 400, 300);
        ChatMenuButton::Look look;
        auto* button = new ChatMenuButton(look, &window);
        button->setText(u"Claude"_s);
        // The menu must be a child of the widget handed in, because the test looks for it among
        // the button's descendants.
        button->setMenuFactory([](QWidget* parent) {
            auto* menu = new QMenu(parent);
            for (const QString& name : { u"Claude"_s, u"Zevev"_s, u"Cursor"_s, u"Another"_s, u"And one more"_s })
                menu->addAction(name);
            return menu;
        });
        button->resize(button->sizeHint());
        button->move(10, atTheFoot ? window.height() - button->height() - 4 : 4);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mouseClick(button, Qt::LeftButton);
        QMenu* menu = nullptr;
        // Polls, since the menu may appear after the click returns. The inner parentheses mark the
        // assignment as intended.
        QTRY_VERIFY((menu = button->findChild<QMenu*>()) && menu->isVisible());
        // A popup menu's geometry is in screen coordinates, so the window and the button are
        // mapped to the screen before they are compared with it.
        const QRect frame(window.mapToGlobal(QPoint()), window.size());
        const QRect buttonFrame(button->mapToGlobal(QPoint()), button->size());
        QVERIFY2(frame.contains(menu->geometry()),
            qPrintable(u"menu at %1,%2 %3x%4 in a window at %5,%6 %7x%8"_s.arg(menu->x())
                           .arg(menu->y())
                           .arg(menu->width())
                           .arg(menu->height())
                           .arg(frame.x())
                           .arg(frame.y())
                           .arg(frame.width())
                           .arg(frame.height())));
        // QRect's bottom() and right() are inclusive, so the strict comparisons rule out even one
        // shared row of pixels.
        if (atTheFoot)
            QVERIFY(menu->geometry().bottom() < buttonFrame.top());
        else
            QVERIFY(menu->geometry().top() > buttonFrame.bottom());
        menu->close();
    }
};

QTEST_MAIN(TestChatMenuButton)
#include "tst_chatmenubutton.moc"
