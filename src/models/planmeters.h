#pragma once

#include "support/result.h"

#include <QJsonObject>

#include <optional>

// Claude's plan meters, each a percentage as the source stores it (42 = 42 %).
struct PlanMeters {
    std::optional<double> fiveHour;
    std::optional<double> sevenDay;
    std::optional<double> extra;

    bool operator==(const PlanMeters&) const = default;

    QJsonObject toJson() const;
    static Result<PlanMeters> fromJson(const QJsonObject& json);
};

size_t qHash(const PlanMeters& meters, size_t seed = 0) noexcept;
