#include "platform/dbusnotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const auto service = QStringLiteral("org.freedesktop.Notifications");
const auto path = QStringLiteral("/org/freedesktop/Notifications");
const auto interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DBusNotifier::DBusNotifier(QObject* parent)
    : DBusNotifier(QDBusConnection::sessionBus(), parent)
{
}

DBusNotifier::DBusNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
}

QString DBusNotifier::bodyFor(const QString& plainBody, bool serverUsesMarkup)
{
    return serverUsesMarkup ? plainBody.toHtmlEscaped() : plainBody;
}

void DBusNotifier::requestAuthorization()
{
    if (!m_bodyMarkup)
        fetchCapabilities();
}

void DBusNotifier::post(const QString& title, const QString& body)
{
    if (m_bodyMarkup) {
        send(title, body);
        return;
    }
    m_waiting.append({ title, body });
    fetchCapabilities();
}

void DBusNotifier::fetchCapabilities()
{
    if (m_fetching)
        return;
    m_fetching = true;
    const QDBusMessage call
        = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_fetching = false;
        const QDBusPendingReply<QStringList> reply = *w;
        // Unknown capabilities: escaping is the safe guess, since a server
        // that renders markup would otherwise interpret foreign text.
        m_bodyMarkup = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto& [title, body] : waiting)
            send(title, body);
    });
}

QDBusMessage DBusNotifier::notifyCall(const QString& title, const QString& body) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    call << QStringLiteral("Vantrel") << uint(0) << QString() << title << bodyFor(body, m_bodyMarkup.value_or(true))
         << QStringList() << hints << int(-1);
    return call;
}

void DBusNotifier::send(const QString& title, const QString& body) { m_bus.asyncCall(notifyCall(title, body)); }

bool DBusNotifier::postAndWait(const QString& title, const QString& body, int timeoutMs)
{
    if (!m_bodyMarkup) {
        const QDBusMessage capabilities
            = m_bus.call(QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities")),
                QDBus::Block, timeoutMs);
        m_bodyMarkup = capabilities.type() != QDBusMessage::ReplyMessage || capabilities.arguments().isEmpty()
            || capabilities.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
    }
    return m_bus.call(notifyCall(title, body), QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}
