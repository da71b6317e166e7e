#include "platform/keychainstore.h"
#include "platform/paths.h"
#include "support/keyringwait.h"
#include "support/refusingprompter.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

// Runs against the real Secret Service of the test session; the last case
// starts this binary again on a bus without one.
class TestKeychainStore final : public QObject {
    Q_OBJECT

    KeychainStore m_store;
    const QString m_service = QStringLiteral("com.kalvor.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);

private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QStringLiteral("abc123");
        QTest::newRow("non-ascii and newline") << QStringLiteral("gr\u00FC\u00DFe\n\u2713 \U0001F511");
        QTest::newRow("long") << QString(4096, QLatin1Char('x'));
    }
    void roundTrip()
    {
        QFETCH(QString, value);
        const QString key = QStringLiteral("accessToken");
        QVERIFY(KeyringWait::set(m_store, m_service, key, QStringLiteral("first")));
        QVERIFY(KeyringWait::set(m_store, m_service, key, value));
        const auto read = KeyringWait::get(m_store, m_service, key);
        QVERIFY2(read.ok(), qPrintable(read.error()));
        QCOMPARE(read.value(), value);
        // Another key of the same service is another item.
        QCOMPARE(KeyringWait::get(m_store, m_service, QStringLiteral("other")).value(), std::nullopt);
        QVERIFY(KeyringWait::remove(m_store, m_service, key));
        QCOMPARE(KeyringWait::get(m_store, m_service, key).value(), std::nullopt);
        QVERIFY(KeyringWait::remove(m_store, m_service, key));
    }

    // The caller never waits: the answer comes through the event loop, also
    // when it is known at once, and not at all for a caller that is gone.
    void answersThroughTheEventLoop()
    {
        QObject context;
        std::optional<SecretStore::Read> read;
        m_store.get(m_service, QStringLiteral("missing"), &context, [&](const SecretStore::Read& r) { read = r; });
        QVERIFY(!read);
        QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 30'000);
        QVERIFY(read->ok());
        QCOMPARE(read->value(), std::nullopt);

        bool called = false;
        {
            QObject gone;
            m_store.set(
                m_service, QStringLiteral("k"), QStringLiteral("v"), &gone, [&](const Status&) { called = true; });
        }
        const auto written = [this] {
            const auto r = KeyringWait::get(m_store, m_service, QStringLiteral("k"));
            return r.ok() && r.value() == QStringLiteral("v");
        };
        QTRY_VERIFY_WITH_TIMEOUT(written(), 30'000);
        QVERIFY(!called);
        QVERIFY(KeyringWait::remove(m_store, m_service, QStringLiteral("k")));
    }

    // A locked keyring whose unlock prompt the user dismisses holds the item
    // still: reading it is a failure that says so, never "no such item", and
    // removing it is not reported as done. The real daemon, locked, with a
    // prompter that refuses.
    void aRefusedUnlockIsNotAMissingItem()
    {
        const QString key = QStringLiteral("accessToken");
        QVERIFY(KeyringWait::set(m_store, m_service, key, QStringLiteral("kept")));
        RefusingPrompter prompter;
        if (!prompter.registered())
            QSKIP("the prompter's bus name is taken on this bus");
        const QString locked = RefusingPrompter::lockLoginKeyring();
        QVERIFY2(locked.isEmpty(), qPrintable(locked));

        const auto read = KeyringWait::get(m_store, m_service, key);
        QVERIFY2(!read.ok(), read.ok() && read.value() ? "read while locked" : "read as missing");
        QCOMPARE(read.error(), SecretStore::lockedMessage());
        QVERIFY(prompter.refused() > 0);
        const auto removed = KeyringWait::remove(m_store, m_service, key);
        QVERIFY2(!removed.ok(), "a refused removal reported as done");

        QVERIFY(RefusingPrompter::unlockLoginKeyring());
        QCOMPARE(KeyringWait::get(m_store, m_service, key).value(), QStringLiteral("kept"));
        QVERIFY(KeyringWait::remove(m_store, m_service, key));
    }

    // Without a Secret Service every call fails and nothing is written to
    // disk in the clear.
    void failsWithoutSecretService()
    {
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        if (dbus.isEmpty())
            QSKIP("dbus-run-session is not installed");
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                "</busconfig>\n");
        f.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VANTREL_KEYCHAIN_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        child.setProcessEnvironment(env);
        child.start(dbus,
            { QStringLiteral("--config-file=") + config, QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                QStringLiteral("childWithoutSecretService") });
        QVERIFY(child.waitForFinished(60'000));
        const QByteArray output = child.readAllStandardOutput();
        QVERIFY2(child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : TestKeychainStore::childWithoutSecretService()"), output.constData());
        QDirIterator files(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile written(files.next());
            QVERIFY(written.open(QIODevice::ReadOnly));
            QVERIFY2(!written.readAll().contains("plain-secret-31"), qPrintable(written.fileName()));
        }
    }

    // The part of failsWithoutSecretService that runs on a bus without the service; run by itself
    // there is nothing to do, and nothing was left untested.
    void childWithoutSecretService()
    {
        if (qEnvironmentVariableIsEmpty("VANTREL_KEYCHAIN_CHILD"))
            return;
        const Status saved
            = KeyringWait::set(m_store, m_service, QStringLiteral("k"), QStringLiteral("plain-secret-31"));
        QVERIFY(!saved);
        QVERIFY(saved.error().contains(QStringLiteral("Secret Service")));
        QVERIFY(!saved.error().contains(QStringLiteral("plain-secret-31")));
        QVERIFY(!KeyringWait::get(m_store, m_service, QStringLiteral("k")).ok());
        QVERIFY(!KeyringWait::remove(m_store, m_service, QStringLiteral("k")));
    }
};

QTEST_GUILESS_MAIN(TestKeychainStore)
#include "tst_keychainstore.moc"
