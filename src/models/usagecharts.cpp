/*
 * Turns a snapshot, the daily points and the loading flag into the labels, choices and figures
 * that the chart cards show. The functions keep no state and draw nothing; the aggregation itself
 * comes from SnapshotCharts, and this code picks, trims and words its results. Model names go
 * through one chain, from boundedModelName() over fullModelName() to displayModelName(), so a
 * legend, a row and an accessible name treat a log's text alike. The trend's content and its
 * subtitle both rest on hasAnyBillablePoint(), which keeps them in step.
 */
#include "models/usagecharts.h"

#include "models/snapshotcharts.h"
#include "support/boundedtext.h"
#include "support/datehelpers.h"
#include "support/tokenformat.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace UsageCharts {

QString fullModelName(const QString& model)
{
    // The name comes from an agent's log: no control may turn the text around
    // or hide, and one far longer than any model's keeps its start and its end.
    return BoundedText::escapeControls(boundedModelName(model));
}

QString boundedModelName(const QString& model) { return BoundedText::boundedLine(model, 96, 48); }

QString displayModelName(const QString& model)
{
    // The parts are removed wherever they stand, not only at the start, and before the length
    // bound is applied, so the bound measures the shortened name. Two different models can end up
    // with the same text here, which legendNames() has to sort out.
    QString name = model;
    name.remove(QStringLiteral("claude-"));
    name.remove(QStringLiteral("gpt-"));
    return fullModelName(name);
}

QString bucketRowLabel(AgentPlatform platform, const QString& model)
{
    return AgentPlatforms::displayName(platform) + QStringLiteral(" \u00b7 ") + displayModelName(model);
}

// Builds the short and the platform-qualified names of all slices first, then picks one for each
// slice. The result keeps the order and size of `slices`, so an index means the same in both.
QStringList legendNames(const QList<ModelSharePoint>& slices)
{
    const auto named = [&slices](const std::function<QString(const ModelSharePoint&)>& name) {
        QStringList names;
        for (const ModelSharePoint& slice : slices)
            names.append(name(slice));
        return names;
    };
    const QStringList shortNames = named([](const ModelSharePoint& s) { return displayModelName(s.model); });
    const QStringList withPlatform
        = named([](const ModelSharePoint& s) { return bucketRowLabel(s.platform, s.model); });
    QStringList names = shortNames;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Duplicates are counted in the untouched shortNames, not in `names`, which changes during
        // the loop; otherwise the second of two equal names would look unique once the first had
        // been replaced.
        if (shortNames.count(shortNames.at(i)) < 2)
            continue;
        // "claude-x" and "gpt-x" on one platform both shorten to "x" and share the platform too,
        // so only their full names tell them apart.
        const bool platformTellsApart = withPlatform.count(withPlatform.at(i)) < 2;
        names[i] = platformTellsApart ? withPlatform.at(i) : fullModelName(slices.at(i).model);
    }
    return names;
}

QString accessibleModelName(AgentPlatform platform, const QString& model)
{
    return AgentPlatforms::displayName(platform) + u' ' + fullModelName(model);
}

qint64 platformCount(const DailyUsagePoint& point, AgentPlatform platform)
{
    // Without a default label a compiler can warn when a platform is added and not handled; the 0
    // below covers a value outside the enumeration.
    switch (platform) {
    case AgentPlatform::Claude:
        return point.claude;
    case AgentPlatform::Cursor:
        return point.cursor;
    case AgentPlatform::Zevev:
        return point.zevev;
    }
    return 0;
}

qint64 platformCount(const WorkingSample& sample, AgentPlatform platform)
{
    switch (platform) {
    case AgentPlatform::Claude:
        return sample.claude;
    case AgentPlatform::Cursor:
        return sample.cursor;
    case AgentPlatform::Zevev:
        return sample.zevev;
    }
    return 0;
}

std::optional<QString> costText(const AgentSnapshot& snapshot)
{
    // No estimate stays no value, so that a missing price is not shown as a cost of zero.
    const std::optional<double> cost = SnapshotCharts::estimatedRawCostUSD(snapshot);
    if (!cost)
        return std::nullopt;
    return TokenFormat::usd(*cost);
}

bool showsCursorContext(const QDateTime& selectedDay, const QDateTime& now)
{
    return DateHelpers::startOfDay(selectedDay) == DateHelpers::startOfDay(now);
}

bool hasAnyBillablePoint(const QList<DailyUsagePoint>& points)
{
    return std::any_of(points.cbegin(), points.cend(),
        [](const DailyUsagePoint& p) { return TokenBucket::saturatingAdd(p.claude + p.zevev, p.cursor) > 0; });
}

TrendContent trendContent(const QList<DailyUsagePoint>& points, bool loading)
{
    // Order matters: an empty list is settled first, then any tokens win over the loading flag, so
    // a chart already filled stays up during a reload. Days that are present but all zero give the
    // placeholder while loading and NoTokens afterwards.
    if (points.isEmpty())
        return loading ? TrendContent::LoadingState : TrendContent::NoHistory;
    if (hasAnyBillablePoint(points))
        return TrendContent::Chart;
    return loading ? TrendContent::LoadingPlaceholder : TrendContent::NoTokens;
}

QString trendSubtitle(const QList<DailyUsagePoint>& points, bool loading)
{
    // A reload with tokens already on show keeps the normal subtitle, as trendContent() keeps the
    // chart.
    if (loading && !hasAnyBillablePoint(points))
        return QStringLiteral("Loading token history\u2026");
    return QStringLiteral("Tokens by day \u00b7 Cursor (account) + Claude/Zevev (local) \u00b7 click a day");
}

