#pragma once

#include "models/agentplatform.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

struct AgentSession;
struct AgentSnapshot;
struct DailyUsagePoint;

// Every figure of the Overview and Agents pages, derived from the published
// state on each redraw.
namespace OverviewFigures {

struct Metric {
    QString label;
    QString value;
    QString detail;
    bool operator==(const Metric&) const = default;
};

// Fixed-point text rounded as C's printf does ("%.<decimals>f").
QString printfFixed(double value, int decimals);

qsizetype workingCount(const AgentSnapshot& snapshot);
qint64 openSessions(const AgentSnapshot& snapshot);
// "<n> sessions open"
QString workingDetail(const AgentSnapshot& snapshot);
QString usageHeroValue(const AgentSnapshot& snapshot);
QString usageHeroCaption(const AgentSnapshot& snapshot);
// The caption, " · " and the lower-cased short label of the selected day.
QString usageDetail(const AgentSnapshot& snapshot, const QDateTime& selectedDay, const QDateTime& now);
// "~$1.23", or "—" without an estimate.
QString rawCostValue(const AgentSnapshot& snapshot);
// What the headline raw cost leaves out or has short (models without a
// price, files cut short, a moved folder that is not there), each note after
// its platform; empty when nothing is.
QString rawCostToolTip(const AgentSnapshot& snapshot);
// Under the headline raw cost: in brief what it leaves out (a file cut
// short, a model without a price), where it can be read without a pointer;
// else where its figures come from.
QString rawCostDetail(const AgentSnapshot& snapshot);
Metric planMetric(const AgentSnapshot& snapshot);

// The last component of a folder path, a trailing slash ignored; "/" for the root.
QString folderName(const QString& path);
// The detail line of a live agent row: "· <model>" and "· <folder>" when present.
QStringList agentDetailParts(const AgentSession& agent);
// "<Platform> agent <name>, click to focus"
QString agentAccessibleName(const AgentSession& agent);
// "View all <n> agents" from the sixth working agent on; none below.
std::optional<QString> viewAllText(qsizetype workingCount);
inline constexpr int liveRowLimit = 5;

qint64 tokenTotal(const AgentSnapshot& snapshot, AgentPlatform platform);
std::optional<double> rawCost(const AgentSnapshot& snapshot, AgentPlatform platform);
qsizetype workingCount(const AgentSnapshot& snapshot, AgentPlatform platform);
// The platform's tokens over the larger of the billable total and 1; not capped.
double share(const AgentSnapshot& snapshot, AgentPlatform platform);
// "13% of usage" for 0.125: whole percent, half away from zero.
QString shareText(double share);
QString platformValue(const AgentSnapshot& snapshot, AgentPlatform platform, qint64 tokens);
QString platformCaption(const AgentSnapshot& snapshot, AgentPlatform platform, qint64 tokens);
// "<open> open · <share text or caption>"
QString platformCaptionRow(const AgentSnapshot& snapshot, AgentPlatform platform);
// "~$0.12" when the platform's slice has a cost; "no price" when a model
// without a price leaves it out, "no usage read" when the agent's moved
// folder is not there.
std::optional<QString> platformCostText(const AgentSnapshot& snapshot, AgentPlatform platform);
QString platformCostToolTip(AgentPlatform platform);
// The above, then what leaves the cost out or short, one a line.
QString platformCostToolTip(const AgentSnapshot& snapshot, AgentPlatform platform);

// The day's Claude, Zevev and Cursor tokens, per trend entry in order.
QList<qint64> sparklinePoints(const QList<DailyUsagePoint>& trend);
// "↑12%" or "↓5%": today against yesterday, when the selected day is today,
// there are billable tokens and yesterday had any; none below a 1 % change.
std::optional<QString> trendDelta(const AgentSnapshot& snapshot, const QList<DailyUsagePoint>& trend,
    const QDateTime& selectedDay, const QDateTime& now);

} // namespace OverviewFigures
