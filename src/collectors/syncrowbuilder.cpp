/*
 * Turns the token totals of the last days into upload rows, going through the days, the slices the
 * aggregator collects for each and the models of each slice.
 */
#include "collectors/syncrowbuilder.h"

#include "collectors/usageaggregator.h"
#include "models/usagefidelity.h"
#include "support/datehelpers.h"

SyncRowBuilder::SyncRowBuilder(UsageAggregator& aggregator)
    : m_aggregator(aggregator)
{
}

QFuture<QList<SyncUsageDayRow>> SyncRowBuilder::buildSyncRowsAsync(int lastDays)
{
    // The task keeps a pointer to this builder, which must outlive it.
    return m_aggregator.queue().run([this, lastDays] { return buildSyncRows(lastDays); });
}

QList<SyncUsageDayRow> SyncRowBuilder::buildSyncRows(int lastDays)
{
    QList<SyncUsageDayRow> rows;
    for (const QDateTime& day : DateHelpers::recentDayStarts(lastDays, m_aggregator.now())) {
        // The date is the local one, so a day start that falls on the previous UTC date keeps its
        // local name.
        const QString dayText = day.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
        // No Cursor sessions are passed, as their slice is not billable and is left out below; a
        // day without usage gives no rows.
        for (const UsageSlice& slice : m_aggregator.collect(day, {})) {
            if (slice.fidelity != UsageFidelity::Billable)
                continue;
            for (auto it = slice.byModel.cbegin(); it != slice.byModel.cend(); ++it) {
                const TokenBucket& tokens = it.value();
                SyncUsageDayRow row;
                row.day = dayText;
                row.platform = AgentPlatforms::rawValue(slice.platform);
                row.model = it.key();
                row.input = tokens.input;
                row.output = tokens.output;
                row.cacheRead = tokens.cacheRead;
                row.cacheWrite = tokens.cacheWrite;
                row.reasoning = tokens.reasoning;
                row.billable = tokens.billableTotal(slice.platform);
                row.fidelity = UsageFidelities::rawValue(UsageFidelity::Billable);
                rows.append(row);
            }
        }
    }
    return rows;
}
