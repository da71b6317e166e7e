/*
 * Checks how settings kept under an earlier application identity are carried over into the current
 * ones. A case seeds the legacy file if it needs one, runs migrateIfNeeded() on a Settings object,
 * and compares what that object then returns. The cases meet only in the user's native settings
 * files, which outlive a single case, so init() empties the current, legacy and organisation-wide
 * stores before each of them.
 */
#include "store/appidentitymigration.h"
#include "support/settings.h"

#include <QFile>
#include <QSettings>
#include <QTest>

class TestAppIdentityMigration final : public QObject {
    Q_OBJECT

    static QSettings legacy()
    {
        // QSettings can be neither copied nor moved, so returning it like this relies on C++17
        // building it in place. Used as a temporary, it writes its values out when the statement
        // ends.
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("com.kalvor.quorvane"));
    }

private Q_SLOTS:
    void init()
    {
        Settings settings;
        settings.raw().clear();
        settings.sync();
        QSettings old = legacy();
        // The file itself has to go, not only its keys: one case checks that the migration does
        // not create it.
        QFile::remove(old.fileName());
        QSettings org(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kalvor"));
        org.clear();
    }

    void withoutLegacySettingsOnlyTheMarkerIsWritten()
    {
        Settings settings;
        AppIdentityMigration::migrateIfNeeded(settings);
        QCOMPARE(settings.raw().allKeys(), QStringList { QStringLiteral("vantrel.didMigrateLegacyDefaults") });
        QVERIFY(!QFile::exists(legacy().fileName()));
    }

    void copiesMissingKeysOnly_data()
    {
        QTest::addColumn<QVariant>("current");
        QTest::addColumn<QVariant>("expected");
        // An invalid QVariant stands for a key that was never set, so the legacy 600 is expected
        // to come through.
        QTest::newRow("absent: copied") << QVariant() << QVariant(600);
        QTest::newRow("present: kept") << QVariant(120) << QVariant(120);
    }
    void copiesMissingKeysOnly()
    {
        QFETCH(QVariant, current);
        QFETCH(QVariant, expected);
        {
            // The block ends this object's life before the migration reads, and its destructor
            // writes out what is still pending.
            QSettings old = legacy();
            old.setValue(QStringLiteral("syncPollInterval"), 600);
            old.setValue(QStringLiteral("chat/model"), QStringLiteral("opus"));
        }
        Settings settings;
        if (current.isValid())
            settings.setValue(QStringLiteral("syncPollInterval"), current);
        AppIdentityMigration::migrateIfNeeded(settings);
        // The default of 0 differs from both expected values, so a missing key cannot pass.
        QCOMPARE(settings.positiveInt(QStringLiteral("syncPollInterval"), 0), expected.toLongLong());
        QCOMPARE(settings.stringValue(QStringLiteral("chat/model")), QStringLiteral("opus"));
    }

    void dashboardFrame_data()
    {
        QTest::addColumn<QString>("currentFrame");
        QTest::addColumn<QString>("expectedFrame");
        QTest::newRow("none yet: legacy frame carried over") << QString() << QStringLiteral("10 20 800 600");
        QTest::newRow("own frame: kept") << QStringLiteral("1 2 3 4") << QStringLiteral("1 2 3 4");
    }
    void dashboardFrame()
    {
        QFETCH(QString, currentFrame);
        QFETCH(QString, expectedFrame);
        legacy().setValue(QStringLiteral("NSWindow Frame QuorvaneDashboard"), QStringLiteral("10 20 800 600"));
        Settings settings;
        if (!currentFrame.isEmpty())
            settings.setValue(QStringLiteral("NSWindow Frame VantrelDashboard"), currentFrame);
        AppIdentityMigration::migrateIfNeeded(settings);
        QCOMPARE(settings.stringValue(QStringLiteral("NSWindow Frame VantrelDashboard")), expectedFrame);
        // The legacy name stays readable beside the new one: the frame is added under its new key,
        // not moved.
        QCOMPARE(
            settings.stringValue(QStringLiteral("NSWindow Frame QuorvaneDashboard")), QStringLiteral("10 20 800 600"));
    }

    void runsOnce()
    {
        legacy().setValue(QStringLiteral("showInDock"), false);
        Settings settings;
        AppIdentityMigration::migrateIfNeeded(settings);
        QCOMPARE(settings.boolValue(QStringLiteral("showInDock"), true), false);
        // If the migration ran a second time, this key would come back from the legacy file, which
        // still holds it.
        settings.remove(QStringLiteral("showInDock"));
        legacy().setValue(QStringLiteral("agentPollInterval"), 9);
        AppIdentityMigration::migrateIfNeeded(settings);
        QVERIFY(!settings.contains(QStringLiteral("showInDock")));
        QVERIFY(!settings.contains(QStringLiteral("agentPollInterval")));
        QCOMPARE(legacy().value(QStringLiteral("agentPollInterval")).toInt(), 9);
    }

    // A value the current settings get from the organisation-wide file counts
    // as present.
    void fallbackValuesCountAsPresent()
    {
        legacy().setValue(QStringLiteral("menuBarCountVisible"), false);
        {
            QSettings org(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kalvor"));
            org.setValue(QStringLiteral("menuBarCountVisible"), true);
        }
        Settings settings;
        AppIdentityMigration::migrateIfNeeded(settings);
        // Copying the legacy false would fail here, and so would losing the key, as the default is
        // false too.
        QCOMPARE(settings.boolValue(QStringLiteral("menuBarCountVisible"), false), true);
    }
};

QTEST_GUILESS_MAIN(TestAppIdentityMigration)
#include "tst_appidentitymigration.moc"
