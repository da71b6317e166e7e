#include "platform/dbusnotifier.h"
#include "support/fakenotificationserver.h"

#include <QTest>

class TestDBusNotifier final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bodyIsEscapedForTheServersMarkup_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("expectedBody");
        const QString body = QStringLiteral("Claude \u00B7 <b>fix</b> & \"ship\" <a href='x'>");
        QTest::newRow("markup server") << QStringList {
            QStringLiteral("body"), QStringLiteral("body-markup")
        } << QStringLiteral("Claude \u00B7 &lt;b&gt;fix&lt;/b&gt; &amp; &quot;ship&quot; &lt;a href='x'&gt;");
        QTest::newRow("plain server") << QStringList { QStringLiteral("body") } << body;
    }
    void bodyIsEscapedForTheServersMarkup()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, expectedBody);
        FakeNotificationServer server(capabilities);
        QVERIFY(server.isRegistered());
        DBusNotifier notifier;
        notifier.requestAuthorization();
        // Both posts come before the capabilities are known; both arrive, in order.
        notifier.post(
            QStringLiteral("Agent finished"), QStringLiteral("Claude \u00B7 <b>fix</b> & \"ship\" <a href='x'>"));
        notifier.post(QStringLiteral("Agent finished"), QStringLiteral("second"));
        QTRY_COMPARE(server.notifications.size(), 2);
        QCOMPARE(server.notifications[0].summary, QStringLiteral("Agent finished"));
        QCOMPARE(server.notifications[0].body, expectedBody);
        QCOMPARE(server.notifications[0].appName, QStringLiteral("Vantrel"));
        QCOMPARE(server.notifications[1].body, QStringLiteral("second"));
    }
};

QTEST_GUILESS_MAIN(TestDBusNotifier)
#include "tst_dbusnotifier.moc"
