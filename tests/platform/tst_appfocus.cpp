/*
 * Checks how AppFocus brings a platform's desktop application forward, or starts it when it isn't
 * running. A row installs desktop entries in a temporary data folder and puts fake applications on
 * the session bus; activate then runs against the real Linux services, wrapped to record what was
 * asked. The outcome is checked at both ends: in the recorded calls and in what the fake
 * application or the fake gio tool received. The rows with running applications need a session
 * bus, since the fakes register their ids there.
 */
#include "platform/appfocus.h"
#include "platform/linuxdesktopservices.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QVariantMap>

namespace {

// A running application that answers org.freedesktop.Application.
class FakeApplication final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    // Gives the application its own bus connection under a random name, so that it answers like a
    // separate program and several can exist at once.
    explicit FakeApplication(const QString& id)
        : m_id(id)
        , m_bus(QDBusConnection::connectToBus(
              QDBusConnection::SessionBus, QStringLiteral("app-") + QUuid::createUuid().toString(QUuid::WithoutBraces)))
    {
        // The object path is the id written with slashes: com.openai.chat becomes
        // /com/openai/chat. The object is exported before the name is claimed, so whoever sees the
        // name can already reach the object.
        QString path = QLatin1Char('/') + id;
        path.replace(QLatin1Char('.'), QLatin1Char('/'));
        registered = m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots) && m_bus.registerService(id);
    }
    ~FakeApplication() override
    {
        // Releasing the id lets the next row start without this application running.
        // disconnectFromBus only drops the connection's name; the connection itself closes once
        // m_bus, which still refers to it, is destroyed.
        m_bus.unregisterService(m_id);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }
    bool registered = false;
    int activations = 0;

public Q_SLOTS:
    void Activate(const QVariantMap&) { ++activations; }

private:
    QString m_id;
    QDBusConnection m_bus;
};

// The real desktop services, with a record of what they were asked to do.
class RecordingDesktop final : public DesktopServices {
public:
    LinuxDesktopServices real;
    QStringList activated;
    QStringList launched;
    bool activateRunning(const QString& appId) override
    {
        // Only a success is recorded, so a try for an id that isn't running leaves no trace in the
        // compared list.
        const bool ok = real.activateRunning(appId);
        if (ok)
            activated.append(appId);
        return ok;
    }
    std::optional<DesktopEntry> installedEntry(const QString& appId) override { return real.installedEntry(appId); }
    std::optional<DesktopEntry> entryNamed(const QString& name) override { return real.entryNamed(name); }
    void launch(const DesktopEntry& entry) override
    {
        launched.append(entry.id);
        real.launch(entry);
    }
};

// The Exec line holds shell syntax that would show up if it were ever passed on. Name is the same
// in all entries, so the rows that find an application by name depend on the file's name.
void writeEntry(const QString& file)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Desktop Entry]\nType=Application\nName=App\nExec=sh -c 'touch /tmp/never' ; rm -rf x\n");
}

} // namespace

class TestAppFocus final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void activate_data()
    {
        QTest::addColumn<AgentPlatform>("platform");
        QTest::addColumn<QStringList>("systemEntries");
        QTest::addColumn<QStringList>("running");
        QTest::addColumn<QStringList>("activated");
        QTest::addColumn<QStringList>("launched");
        const QString claude1 = QStringLiteral("com.anthropic.claudefordesktop");
        const QString claude2 = QStringLiteral("com.anthropic.claude");
        const QString cursor1 = QStringLiteral("com.todesktop.230313mzl4w4u92");
        const QString cursor2 = QStringLiteral("com.cursor.Cursor");
        const QString desktop = QStringLiteral(".desktop");
        QTest::newRow("running app comes forward")
            << AgentPlatform::Claude << QStringList { claude1 + desktop } << QStringList { claude1 }
            << QStringList { claude1 } << QStringList();
        QTest::newRow("first installed id is started")
            << AgentPlatform::Cursor << QStringList { cursor1 + desktop, cursor2 + desktop } << QStringList()
            << QStringList() << QStringList { cursor1 + desktop };
        // Ids are tried in order, and an installed one ends the search, so the second id is not
        // asked to come forward although it is running.
        QTest::newRow("installed first id beats running second")
            << AgentPlatform::Claude << QStringList { claude1 + desktop } << QStringList { claude2 } << QStringList()
            << QStringList { claude1 + desktop };
        QTest::newRow("second id running")
            << AgentPlatform::Zevev << QStringList() << QStringList { QStringLiteral("com.openai.chat") }
            << QStringList { QStringLiteral("com.openai.chat") } << QStringList();
        QTest::newRow("found by second name")
            << AgentPlatform::Zevev << QStringList { QStringLiteral("chatgpt.desktop") } << QStringList()
            << QStringList() << QStringList { QStringLiteral("chatgpt.desktop") };
        QTest::newRow("names in order") << AgentPlatform::Zevev
                                        << QStringList { QStringLiteral("ChatGPT.desktop"),
                                               QStringLiteral("zevev.desktop") }
                                        << QStringList() << QStringList()
                                        << QStringList { QStringLiteral("zevev.desktop") };
        QTest::newRow("nothing installed")
            << AgentPlatform::Claude << QStringList() << QStringList() << QStringList() << QStringList();
    }
    void activate()
    {
        QFETCH(AgentPlatform, platform);
        QFETCH(QStringList, systemEntries);
        QFETCH(QStringList, running);
        QFETCH(QStringList, activated);
        QFETCH(QStringList, launched);

        QTemporaryDir dir;
        const QString system = dir.filePath(QStringLiteral("sys"));
        const QString log = dir.filePath(QStringLiteral("gio.log"));
        // Both data variables point into the temporary folder, so applications installed on the
        // machine stay out of the result. They and the gio overrides have to be set before
        // activate looks anything up.
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("user")).toUtf8());
        qputenv("XDG_DATA_DIRS", system.toUtf8());
        qputenv("VANTREL_TOOL_GIO", VANTREL_FAKES_DIR "/gio");
        qputenv("VANTREL_FAKE_GIO_LOG", log.toUtf8());
        for (const QString& name : systemEntries)
            writeEntry(system + QStringLiteral("/applications/") + name);
        std::vector<std::unique_ptr<FakeApplication>> apps;
        for (const QString& id : running) {
            // Held by pointer because a QObject can't be copied or moved into a vector. The fakes
            // stay on the bus until the row ends.
            apps.push_back(std::make_unique<FakeApplication>(id));
            QVERIFY(apps.back()->registered);
        }

        RecordingDesktop desktop;
        AppFocus::activate(platform, desktop);
        QCOMPARE(desktop.activated, activated);
        QCOMPARE(desktop.launched, launched);
        // The call reaches the fake through the event loop, so the count is polled rather than
        // read once.
        if (!activated.isEmpty())
            QTRY_COMPARE(apps.front()->activations, 1);
        if (!launched.isEmpty()) {
            // gio gets the entry file as one argument, never its Exec line.
            const QByteArray expected = "launch\n"
                + QFileInfo(system + QStringLiteral("/applications/") + launched.front()).absoluteFilePath().toUtf8()
                + '\n';
            // The macro evaluates the lambda anew at each poll, so the log is reopened until the
            // started tool has written it. A log that doesn't exist yet counts as empty.
            QTRY_COMPARE(
                [&] {
                    QFile f(log);
                    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                }(),
                expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestAppFocus)
#include "tst_appfocus.moc"
