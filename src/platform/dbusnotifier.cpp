/*
 * Sends notifications over D-Bus and reports when the user picks one. The body's escaping depends
 * on the server's capabilities, so post() queues until they are known, and the reply to
 * fetchCapabilities() sends the queue. The reply to each Notify call brings the server's id, under
 * which send() keeps the target; the two signal handlers look it up or drop it by that id.
 * postAndWait() takes a blocking route past the queue.
 */
#include "platform/dbusnotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const auto service = QStringLiteral("org.freedesktop.Notifications");
const auto path = QStringLiteral("/org/freedesktop/Notifications");
const auto interface = QStringLiteral("org.freedesktop.Notifications");
const auto defaultAction = QStringLiteral("default");
// Ids of notifications that were never closed (a server may not say) are dropped beyond this.
constexpr qsizetype maxTargets = 64;

} // namespace

DBusNotifier::DBusNotifier(QObject* parent)
    : DBusNotifier(QDBusConnection::sessionBus(), parent)
{
}

DBusNotifier::DBusNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    // String-based connections are matched at run time, so the slot signatures have to fit the
    // signals' D-Bus arguments: an id and a key here, an id and a reason below.
    m_bus.connect(
        service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void DBusNotifier::onActionInvoked(uint id, const QString& action)
{
    if (action != defaultAction)
        return;
    // The signal can also name a notification of another application or one posted without a
    // target; neither id is in the hash, so nothing is emitted.
    const auto it = m_targets.constFind(id);
    if (it != m_targets.cend())
        Q_EMIT activated(*it);
}

void DBusNotifier::onClosed(uint id, uint) { m_targets.remove(id); }

QString DBusNotifier::bodyFor(const QString& plainBody, bool serverUsesMarkup)
{
    // Without markup support the text goes out unchanged, as escaped characters would be shown
    // literally.
    return serverUsesMarkup ? plainBody.toHtmlEscaped() : plainBody;
}

// Asks the user nothing; fetching the capabilities early lets later posts go out without queueing.
void DBusNotifier::requestAuthorization()
{
    if (!m_bodyMarkup)
        fetchCapabilities();
}

void DBusNotifier::post(const QString& title, const QString& body, const QString& target)
{
    if (m_bodyMarkup) {
        send({ title, body, target });
        return;
    }
    m_waiting.append({ title, body, target });
    fetchCapabilities();
}

void DBusNotifier::fetchCapabilities()
{
    // One call serves everything queued meanwhile, so several early posts cause a single request.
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
        // The capabilities are stored before this, as notifyCall() reads them. The queue is
        // emptied as it is taken, and goes out in the order posted.
        const auto waiting = std::exchange(m_waiting, {});
        for (const Pending& notification : waiting)
            send(notification);
    });
}

QDBusMessage DBusNotifier::notifyCall(const Pending& notification) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    QVariantMap hints;
    // The notification specification makes urgency a byte, hence uchar; 1 is normal.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    // The desktop finds the app's name, icon and settings through its entry.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vantrel"));
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // Actions are pairs of key and label. Without a target there is nothing to open, so none is
    // offered.
    const QStringList actions = notification.target.isEmpty()
        ? QStringList()
        : QStringList { defaultAction, QStringLiteral("Open dashboard") };
    // The 0 asks for a new notification instead of replacing one, and -1 leaves the display time
    // to the server.
    call << QStringLiteral("Vantrel") << uint(0) << QStringLiteral("vantrel") << notification.title
         << bodyFor(notification.body, m_bodyMarkup.value_or(true)) << actions << hints << int(-1);
    return call;
}

void DBusNotifier::send(const Pending& notification)
{
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notifyCall(notification)), this);
    // The target is captured by value because the notification passed in may be gone when the
    // reply arrives.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, target = notification.target](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<uint> reply = *w;
            if (target.isEmpty() || reply.isError())
                return;
            // Making room before inserting keeps the hash at 64 entries or fewer.
            if (m_targets.size() >= maxTargets)
                m_targets.erase(m_targets.begin());
            m_targets.insert(reply.value(), target);
        });
}

bool DBusNotifier::postAndWait(const QString& title, const QString& body, int timeoutMs)
{
    // With the capabilities known only one call is made, so the default timeout allows about two
    // seconds instead of four. A failed or empty answer counts as markup support, so the body is
    // escaped.
    if (!m_bodyMarkup) {
        const QDBusMessage capabilities
            = m_bus.call(QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities")),
                QDBus::Block, timeoutMs);
        m_bodyMarkup = capabilities.type() != QDBusMessage::ReplyMessage || capabilities.arguments().isEmpty()
            || capabilities.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
    }
    // The empty target means no action is offered, as no id is kept to match a later click.
    return m_bus.call(notifyCall({ title, body, QString() }), QDBus::Block, timeoutMs).type()
        == QDBusMessage::ReplyMessage;
}
