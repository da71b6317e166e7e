/*
 * Derives chart points, table rows and headline figures from an AgentSnapshot, which is only read.
 * Token figures walk the snapshot's usage slices and keep the billable ones, whereas context
 * figures look at the Cursor slice's contextRows whatever its fidelity. contextBars() feeds the
 * average and the context check, and prefersCursorPrimary() combines token totals, context and
 * working agents into one decision. Ranked lists go through one shared sort.
 */
#include "models/snapshotcharts.h"

#include "support/datehelpers.h"

#include <algorithm>

namespace {

// Applies to each slice separately, so two billable slices can contribute up to sixteen models.
constexpr qsizetype stackedModelsPerSlice = 8;

bool isBillable(const UsageSlice& slice) { return slice.fidelity == UsageFidelity::Billable; }

// The comparison has to stay strict: with >= two equal figures would each come before the other,
// which std::stable_sort does not allow.
template <typename T, typename Key> void sortLargestFirst(QList<T>& list, Key key)
{
    std::stable_sort(list.begin(), list.end(), [&key](const T& a, const T& b) { return key(a) > key(b); });
}

} // namespace

namespace SnapshotCharts {

qint64 billableTotal(const AgentSnapshot& snapshot)
{
    qint64 total = 0;
    for (const UsageSlice& slice : snapshot.usage) {
        if (isBillable(slice))
            total = TokenBucket::saturatingAdd(total, slice.billableTotal());
    }
    return total;
}

std::optional<double> estimatedRawCostUSD(const AgentSnapshot& snapshot)
{
    // Starts absent rather than at zero, so a snapshot without tokens is told apart from one that
    // cost nothing.
    std::optional<double> sum;
    for (const UsageSlice& slice : snapshot.usage) {
        // Slices without tokens are passed over before an estimate is asked for, so an idle one
        // cannot make the whole sum absent.
        if (!isBillable(slice) || slice.billableTotal() <= 0)
            continue;
        // One missing estimate discards the sum: 1.50 plus an unknown amount yields nothing, as
        // 1.50 would look like the full cost.
        const std::optional<double> estimate = slice.estimatedRawCostUSD();
        if (!estimate)
            return std::nullopt;
        sum = sum.value_or(0) + *estimate;
    }
    return sum;
}

QList<ContextBarPoint> contextBars(const AgentSnapshot& snapshot)
{
    QList<ContextBarPoint> bars;
    const UsageSlice* cursor = snapshot.slice(AgentPlatform::Cursor);
    if (!cursor)
        return bars;
    for (const AgentSession& row : cursor->contextRows) {
        // A limit below 1 is rejected here, which is what lets averageCursorContextPercent()
        // divide by it.
        if (!row.contextUsed || !row.contextLimit || *row.contextLimit < 1)
            continue;
        bars.append(ContextBarPoint { row.id, row.name, *row.contextUsed, *row.contextLimit, row.model });
    }
    return bars;
}

// Rows too incomplete for a bar still count, so this can be true while contextBars() is empty.
bool hasCursorContext(const AgentSnapshot& snapshot)
{
    if (!contextBars(snapshot).isEmpty())
        return true;
    const UsageSlice* cursor = snapshot.slice(AgentPlatform::Cursor);
    return cursor && !cursor->contextRows.isEmpty();
}

std::optional<double> averageCursorContextPercent(const AgentSnapshot& snapshot)
{
    const QList<ContextBarPoint> bars = contextBars(snapshot);
    if (bars.isEmpty())
        return std::nullopt;
    double sum = 0;
    // Capping each bar first keeps an overfull session from hiding others: 150 of 100 and 50 of
    // 100 average 0.75, not 1.0. Sessions weigh the same whatever the size of their limit.
    for (const ContextBarPoint& bar : bars)
        sum += std::min(double(bar.used) / double(bar.limit), 1.0);
    return sum / double(bars.size());
}

bool prefersCursorPrimary(const AgentSnapshot& snapshot)
{
    qint64 others = 0;
    for (const UsageSlice& slice : snapshot.usage) {
        if (isBillable(slice) && slice.platform != AgentPlatform::Cursor)
            others = TokenBucket::saturatingAdd(others, slice.billableTotal());
    }
    // Billable tokens elsewhere settle the answer before anything of Cursor's is considered.
    if (others != 0)
        return false;
    if (snapshot.cursorTokenTotal() > 0 || hasCursorContext(snapshot))
        return true;
    const QList<AgentSession> working = snapshot.workingAgents();
    return std::any_of(working.cbegin(), working.cend(),
        [](const AgentSession& session) { return session.platform == AgentPlatform::Cursor; });
}

QList<PlatformTokenPoint> platformTokenPoints(const AgentSnapshot& snapshot)
{
    QList<PlatformTokenPoint> points;
    for (const UsageSlice& slice : snapshot.usage) {
        if (!isBillable(slice))
            continue;
        const qint64 total = slice.billableTotal();
        if (total > 0)
            points.append(PlatformTokenPoint { slice.platform, total });
    }
    sortLargestFirst(points, [](const PlatformTokenPoint& point) { return point.total; });
    return points;
}

// Unlike platformTokenPoints(), keeps models with a total of zero. A model used on two platforms
// gets one point for each.
QList<ModelSharePoint> modelSharePoints(const AgentSnapshot& snapshot)
{
    QList<ModelSharePoint> points;
    for (const UsageSlice& slice : snapshot.usage) {
        if (!isBillable(slice))
            continue;
        for (const ModelUsage& entry : slice.modelsSorted())
            points.append(ModelSharePoint { slice.platform, entry.model, entry.tokens.billableTotal(slice.platform) });
    }
    sortLargestFirst(points, [](const ModelSharePoint& point) { return point.total; });
    return points;
}

QList<ModelSharePoint> cursorModelSharePoints(const AgentSnapshot& snapshot)
{
    QList<ModelSharePoint> points;
    const UsageSlice* cursor = snapshot.slice(AgentPlatform::Cursor);
    if (!cursor)
        return points;
    for (const AgentSession& row : cursor->contextRows) {
        QString key = row.model.value_or(QString()).trimmed();
        if (key.isEmpty())
            key = QStringLiteral("unknown");
        // A session whose context use is missing, zero or negative still weighs 1, so its model
        // stays in the chart. Two sessions on the same model, one with 500 and one without a
        // figure, add up to 501.
        const qint64 weight = row.contextUsed && *row.contextUsed >= 2 ? *row.contextUsed : 1;
        const auto existing = std::find_if(
            points.begin(), points.end(), [&key](const ModelSharePoint& point) { return point.model == key; });
        if (existing != points.end())
            existing->total = TokenBucket::saturatingAdd(existing->total, weight);
        else
            points.append(ModelSharePoint { AgentPlatform::Cursor, key, weight });
    }
    sortLargestFirst(points, [](const ModelSharePoint& point) { return point.total; });
    return points;
}

QList<ModelTokenPoint> stackedBucketPoints(const AgentSnapshot& snapshot)
{
    QList<ModelTokenPoint> points;
    for (const UsageSlice& slice : snapshot.usage) {
        if (!isBillable(slice))
            continue;
        const QList<ModelUsage> models = slice.modelsSorted();
        // first() requires a count no larger than the list, hence the min(). The points are not
        // sorted afterwards, so a model's buckets stay next to each other.
        for (const ModelUsage& entry : models.first(std::min(stackedModelsPerSlice, models.size()))) {
            for (const BucketKind kind : BucketKinds::allCases) {
                const qint64 value = entry.tokens.mixPart(slice.platform, kind);
                if (value > 0)
                    points.append(ModelTokenPoint { slice.platform, entry.model, kind, value });
            }
        }
    }
    return points;
}

QList<MeterPoint> meterPoints(const AgentSnapshot& snapshot)
{
    QList<MeterPoint> points;
    if (!snapshot.planMeters)
        return points;
    const PlanMeters& meters = *snapshot.planMeters;
    if (meters.fiveHour)
        points.append(MeterPoint { QStringLiteral("5-hour"), *meters.fiveHour });
    if (meters.sevenDay)
        points.append(MeterPoint { QStringLiteral("7-day"), *meters.sevenDay });
    if (meters.extra)
        points.append(MeterPoint { QStringLiteral("Extra"), *meters.extra });
    return points;
}

QList<ModelUsageRow> modelUsageRows(const AgentSnapshot& snapshot)
{
    QList<ModelUsageRow> rows;
    for (const UsageSlice& slice : snapshot.usage) {
        if (!isBillable(slice))
            continue;
        for (const ModelUsage& entry : slice.modelsSorted()) {
            const auto cost = slice.reportedRawCostUSDByModel.constFind(entry.model);
            // The platform prefix keeps ids distinct when two platforms report the same model. A
            // cost that was not reported stays absent instead of becoming zero.
            rows.append(ModelUsageRow {
                AgentPlatforms::rawValue(slice.platform) + u'-' + entry.model,
                slice.platform,
                entry.model,
                entry.tokens,
                cost != slice.reportedRawCostUSDByModel.cend() ? std::optional(*cost) : std::nullopt,
                slice.pricingDay(),
            });
        }
    }
    sortLargestFirst(rows, [](const ModelUsageRow& row) { return row.tokens.billableTotal(row.platform); });
    return rows;
}

QList<ModelHourlyUsagePoint> hourlyUsagePoints(
    const AgentSnapshot& snapshot, AgentPlatform platform, const QString& model, const QDateTime& day)
{
    const UsageSlice* slice = snapshot.slice(platform);
    // An unknown platform or model gives an empty map, so the loop still yields a point with a
    // default bucket for each hour.
    const QMap<QDateTime, TokenBucket> hours
        = slice ? slice->hourlyByModel.value(model) : QMap<QDateTime, TokenBucket> {};
    QList<ModelHourlyUsagePoint> points;
    for (const QDateTime& hour : DateHelpers::hourStarts(day))
        points.append(ModelHourlyUsagePoint { hour, platform, hours.value(hour) });
    return points;
}

} // namespace SnapshotCharts
