#pragma once

#include "models/agentsnapshot.h"
#include "models/localport.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Everything the popover shows, read from the monitoring store and the cloud
// account. The popover keeps no data of its own beyond this value.
struct MenuBarState {
    AgentSnapshot snapshot = AgentSnapshot::empty();
    bool isRefreshing = false;
    bool isRefreshingPorts = false;
    QList<LocalPort> developmentPorts;
    // The lowest free port of 3000…3999 after the last scan.
    std::optional<int> nextFreePort;
    std::optional<QString> portScanError;
    std::optional<QDateTime> lastPortScanAt;
    std::optional<QString> lastError;
    bool syncEnabled = false;
    bool isSignedIn = false;
    std::optional<QString> lastSyncError;
};
