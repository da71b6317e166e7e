#include "ui/components/qvcaretrest.h"

#include "support/paintcounter.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

class TestQVCaretRest final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QApplication::setCursorFlashTime(1000); }

    // A field with the keyboard blinks while the user is at it, is left alone
    // at rest (its caret drawn, nothing repainted), and blinks again at the
    // next key or change of focus.
    void aCaretLeftAloneRests_data()
    {
        QTest::addColumn<bool>("plainText");
        QTest::newRow("line") << false;
        QTest::newRow("text") << true;
    }
    void aCaretLeftAloneRests()
    {
        QFETCH(bool, plainText);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* line = new QLineEdit(&window);
        auto* text = new QPlainTextEdit(&window);
        column->addWidget(line);
        column->addWidget(text);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* field = plainText ? static_cast<QWidget*>(text) : line;
        QWidget* painted = plainText ? text->viewport() : line;
        PaintCounter paints;
        painted->installEventFilter(&paints);
        QVCaretRest rest(400ms);
        QApplication::setActiveWindow(&window);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_A);

        QTRY_VERIFY_WITH_TIMEOUT(rest.isResting(), 5000);
        QCOMPARE(QApplication::cursorFlashTime(), 0);
        QTest::qWait(300); // the caret drawn once more, to stay
        paints.count = 0;
        QTest::qWait(1500);
        QCOMPARE(paints.count, 0);

        // A key wakes it: the caret blinks again.
        QTest::keyClick(field, Qt::Key_B);
        QVERIFY(!rest.isResting());
        QCOMPARE(QApplication::cursorFlashTime(), 1000);
        paints.count = 0;
        QTRY_VERIFY_WITH_TIMEOUT(paints.count >= 2, 5000);

        // At rest again, a change of focus wakes it too.
        QTRY_VERIFY_WITH_TIMEOUT(rest.isResting(), 5000);
        (plainText ? static_cast<QWidget*>(line) : text)->setFocus();
        QTRY_VERIFY(!rest.isResting());
        QCOMPARE(QApplication::cursorFlashTime(), 1000);
    }

    // Gone, it leaves the caret blinking as the desktop has it.
    void theDesktopsBlinkComesBack()
    {
        {
            QVCaretRest rest(50ms);
            QTRY_VERIFY(rest.isResting());
            QCOMPARE(QApplication::cursorFlashTime(), 0);
        }
        QCOMPARE(QApplication::cursorFlashTime(), 1000);
    }
};

QTEST_MAIN(TestQVCaretRest)
#include "tst_qvcaretrest.moc"
