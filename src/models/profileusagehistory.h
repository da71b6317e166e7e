#pragma once

#include "models/dailyusagepoint.h"

#include <QJsonObject>
#include <QList>

// A long-period usage scan: one point per requested day, oldest first.
// `includesCursor` is true when Cursor's account totals were merged into the
// points' cursor column.
struct ProfileUsageHistory {
    QList<DailyUsagePoint> points;
    bool includesCursor = false;

    QJsonObject toJson() const;
    static Result<ProfileUsageHistory> fromJson(const QJsonObject& json);
};
