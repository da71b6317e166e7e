#include "platform/portalfilechooser.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QRandomGenerator>
#include <QVariantMap>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The portal takes a request at once (or once the bus has started it); the
// user's choosing comes afterwards, in the request's answer, and has no
// bound. A portal that has not taken the request by then has hung: the
// caller asks another way rather than have "Add files…" do nothing.
constexpr int takenWithinMs = 4000;

using Chosen = Result<QList<QUrl>>;

QList<QUrl> urlsOf(const QVariant& value)
{
    QStringList uris;
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> uris;
    else
        uris = value.toStringList();
    QList<QUrl> urls;
    for (const QString& uri : uris) {
        const QUrl url(uri, QUrl::StrictMode);
        if (url.isValid())
            urls.append(url);
    }
    return urls;
}

// Waits for the portal's answer on one request object; ends with the first
// answer, or when the portal leaves the bus without one.
class PortalRequest final : public QObject {
    Q_OBJECT
public:
    PortalRequest(QDBusConnection bus, QObject* context, std::function<void(const Chosen&)> done)
        : QObject(context)
        , m_bus(std::move(bus))
        , m_done(std::move(done))
        , m_watcher(portalService, m_bus, QDBusServiceWatcher::WatchForUnregistration)
    {
        connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { finish(Chosen::failure(QStringLiteral("the desktop portal ended without an answer"))); });
    }

    // Gone before the answer (whoever asked has gone): the desktop's chooser
    // goes too rather than stay open for nobody.
    ~PortalRequest() override
    {
        if (!m_done)
            return;
        close();
        stopListening();
    }

    // Closes the desktop's chooser of this request, should it show.
    void close()
    {
        if (!m_path.isEmpty())
            m_bus.asyncCall(
                QDBusMessage::createMethodCall(portalService, m_path, requestInterface, QStringLiteral("Close")));
    }

    bool listenAt(const QString& path)
    {
        if (path == m_path)
            return true;
        stopListening();
        m_path = path;
        return m_bus.connect(portalService, m_path, requestInterface, QStringLiteral("Response"), this,
            SLOT(response(uint, QVariantMap)));
    }

    void finish(const Chosen& chosen)
    {
        if (!m_done)
            return;
        const auto done = std::exchange(m_done, {});
        stopListening();
        deleteLater();
        done(chosen);
    }

public Q_SLOTS:
    void response(uint code, const QVariantMap& results)
    {
        // 0: chosen; 1: cancelled by the user; anything else: ended another way.
        if (code == 0)
            finish(urlsOf(results.value(QStringLiteral("uris"))));
        else if (code == 1)
            finish(QList<QUrl>());
        else
            finish(Chosen::failure(QStringLiteral("the desktop portal ended the chooser without an answer")));
    }

private:
    void stopListening()
    {
        if (!m_path.isEmpty())
            m_bus.disconnect(portalService, m_path, requestInterface, QStringLiteral("Response"), this,
                SLOT(response(uint, QVariantMap)));
        m_path.clear();
    }

    QDBusConnection m_bus;
    std::function<void(const Chosen&)> m_done;
    QDBusServiceWatcher m_watcher;
    QString m_path;
};

} // namespace

void PortalFileChooser::open(const Request& request, QObject* context, std::function<void(const Chosen&)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* waiting = new PortalRequest(bus, context, std::move(done));
    if (!bus.isConnected() || !bus.interface()) {
        QMetaObject::invokeMethod(
            waiting, [waiting] { waiting->finish(Chosen::failure(QStringLiteral("no session bus"))); },
            Qt::QueuedConnection);
        return;
    }
    // The portal names the request object after our name on the bus and this
    // token; listening there before asking, no answer can come first.
    const QString token = QStringLiteral("vantrel%1").arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    waiting->listenAt(portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);

    QVariantMap options {
        { QStringLiteral("handle_token"), token },
        { QStringLiteral("modal"), true },
        { QStringLiteral("multiple"), request.multiple },
        { QStringLiteral("directory"), request.folders },
    };
    if (!request.acceptLabel.isEmpty())
        options.insert(QStringLiteral("accept_label"), request.acceptLabel);
    if (request.start.isLocalFile()) {
        // A path of raw bytes, ending in a NUL.
        options.insert(
            QStringLiteral("current_folder"), QByteArray(QFile::encodeName(request.start.toLocalFile()) + '\0'));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.portal.FileChooser"), QStringLiteral("OpenFile"));
    call << request.parentWindow << request.title << options;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, takenWithinMs), waiting);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, waiting, [waiting, watcher] {
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        watcher->deleteLater();
        if (reply.isError()) {
            // Should it wake up later, its chooser must not open beside the one asked instead.
            if (reply.error().type() == QDBusError::NoReply || reply.error().type() == QDBusError::Timeout)
                waiting->close();
            waiting->finish(Chosen::failure(reply.error().message()));
            return;
        }
        // An older portal may choose another object than the one asked for.
        if (!waiting->listenAt(reply.value().path()))
            waiting->finish(Chosen::failure(QStringLiteral("the desktop portal's answer cannot be received")));
    });
}

#include "portalfilechooser.moc"
