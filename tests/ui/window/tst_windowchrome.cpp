/*
 * Exercises window dressing, closing by keyboard, saved window frames and the drag area on real
 * widgets. Several tests wait with QTRY macros because the effect arrives only once the event loop
 * runs, such as a cleared title or a delayed write. The frame tests link windows only through a
 * Settings file: one window writes its geometry, and a second, built from scratch, must come up
 * with it. Qt Test runs the slots in declaration order, and the application-wide dressing
 * installed by one of them is not removed here, so later tests run after it.
 */
#include "support/settings.h"
#include "ui/window/windowchrome.h"
#include "ui/window/windowdragarea.h"
#include "ui/window/windowframepersistor.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestWindowChrome final : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object; each test that stores settings uses its own file name in
    // it, so saved frames cannot leak between them.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void dressingAWindow()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("Vantrel"));
        window.resize(400, 300);
        WindowChrome::apply(&window);
        // Dressing twice is deliberate: persist() and the application hook may meet a window that
        // is already dressed, so a repeat must do no harm.
        WindowChrome::apply(&window);
        QVERIFY(WindowChrome::isApplied(&window));
        QVERIFY(window.windowTitle().isEmpty());
        window.show();

        // Someone sets a title later: it is emptied again on the next turn.
        window.setWindowTitle(QStringLiteral("Dashboard"));
        QTRY_VERIFY(window.windowTitle().isEmpty());
    }

    // The window manager's decorations stay: its close, minimise and maximise
    // buttons are named and placed as the desktop wants. Nothing unnamed of
    // ours lies over the content's corner.
    void theDesktopsDecorationsStay_data()
    {
        QTest::addColumn<bool>("shownFirst");
        QTest::newRow("dressed before showing") << false;
        QTest::newRow("dressed while shown") << true;
    }
    void theDesktopsDecorationsStay()
    {
        QFETCH(bool, shownFirst);
        QWidget window;
        window.resize(300, 200);
        auto* content = new QWidget(&window);
        content->setGeometry(window.rect());
        if (shownFirst) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        WindowChrome::apply(&window);
        window.show();
        QVERIFY(window.isVisible());
        QVERIFY(!(window.windowFlags() & Qt::FramelessWindowHint));
        // childAt() returns the topmost child at a point, so a widget laid over either upper
        // corner would be returned instead of content. With a width of 300 the points are x = 20
        // and x = 280.
        QCOMPARE(window.childAt(20, 14), content);
        QCOMPARE(window.childAt(window.width() - 20, 14), content);
    }

    void windowsAreDressedWhenTheyBecomeActive()
    {
        WindowChrome::installOnApplication();
        QWidget window;
        window.resize(300, 200);
        window.show();
        window.activateWindow();
        QTRY_VERIFY(WindowChrome::isApplied(&window));
        // Changing window flags with setWindowFlags() hides a shown widget, so this makes sure
        // that dressing leaves the window on screen.
        QVERIFY(window.isVisible());

        QDialog dialog;
        dialog.resize(200, 100);
        dialog.show();
        dialog.activateWindow();
        // The dialog must really become active first, and pending events must run; otherwise the
        // check that it stays undressed could pass merely because nothing had happened yet.
        QTRY_COMPARE(QApplication::activeWindow(), &dialog);
        QCoreApplication::processEvents();
        QVERIFY(!WindowChrome::isApplied(&dialog));
    }

    // Keyboard users can always close a window, whatever holds the focus in it.
    void theKeyboardClosesTheWindow_data()
    {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::newRow("Ctrl+W") << QKeyCombination(Qt::ControlModifier, Qt::Key_W);
        const QList<QKeySequence> standard = QKeySequence::keyBindings(QKeySequence::Close);
        // Ctrl+W already has its row, so it is left out of the platform's own close keys. Only the
        // first combination of a sequence is used.
        for (const QKeySequence& key : standard)
            if (key != QKeySequence(Qt::ControlModifier | Qt::Key_W))
                QTest::newRow(qPrintable(key.toString())) << key[0];
    }
    void theKeyboardClosesTheWindow()
    {
        QFETCH(QKeyCombination, keys);
        QWidget window;
        window.resize(300, 200);
        auto* field = new QLineEdit(&window);
        WindowChrome::apply(&window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        // The key goes to the line edit, not to the window, so closing has to work even though a
        // child that handles typing holds the focus.
        QTest::keyClick(field, keys.key(), keys.keyboardModifiers());
        QVERIFY(!window.isVisible());
    }

    void frameIsSavedAndRestored()
    {
        Settings settings(m_dir.filePath(QStringLiteral("frame.conf")), nullptr);
        const QString key = QStringLiteral("NSWindow Frame VantrelDashboard");
        const QRect frame(40, 50, 420, 310);
        {
            QWidget window;
            window.resize(200, 150); // the default size
            WindowFramePersistor::persist(&window, QStringLiteral("VantrelDashboard"), &settings);
            // With nothing stored yet, persist() must not write the default size; the first entry
            // appears only after the window has been shown, placed and closed.
            QVERIFY(!settings.contains(key));
            window.show();
            window.setGeometry(frame);
            window.close();
            QVERIFY(settings.contains(key));
        }
        {
            QWidget window;
            window.resize(200, 150);
            WindowFramePersistor::persist(&window, QStringLiteral("VantrelDashboard"), &settings);
            window.show();
            // The stored 420x310 at 40,50 must win over the 200x150 set before persist(), which is
            // why the two sizes differ.
            QCOMPARE(window.geometry(), frame);
            QVERIFY(WindowChrome::isApplied(&window));

            // A move is written shortly afterwards, without closing.
            const QString before = settings.stringValue(key);
            // The spy is set up before the move so that the write cannot be missed, and waiting on
            // it avoids a fixed delay.
            QSignalSpy written(&settings, &Settings::valueChanged);
            window.move(60, 70);
            QTRY_VERIFY(!written.isEmpty());
            QVERIFY(settings.stringValue(key) != before);
        }
    }

    void firstNameStaysAndUnknownFramesAreIgnored()
    {
        Settings settings(m_dir.filePath(QStringLiteral("names.conf")), nullptr);
        settings.setValue(QStringLiteral("NSWindow Frame Broken"), QStringLiteral("not a frame"));
        QWidget window;
        window.resize(200, 150);
        WindowFramePersistor::persist(&window, QStringLiteral("Broken"), &settings);
        // A window keeps the first name it was given; this second call must not rename it.
        WindowFramePersistor::persist(&window, QStringLiteral("Other"), &settings);
        QCOMPARE(WindowFramePersistor::autosaveName(&window), QStringLiteral("Broken"));
        QCOMPARE(window.size(), QSize(200, 150));
        // This window is never shown or activated, so the dressing must come from persist() itself
        // and not from the application hook.
        QVERIFY(WindowChrome::isApplied(&window));
    }

    void dragAreaFillsTheRowAndMovesTheWindow()
    {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        auto* button = new QPushButton(QStringLiteral("Refresh"));
        button->setFixedWidth(80);
        auto* drag = new WindowDragArea(12);
        row->addWidget(button);
        row->addWidget(drag);
        window.resize(300, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(drag->width(), 300 - 80 - row->spacing());

        // This leaves the drag area 4 pixels, below its minimum of 12, so the layout has to hold
        // the window at 80 + spacing + 12 or wider.
        window.resize(80 + row->spacing() + 4, 40);
        QVERIFY(drag->width() >= 12);

        // Where the window system offers no move (as offscreen), the area moves the window itself.
        window.resize(300, 40);
        const QPoint start = window.pos();
        QTest::mousePress(drag, Qt::LeftButton, {}, QPoint(5, 5));
        // From 5,5 to 25,15 in the area's own coordinates is a drag of 20,10, which is the shift
        // the window's position must show.
        QTest::mouseMove(drag, QPoint(25, 15));
        QTest::mouseRelease(drag, Qt::LeftButton, {}, QPoint(25, 15));
        QTRY_COMPARE(window.pos(), start + QPoint(20, 10));
    }
};

QTEST_MAIN(TestWindowChrome)
#include "tst_windowchrome.moc"
