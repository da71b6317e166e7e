/*
 * Checks the arithmetic that bounds a workspace width by its page. A table supplies page and
 * stored widths, and one test compares the resulting range and shown width.
 */
#include "ui/chat/chatworkspacewidth.h"

#include <QTest>

class TestChatWorkspaceWidth final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void widths_data()
    {
        QTest::addColumn<double>("page");
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("upper");
        QTest::addColumn<double>("shown");
        // The upper bounds in these rows fit page minus 508, held within 300 to 720: 1000 gives
        // 492, while 700 gives 192 and is raised to 300.
        QTest::newRow("1000 wide") << 1000.0 << 420.0 << 492.0 << 420.0;
        QTest::newRow("700 wide: only 300") << 700.0 << 420.0 << 300.0 << 300.0;
        QTest::newRow("wide page, large stored width") << 1228.0 << 1000.0 << 720.0 << 720.0;
        QTest::newRow("very wide page is capped") << 3000.0 << 1000.0 << 720.0 << 720.0;
        QTest::newRow("small stored width") << 1400.0 << 100.0 << 720.0 << 300.0;
        QTest::newRow("zero-width page") << 0.0 << 420.0 << 300.0 << 300.0;
    }
    void widths()
    {
        QFETCH(double, page);
        QFETCH(double, stored);
        QFETCH(double, upper);
        QFETCH(double, shown);
        const ChatWorkspaceWidth::Range range = ChatWorkspaceWidth::allowedRange(page);
        QCOMPARE(range.lower, 300.0);
        QCOMPARE(range.upper, upper);
        QCOMPARE(ChatWorkspaceWidth::shownWidth(page, stored), shown);
        // The default of 420 gives way to a smaller upper bound, so a 700 wide page yields 300.
        QCOMPARE(range.clamp(ChatWorkspaceWidth::defaultWidth), std::min(upper, 420.0));
        QCOMPARE(range.clamp(upper + 24), upper);
    }
};

QTEST_GUILESS_MAIN(TestChatWorkspaceWidth)
#include "tst_chatworkspacewidth.moc"
