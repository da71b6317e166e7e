/*
 * Turns snapshots, sessions, ports and sync state into the words, figures and colours that the
 * popover shows. The functions keep no state and build their result from their arguments; where an
 * age is needed, the caller passes the current time. Many of them work as a chain of fallbacks in
 * which the first case that applies wins, so the order of the checks is part of the behaviour.
 * Missing values are left out or replaced by a neutral text.
 */
#include "ui/menubar/menubartexts.h"

#include "models/agentsnapshot.h"
#include "models/localport.h"
#include "models/snapshotcharts.h"
#include "models/usagecharts.h"
#include "models/usagenotes.h"
#include "support/datehelpers.h"
#include "support/tokenformat.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

#include <cmath>

namespace MenuBarTexts {

namespace {

    const QString middleDot = QStringLiteral(" \u00B7 ");

    // Adds a plain "s" for every count but 1: "1 agent", "0 agents", "3 sessions". Words with an
    // irregular plural do not fit.
    QString plural(qint64 count, const QString& word)
    {
        return QString::number(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
    }

    qint64 workingCount(const QList<AgentSession>& working, AgentPlatform platform)
    {
        return std::count_if(
            working.cbegin(), working.cend(), [platform](const AgentSession& a) { return a.platform == platform; });
    }

} // namespace

QString lastUpdatedText(const AgentSnapshot& snapshot, const QDateTime& now)
{
    // The distant past marks a snapshot that was never refreshed; it must be caught here, or the
    // text would give a huge age.
    if (snapshot.refreshedAt == AgentSnapshot::distantPast())
        return QStringLiteral("Collecting activity\u2026");
    return QStringLiteral("Updated ") + DateHelpers::ageString(snapshot.refreshedAt, now) + QStringLiteral(" ago");
}

qint64 openSessionCount(const AgentSnapshot& snapshot)
{
    qint64 sum = 0;
    for (const qint64 count : snapshot.openCounts)
        sum += count;
    return sum;
}

QString activityTitle(qsizetype workingCount)
{
    if (workingCount == 0)
        return QStringLiteral("All agents are quiet");
    return plural(workingCount, QStringLiteral("agent")) + QStringLiteral(" working");
}

QString activitySubtitle(const AgentSnapshot& snapshot)
{
    const QList<AgentSession> working = snapshot.workingAgents();
    QStringList names;
    // Going through allCases keeps the names in a fixed order, however the sessions are sorted,
    // and names each platform once. Open sessions are mentioned only when nothing works.
    for (const AgentPlatform platform : AgentPlatforms::allCases) {
        if (workingCount(working, platform) > 0)
            names << AgentPlatforms::displayName(platform);
    }
    if (!names.isEmpty())
        return names.join(QStringLiteral(" + "));
    const qint64 open = openSessionCount(snapshot);
    if (open < 1)
        return QStringLiteral("Claude, Cursor, and Zevev are standing by");
    return plural(open, QStringLiteral("session")) + QStringLiteral(" ready");
}

QString platformStatusText(qint64 working, qint64 open)
{
    if (working > 0)
        return QString::number(working) + QStringLiteral(" working");
    if (open < 1)
        return QStringLiteral("idle");
    return QString::number(open) + QStringLiteral(" open");
}

QString platformToolTip(AgentPlatform platform, qint64 working, qint64 open)
{
    return AgentPlatforms::displayName(platform) + QStringLiteral(": ") + QString::number(working)
        + QStringLiteral(" working, ") + QString::number(open) + QStringLiteral(" open");
}

MenuSummary usageSummary(const AgentSnapshot& snapshot)
{
    const qint64 total = SnapshotCharts::billableTotal(snapshot);
    if (total > 0)
        return { TokenFormat::compact(total), QStringLiteral("tokens today") };
    // Without billable tokens, the average context fill stands in if there is one. It is a
    // fraction, so 0.42 is passed on as 42.
    if (const std::optional<double> average = SnapshotCharts::averageCursorContextPercent(snapshot))
        return { TokenFormat::percent(*average * 100), QStringLiteral("avg context") };
    return { QStringLiteral("0"), QStringLiteral("tokens today") };
}

MenuSummary costSummary(const AgentSnapshot& snapshot)
{
    if (const std::optional<double> estimate = SnapshotCharts::estimatedRawCostUSD(snapshot))
        return { QStringLiteral("~") + TokenFormat::usd(*estimate), QStringLiteral("today") };
    // Without an estimate the detail tells two cases apart: no tokens at all, or tokens whose cost
    // could not be estimated.
    return { QStringLiteral("\u2014"),
        SnapshotCharts::billableTotal(snapshot) < 1 ? QStringLiteral("no usage") : QStringLiteral("incomplete") };
}

QString rawCostToolTip()
{
    return QStringLiteral("Cursor cost is account-reported. Claude and Zevev are API list-price equivalents, not "
                          "subscription charges.");
}

QString rawCostToolTip(const AgentSnapshot& snapshot)
{
    const QStringList notes = UsageNotes::all(snapshot);
    return notes.isEmpty() ? rawCostToolTip() : rawCostToolTip() + u'\n' + UsageNotes::shown(notes);
}

QList<MenuPlanMeter> planMeterItems(const AgentSnapshot& snapshot)
{
    QList<MenuPlanMeter> claude;
    // The reference binds to the optional itself, and the condition tests whether it holds a
    // value.
    if (const std::optional<PlanMeters>& meters = snapshot.planMeters) {
        const QColor color = QVTheme::claude();
        const auto add = [&](const std::optional<double>& value, const char* id, const char* label,
                             const char* detail) {
            // A missing value adds no meter, so it is not mistaken for 0 percent used. The label
            // is read as UTF-8 because of its middle dot; id and detail are plain ASCII.
            if (value)
                claude.append(
                    { QString::fromLatin1(id), QString::fromUtf8(label), QString::fromLatin1(detail), *value, color });
        };
        add(meters->fiveHour, "claude-5h", "Claude \u00B7 5h", "window");
        add(meters->sevenDay, "claude-7d", "Claude \u00B7 7d", "window");
        add(meters->extra, "claude-extra", "Claude \u00B7 extra", "allowance");
    }
    QList<MenuPlanMeter> cursor;
    // The percentage is required for this meter, while the remaining amount is optional and only
    // changes the detail: 1250 cents are formatted as 12.5 dollars.
    if (snapshot.cursorPlanMeters && snapshot.cursorPlanMeters->totalPercentUsed) {
        const CursorPlanMeters& meters = *snapshot.cursorPlanMeters;
        const QString detail = meters.remainingCents
            ? TokenFormat::usd(double(*meters.remainingCents) / 100) + QStringLiteral(" left")
            : QStringLiteral("billing cycle");
        cursor.append({ QStringLiteral("cursor-cycle"), QStringLiteral("Cursor \u00B7 cycle"), detail,
            *meters.totalPercentUsed, QVTheme::cursor() });
    }
    return SnapshotCharts::prefersCursorPrimary(snapshot) ? cursor + claude : claude + cursor;
}

double clampedPercent(double percent)
{
    // NaN needs its own test, because std::clamp would return it unchanged and
    // planMeterAccessibleName would then round it to an integer.
    if (std::isnan(percent))
        return 0;
    return std::clamp(percent, 0.0, 100.0);
}

QColor thresholdColor(double value, double orangeFrom, double redFrom, const QColor& normal)
{
    // Red is tested first, since a value past the red limit is past the orange one too. Both
    // limits are inclusive and must use the same unit as `value`, either fractions or percentages.
    if (value >= redFrom)
        return QVPalette::red();
    if (value >= orangeFrom)
        return QVPalette::orange();
    return normal;
}

QString percentText(double percent) { return TokenFormat::percent(percent); }

QString planMeterAccessibleName(const MenuPlanMeter& meter)
{
    const double p = clampedPercent(meter.percent);
    // Uses the clamped value, so a meter at 130 is read out as 100 percent used.
    return meter.label + QStringLiteral(", ") + QString::number(std::lround(p)) + QStringLiteral(" percent used, ")
        + meter.detail;
}

QString agentSecondaryText(const AgentSession& agent)
{
    QStringList parts { AgentPlatforms::displayName(agent.platform) };
    if (agent.cwd) {
        // Keeps only the last part of the path: "/work/app" gives "app". A path ending in a slash
        // has an empty file name and adds nothing.
        const QString folder = QFileInfo(*agent.cwd).fileName();
        if (!folder.isEmpty())
            parts << folder;
    }
    if (agent.model && !agent.model->isEmpty()) {
        const QString model = UsageCharts::displayModelName(*agent.model);
        // Tested again after the conversion, so that an empty display name leaves no trailing dot.
        if (!model.isEmpty())
            parts << model;
    }
    return parts.join(middleDot);
}

std::optional<MenuColoredText> agentContextText(const AgentSession& agent)
{
    // A limit below 1 counts as unknown, which also rules out dividing by zero.
    if (!agent.contextUsed || !agent.contextLimit || *agent.contextLimit < 1)
        return std::nullopt;
    // 150000 of 200000 gives 0.75, shown as 75 and already orange. Use above the limit stays at
    // 1.0, in red.
    const double fill = std::clamp(double(*agent.contextUsed) / double(*agent.contextLimit), 0.0, 1.0);
    return MenuColoredText { TokenFormat::percent(fill * 100) + QStringLiteral(" ctx"),
        thresholdColor(fill, 0.75, 0.9, QVTheme::cursor()) };
}

QString agentAccessibleName(const AgentSession& agent)
{
    return AgentPlatforms::displayName(agent.platform) + QStringLiteral(" agent ") + agent.name
        + QStringLiteral(", working");
}

QString moreWorkingText(qsizetype workingCount)
{
    // Meant for counts above 4: 6 gives "+2 more working". The 4 has to match the number of agents
    // listed by the caller.
    return QLatin1Char('+') + QString::number(workingCount - 4) + QStringLiteral(" more working");
}

QString portHostText(const LocalPort& port)
{
    return QString(LocalPorts::loopbackHostName) + QLatin1Char(':') + QString::number(port.port);
}

QString portAccessibleName(const LocalPort& port)
{
    return QStringLiteral("Open ") + port.projectName() + QStringLiteral(" at ") + QString(LocalPorts::loopbackHostName)
        + QStringLiteral(" port ") + QString::number(port.port);
}

QString moreServersText(qsizetype serverCount)
{
    // The same scheme with 3 listed servers: 5 gives "+2 more servers".
    return QLatin1Char('+') + QString::number(serverCount - 3) + QStringLiteral(" more servers");
}

QString nextPortChipTitle(int port, bool copied)
{
    // The port belongs to the second branch only, since + binds tighter than the conditional;
    // "Copied" stands alone.
    return copied ? QStringLiteral("Copied") : QStringLiteral("Free :") + QString::number(port);
}

QString nextPortHelpText(int port) { return QStringLiteral("Copy PORT=") + QString::number(port); }

QString portClipboardText(int port) { return QStringLiteral("PORT=") + QString::number(port); }

std::optional<MenuFooterStatus> footerStatus(const std::optional<QString>& lastError, bool syncEnabled, bool isSignedIn,
    const std::optional<QString>& lastSyncError)
{
    // A general error hides the sync status. Sync is mentioned only when it is enabled and the
    // user is signed in, so an old sync error does not show after signing out.
    if (lastError)
        return MenuFooterStatus { *lastError, QStringLiteral("exclamationmark.triangle.fill"), QVPalette::red() };
    if (syncEnabled && isSignedIn) {
        if (lastSyncError)
            return MenuFooterStatus { QStringLiteral("Cloud sync needs attention"), QStringLiteral("icloud.slash"),
                QVPalette::red() };
        return MenuFooterStatus { QStringLiteral("Cloud sync is on"), QStringLiteral("checkmark.icloud"),
            QVPalette::secondary() };
    }
    return std::nullopt;
}

} // namespace MenuBarTexts
