/*
 * Checks which labels, bars and buttons a StateView shows for loading, empty and error states, how
 * one state replaces another, when two QVState values are equal, and how ShimmerBars sizes and
 * runs its bars. Most tests take named rows from a data table; the widgets are built on the stack,
 * so nothing is carried from one row to the next. The exception is the pulsing test, which changes
 * an environment variable that the whole process shares and sets it again at its end.
 */
#include "ui/components/shimmerbars.h"
#include "ui/components/stateview.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

Q_DECLARE_METATYPE(QVState)

namespace {

// Collects the text of labels that are not hidden themselves and whose direct parent is not
// hidden; ancestors further up are not looked at. The order is that of findChildren(), and callers
// compare whole lists, so a title has to be found before its message.
QStringList texts(const StateView& view)
{
    QStringList out;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        if (!label->isHidden() && label->parentWidget() && !label->parentWidget()->isHidden())
            out.append(label->text());
    }
    return out;
}

} // namespace

class TestStateView final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsWhatTheStateHolds_data()
    {
        QTest::addColumn<QVState>("state");
        QTest::addColumn<bool>("withRetry");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("shimmer");
        QTest::addColumn<bool>("retryButton");
        QTest::newRow("empty without message")
            << QVState::empty(QStringLiteral("No agents"), std::nullopt, QStringLiteral("moon.zzz")) << false
            << QStringList { QStringLiteral("No agents") } << false << false;
        // A retry handler is passed here and in the loading row, yet no button is expected: the
        // handler alone is not enough, the state must also be an error.
        QTest::newRow("empty with message")
            << QVState::empty(QStringLiteral("No agents"), QStringLiteral("Start one."), QStringLiteral("moon.zzz"))
            << true << QStringList { QStringLiteral("No agents"), QStringLiteral("Start one.") } << false << false;
        QTest::newRow("loading") << QVState::loading(QStringLiteral("Reading usage…")) << true
                                 << QStringList { QStringLiteral("Reading usage…") } << true << false;
        QTest::newRow("error without retry") << QVState::error(QStringLiteral("lsof failed")) << false
                                             << QStringList { QStringLiteral("lsof failed") } << false << false;
        QTest::newRow("error with retry") << QVState::error(QStringLiteral("lsof failed")) << true
                                          << QStringList { QStringLiteral("lsof failed") } << false << true;
    }
    void showsWhatTheStateHolds()
    {
        QFETCH(QVState, state);
        QFETCH(bool, withRetry);
        QFETCH(QStringList, texts);
        QFETCH(bool, shimmer);
        QFETCH(bool, retryButton);
        int retries = 0;
        std::function<void()> retry;
        if (withRetry)
            retry = [&retries] { ++retries; };
        StateView view(state, retry);
        view.resize(320, 200);
        view.show();
        QVERIFY(view.minimumHeight() >= 140);
        // The fetched column named texts hides the helper of the same name, so the helper needs
        // the leading ::.
        QCOMPARE(::texts(view), texts);
        QCOMPARE(view.findChild<ShimmerBars*>() != nullptr, shimmer);
        QCOMPARE(view.retryButton() != nullptr, retryButton);
        if (retryButton) {
            QCOMPARE(view.retryButton()->text(), QStringLiteral("Retry"));
            QTest::mouseClick(view.retryButton(), Qt::LeftButton);
            QCOMPARE(retries, 1);
        }
    }

    void switchingStatesReplacesTheContent()
    {
        StateView view(QVState::loading(QStringLiteral("Scanning…")));
        view.show();
        // A retry that switches the state from inside its own click.
        view.setRetry([&view] { view.setState(QVState::loading(QStringLiteral("Again…"))); });
        // The handler was set while the view was still loading, so it has to be kept until an
        // error state can offer it.
        view.setState(QVState::error(QStringLiteral("Scan failed")));
        QVERIFY(view.retryButton());
        QTest::mouseClick(view.retryButton(), Qt::LeftButton);
        // Objects released with deleteLater() stay children until their deferred delete event
        // runs. Without this flush, the counts below could still find content of the earlier
        // states.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(texts(view), QStringList { QStringLiteral("Again…") });
        QCOMPARE(view.findChildren<ShimmerBars*>().size(), 1);
        QVERIFY(!view.retryButton());
    }

    void stateEquality_data()
    {
        QTest::addColumn<QVState>("a");
        QTest::addColumn<QVState>("b");
        QTest::addColumn<bool>("equal");
        const QString t = QStringLiteral("Nothing");
        const QString s = QStringLiteral("network");
        QTest::newRow("same loading") << QVState::loading(t) << QVState::loading(t) << true;
        QTest::newRow("loading titles differ") << QVState::loading(t) << QVState::loading(s) << false;
        QTest::newRow("empty with and without message")
            << QVState::empty(t, std::nullopt, s) << QVState::empty(t, QStringLiteral("m"), s) << false;
        // A missing message and a present but empty one are different values, so the comparison
        // must not treat std::nullopt as an empty string.
        QTest::newRow("empty and empty message")
            << QVState::empty(t, std::nullopt, s) << QVState::empty(t, QString(), s) << false;
        QTest::newRow("error and loading of one text") << QVState::error(t) << QVState::loading(t) << false;
        QTest::newRow("same error") << QVState::error(t) << QVState::error(t) << true;
    }
    void stateEquality()
    {
        QFETCH(QVState, a);
        QFETCH(QVState, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
    }

    void shimmerBarHeights_data()
    {
        QTest::addColumn<qreal>("height");
        QTest::addColumn<QList<qreal>>("expected");
        // The bars take 0.5, 0.8, 0.35 and 0.65 of the height: 48 * 0.35 = 16.8, for example. At
        // height 10 these would be 5, 8, 3.5 and 6.5, so the floor of 8 makes all four equal.
        QTest::newRow("48") << 48.0 << QList<qreal> { 24, 38.4, 16.8, 31.2 };
        QTest::newRow("10 is floored at 8") << 10.0 << QList<qreal> { 8, 8, 8, 8 };
    }
    void shimmerBarHeights()
    {
        QFETCH(qreal, height);
        QFETCH(QList<qreal>, expected);
        const auto rects = ShimmerBars::barRects(QSizeF(200, height));
        for (int i = 0; i < 4; ++i) {
            QVERIFY(qFuzzyCompare(rects[i].height(), expected[i]));
            QVERIFY(qFuzzyCompare(rects[i].bottom(), height));
        }
        // Four equal bars and three gaps of 0.04 of the width fill the width.
        QVERIFY(qFuzzyCompare(rects[3].right(), 200.0));
        // One gap is 200 * 0.04 = 8, which leaves (200 - 3 * 8) / 4 = 44 for each bar.
        QVERIFY(qFuzzyCompare(rects[1].left() - rects[0].right(), 8.0));
    }

    void shimmerPulsesOnlyOnScreen()
    {
        ShimmerBars bars;
        bars.resize(100, 48);
        bars.show();
        // Needs VANTREL_REDUCE_MOTION to be set before the test program starts, as nothing earlier
        // in this class sets it.
        QVERIFY(!bars.isPulsing()); // Reduce Motion
        // Hiding and showing again gives the bars a fresh show in which to pick up the changed
        // setting.
        bars.hide();
        qunsetenv("VANTREL_REDUCE_MOTION");
        bars.show();
        QVERIFY(bars.isPulsing());
        QTRY_VERIFY(bars.phase() > 0);
        bars.hide();
        QVERIFY(!bars.isPulsing());
        qputenv("VANTREL_REDUCE_MOTION", "1");
    }
};

QTEST_MAIN(TestStateView)
#include "tst_stateview.moc"
