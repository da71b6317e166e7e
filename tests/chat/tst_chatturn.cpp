/*
 * Checks how a turn hands events to its listeners and lets go of its producer. Events are posted
 * first and signalled later, so the tests that count signals let the event loop run before they
 * judge. A counter in the cancel handler shows which endings stop the producer: cancelling or
 * destroying an unfinished turn does, destroying a finished one does not.
 */
#include "chat/chatturn.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestChatTurn final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eventsArriveLaterInOrderThenFinished()
    {
        ChatTurn turn;
        QStringList seen;
        // Posted before anyone listens, as a failed start does inside send().
        turn.post(ChatEvent::textDelta(QStringLiteral("a")));
        turn.post(ChatEvent::error(QStringLiteral("b")));
        turn.finish();
        turn.post(ChatEvent::textDelta(QStringLiteral("dropped after finish")));
        connect(&turn, &ChatTurn::eventReceived, this, [&seen](const ChatEvent& e) { seen.append(e.text); });
        connect(&turn, &ChatTurn::finished, this, [&seen] { seen.append(QStringLiteral("finished")); });
        // Connecting delivers nothing by itself; the events come once the wait below runs the
        // event loop.
        QVERIFY(seen.isEmpty());
        QTRY_COMPARE(seen, (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("finished") }));
        QVERIFY(turn.isFinished());
    }

    void cancelStopsTheProducerOnceAndDropsWhatIsPending()
    {
        ChatTurn turn;
        int stops = 0;
        turn.setCancelHandler([&stops] { ++stops; });
        QSignalSpy events(&turn, &ChatTurn::eventReceived);
        QSignalSpy finished(&turn, &ChatTurn::finished);
        turn.post(ChatEvent::textDelta(QStringLiteral("never seen")));
        turn.cancel();
        turn.cancel();
        QCOMPARE(stops, 1);
        // A cancelled turn still reports its end. Waiting for that first gives the posted event
        // its chance to arrive, so the zero below means it was dropped.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(events.count(), 0);
    }

    void destroyingAnUnfinishedTurnStopsTheProducer()
    {
        int stops = 0;
        auto turn = std::make_unique<ChatTurn>();
        turn->setCancelHandler([&stops] { ++stops; });
        turn.reset();
        QCOMPARE(stops, 1);

        // A finished turn has nothing left to stop.
        turn = std::make_unique<ChatTurn>();
        turn->setCancelHandler([&stops] { ++stops; });
        turn->finish();
        turn.reset();
        QCOMPARE(stops, 1);
    }
};

QTEST_GUILESS_MAIN(TestChatTurn)
#include "tst_chatturn.moc"
