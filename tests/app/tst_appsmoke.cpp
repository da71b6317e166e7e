#include "support/fakenotificationserver.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A fresh home for one run of the app, with the XDG folders inside it.
struct FixtureHome {
    QTemporaryDir root;

    QString path(const QString& relative) const { return root.filePath(relative); }
    QString configFile() const { return path(u"config/kalvor/Vantrel.conf"_s); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, path(u"home"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, path(u"data"_s));
        env.insert(u"XDG_CACHE_HOME"_s, path(u"cache"_s));
        env.insert(u"XDG_STATE_HOME"_s, path(u"state"_s));
        // The single-instance socket lives here, apart from any other running Vantrel.
        env.insert(u"XDG_RUNTIME_DIR"_s, path(u"runtime"_s));
        env.insert(u"VANTREL_REDUCE_MOTION"_s, u"1"_s);
        env.remove(u"VANTREL_SCREENSHOT_DIR"_s);
        return env;
    }

    QVariant setting(const QString& key) const { return QSettings(configFile(), QSettings::IniFormat).value(key); }
};

} // namespace

class TestAppSmoke final : public QObject {
    Q_OBJECT

private:
    QProcess m_xvfb;
    QString m_display;

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty())
            QSKIP("Xvfb is not installed");
        // -displayfd picks a free display and prints its number once it accepts clients.
        m_xvfb.start(
            u"Xvfb"_s, { u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1440x900x24"_s, u"-nolisten"_s, u"tcp"_s });
        QVERIFY(m_xvfb.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.canReadLine(), 20000);
        m_display = QLatin1Char(':') + QString::fromLatin1(m_xvfb.readLine().trimmed());
        QVERIFY(m_display.size() > 1);
    }

    void cleanupTestCase()
    {
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            m_xvfb.waitForFinished(5000);
        }
    }

    void startsShowsTheDashboardAndQuitsCleanly()
    {
        FixtureHome home;
        QVERIFY(home.root.isValid());
        QDir().mkpath(home.path(u"home"_s));
        {
            // Settings of the app's former identity, carried over before anything reads them.
            QSettings legacy(home.path(u"config/com.kalvor.quorvane.conf"_s), QSettings::IniFormat);
            legacy.setValue(u"sidebarSelection"_s, u"ports"_s);
        }

        QProcessEnvironment env = home.environment();
        env.insert(u"DISPLAY"_s, m_display);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(VANTREL_BINARY), {});
        QVERIFY(app.waitForStarted(10000));

        // The device id is written by the sync account, which exists once the
        // app handles SIGTERM, and reaches the disk from the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(home.setting(u"deviceId"_s).isValid(), 30000);
        QCOMPARE(home.setting(u"vantrel.didMigrateLegacyDefaults"_s).toString(), u"true"_s);
        QCOMPARE(home.setting(u"sidebarSelection"_s).toString(), u"ports"_s);
        QCOMPARE(app.state(), QProcess::Running);

        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(20000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        // This display has no tray, so the dashboard was open; its frame was kept.
        QVERIFY(home.setting(u"NSWindow Frame VantrelDashboard"_s).isValid());
        // The welcome was showing; ended by a signal, it shows again next time.
        QVERIFY(home.setting(u"onboarded"_s).toString() != u"true"_s);
    }

    // Started from a launcher nobody reads stderr: a start that cannot go on
    // (here another instance holds the data folder and does not answer) is
    // also shown on the desktop.
    void aFailedStartIsShownOnTheDesktop()
    {
        FakeNotificationServer server;
        if (!server.isRegistered())
            QSKIP("no session bus, or another notification service holds the name");
        FixtureHome home;
        QDir().mkpath(home.path(u"home"_s));
        QVERIFY(QDir().mkpath(home.path(u"data/Vantrel"_s)));
        QLockFile silent(home.path(u"data/Vantrel/vantrel.lock"_s));
        QVERIFY(silent.tryLock(0));
        QProcessEnvironment env = home.environment();
        env.insert(u"DISPLAY"_s, m_display);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VANTREL_BINARY), {});
        QVERIFY(app.waitForStarted(10000));
        // The bus is served from this thread: wait without blocking it.
        QTRY_VERIFY_WITH_TIMEOUT(app.state() == QProcess::NotRunning, 30000);
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 1);
        QVERIFY(app.readAllStandardError().contains("does not answer"));
        QCOMPARE(server.notifications.size(), 1);
        QCOMPARE(server.notifications.at(0).summary, u"Vantrel cannot start"_s);
        QVERIFY2(server.notifications.at(0).body.contains(u"does not answer"_s),
            qPrintable(server.notifications.at(0).body));
    }

    void aSecondStartRaisesTheFirstAndExits_data()
    {
        // When not 0, the runtime folder is named so that the instance's socket path has this many bytes.
        QTest::addColumn<int>("socketBytes");
        QTest::newRow("runtime folder in the home") << 0;
        QTest::newRow("socket path at the limit of a local socket") << 107;
    }
    void aSecondStartRaisesTheFirstAndExits()
    {
        QFETCH(int, socketBytes);
        FixtureHome home;
        QDir().mkpath(home.path(u"home"_s));
        QProcessEnvironment env = home.environment();
        // Short whatever TMPDIR is, so that the socket's path can have an exact length.
        QTemporaryDir shortRoot(u"/tmp/vt-smoke-XXXXXX"_s);
        QString runtime = home.path(u"runtime"_s);
        if (socketBytes > 0) {
            // "vantrel-<16 hex digits>.socket" in the runtime folder.
            const qsizetype fixed = shortRoot.path().size() + 2 + 31;
            QVERIFY(socketBytes > fixed);
            runtime = shortRoot.path() + u'/' + QString(socketBytes - fixed, u'r');
            env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        }
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(u"DISPLAY"_s, m_display);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        QProcess first;
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(QStringLiteral(VANTREL_BINARY), {});
        QVERIFY(first.waitForStarted(10000));
        // The instance names its socket beside its lock once it listens, in
        // the runtime folder or, where that cannot hold it, elsewhere.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.path(u"data/Vantrel/vantrel.socket-path"_s)), 30000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(VANTREL_BINARY), {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // A start that only hands over has nothing of its own to say.
        const QByteArray said = second.readAllStandardError();
        QVERIFY2(!said.contains("Running as root"), said.constData());
        QCOMPARE(first.state(), QProcess::Running);

        // --dump runs beside it as always.
        QProcess dump;
        dump.setProcessEnvironment(env);
        dump.start(QStringLiteral(VANTREL_BINARY), { u"--dump"_s });
        QVERIFY(dump.waitForFinished(60000));
        QCOMPARE(dump.exitCode(), 0);

        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitCode(), 0);
    }

    void dumpNeedsNoDisplay()
    {
        FixtureHome home;
        QDir().mkpath(home.path(u"home"_s));
        QProcessEnvironment env = home.environment();
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        // A display connection would be attempted, and fail, if a window system were touched.
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VANTREL_BINARY), { u"--dump"_s });
        QVERIFY(app.waitForFinished(60000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(!home.setting(u"NSWindow Frame VantrelDashboard"_s).isValid());
    }
};

QTEST_GUILESS_MAIN(TestAppSmoke)
#include "tst_appsmoke.moc"
