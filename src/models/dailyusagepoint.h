#pragma once

#include "support/result.h"

#include <QDateTime>
#include <QJsonObject>

// The billable tokens of one day per platform; `day` (the local start of the
// day) is its identity.
struct DailyUsagePoint {
    QDateTime day;
    qint64 claude = 0;
    qint64 zevev = 0;
    qint64 cursor = 0;

    bool operator==(const DailyUsagePoint&) const = default;

    QJsonObject toJson() const;
    static Result<DailyUsagePoint> fromJson(const QJsonObject& json);
};

size_t qHash(const DailyUsagePoint& point, size_t seed = 0) noexcept;
