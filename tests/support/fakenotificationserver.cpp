/*
 * Answers the desktop's notification calls on a bus connection of its own, keeping each
 * notification in a list and announcing it with received(). A test can then pass a recorded id to
 * invoke(), which sends the signal that a user's choice would cause.
 */
#include "support/fakenotificationserver.h"

#include <QDBusMessage>
#include <QUuid>

FakeNotificationServer::FakeNotificationServer(QStringList capabilities, QObject* parent)
    : QObject(parent)
    , m_capabilities(std::move(capabilities))
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
          QStringLiteral("fake-notifications-") + QUuid::createUuid().toString(QUuid::WithoutBraces)))
{
    // The name is requested last, so that a client that finds the service finds its object too. It
    // is tried once, without waiting for another holder to let go.
    m_registered = m_bus.isConnected()
        && m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots)
        && m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotificationServer::~FakeNotificationServer()
{
    m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(m_bus.name());
}

QStringList FakeNotificationServer::GetCapabilities() { return m_capabilities; }

uint FakeNotificationServer::Notify(const QString& appName, uint, const QString& appIcon, const QString& summary,
    const QString& body, const QStringList& actions, const QVariantMap& hints, int)
{
    // The id stored here is the one returned below: 1 for the first call, 2 for the second. The id
    // to replace is ignored, so an update is appended as a new notification.
    notifications.append({ appName, summary, body, appIcon, actions, hints, m_nextId });
    Q_EMIT received();
    return m_nextId++;
}

void FakeNotificationServer::invoke(uint id, const QString& action)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    signal << id << action;
    m_bus.send(signal);
}

void FakeNotificationServer::CloseNotification(uint) { }

// Qt sends the return value as the first value of the reply and the reference parameters after it,
// in their order here.
QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    vendor = QStringLiteral("vantrel-tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}
