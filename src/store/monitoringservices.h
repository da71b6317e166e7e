#pragma once

#include "store/appstore.h"

#include <memory>

class CloudSyncClient;
class DBusNotifier;
class ProfileTrendScanner;
class SyncRowBuilder;
class UsageAggregator;

// The real sources of the monitoring store for the running app: the agent
// collectors, the usage aggregator with its profile scanner and sync rows,
// Cursor's account service, the port scan, the sync upload and desktop
// notifications. It owns what keeps state and must outlive the store.
class MonitoringServices final {
public:
    MonitoringServices();
    ~MonitoringServices();
    MonitoringServices(const MonitoringServices&) = delete;
    MonitoringServices& operator=(const MonitoringServices&) = delete;

    AppStore::Sources sources();
    Notifier& notifier();
    // The same notifier, for its activated() signal.
    DBusNotifier& desktopNotifier() { return *m_notifier; }
    // Also for the sync settings page's upload-now action.
    CloudSyncClient& syncClient();

private:
    std::unique_ptr<UsageAggregator> m_aggregator;
    std::unique_ptr<ProfileTrendScanner> m_profile;
    std::unique_ptr<SyncRowBuilder> m_syncRows;
    std::unique_ptr<CloudSyncClient> m_sync;
    std::unique_ptr<DBusNotifier> m_notifier;
};
