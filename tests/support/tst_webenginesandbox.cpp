/*
 * Checks that configure() reports and sets the sandbox switch for user id 0 alone, with a warning,
 * and leaves the variable unset for other users.
 */
#include "support/webenginesandbox.h"

#include <QTest>

class TestWebEngineSandbox final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void offOnlyForRoot_data()
    {
        QTest::addColumn<uint>("user");
        QTest::addColumn<bool>("off");
        QTest::newRow("root") << 0u << true;
        QTest::newRow("user") << 1000u << false;
        QTest::newRow("nobody") << 65534u << false;
    }
    void offOnlyForRoot()
    {
        QFETCH(uint, user);
        QFETCH(bool, off);
        // Clears what the shell or the root row before it may have set.
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        // Must precede the call; the test also fails if the announced warning never comes.
        if (off)
            QTest::ignoreMessage(QtWarningMsg, "Running as root: the web engine starts without its sandbox.");
        QCOMPARE(WebEngineSandbox::configure(uid_t(user)), off);
        QCOMPARE(qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX"), off ? QStringLiteral("1") : QString());
    }
};

QTEST_GUILESS_MAIN(TestWebEngineSandbox)
#include "tst_webenginesandbox.moc"