QString trendStateText(TrendContent content)
{
    switch (content) {
    case TrendContent::LoadingState:
    case TrendContent::LoadingPlaceholder:
        return QStringLiteral("Loading token history\u2026");
    case TrendContent::NoHistory:
        return QStringLiteral("No token history yet");
    case TrendContent::NoTokens:
        return QStringLiteral("No tokens recorded in the last 14 days");
    case TrendContent::Chart:
        break;
    }
    return {};
}

std::optional<int> trendIndexOfDay(const QList<DailyUsagePoint>& points, const QDateTime& day)
{
    // Both sides are compared as local calendar dates, so the time of day in either value does not
    // matter. The first match wins.
    const QDate wanted = day.toLocalTime().date();
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (points.at(i).day.toLocalTime().date() == wanted)
            return int(i);
    }
    return std::nullopt;
}

QString sparklineSubtitle(qsizetype samples) { return QStringLiteral("Last ~%1 samples").arg(samples); }

QString platformBarsSubtitle(const QString& dayLabel)
{
    return QStringLiteral("Account + local ledgers \u00b7 ") + dayLabel;
}

QString platformBarsEmptyText(const QString& dayLabel) { return QStringLiteral("No token events for ") + dayLabel; }

Donut donut(const AgentSnapshot& snapshot, const QDateTime& selectedDay, const QDateTime& now)
{
    const QString dayLabel = DateHelpers::dayLabel(selectedDay, now, QLocale());
    const QList<ModelSharePoint> billable = SnapshotCharts::modelSharePoints(snapshot);
    Donut d;
    // Context fill stands in only when there is no billable model at all and Cursor has something
    // to show. With neither, the donut stays in billable mode with no slices, and emptyText is
    // what remains to be shown.
    d.contextMode = billable.isEmpty() && !SnapshotCharts::cursorModelSharePoints(snapshot).isEmpty();
    d.subtitle = d.contextMode ? QStringLiteral("Cursor models by context fill (not billed)")
                               : QStringLiteral("Top billable models \u00b7 ") + dayLabel;
    d.slices = d.contextMode ? SnapshotCharts::cursorModelSharePoints(snapshot) : billable;
    // Trimming comes before the centre is worked out: in context mode the centre counts the slices
    // left, so twelve models read as 8. In billable mode it is the snapshot's whole total,
    // including models beyond the eighth slice.
    if (d.slices.size() > maxDonutSlices)
        d.slices.resize(maxDonutSlices);
    const QList<AgentSession> working = snapshot.workingAgents();
    const bool cursorWorking = std::any_of(
        working.cbegin(), working.cend(), [](const AgentSession& s) { return s.platform == AgentPlatform::Cursor; });
    // The wording about working agents fits only the current day; for a past day the agents
    // working now say nothing about its usage.
    d.emptyText = showsCursorContext(selectedDay, now) && cursorWorking
        ? QStringLiteral("Working Cursor agents have no model/context samples yet")
        : QStringLiteral("No model usage for ") + dayLabel;
    if (d.contextMode) {
        d.centreValue = QString::number(d.slices.size());
        d.centreCaption = QStringLiteral("models");
    } else {
        d.centreValue = TokenFormat::compact(SnapshotCharts::billableTotal(snapshot));
        d.centreCaption = dayLabel.toLower();
    }
    return d;
}

QList<MeterPoint> planMeterPoints(const AgentSnapshot& snapshot)
{
    QList<MeterPoint> points = SnapshotCharts::meterPoints(snapshot);
    // Both optionals are tested before the percent is read, since a plan can be known without it.
    // The meter is put in front of those from SnapshotCharts.
    if (snapshot.cursorPlanMeters && snapshot.cursorPlanMeters->totalPercentUsed)
        points.prepend(MeterPoint { QStringLiteral("Cursor cycle"), *snapshot.cursorPlanMeters->totalPercentUsed });
    return points;
}

QString planMetersSubtitle(const AgentSnapshot& snapshot)
{
    if (snapshot.cursorPlanMeters && snapshot.cursorPlanMeters->displayMessage)
        return *snapshot.cursorPlanMeters->displayMessage;
    return QStringLiteral("Percent used");
}

QString percentLabel(double percent)
{
    char buffer[64];
    // snprintf() never writes past the buffer, so an absurdly large percent is cut short instead
    // of overrunning it.
    std::snprintf(buffer, sizeof buffer, "%.0f%%", percent);
    return QString::fromLatin1(buffer);
}

double contextFillPercent(qint64 used, qint64 limit)
{
    // An unknown or zero window counts as empty, which also avoids dividing by zero.
    if (limit < 1)
        return 0;
    // 50,000 of 200,000 gives 25; 250,000 of 200,000 is held at 100.
    return std::min(double(used) / double(limit), 1.0) * 100.0;
}

QString contextAnnotation(qint64 used, qint64 limit)
{
    return TokenFormat::compact(used) + u'/' + TokenFormat::compact(limit);
}

QString contextEmptyText(const AgentSnapshot& snapshot)
{
    const QList<AgentSession> working = snapshot.workingAgents();
    const auto n = std::count_if(
        working.cbegin(), working.cend(), [](const AgentSession& s) { return s.platform == AgentPlatform::Cursor; });
    // Separates having no agent at work from agents at work whose fill is not known yet; only
    // sessions of the Cursor platform are counted.
    if (n < 1)
        return QStringLiteral("No working Cursor agents");
    return QString::number(n) + QStringLiteral(" working \u00b7 context fill not reported yet");
}

} // namespace UsageCharts
