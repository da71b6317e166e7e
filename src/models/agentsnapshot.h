#pragma once

#include "models/agentplatform.h"
#include "models/agentsession.h"
#include "models/cursorplanmeters.h"
#include "models/planmeters.h"
#include "models/usageslice.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>

#include <optional>

// What the central store publishes after each refresh. It has no equality of
// its own: the store compares it with sameContent(), which leaves the refresh
// time out.
struct AgentSnapshot {
    QList<AgentSession> agents;
    QMap<AgentPlatform, qint64> openCounts;
    QList<UsageSlice> usage;
    std::optional<PlanMeters> planMeters;
    std::optional<CursorPlanMeters> cursorPlanMeters;
    QDateTime refreshedAt;

    // The value before the first refresh; its refresh time is distantPast().
    static AgentSnapshot empty();
    // 0001-01-01T00:00:00Z, the earliest date; views test for it to tell that
    // nothing was collected yet.
    static QDateTime distantPast();

    // agents, openCounts, usage, planMeters and cursorPlanMeters are equal.
    bool sameContent(const AgentSnapshot& other) const;

    // The first slice of `platform`, or null.
    const UsageSlice* slice(AgentPlatform platform) const;

    // Working sessions, latest start first (no start counts as distantPast);
    // equal starts keep their order in `agents`.
    QList<AgentSession> workingAgents() const;
    // The billable total of the first Cursor slice, whatever its fidelity.
    qint64 cursorTokenTotal() const;

    QJsonObject toJson() const;
    static Result<AgentSnapshot> fromJson(const QJsonObject& json);
};
