#include "support/futurehandoff.h"

#include <QPromise>
#include <QtConcurrent>
#include <QtTest>

#include <memory>
#include <thread>

class TestFutureHandOff : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void handsTheResultOnlyToALiveContext_data();
    void handsTheResultOnlyToALiveContext();
    void contextDestroyedWhileWorkersFinish();
};

void TestFutureHandOff::handsTheResultOnlyToALiveContext_data()
{
    QTest::addColumn<bool>("finishedBefore"); // the work is done before the hand-off is set up
    QTest::addColumn<int>("destroyContext"); // 0: never, 1: before the work ends, 2: after it, before the turn
    QTest::addColumn<bool>("delivered");

    QTest::newRow("done before, context stays") << true << 0 << true;
    QTest::newRow("done later, context stays") << false << 0 << true;
    QTest::newRow("context gone before the work ends") << false << 1 << false;
    QTest::newRow("context gone before the main thread's turn") << true << 2 << false;
}

void TestFutureHandOff::handsTheResultOnlyToALiveContext()
{
    QFETCH(bool, finishedBefore);
    QFETCH(int, destroyContext);
    QFETCH(bool, delivered);

    auto context = std::make_unique<QObject>();
    QPromise<int> promise;
    QFuture<int> future = promise.future();
    promise.start();
    if (finishedBefore) {
        promise.addResult(42);
        promise.finish();
    }
    std::optional<int> got;
    handOffToMainThread(future, context.get(), [&got](int value) { got = value; });
    QVERIFY(!got); // never inside the call

    if (destroyContext == 1)
        context.reset();
    if (!finishedBefore) {
        promise.addResult(42);
        promise.finish();
    }
    if (destroyContext == 2)
        context.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(got.has_value(), delivered);
    if (delivered)
        QCOMPARE(*got, 42);
}

// Workers finishing on their threads while their contexts are destroyed on
// this one: no event may be left for a deleted object, and a hand-off set up
// just as its work ends must neither crash nor deliver twice. Enough rounds
// that those moments come up in most runs.
void TestFutureHandOff::contextDestroyedWhileWorkersFinish()
{
    constexpr int rounds = 20000;
    int delivered = 0;
    for (int round = 0; round < rounds; ++round) {
        auto context = std::make_unique<QObject>();
        handOffToMainThread(QtConcurrent::run([] {
            std::this_thread::yield();
            return 1;
        }),
            context.get(), [&delivered](int value) { delivered += value; });
        if (round % 2)
            QCoreApplication::processEvents();
        context.reset();
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QVERIFY(delivered <= rounds);
}

QTEST_GUILESS_MAIN(TestFutureHandOff)
#include "tst_futurehandoff.moc"
