/*
 * Checks that a name can be held by one claim at a time: a second claim on it fails and makes the
 * holder emit activationRequested, while another name stays free. Rival claims run on a pool
 * thread through claimElsewhere, and the test thread waits with the QTRY macros, which keep its
 * event loop turning. The sockets lie under m_runtime, so initTestCase has to set the environment
 * before the first claim.
 */
#include "support/singleinstance.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

class TestSingleInstance final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_runtime;

    // A claim made the way a second process makes it, off this thread so that
    // this thread's instance can answer.
    static QFuture<bool> claimElsewhere(const QString& name)
    {
        return QtConcurrent::run([name] {
            // Local to the lambda, so it is created, used and destroyed on the pool thread before
            // the future finishes.
            SingleInstance other(name);
            return other.claim(3000);
        });
    }

private Q_SLOTS:
    void initTestCase() { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path())); }

    void aLaterClaimActivatesTheFirst()
    {
        SingleInstance first(u"vantrel-test-a"_s);
        QVERIFY(first.claim());
        QVERIFY(SingleInstance::socketPath(u"vantrel-test-a"_s).startsWith(m_runtime.path() + u'/'));
        QSignalSpy activated(&first, &SingleInstance::activationRequested);
        QFuture<bool> second = claimElsewhere(u"vantrel-test-a"_s);
        // The 10 s bound leaves room for the 3 s that the other claim is given.
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 10000);
        QCOMPARE(second.result(), false);
        QTRY_COMPARE(activated.size(), 1);
        // Other names are other applications.
        QFuture<bool> other = claimElsewhere(u"vantrel-test-b"_s);
        QTRY_VERIFY_WITH_TIMEOUT(other.isFinished(), 10000);
        QCOMPARE(other.result(), true);
    }

    void aStaleSocketIsTakenOver()
    {
        {
            QFile leftover(SingleInstance::socketPath(u"vantrel-test-c"_s));
            // Opening for writing leaves an empty ordinary file at the socket's path, with nobody
            // listening behind it.
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }
        SingleInstance instance(u"vantrel-test-c"_s);
        QVERIFY(instance.claim(1000));
        QSignalSpy activated(&instance, &SingleInstance::activationRequested);
        QFuture<bool> second = claimElsewhere(u"vantrel-test-c"_s);
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 10000);
        QCOMPARE(second.result(), false);
        QCOMPARE(activated.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
