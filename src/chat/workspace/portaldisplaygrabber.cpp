/*
 * Asks the desktop portal for a screenshot over D-Bus and hands the PNG bytes or an error text to
 * the caller's handler. grab() creates a PortalRequest, subscribes it to the Response signal and
 * only then sends the call. The method's reply reports only whether the request was accepted; the
 * picture comes later with the signal, as a file URI. Both paths end in finish(), which calls the
 * handler and schedules the request's deletion.
 */
#include "chat/workspace/displaygrabber.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {

// Receives the portal's Response signal for one request.
class PortalRequest final : public QObject {
    Q_OBJECT
public:
    PortalRequest(QObject* parent, DisplayGrabber::Handler handler)
        : QObject(parent)
        , m_handler(std::move(handler))
    {
    }

    void finish(const QByteArray& png, const QString& error)
    {
        // A failed reply and a Response signal could both arrive before deleteLater() takes
        // effect; only the first reaches the handler.
        if (m_done)
            return;
        m_done = true;
        m_handler(png, error);
        deleteLater();
    }

public Q_SLOTS:
    void response(uint code, const QVariantMap& results)
    {
        if (code != 0) {
            finish({}, code == 1 ? u"The capture was cancelled."_s : u"The desktop refused the capture."_s);
            return;
        }
        const QUrl uri(results.value(u"uri"_s).toString());
        QFile file(uri.toLocalFile());
        if (!uri.isLocalFile() || !file.open(QIODevice::ReadOnly)) {
            finish({}, u"Vantrel could not capture the display."_s);
            return;
        }
        const QByteArray png = file.readAll();
        file.close();
        // The portal leaves its picture behind; ours is written elsewhere.
        file.remove();
        finish(png, png.isEmpty() ? u"Vantrel could not capture the display."_s : QString());
    }

private:
    DisplayGrabber::Handler m_handler;
    bool m_done = false;
};

} // namespace

// The request is a child of `context`, so destroying the context first drops the request and the
// handler is not called. Without a session bus the handler runs before grab() returns.
void PortalDisplayGrabber::grab(QObject* context, Handler handler)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        handler({}, u"The desktop portal is not reachable."_s);
        return;
    }
    const QString token = u"vantrel"_s + QUuid::createUuid().toString(QUuid::Id128);
    // The portal builds the request path from the caller's bus name, so ":1.42" has to become
    // "1_42".
    QString sender = bus.baseService().mid(1).replace(u'.', u'_');
    const QString requestPath = u"/org/freedesktop/portal/desktop/request/%1/%2"_s.arg(sender, token);
    auto* request = new PortalRequest(context, std::move(handler));
    // Subscribing before the call means that a quick Response cannot be missed.
    bus.connect(u"org.freedesktop.portal.Desktop"_s, requestPath, u"org.freedesktop.portal.Request"_s, u"Response"_s,
        request, SLOT(response(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.portal.Desktop"_s,
        u"/org/freedesktop/portal/desktop"_s, u"org.freedesktop.portal.Screenshot"_s, u"Screenshot"_s);
    call << QString() << QVariantMap { { u"handle_token"_s, token }, { u"interactive"_s, false } };
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request, [request, watcher] {
        watcher->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // A successful reply needs no action: the request stays alive and waits for its signal.
        if (reply.isError())
            request->finish({}, u"The desktop portal refused the capture: %1"_s.arg(reply.error().message()));
    });
}

#include "portaldisplaygrabber.moc"
