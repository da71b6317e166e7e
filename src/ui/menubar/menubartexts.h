#pragma once

#include "models/agentplatform.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

struct AgentSession;
struct AgentSnapshot;
struct LocalPort;

// One plan meter of the popover.
struct MenuPlanMeter {
    QString id;
    QString label;
    QString detail;
    double percent = 0;
    QColor platformColor;

    bool operator==(const MenuPlanMeter&) const = default;
};

// A headline figure and the short line under it.
struct MenuSummary {
    QString value;
    QString detail;

    bool operator==(const MenuSummary&) const = default;
};

// The footer's status line.
struct MenuFooterStatus {
    QString text;
    QString symbol;
    QColor color;

    bool operator==(const MenuFooterStatus&) const = default;
};

// A figure drawn in a colour that depends on it.
struct MenuColoredText {
    QString text;
    QColor color;

    bool operator==(const MenuColoredText&) const = default;
};

// What the popover says, derived from the published state. Pure functions, so
// every figure is recomputed from the snapshot on each redraw.
namespace MenuBarTexts {

QString lastUpdatedText(const AgentSnapshot& snapshot, const QDateTime& now);

qint64 openSessionCount(const AgentSnapshot& snapshot);
QString activityTitle(qsizetype workingCount);
QString activitySubtitle(const AgentSnapshot& snapshot);
// "2 working", "idle" or "3 open".
QString platformStatusText(qint64 working, qint64 open);
QString platformToolTip(AgentPlatform platform, qint64 working, qint64 open);

MenuSummary usageSummary(const AgentSnapshot& snapshot);
MenuSummary costSummary(const AgentSnapshot& snapshot);
QString rawCostToolTip();
// The above, then what leaves the cost out or short, one a line.
QString rawCostToolTip(const AgentSnapshot& snapshot);

QList<MenuPlanMeter> planMeterItems(const AgentSnapshot& snapshot);
// The percentage limited to 0…100.
double clampedPercent(double percent);
// Red from 90, orange from 75, otherwise the normal colour.
QColor thresholdColor(double value, double orangeFrom, double redFrom, const QColor& normal);
// "42%" from 42.4 (printf rounding).
QString percentText(double percent);
QString planMeterAccessibleName(const MenuPlanMeter& meter);

QString agentSecondaryText(const AgentSession& agent);
// "68% ctx" in its threshold colour; nothing without a usable limit.
std::optional<MenuColoredText> agentContextText(const AgentSession& agent);
QString agentAccessibleName(const AgentSession& agent);
QString moreWorkingText(qsizetype workingCount);

// "localhost:5173"
QString portHostText(const LocalPort& port);
QString portAccessibleName(const LocalPort& port);
QString moreServersText(qsizetype serverCount);
QString nextPortChipTitle(int port, bool copied);
QString nextPortHelpText(int port);
// What the clipboard receives for a copied port.
QString portClipboardText(int port);

std::optional<MenuFooterStatus> footerStatus(const std::optional<QString>& lastError, bool syncEnabled, bool isSignedIn,
    const std::optional<QString>& lastSyncError);

} // namespace MenuBarTexts
