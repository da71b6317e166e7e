/*
 * Keeps one logout hold in step with a reason text. setReason records what is wanted; askPortal
 * asks first and askSessionManager follows if that fails, and whichever succeeds stores its handle
 * and calls took. m_asking spans both attempts, so there is never a second request beside a
 * pending one. Changes made meanwhile only update m_reason, which took checks once the answer is
 * in.
 */
#include "platform/logoutinhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const auto portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const auto sessionService = QStringLiteral("org.gnome.SessionManager");
// Both name the same flag: 1, logging out (and switching users, 2, is harmless).
constexpr uint inhibitLogout = 1;

template <typename Reply, typename Handler>
void whenAnswered(const QDBusConnection& bus, const QDBusMessage& call, QObject* context, Handler handler)
{
    // As a child of context the watcher dies with it, so a late answer cannot run a handler whose
    // captured object is gone.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
        [handler = std::move(handler)](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            handler(QDBusPendingReply<Reply>(*done));
        });
}

} // namespace

LogoutInhibitor::LogoutInhibitor(QObject* parent)
    : LogoutInhibitor(QDBusConnection::sessionBus(), parent)
{
}

LogoutInhibitor::LogoutInhibitor(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
}

LogoutInhibitor::~LogoutInhibitor() { release(); }

void LogoutInhibitor::setReason(const QString& reason)
{
    const bool wanted = !reason.isEmpty();
    const bool wasWanted = !m_reason.isEmpty();
    m_reason = reason;
    // Only a switch between empty and non-empty acts. New wording for a hold already taken is
    // stored but not sent to the desktop, and while a call is pending its answer settles the
    // matter.
    if (wanted == wasWanted || m_asking)
        return;
    if (wanted)
        askPortal();
    else
        release();
}

void LogoutInhibitor::askPortal()
{
    m_asking = true;
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    // The empty string stands for no parent window. The flag must be a uint, because D-Bus matches
    // argument types exactly.
    call << QString() << inhibitLogout << QVariantMap { { QStringLiteral("reason"), m_reason } };
    whenAnswered<QDBusObjectPath>(m_bus, call, this, [this](const QDBusPendingReply<QDBusObjectPath>& reply) {
        // m_asking stays true across the fallback, so setReason cannot start another round in
        // between.
        if (reply.isError())
            return askSessionManager();
        m_asking = false;
        m_portalRequest = reply.value();
        took();
    });
}

void LogoutInhibitor::askSessionManager()
{
    QDBusMessage call = QDBusMessage::createMethodCall(sessionService, QStringLiteral("/org/gnome/SessionManager"),
        QStringLiteral("org.gnome.SessionManager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("vantrel") << uint(0) << m_reason << inhibitLogout;
    whenAnswered<uint>(m_bus, call, this, [this](const QDBusPendingReply<uint>& reply) {
        m_asking = false;
        // Where nobody holds a logout, it is asked again when something new is to be kept.
        if (reply.isError())
            return;
        m_sessionCookie = reply.value();
        took();
    });
}

void LogoutInhibitor::took()
{
    // The hold exists even if unwanted by now, so listeners hear of it first; release then signals
    // again when it lets go.
    Q_EMIT heldChanged();
    if (m_reason.isEmpty())
        release();
}

void LogoutInhibitor::release()
{
    // Each kind of hold is undone its own way: the portal's by closing its request object, the
    // session manager's by handing back the cookie. The handle is reset before the signal so that
    // isHeld is already false for listeners. With nothing held this returns without a signal,
    // which makes repeated calls harmless.
    if (m_portalRequest) {
        m_bus.asyncCall(QDBusMessage::createMethodCall(portalService, m_portalRequest->path(),
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close")));
        m_portalRequest.reset();
    } else if (m_sessionCookie) {
        QDBusMessage call = QDBusMessage::createMethodCall(sessionService, QStringLiteral("/org/gnome/SessionManager"),
            QStringLiteral("org.gnome.SessionManager"), QStringLiteral("Uninhibit"));
        call << *m_sessionCookie;
        m_bus.asyncCall(call);
        m_sessionCookie.reset();
    } else {
        return;
    }
    Q_EMIT heldChanged();
}
