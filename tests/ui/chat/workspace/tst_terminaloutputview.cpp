#include "ui/chat/workspace/terminaloutputview.h"

#include <QAccessible>
#include <QTest>

class TestTerminalOutputView final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The view paints its text itself; screen readers reach it only through this.
    void screenReadersReadTheOutput()
    {
        TerminalOutputView view;
        view.setAccessibleName(QStringLiteral("Terminal output"));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Terminal);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Terminal output"));
        QVERIFY(accessible->state().readOnly);
        QAccessibleTextInterface* text = accessible->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 0);

        view.setText(QStringLiteral("$ echo journey\n"));
        view.append(QStringLiteral("jour"));
        view.append(QStringLiteral("ney\n\u00e9t\u00e9"));
        const QString all = QStringLiteral("$ echo journey\njourney\n\u00e9t\u00e9");
        QCOMPARE(text->characterCount(), int(all.size()));
        QCOMPARE(text->text(0, text->characterCount()), all);
        QCOMPARE(text->text(15, 22), QStringLiteral("journey"));
        // Out-of-range offsets are clamped, as readers ask for "to the end" in different ways.
        QCOMPARE(text->text(23, 1000), QStringLiteral("\u00e9t\u00e9"));
        QCOMPARE(text->text(-5, 1), QStringLiteral("$"));
        QCOMPARE(text->cursorPosition(), int(all.size()));

        view.setText(QString());
        QCOMPARE(text->characterCount(), 0);
        QCOMPARE(text->text(0, -1), QString());
    }
};

QTEST_MAIN(TestTerminalOutputView)
#include "tst_terminaloutputview.moc"
