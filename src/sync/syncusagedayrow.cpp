/*
 * Turns one usage row into the JSON object that CloudSyncClient::send() appends to the "days"
 * array.
 */
#include "sync/syncusagedayrow.h"

QJsonObject SyncUsageDayRow::toJson() const
{
    QJsonObject o {
        { QStringLiteral("day"), day },
        { QStringLiteral("platform"), platform },
        { QStringLiteral("model"), model },
        { QStringLiteral("input"), input },
        { QStringLiteral("output"), output },
        { QStringLiteral("cacheRead"), cacheRead },
        { QStringLiteral("cacheWrite"), cacheWrite },
        { QStringLiteral("reasoning"), reasoning },
        { QStringLiteral("billable"), billable },
    };
    // Only an unset value drops the key; a set but empty string is still written.
    if (fidelity)
        o.insert(QStringLiteral("fidelity"), *fidelity);
    return o;
}
