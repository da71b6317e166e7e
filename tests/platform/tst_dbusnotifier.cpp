/*
 * Runs the notifier against a fake notification server and reads back what arrived. In each test
 * the server is registered before the notifier is created, and QTRY_COMPARE then runs the event
 * loop until both posts are in. One test varies the server's capabilities to check how the body is
 * escaped; the other sends actions back and watches the activated signal.
 */
#include "platform/dbusnotifier.h"
#include "support/fakenotificationserver.h"

#include <QSignalSpy>
#include <QTest>

class TestDBusNotifier final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bodyIsEscapedForTheServersMarkup_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("expectedBody");
        const QString body = QStringLiteral("Claude \u00B7 <b>fix</b> & \"ship\" <a href='x'>");
        // With body-markup the server parses the body, so angle brackets, ampersands and double
        // quotes must arrive as entities, while single quotes stay as they are. Without it
        // entities would be shown literally, so the body must arrive unchanged.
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

    // The desktop knows whose notification it is (entry, icon, sound), and
    // its default action comes back naming what it was about; so do only
    // this app's notifications, and only the default action.
    void theAppsNotificationWithItsDefaultAction()
    {
        FakeNotificationServer server;
        QVERIFY(server.isRegistered());
        DBusNotifier notifier;
        QSignalSpy activated(&notifier, &DBusNotifier::activated);
        notifier.post(QStringLiteral("Agent finished"), QStringLiteral("Claude \u00B7 fix"), QStringLiteral("s-1"));
        notifier.post(QStringLiteral("Vantrel cannot save its settings"), QStringLiteral("disk full"));
        QTRY_COMPARE(server.notifications.size(), 2);
        // A reference into the server's list, taken once both posts are in, because a later append
        // could reallocate the list.
        const auto& shown = server.notifications.constFirst();
        QCOMPARE(shown.appIcon, QStringLiteral("vantrel"));
        QCOMPARE(shown.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("vantrel"));
        QCOMPARE(shown.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
        // Actions travel as a flat list of key and label pairs: index 0 is the key, index 1 its
        // label.
        QCOMPARE(shown.actions.value(0), QStringLiteral("default"));
        QVERIFY(!shown.actions.value(1).isEmpty());
        // Nothing to open for a notice without a target.
        QVERIFY(server.notifications.at(1).actions.isEmpty());

        // Three actions to be ignored go first: one on the notice without a target, one on an id
        // that was not shown, one with another key. If the first were accepted, its signal would
        // head the spy's list and fail the s-1 check.
        server.invoke(server.notifications.at(1).id, QStringLiteral("default"));
        server.invoke(shown.id + 100, QStringLiteral("default"));
        server.invoke(shown.id, QStringLiteral("other"));
        server.invoke(shown.id, QStringLiteral("default"));
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.constFirst().constFirst().toString(), QStringLiteral("s-1"));
    }
};

QTEST_GUILESS_MAIN(TestDBusNotifier)
#include "tst_dbusnotifier.moc"
