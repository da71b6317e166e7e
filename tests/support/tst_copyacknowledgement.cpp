#include "support/copyacknowledgement.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestCopyAcknowledgement final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void clearsByItself()
    {
        CopyAcknowledgement ack(50);
        QSignalSpy changed(&ack, &CopyAcknowledgement::valueChanged);
        ack.acknowledge(u"PORT=3002"_s);
        QVERIFY(ack.isCopied(u"PORT=3002"_s));
        QVERIFY(!ack.isCopied(u"PORT=3003"_s));
        QTRY_COMPARE_WITH_TIMEOUT(ack.value(), std::nullopt, 5000);
        QCOMPARE(changed.count(), 2);
    }

    // The resets run in the order the copies were made; each is played here
    // by hand, the timers being far off.
    void eachResetClearsOnlyItsOwnText()
    {
        CopyAcknowledgement ack(60'000);
        ack.acknowledge(u"a"_s);
        ack.acknowledge(u"b"_s);
        ack.expire(u"a"_s);
        QCOMPARE(ack.value(), std::optional<QString>(u"b"_s));
        ack.expire(u"b"_s);
        QCOMPARE(ack.value(), std::nullopt);

        // The same text twice: the first reset ends the mark.
        ack.acknowledge(u"a"_s);
        ack.acknowledge(u"a"_s);
        ack.expire(u"a"_s);
        QCOMPARE(ack.value(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestCopyAcknowledgement)
#include "tst_copyacknowledgement.moc"
