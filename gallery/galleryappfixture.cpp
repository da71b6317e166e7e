/*
 * Assembles an AppStore whose port scans, stops and uploads are answered on the spot from memory.
 * The port list is shared between the fixture and the scan lambda, so setPorts() changes later
 * scans without rebuilding the store. A scene hands the fixture's lifetime to its view through
 * outlive().
 */
#include "galleryappfixture.h"

#include "platform/linuxdesktopservices.h"
#include "platform/memorysecretstore.h"
#include "platform/notifier.h"
#include "store/appstore.h"
#include "support/settings.h"
#include "sync/cloudaccount.h"
#include "ui/theme/qvcanvas.h"

#include <QFuture>
#include <QHash>
#include <QPainter>
#include <QPair>

using namespace Qt::StringLiterals;

namespace {

using MemorySecrets = MemorySecretStore;

class SilentNotifier final : public Notifier {
public:
    void requestAuthorization() override { }
    void post(const QString&, const QString&, const QString& = QString()) override { }
};

// An empty folder becomes nullopt, as for postgres below, so "no folder known" differs from an
// empty path.
LocalPort port(
    qint64 number, qint32 pid, const QString& command, const QString& cwd = {}, const QString& address = u"127.0.0.1"_s)
{
    return LocalPort { number, pid, command, address, cwd.isEmpty() ? std::nullopt : std::optional<QString>(cwd) };
}

} // namespace

GalleryAppFixture::GalleryAppFixture(const QDir& work, const QList<LocalPort>& ports)
    : m_settings(std::make_unique<Settings>(work.filePath(u"settings.conf"_s), nullptr))
    , m_secrets(std::make_unique<MemorySecrets>())
    , m_notifier(std::make_unique<SilentNotifier>())
    , m_account(std::make_unique<CloudAccount>(*m_settings, *m_secrets))
    , m_desktop(std::make_unique<LinuxDesktopServices>())
    , m_ports(std::make_shared<QList<LocalPort>>(ports))
{
    AppStore::Sources sources;
    // Copies the shared pointer, not the list, and reads the list at each scan.
    sources.scanPorts = [ports = m_ports] { return QtFuture::makeReadyFuture(LocalPortScan { *ports, std::nullopt }); };
    sources.stopListener = [](const LocalPort&) { return QtFuture::makeReadyFuture(std::optional<LocalPortError>()); };
    sources.upload = [](const CloudAccount&, int, QObject*, CloudSyncClient::Completion done) {
        // Completes inside the upload call itself, before it returns.
        done(CloudSyncClient::SyncResult { 42, 42 });
    };
    m_store = std::make_unique<AppStore>(*m_settings, *m_account, *m_notifier, sources);
}

GalleryAppFixture::~GalleryAppFixture() = default;

void GalleryAppFixture::outlive(QObject* view)
{
    // Deletes this object from the view's destroyed signal, so the fixture must be created with
    // new and have no other owner.
    connect(view, &QObject::destroyed, this, [this] { delete this; });
}

// Replaces the contents behind the pointer; a new pointer would not reach the lambda.
void GalleryAppFixture::setPorts(const QList<LocalPort>& ports) { *m_ports = ports; }

QList<LocalPort> GalleryAppFixture::projectPorts()
{
    // Process 5120 holds three ports, while 5133 is a second process in the same folder.
    return {
        port(3000, 4242, u"node"_s, u"/home/ana/dev/docs"_s),
        port(5173, 5120, u"node"_s, u"/home/ana/dev/shop/web"_s),
        port(5174, 5120, u"node"_s, u"/home/ana/dev/shop/web"_s),
        port(51234, 5120, u"node"_s, u"/home/ana/dev/shop/web"_s),
        port(55001, 5133, u"node"_s, u"/home/ana/dev/shop/web"_s),
        port(8000, 6001, u"python3"_s, u"/home/ana/dev/shop/api"_s, u"*"_s),
        port(5432, 880, u"postgres"_s),
        port(6379, 912, u"redis-server"_s, {}, u"*"_s),
        port(631, 700, u"cupsd"_s, {}, u"[::1]"_s),
    };
}

QList<LocalPort> GalleryAppFixture::morePorts()
{
    return projectPorts() + QList<LocalPort> { port(3001, 7001, u"node"_s, u"/home/ana/dev/blog"_s) };
}

void GalleryCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QVCanvas::canvas());
}
