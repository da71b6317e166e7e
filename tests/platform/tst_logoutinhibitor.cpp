/*
 * Checks which desktop service LogoutInhibitor asks to hold off a logout, and that every hold is
 * let go again. Two fake services, a portal and a session manager, write what they are asked into
 * one shared list, and the test compares that list with what it set. The data row picks the fake
 * that goes on the session bus; with neither there, nothing may be held. The fakes live in the
 * test's own thread, so calls reach them only while a QTRY macro runs the event loop.
 */
#include "platform/logoutinhibitor.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What the desktop was asked, in order: "inhibit <flags> <reason>", "release <handle>".
struct Desktop {
    // Both fakes append here, so an index is a place in the whole exchange: after two rounds, 0
    // and 2 are inhibits, 1 and 3 releases.
    QStringList calls;
};

// org.freedesktop.portal.Request: Close() ends the hold it stands for.
class FakeRequest final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    FakeRequest(Desktop& desktop, QString path)
        : m_desktop(desktop)
        , m_path(std::move(path))
    {
    }
public Q_SLOTS:
    void Close() { m_desktop.calls.append(u"release "_s + m_path); }

private:
    Desktop& m_desktop;
    QString m_path;
};

class FakePortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    FakePortal(Desktop& desktop, QDBusConnection bus)
        : m_desktop(desktop)
        , m_bus(std::move(bus))
    {
    }
public Q_SLOTS:
    // QtDBus derives the D-Bus signature from these types: string, uint and a{sv} in, an object
    // path out. With another type here the inhibitor's call would no longer match.
    QDBusObjectPath Inhibit(const QString&, uint flags, const QVariantMap& options)
    {
        // Counted up before use, so the first path ends in t1, the handle the portal row expects,
        // and the second round gets t2.
        const QString path = u"/org/freedesktop/portal/desktop/request/1_1/t"_s + QString::number(++m_count);
        auto* request = new FakeRequest(m_desktop, path);
        request->setParent(this);
        // Registered before the path is returned, so that a Close() sent on reading the reply
        // finds its object.
        m_bus.registerObject(path, request, QDBusConnection::ExportAllSlots);
        m_desktop.calls.append(u"inhibit %1 %2"_s.arg(flags).arg(options.value(u"reason"_s).toString()));
        return QDBusObjectPath(path);
    }

private:
    Desktop& m_desktop;
    QDBusConnection m_bus;
    int m_count = 0;
};

class FakeSessionManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    explicit FakeSessionManager(Desktop& desktop)
        : m_desktop(desktop)
    {
    }
public Q_SLOTS:
    // The reason is an argument of its own here, not an option as in the portal, yet the logged
    // text is the same, so one comparison serves both.
    uint Inhibit(const QString&, uint, const QString& reason, uint flags)
    {
        m_desktop.calls.append(u"inhibit %1 %2"_s.arg(flags).arg(reason));
        // The size already counts the entry just added: the first hold gets 4000 + 1 = 4001, the
        // second, after a release, 4003.
        return 4000 + uint(m_desktop.calls.size());
    }
    void Uninhibit(uint cookie) { m_desktop.calls.append(u"release "_s + QString::number(cookie)); }

private:
    Desktop& m_desktop;
};

} // namespace

// The services stand on a connection of their own, as the desktop's would.
class TestLogoutInhibitor final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theDesktopHoldsItsLogoutWhileSomethingWouldBeLost_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("handle"); // what the release names
        QTest::newRow("the portal") << u"portal"_s << u"/org/freedesktop/portal/desktop/request/1_1/t1"_s;
        QTest::newRow("the session manager, without a portal") << u"session"_s << u"4001"_s;
        QTest::newRow("neither: nothing is held") << QString() << QString();
    }
    void theDesktopHoldsItsLogoutWhileSomethingWouldBeLost()
    {
        QFETCH(QString, service);
        QFETCH(QString, handle);
        QDBusConnection desktopBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"desktop"_s);
        if (!desktopBus.isConnected())
            QSKIP("no session bus");
        // Scope objects unwind in reverse: the inhibitor goes first, then the service names, then
        // the fakes, and this connection after them.
        const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(u"desktop"_s); });
        Desktop desktop;
        FakePortal portal(desktop, desktopBus);
        FakeSessionManager session(desktop);
        if (service == u"portal"_s) {
            QVERIFY(desktopBus.registerObject(
                u"/org/freedesktop/portal/desktop"_s, &portal, QDBusConnection::ExportAllSlots));
            // Fails when another process owns the name, so the test needs a bus without a real
            // portal.
            QVERIFY(desktopBus.registerService(u"org.freedesktop.portal.Desktop"_s));
        } else if (service == u"session"_s) {
            QVERIFY(
                desktopBus.registerObject(u"/org/gnome/SessionManager"_s, &session, QDBusConnection::ExportAllSlots));
            QVERIFY(desktopBus.registerService(u"org.gnome.SessionManager"_s));
        }
        const auto unregister = qScopeGuard([&desktopBus] {
            desktopBus.unregisterService(u"org.freedesktop.portal.Desktop"_s);
            desktopBus.unregisterService(u"org.gnome.SessionManager"_s);
        });

        LogoutInhibitor inhibitor;
        QSignalSpy held(&inhibitor, &LogoutInhibitor::heldChanged);
        inhibitor.setReason(u"Vantrel has unsaved changes."_s);
        if (service.isEmpty()) {
            // Asked and refused: the inhibitor gives up quietly and asks again next time.
            QTRY_VERIFY(!inhibitor.isAsking());
            QVERIFY(!inhibitor.isHeld());
            QCOMPARE(desktop.calls, QStringList {});
            return;
        }
        QTRY_VERIFY(inhibitor.isHeld());
        QCOMPARE(desktop.calls, QStringList { u"inhibit 1 Vantrel has unsaved changes."_s });
        // Another thing to lose keeps the one hold.
        inhibitor.setReason(u"Vantrel has unsaved changes and downloads that have not finished."_s);
        QCOMPARE(held.size(), 1);
        // The inhibitor's own state changes at once; the release reaches the fake later, hence the
        // waiting compare.
        inhibitor.setReason({});
        QVERIFY(!inhibitor.isHeld());
        QTRY_COMPARE(desktop.calls.size(), 2);
        QCOMPARE(desktop.calls.last(), u"release "_s + handle);

        // Let go before the desktop answered: the hold is released once it comes.
        inhibitor.setReason(u"Vantrel has unsaved changes."_s);
        // The test runs no event loop between the two calls, so the reply to the first cannot have
        // been handled yet.
        inhibitor.setReason({});
        QTRY_COMPARE(desktop.calls.size(), 4);
        // Only the prefix is compared, as this hold's handle is a new one, not the row's.
        QVERIFY(desktop.calls.at(3).startsWith(u"release "_s));
        QVERIFY(!inhibitor.isHeld());
    }
};

QTEST_GUILESS_MAIN(TestLogoutInhibitor)
#include "tst_logoutinhibitor.moc"
