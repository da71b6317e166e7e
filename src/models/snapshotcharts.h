#pragma once

#include "models/agentsnapshot.h"
#include "models/chartpoints.h"

#include <QDateTime>
#include <QList>

#include <optional>

// Every chart, table and headline figure of the monitoring views, computed
// afresh from a snapshot, so that the popover, the overview, the usage charts
// and the model table agree. Sorts by a figure, largest first, are stable:
// equal figures keep the order in which they were produced.
namespace SnapshotCharts {

// The billable tokens of the billable slices.
qint64 billableTotal(const AgentSnapshot& snapshot);
// The sum of the estimates of the billable slices with tokens; absent when
// none has tokens or any of them has no estimate.
std::optional<double> estimatedRawCostUSD(const AgentSnapshot& snapshot);

QList<ContextBarPoint> contextBars(const AgentSnapshot& snapshot);
bool hasCursorContext(const AgentSnapshot& snapshot);
// The mean context fill of the bars as a fraction from 0 to 1.
std::optional<double> averageCursorContextPercent(const AgentSnapshot& snapshot);
// Whether views lead with Cursor: nothing else has billable tokens and
// Cursor has tokens, context or a working agent.
bool prefersCursorPrimary(const AgentSnapshot& snapshot);

QList<PlatformTokenPoint> platformTokenPoints(const AgentSnapshot& snapshot);
QList<ModelSharePoint> modelSharePoints(const AgentSnapshot& snapshot);
// Cursor's models weighted by their sessions' context fill.
QList<ModelSharePoint> cursorModelSharePoints(const AgentSnapshot& snapshot);
// The non-zero counters of each billable slice's eight largest models.
QList<ModelTokenPoint> stackedBucketPoints(const AgentSnapshot& snapshot);
QList<MeterPoint> meterPoints(const AgentSnapshot& snapshot);
QList<ModelUsageRow> modelUsageRows(const AgentSnapshot& snapshot);
// One point per local hour of the day, for one model of one platform.
QList<ModelHourlyUsagePoint> hourlyUsagePoints(
    const AgentSnapshot& snapshot, AgentPlatform platform, const QString& model, const QDateTime& day);

} // namespace SnapshotCharts
