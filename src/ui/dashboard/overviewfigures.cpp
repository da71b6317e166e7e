/*
 * Turns a snapshot and the daily trend into the texts and numbers the pages show. The functions
 * keep no state between calls and work from their arguments. Values fall back in steps, from
 * tokens to Cursor's average context fill to a placeholder, and the matching caption function has
 * to take the same step, because it names the unit of the value beside it. Missing figures travel
 * as empty optionals until a text is chosen for them.
 */
#include "ui/dashboard/overviewfigures.h"

#include "models/agentsnapshot.h"
#include "models/dailyusagepoint.h"
#include "models/snapshotcharts.h"
#include "models/usagecharts.h"
#include "models/usagenotes.h"
#include "support/datehelpers.h"
#include "support/tokenformat.h"

#include <cmath>
#include <cstdio>

namespace OverviewFigures {

namespace {

    const QString middleDot = QStringLiteral(" · ");

    QString percent(double value) { return printfFixed(value, 0) + QLatin1Char('%'); }

    // The sparkline and the day-to-day change both use this sum, so they agree on what a day's
    // usage is. A new platform needs its field added here.
    qint64 dayTotal(const DailyUsagePoint& point) { return point.claude + point.zevev + point.cursor; }

} // namespace

// An exact tie can round differently from shareText(): with glibc's default rounding 12.5 at no
// decimals gives "12", while llround there gives 13.
QString printfFixed(double value, int decimals)
{
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    // snprintf returns the length the full text would have had, which can exceed the buffer. The
    // cap of 63 keeps the read inside it and leaves out the terminator; a negative result, an
    // error, becomes an empty string.
    return length < 0 ? QString() : QString::fromLatin1(buffer, std::min<int>(length, sizeof buffer - 1));
}

qsizetype workingCount(const AgentSnapshot& snapshot) { return snapshot.workingAgents().size(); }

// Counts open sessions over all entries of openCounts, whether or not their agents are working, so
// it can be larger than workingCount().
qint64 openSessions(const AgentSnapshot& snapshot)
{
    qint64 sum = 0;
    for (const qint64 count : snapshot.openCounts)
        sum += count;
    return sum;
}

QString workingDetail(const AgentSnapshot& snapshot)
{
    return QString::number(openSessions(snapshot)) + QStringLiteral(" sessions open");
}

// Tokens win when there are any. Otherwise the context fill, a fraction, is scaled to a
// percentage, so 0.42 becomes "42%"; with neither the value is "0".
QString usageHeroValue(const AgentSnapshot& snapshot)
{
    const qint64 total = SnapshotCharts::billableTotal(snapshot);
    if (total > 0)
        return TokenFormat::compact(total);
    if (const std::optional<double> context = SnapshotCharts::averageCursorContextPercent(snapshot))
        return percent(*context * 100);
    return QStringLiteral("0");
}

// Follows the branches of usageHeroValue(), so that a percentage is not labelled as tokens. For a
// whole-number total, at least 1 here is the same test as above 0 there. Change the two together.
QString usageHeroCaption(const AgentSnapshot& snapshot)
{
    if (SnapshotCharts::billableTotal(snapshot) >= 1)
        return QStringLiteral("tokens");
    if (SnapshotCharts::averageCursorContextPercent(snapshot))
        return QStringLiteral("avg context · live");
    return QStringLiteral("tokens");
}

QString usageDetail(const AgentSnapshot& snapshot, const QDateTime& selectedDay, const QDateTime& now)
{
    return usageHeroCaption(snapshot) + middleDot + DateHelpers::dayLabel(selectedDay, now, QLocale()).toLower();
}

QString rawCostValue(const AgentSnapshot& snapshot)
{
    const std::optional<double> cost = SnapshotCharts::estimatedRawCostUSD(snapshot);
    // A missing estimate gives the dash, while an estimate of zero is still printed as an amount:
    // the test is for presence, not size.
    return cost ? QLatin1Char('~') + TokenFormat::usd(*cost) : QStringLiteral("—");
}

QString rawCostToolTip(const AgentSnapshot& snapshot)
{
    const QStringList notes = UsageNotes::all(snapshot);
    return notes.isEmpty() ? QString() : UsageNotes::shown(notes);
}

QString rawCostDetail(const AgentSnapshot& snapshot)
{
    const QString leftOut = UsageNotes::brief(snapshot);
    return leftOut.isEmpty() ? QStringLiteral("Cursor reported · others estimated") : leftOut;
}

// Cursor's meter takes precedence, so the Claude meter shows only when Cursor has no total. Both
// values are printed as they are, already in percent, unlike the context fill, which is multiplied
// by 100 elsewhere.
Metric planMetric(const AgentSnapshot& snapshot)
{
    if (snapshot.cursorPlanMeters && snapshot.cursorPlanMeters->totalPercentUsed)
        return { QStringLiteral("Cursor plan"), percent(*snapshot.cursorPlanMeters->totalPercentUsed),
            QStringLiteral("Current billing cycle") };
    if (snapshot.planMeters && snapshot.planMeters->fiveHour)
        return { QStringLiteral("Claude plan"), percent(*snapshot.planMeters->fiveHour),
            QStringLiteral("Five-hour window") };
    return { QStringLiteral("Plan usage"), QStringLiteral("—"), QStringLiteral("No meter available") };
}

QString folderName(const QString& path)
{
    QString trimmed = path;
    // Trailing slashes go one by one, but the last character stays: "/home/me/app//" becomes
    // "/home/me/app", and "///" becomes "/".
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // Without a slash lastIndexOf() gives -1, so the cut starts at 0 and the whole text is
    // returned; an empty path stays empty.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QStringList agentDetailParts(const AgentSession& agent)
{
    QStringList parts;
    if (agent.model)
        parts << QStringLiteral("· ") + UsageCharts::displayModelName(*agent.model);
    if (agent.cwd)
        parts << QStringLiteral("· ") + folderName(*agent.cwd);
    return parts;
}

QString agentAccessibleName(const AgentSession& agent)
{
    return AgentPlatforms::displayName(agent.platform) + QStringLiteral(" agent ") + agent.name
        + QStringLiteral(", click to focus");
}

std::optional<QString> viewAllText(qsizetype workingCount)
{
    if (workingCount <= liveRowLimit)
        return std::nullopt;
    return QStringLiteral("View all %1 agents").arg(workingCount);
}

qint64 tokenTotal(const AgentSnapshot& snapshot, AgentPlatform platform)
{
    const UsageSlice* slice = snapshot.slice(platform);
    return slice ? slice->billableTotal() : 0;
}

// No slice and a slice without an estimate both give an empty optional, so platformCostText()
// looks at the slice again to tell the reasons apart.
std::optional<double> rawCost(const AgentSnapshot& snapshot, AgentPlatform platform)
{
    const UsageSlice* slice = snapshot.slice(platform);
    return slice ? slice->estimatedRawCostUSD() : std::nullopt;
}

qsizetype workingCount(const AgentSnapshot& snapshot, AgentPlatform platform)
{
    qsizetype count = 0;
    for (const AgentSession& agent : snapshot.workingAgents())
        count += agent.platform == platform ? 1 : 0;
    return count;
}

double share(const AgentSnapshot& snapshot, AgentPlatform platform)
{
    // The floor of 1 prevents a division by zero: without any tokens the share is 0 / 1 = 0. With
    // 250 tokens out of 1000 it is 0.25.
    const qint64 total = std::max<qint64>(SnapshotCharts::billableTotal(snapshot), 1);
    return double(tokenTotal(snapshot, platform)) / double(total);
}

QString shareText(double share) { return QString::number(std::llround(share * 100)) + QStringLiteral("% of usage"); }

// Just Cursor has a second choice, its average context fill; another platform without tokens gets
// the dash.
QString platformValue(const AgentSnapshot& snapshot, AgentPlatform platform, qint64 tokens)
{
    if (tokens > 0)
        return TokenFormat::compact(tokens);
    if (platform == AgentPlatform::Cursor) {
        if (const std::optional<double> context = SnapshotCharts::averageCursorContextPercent(snapshot))
            return percent(*context * 100);
    }
    return QStringLiteral("—");
}

QString platformCaption(const AgentSnapshot& snapshot, AgentPlatform platform, qint64)
{
    if (platform == AgentPlatform::Cursor && SnapshotCharts::averageCursorContextPercent(snapshot))
        return QStringLiteral("average context fill");
    return QStringLiteral("no usage captured");
}

QString platformCaptionRow(const AgentSnapshot& snapshot, AgentPlatform platform)
{
    const qint64 tokens = tokenTotal(snapshot, platform);
    const QString tail
        = tokens >= 1 ? shareText(share(snapshot, platform)) : platformCaption(snapshot, platform, tokens);
    // A platform that is absent from openCounts counts as 0 open. With 2 open sessions and a share
    // of 0.25 the row reads "2 open · 25% of usage".
    return QString::number(snapshot.openCounts.value(platform, 0)) + QStringLiteral(" open") + middleDot + tail;
}

// The order matters: a cost that exists is shown even if some models lack a price, and the notes
// in the tooltip then tell the rest. The two reasons are considered only without a cost, the
// missing price first.
std::optional<QString> platformCostText(const AgentSnapshot& snapshot, AgentPlatform platform)
{
    if (const std::optional<double> cost = rawCost(snapshot, platform))
        return QLatin1Char('~') + TokenFormat::usd(*cost);
    const UsageSlice* slice = snapshot.slice(platform);
    if (slice && UsageNotes::unpriced(*slice))
        return QStringLiteral("no price");
    if (slice && !slice->homeNote.isEmpty())
        return QStringLiteral("no usage read");
    return std::nullopt;
}

QString platformCostToolTip(const AgentSnapshot& snapshot, AgentPlatform platform)
{
    QString tip = platformCostToolTip(platform);
    if (const UsageSlice* slice = snapshot.slice(platform); slice && !UsageNotes::all(*slice).isEmpty())
        tip += u'\n' + UsageNotes::shown(UsageNotes::all(*slice));
    return tip;
}

QString platformCostToolTip(AgentPlatform platform)
{
    return platform == AgentPlatform::Cursor
        ? QStringLiteral("Raw token cost reported by Cursor account usage events.")
        : QStringLiteral("Estimated API list-price equivalent; not your subscription charge.");
}

QList<qint64> sparklinePoints(const QList<DailyUsagePoint>& trend)
{
    QList<qint64> points;
    points.reserve(trend.size());
    for (const DailyUsagePoint& point : trend)
        points.append(dayTotal(point));
    return points;
}

// The gate on billable tokens looks at the snapshot, but the percentage comes from the trend's
// entries for the two days, so both inputs must have data.
std::optional<QString> trendDelta(const AgentSnapshot& snapshot, const QList<DailyUsagePoint>& trend,
    const QDateTime& selectedDay, const QDateTime& now)
{
    const QDateTime today = DateHelpers::startOfDay(now);
    if (DateHelpers::startOfDay(selectedDay) != today)
        return std::nullopt;
    if (SnapshotCharts::billableTotal(snapshot) <= 0)
        return std::nullopt;
    // Cut to the start of the day again, because where clocks change at midnight a day can start
    // at another hour, and going back one day from it need not land on yesterday's start.
    const QDateTime yesterday = DateHelpers::startOfDay(today.addDays(-1));
    if (!yesterday.isValid())
        return std::nullopt;
    const DailyUsagePoint* todayPoint = nullptr;
    const DailyUsagePoint* yesterdayPoint = nullptr;
    for (const DailyUsagePoint& point : trend) {
        const QDateTime day = DateHelpers::startOfDay(point.day);
        // The first entry for a day wins if there are several. The pointers refer into `trend`,
        // which is not changed while they are in use.
        if (!todayPoint && day == today)
            todayPoint = &point;
        if (!yesterdayPoint && day == yesterday)
            yesterdayPoint = &point;
    }
    // Yesterday's total is the divisor below, so a day of zero has to leave here.
    if (!todayPoint || !yesterdayPoint || dayTotal(*yesterdayPoint) <= 0)
        return std::nullopt;
    const double before = double(dayTotal(*yesterdayPoint));
    // From 1000 tokens yesterday to 1120 today is 120 / 1000 * 100 = 12, shown as "↑12%"; a fall
    // to 950 gives -5, shown as "↓5%".
    const double pct = (double(dayTotal(*todayPoint)) - before) / before * 100.0;
    if (std::abs(pct) < 1)
        return std::nullopt;
    // The arrow carries the sign, so the number is printed without one.
    return (pct > 0 ? QStringLiteral("↑") : QStringLiteral("↓")) + percent(std::abs(pct));
}

} // namespace OverviewFigures
