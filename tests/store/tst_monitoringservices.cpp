/*
 * Runs an AppStore over the real MonitoringServices, with a temporary directory standing in for
 * /proc. Each test writes the socket tables, a process name and a descriptor link, points
 * VANTREL_PROC_ROOT at them and then builds the store. Results arrive asynchronously, so the tests
 * spin the event loop until a value appears before comparing what depends on it. The store is shut
 * down while the objects it was given still exist.
 */
#include "platform/paths.h"
#include "store/appstore.h"
#include "store/monitoringservices.h"
#include "support/fakesecretstore.h"
#include "support/settings.h"
#include "sync/cloudaccount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// The store on the real collectors, aggregator, scanner and port scan, in an
// empty home with kernel tables of our own.
class TestMonitoringServices final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void realSourcesFeedTheStore()
    {
        QTemporaryDir proc;
        QVERIFY(QDir(proc.path()).mkpath(QStringLiteral("net")) && QDir(proc.path()).mkpath(QStringLiteral("4242/fd")));
        const QByteArray header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                                  "timeout inode\n";
        // The QFile closes as the lambda returns, which flushes the content before a scan can read
        // it.
        const auto write = [&proc](const char* name, const QByteArray& content) {
            QFile file(proc.filePath(QLatin1String(name)));
            return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
        };
        // State 0A is a listening socket and the port is hexadecimal: 0BB8 is 3000. The tenth
        // field, 777, is the socket's inode.
        QVERIFY(write("net/tcp", header + "   0: 0100007F:0BB8 00000000:0000 0A 0 0 0 0 0 777 1\n"));
        QVERIFY(write("net/tcp6", header));
        QVERIFY(write("4242/comm", "node\n"));
        // The link dangles on purpose, since only its text matters: it has the form the kernel
        // gives socket descriptors and ties inode 777 to process 4242.
        QVERIFY(
            ::symlink("socket:[777]", QFile::encodeName(proc.filePath(QStringLiteral("4242/fd/21"))).constData()) == 0);
        // Set before the services exist, so no scan can start on the machine's own tables.
        qputenv("VANTREL_PROC_ROOT", proc.path().toUtf8());

        Settings settings(proc.filePath(QStringLiteral("s.conf")), nullptr);
        FakeSecretStore keyring;
        CloudAccount account(settings, keyring);
        MonitoringServices services;
        AppStore store(settings, account, services.notifier(), services.sources());
        store.start();

        QTRY_VERIFY_WITH_TIMEOUT(!store.snapshot().usage.isEmpty(), 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(store.localPorts().size(), 1, 30'000);
        // Indexing is fine here because the wait above leaves the test unless there is exactly one
        // port.
        QCOMPARE(store.localPorts()[0].port, 3000);
        QCOMPARE(store.nextAvailablePort(3000, 3999), 3001);
        // The trend is compared only once history has loaded.
        QTRY_VERIFY_WITH_TIMEOUT(!store.isLoadingHistory(), 30'000);
        QCOMPARE(store.usageTrend().size(), AppStore::trendDays);
        QCOMPARE(store.snapshot().openCounts.size(), 3);
        QVERIFY(store.snapshot().agents.isEmpty());
        QCOMPARE(store.snapshot().usage.size(), 3);
        store.shutdown();
    }

    // Listeners whose owners the scan cannot see (another user's server, a
    // root-owned proxy) on any address take their port as much as ours do.
    void portsOfEveryUserAreTaken()
    {
        QTemporaryDir proc;
        QVERIFY(QDir(proc.path()).mkpath(QStringLiteral("net")) && QDir(proc.path()).mkpath(QStringLiteral("4242/fd")));
        const QByteArray header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                                  "timeout inode\n";
        const auto write = [&proc](const char* name, const QByteArray& content) {
            QFile file(proc.filePath(QLatin1String(name)));
            return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
        };
        // 3000 on 127.0.0.1 and 3002 on [::] belong to nobody we can see; ours is 3001.
        QVERIFY(write("net/tcp",
            header
                + "   0: 0100007F:0BB8 00000000:0000 0A 0 0 0 65534 0 700 1\n"
                  "   1: 0100007F:0BB9 00000000:0000 0A 0 0 0 0 0 777 1\n"));
        // Port 0BBA is 3002. Inodes 700 and 701 have no descriptor link under 4242, which is what
        // hides their owners; only 777 gets one below.
        QVERIFY(write("net/tcp6",
            header
                + "   0: 00000000000000000000000000000000:0BBA 00000000000000000000000000000000:0000 0A 0 0 0 0 0 "
                  "701 1\n"));
        QVERIFY(write("4242/comm", "node\n"));
        QVERIFY(
            ::symlink("socket:[777]", QFile::encodeName(proc.filePath(QStringLiteral("4242/fd/21"))).constData()) == 0);
        qputenv("VANTREL_PROC_ROOT", proc.path().toUtf8());

        Settings settings(proc.filePath(QStringLiteral("s.conf")), nullptr);
        FakeSecretStore keyring;
        CloudAccount account(settings, keyring);
        MonitoringServices services;
        AppStore store(settings, account, services.notifier(), services.sources());
        store.refreshPorts(true);
        // Waits for the scan's time rather than for a port, so the comparisons below see a
        // completed scan.
        QTRY_VERIFY_WITH_TIMEOUT(store.lastPortScanAt().has_value(), 30'000);
        QCOMPARE(store.localPorts().size(), 1);
        QCOMPARE(store.localPorts()[0].port, 3001);
        // 3000 and 3002 are taken by unseen owners and 3001 by ours, so the first free port is
        // 3003.
        QCOMPARE(store.nextAvailablePort(3000, 3999), 3003);
        // A range of one taken port has no answer, which is nullopt rather than a port outside the
        // range.
        QCOMPARE(store.nextAvailablePort(3002, 3002), std::nullopt);
        store.shutdown();
        qunsetenv("VANTREL_PROC_ROOT");
    }
};

QTEST_GUILESS_MAIN(TestMonitoringServices)
#include "tst_monitoringservices.moc"
