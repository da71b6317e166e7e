#pragma once

#include "models/agentplatform.h"
#include "models/bucketkind.h"
#include "models/tokenbucket.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The small records that the charts and tables of the monitoring views are
// drawn from, each derived from a snapshot (see SnapshotCharts).

// One Cursor session's context fill.
struct ContextBarPoint {
    QString id; // the session's id
    QString name;
    qint64 used = 0;
    qint64 limit = 0;
    std::optional<QString> model;

    bool operator==(const ContextBarPoint&) const = default;
};

// One model's row of the per-model table.
struct ModelUsageRow {
    QString id; // "<platform>-<model>"
    AgentPlatform platform = AgentPlatform::Claude;
    QString model;
    TokenBucket tokens;
    std::optional<double> reportedRawCostUSD;
    QDate pricingDay = {}; // the day whose list prices apply; invalid: today's

    bool operator==(const ModelUsageRow&) const = default;
};

// One counter of one model, for the token mix by model and bucket.
struct ModelTokenPoint {
    AgentPlatform platform = AgentPlatform::Claude;
    QString model;
    BucketKind bucket = BucketKind::Input;
    qint64 value = 0;

    QString id() const; // "<platform>-<model>-<bucket>"
    bool operator==(const ModelTokenPoint&) const = default;
};

// One of Claude's plan meters.
struct MeterPoint {
    QString label;
    double percent = 0; // 0 to 100 as stored

    QString id() const { return label; }
    bool operator==(const MeterPoint&) const = default;
};

struct PlatformTokenPoint {
    AgentPlatform platform = AgentPlatform::Claude;
    qint64 total = 0;

    QString id() const { return AgentPlatforms::rawValue(platform); }
    bool operator==(const PlatformTokenPoint&) const = default;
};

struct ModelSharePoint {
    AgentPlatform platform = AgentPlatform::Claude;
    QString model;
    qint64 total = 0;

    QString id() const; // "<platform>-<model>"
    bool operator==(const ModelSharePoint&) const = default;
};

// One model's tokens in one local hour.
struct ModelHourlyUsagePoint {
    QDateTime hour;
    AgentPlatform platform = AgentPlatform::Claude;
    TokenBucket tokens;

    QDateTime id() const { return hour; }
    bool operator==(const ModelHourlyUsagePoint&) const = default;
};

size_t qHash(const ContextBarPoint& point, size_t seed = 0) noexcept;
size_t qHash(const ModelUsageRow& row, size_t seed = 0) noexcept;
size_t qHash(const ModelTokenPoint& point, size_t seed = 0) noexcept;
size_t qHash(const MeterPoint& point, size_t seed = 0) noexcept;
size_t qHash(const PlatformTokenPoint& point, size_t seed = 0) noexcept;
size_t qHash(const ModelSharePoint& point, size_t seed = 0) noexcept;
size_t qHash(const ModelHourlyUsagePoint& point, size_t seed = 0) noexcept;
