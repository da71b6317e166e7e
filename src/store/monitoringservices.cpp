/*
 * Builds the concrete collectors, upload client and notifier, and hands them to the store as a
 * table of functions. One aggregator is shared by the usage, profile trend and sync row paths. The
 * functions from sources() borrow raw pointers to objects owned here, so this object must outlive
 * every use of them.
 */
#include "store/monitoringservices.h"

#include "collectors/claudecollector.h"
#include "collectors/cursoraccountusage.h"
#include "collectors/cursorcollector.h"
#include "collectors/localportcollector.h"
#include "collectors/profiletrendscanner.h"
#include "collectors/syncrowbuilder.h"
#include "collectors/usageaggregator.h"
#include "collectors/zevevcollector.h"
#include "platform/dbusnotifier.h"
#include "sync/cloudsyncclient.h"

#include <QtConcurrent>

#include <csignal>

// Members are initialised in the order the class declares them, not the order of this list:
// m_aggregator must come before the two objects that take a reference to it, and m_syncRows before
// m_sync, whose callback captures its raw pointer.
MonitoringServices::MonitoringServices()
    : m_aggregator(std::make_unique<UsageAggregator>())
    , m_profile(std::make_unique<ProfileTrendScanner>(*m_aggregator))
    , m_syncRows(std::make_unique<SyncRowBuilder>(*m_aggregator))
    , m_sync(std::make_unique<CloudSyncClient>(
          [rows = m_syncRows.get()](int days) { return rows->buildSyncRowsAsync(days); }))
    , m_notifier(std::make_unique<DBusNotifier>())
{
}

// Defaulted here because unique_ptr needs the complete types, included above, to delete its
// objects.
MonitoringServices::~MonitoringServices() = default;

Notifier& MonitoringServices::notifier() { return *m_notifier; }

CloudSyncClient& MonitoringServices::syncClient() { return *m_sync; }

AppStore::Sources MonitoringServices::sources()
{
    AppStore::Sources s;
    s.collectAgents = [] {
        // The three collectors share one pool thread, so the future finishes only when the slowest
        // chain of all three is done.
        return QtConcurrent::run([] {
            // One after another, in this order, as one tick.
            AppStore::AgentCollection collection;
            collection.claude = ClaudeCollector::collect();
            collection.cursor = CursorCollector::collect();
            collection.zevev = ZevevCollector::collect();
            return collection;
        });
    };
    s.collectUsage = [aggregator = m_aggregator.get()](const QDateTime& day, const QList<AgentSession>& context) {
        return aggregator->collectAsync(day, context);
    };
    s.fetchCursorDay = [](const QDateTime& day) { return CursorAccountUsage::fetchDay(day); };
    s.fetchCursorMeters = [] { return CursorAccountUsage::fetchPeriodMeters(); };
    s.collectProfileTrend
        = [profile = m_profile.get()](int lastDays) { return profile->collectProfileTrendAsync(lastDays); };
    s.scanPorts = [] { return QtConcurrent::run([] { return LocalPortCollector::collect(); }); };
    s.stopListener = [](const LocalPort& port) {
        // The port is captured by value because the caller's reference may be gone before the pool
        // thread runs.
        return QtConcurrent::run([port] { return LocalPortCollector::stopListener(port); });
    };
    s.forceStopListener = [](const LocalPort& port) {
        // SIGKILL cannot be caught or ignored by the process, so it gets no chance to clean up.
        return QtConcurrent::run([port] { return LocalPortCollector::stopListener(port, SIGKILL); });
    };
    // Unlike the other work, an upload returns no future; its outcome arrives through `done`.
    s.upload = [sync = m_sync.get()](const CloudAccount& account, int days, QObject* context,
                   CloudSyncClient::Completion done) { sync->upload(account, days, context, std::move(done)); };
    s.cancelUpload = [sync = m_sync.get()] { sync->cancel(); };
    return s;
}
