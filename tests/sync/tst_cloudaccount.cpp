#include "platform/keychainstore.h"
#include "support/fakesecretstore.h"
#include "support/settings.h"
#include "sync/cloudaccount.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Runs against the real Secret Service of the test session.
class TestCloudAccount final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    KeychainStore m_keyring;

    QString settingsFile() const { return m_dir.filePath(QStringLiteral("Vantrel.conf")); }
    std::optional<QString> item(const QString& service)
    {
        const auto r = m_keyring.get(service, CloudAccount::tokenKey);
        return r ? r.value() : std::optional<QString>(QStringLiteral("<error: %1>").arg(r.error()));
    }
    QByteArray settingsBytes()
    {
        QFile f(settingsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        QFile::remove(settingsFile());
        QVERIFY(m_keyring.remove(CloudAccount::tokenService, CloudAccount::tokenKey));
        QVERIFY(m_keyring.remove(CloudAccount::legacyTokenService, CloudAccount::tokenKey));
    }

    void tokenIsSavedTrimmedInTheKeyringOnly()
    {
        const QString secret = QStringLiteral("tok-4f1e9c0d7a");
        {
            Settings settings(settingsFile(), nullptr);
            CloudAccount account(settings, m_keyring);
            QVERIFY(!account.isSignedIn());
            QSignalSpy changed(&account, &CloudAccount::accessTokenChanged);
            QVERIFY(account.setAccessToken(QStringLiteral("  ") + secret + QStringLiteral("\n")));
            QCOMPARE(changed.count(), 1);
            QVERIFY(account.isSignedIn());
            QCOMPARE(account.accessToken(), QStringLiteral("  ") + secret + QStringLiteral("\n"));
            QCOMPARE(item(CloudAccount::tokenService), secret);
            account.setSyncEnabled(true);
            settings.sync();
        }
        QVERIFY(!settingsBytes().isEmpty());
        QVERIFY(!settingsBytes().contains(secret.toUtf8()));

        Settings settings(settingsFile(), nullptr);
        CloudAccount next(settings, m_keyring);
        QCOMPARE(next.accessToken(), secret);
        QVERIFY(next.syncEnabled());
    }

    void blankTokenSignsOutAndRemovesBothItems()
    {
        QVERIFY(m_keyring.set(CloudAccount::tokenService, CloudAccount::tokenKey, QStringLiteral("a")));
        QVERIFY(m_keyring.set(CloudAccount::legacyTokenService, CloudAccount::tokenKey, QStringLiteral("b")));
        Settings settings(settingsFile(), nullptr);
        CloudAccount account(settings, m_keyring);
        QVERIFY(account.isSignedIn());
        QVERIFY(account.setAccessToken(QStringLiteral(" \n\t")));
        QVERIFY(!account.isSignedIn());
        QCOMPARE(item(CloudAccount::tokenService), std::nullopt);
        QCOMPARE(item(CloudAccount::legacyTokenService), std::nullopt);
    }

    void legacyItem_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("expected");
        QTest::newRow("only legacy: copied") << QString() << QStringLiteral("legacy");
        QTest::newRow("both: current wins") << QStringLiteral("current") << QStringLiteral("current");
    }
    void legacyItem()
    {
        QFETCH(QString, current);
        QFETCH(QString, expected);
        QVERIFY(m_keyring.set(CloudAccount::legacyTokenService, CloudAccount::tokenKey, QStringLiteral("legacy")));
        if (!current.isEmpty())
            QVERIFY(m_keyring.set(CloudAccount::tokenService, CloudAccount::tokenKey, current));
        Settings settings(settingsFile(), nullptr);
        CloudAccount account(settings, m_keyring);
        QCOMPARE(account.accessToken(), expected);
        QCOMPARE(item(CloudAccount::tokenService), expected);
        QCOMPARE(item(CloudAccount::legacyTokenService), QStringLiteral("legacy"));
    }

    void syncStatusAndSignOut()
    {
        Settings settings(settingsFile(), nullptr);
        QString deviceId;
        const QDateTime at(QDate(2024, 5, 1), QTime(10, 0, 0));
        {
            CloudAccount account(settings, m_keyring);
            deviceId = account.deviceId();
            QCOMPARE(deviceId.size(), 36);
            QCOMPARE(deviceId, deviceId.toUpper());
            QVERIFY(account.setAccessToken(QStringLiteral("t")));
            account.setSyncEnabled(true);
            account.markSyncSuccess(at);
            account.markSyncFailure(QStringLiteral("HTTP 500"));
            QCOMPARE(account.lastSyncAt(), at);
            QCOMPARE(account.lastSyncError(), QStringLiteral("HTTP 500"));
        }
        {
            CloudAccount account(settings, m_keyring);
            QCOMPARE(account.deviceId(), deviceId);
            QCOMPARE(account.lastSyncAt(), at);
            QCOMPARE(account.lastSyncError(), QStringLiteral("HTTP 500"));
            QVERIFY(account.signOut());
            QVERIFY(!account.isSignedIn());
            QVERIFY(!account.syncEnabled());
            QCOMPARE(account.lastSyncError(), std::nullopt);
            QCOMPARE(account.lastSyncAt(), at);
        }
        CloudAccount account(settings, m_keyring);
        QVERIFY(!account.isSignedIn());
        QVERIFY(!account.syncEnabled());
        QCOMPARE(account.lastSyncError(), std::nullopt);
        settings.remove(QStringLiteral("deviceId"));
        CloudAccount fresh(settings, m_keyring);
        QVERIFY(fresh.deviceId() != deviceId);
        QCOMPARE(settings.stringValue(QStringLiteral("deviceId")), fresh.deviceId());
    }

    void lastSyncAtThatIsNoDateReadsAsNone()
    {
        Settings settings(settingsFile(), nullptr);
        settings.setValue(QStringLiteral("lastSyncAt"), QStringLiteral("yesterday"));
        CloudAccount account(settings, m_keyring);
        QCOMPARE(account.lastSyncAt(), std::nullopt);
    }

    // A keyring that refuses must never look like a saved token or a
    // signed-out user.
    void keyringFailuresAreReported()
    {
        Settings settings(settingsFile(), nullptr);
        FakeSecretStore fake;
        {
            CloudAccount account(settings, fake);
            fake.failSet = QStringLiteral("locked");
            QSignalSpy changed(&account, &CloudAccount::accessTokenChanged);
            const Status saved = account.setAccessToken(QStringLiteral("secret-77"));
            QVERIFY(!saved);
            QVERIFY(!saved.error().contains(QStringLiteral("secret-77")));
            QCOMPARE(changed.count(), 0);
            QVERIFY(!account.isSignedIn());
            QVERIFY(account.lastSyncError().has_value());
            QVERIFY(account.lastSyncError()->contains(QStringLiteral("locked")));
        }
        fake.failSet.reset();
        fake.items.insert({ CloudAccount::tokenService, CloudAccount::tokenKey }, QStringLiteral("kept"));
        fake.failGet = QStringLiteral("no keyring");
        CloudAccount account(settings, fake);
        QVERIFY(!account.isSignedIn());
        QVERIFY(account.lastSyncError().has_value());
        QVERIFY(account.lastSyncError()->contains(QStringLiteral("no keyring")));
        QCOMPARE(fake.items.value({ CloudAccount::tokenService, CloudAccount::tokenKey }), QStringLiteral("kept"));
    }
};

QTEST_GUILESS_MAIN(TestCloudAccount)
#include "tst_cloudaccount.moc"
