#pragma once

#include "sync/syncusagedayrow.h"

#include <QFuture>
#include <QList>

class UsageAggregator;

// The rows of the usage upload: one per day, platform and model, from the
// aggregator's day collections (the same figures the usage views show).
class SyncRowBuilder final {
public:
    explicit SyncRowBuilder(UsageAggregator& aggregator);

    // The last `lastDays` local days (today alone below 1), oldest first,
    // built on the aggregator's usage queue.
    QFuture<QList<SyncUsageDayRow>> buildSyncRowsAsync(int lastDays);
    // The same, synchronously; meant to run on the usage queue.
    QList<SyncUsageDayRow> buildSyncRows(int lastDays);

private:
    UsageAggregator& m_aggregator;
};
