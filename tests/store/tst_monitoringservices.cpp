#include "platform/paths.h"
#include "store/appstore.h"
#include "store/monitoringservices.h"
#include "support/fakesecretstore.h"
#include "support/settings.h"
#include "sync/cloudaccount.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The store on the real collectors, aggregator, scanner and port scan, in an
// empty home with a canned lsof.
class TestMonitoringServices final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void realSourcesFeedTheStore()
    {
        QTemporaryDir lsof;
        QFile listen(lsof.filePath(QStringLiteral("listen.out")));
        QVERIFY(listen.open(QIODevice::WriteOnly));
        listen.write("p4242\ncnode\nn127.0.0.1:3000\n");
        listen.close();
        qputenv("VANTREL_TOOL_LSOF", VANTREL_FAKES_DIR "/lsof");
        qputenv("VANTREL_FAKE_LSOF_DIR", lsof.path().toUtf8());

        Settings settings(lsof.filePath(QStringLiteral("s.conf")), nullptr);
        FakeSecretStore keyring;
        CloudAccount account(settings, keyring);
        MonitoringServices services;
        AppStore store(settings, account, services.notifier(), services.sources());
        store.start();

        QTRY_VERIFY_WITH_TIMEOUT(!store.snapshot().usage.isEmpty(), 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(store.localPorts().size(), 1, 30'000);
        QCOMPARE(store.localPorts()[0].port, 3000);
        QCOMPARE(store.nextAvailablePort(3000, 3999), 3001);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isLoadingHistory(), 30'000);
        QCOMPARE(store.usageTrend().size(), AppStore::trendDays);
        QCOMPARE(store.snapshot().openCounts.size(), 3);
        QVERIFY(store.snapshot().agents.isEmpty());
        QCOMPARE(store.snapshot().usage.size(), 3);
        store.shutdown();
    }
};

QTEST_GUILESS_MAIN(TestMonitoringServices)
#include "tst_monitoringservices.moc"
