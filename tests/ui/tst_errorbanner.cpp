/*
 * Checks the error banner through its buttons, its message label and its show and hide
 * transitions. Banners are built on the stack with callbacks that count or set flags, so each test
 * can tell which callback a click or a transition ran. Most tests read the result at once; only
 * the second half of the transition test lets animations play and waits for them.
 */
#include "ui/components/errorbanner.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/components/qvtextlabel.h"

#include <QPushButton>
#include <QTest>

class TestErrorBanner final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void actionButtonNeedsActionAndLabel_data()
    {
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("shown");
        QTest::newRow("action and label") << true << QStringLiteral("Retry") << true;
        // Both halves are needed: an action nobody could read, or a label that does nothing,
        // leaves the button out.
        QTest::newRow("action, empty label") << true << QString() << false;
        QTest::newRow("label without action") << false << QStringLiteral("Retry") << false;
        QTest::newRow("neither") << false << QString() << false;
    }
    void actionButtonNeedsActionAndLabel()
    {
        QFETCH(bool, withAction);
        QFETCH(QString, label);
        QFETCH(bool, shown);
        // The callbacks hold these by reference, so they are declared before the banner and
        // outlive it.
        int dismissed = 0;
        int acted = 0;
        // Stays empty in the rows without an action, which is how the banner learns that there is
        // none.
        std::function<void()> action;
        if (withAction)
            action = [&acted] { ++acted; };
        ErrorBanner banner(
            QStringLiteral("Port 3000 could not be stopped."), [&dismissed] { ++dismissed; }, action, label);
        banner.resize(420, banner.sizeHint().height());
        banner.show();

        QCOMPARE(banner.actionButton() != nullptr, shown);
        // The dismiss button is not a QPushButton, so it does not count here and the number is 0
        // or 1.
        QCOMPARE(banner.findChildren<QPushButton*>().size(), shown ? 1 : 0);
        if (shown) {
            QCOMPARE(banner.actionButton()->text(), label);
            QTest::mouseClick(banner.actionButton(), Qt::LeftButton);
            QCOMPARE(acted, 1);
            // Acting leaves the banner's dismiss callback alone.
            QCOMPARE(dismissed, 0);
        }

        // The dismiss button is always there and only dismisses.
        QVSymbolButton* dismiss = banner.dismissButton();
        QVERIFY(dismiss && dismiss->isVisible());
        QCOMPARE(dismiss->toolTip(), QStringLiteral("Dismiss"));
        QCOMPARE(dismiss->pressedScale(), 0.975);
        QCOMPARE(dismiss->pressedOpacity(), 0.82);
        QVERIFY(QVHover::of(dismiss));
        QCOMPARE(QVHover::of(dismiss)->cornerRadius(), 6.0);
        QTest::mouseClick(dismiss, Qt::LeftButton);
        QCOMPARE(dismissed, 1);
        // Unchanged by the second click: still 1 where the action button was clicked, 0 where
        // there was none.
        QCOMPARE(acted, shown ? 1 : 0);
    }

    void longMessageWrapsToTwoLines()
    {
        const QString message = QStringLiteral("The listener on port 5173 belongs to another user and cannot be "
                                               "stopped from here; stop it in a terminal with the rights of its "
                                               "owner and refresh the list afterwards to see it gone.");
        ErrorBanner banner(message, [] {});
        banner.resize(300, 100);
        banner.show();
        QCOMPARE(banner.message(), message);
        const QStringList lines = banner.messageLabel()->visibleLines(banner.messageLabel()->width());
        QCOMPARE(lines.size(), 2);
        // The last visible line ends in an ellipsis, so the message was cut and did not merely
        // happen to fit.
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        // Two lines high: taller than a one-line banner, no taller than two lines need.
        ErrorBanner shortOne(QStringLiteral("Short."), [] {});
        shortOne.resize(300, 100);
        shortOne.show();
        // Padding counts once however many lines there are. With lines of 16 and padding of 20,
        // say, one line needs 36 and two need 52, which is under twice 36.
        QVERIFY(banner.heightForWidth(300) > shortOne.heightForWidth(300));
        QVERIFY(banner.heightForWidth(300) < shortOne.heightForWidth(300) * 2);
    }

    void messageIsPlainText()
    {
        ErrorBanner banner(QStringLiteral("<b>not bold</b> &amp;"), [] {});
        banner.resize(400, 60);
        // Tags and the entity come back as typed. The width is passed in, so the banner need not
        // be shown.
        QCOMPARE(banner.messageLabel()->visibleLines(380), QStringList { QStringLiteral("<b>not bold</b> &amp;") });
    }

    void transitionsEndShownOrHidden()
    {
        ErrorBanner banner(QStringLiteral("Sync failed."), [] {});
        banner.showAnimated();
        QVERIFY(banner.isVisible());
        bool done = false;
        banner.hideAnimated([&done] { done = true; });
        // Checked without running the event loop: with reduced motion the callback comes before
        // hideAnimated() returns.
        QVERIFY(done);
        QVERIFY(!banner.isVisible());

        // From here on the transitions take time, so their ends have to be waited for.
        qunsetenv("VANTREL_REDUCE_MOTION");
        banner.showAnimated();
        // The effect is gone once the transition has ended. The height limit must be lifted by
        // then too, or the banner could not grow with a longer message.
        QTRY_VERIFY(banner.graphicsEffect() == nullptr);
        QVERIFY(banner.isVisible());
        QCOMPARE(banner.maximumHeight(), QWIDGETSIZE_MAX);
        // Still true from the first hide, which would end the wait below at once.
        done = false;
        banner.hideAnimated([&done] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(!banner.isVisible());
        // Puts reduced motion back for whatever runs after this test.
        qputenv("VANTREL_REDUCE_MOTION", "1");
    }
};

QTEST_MAIN(TestErrorBanner)
#include "tst_errorbanner.moc"
