/*
 * Holds Cursor's plan meters as optional values, so that a figure that was not reported stays
 * distinct from a reported zero, with JSON conversion, equality and a hash.
 */
#pragma once

#include "support/result.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// Cursor's billing-cycle meters as its account reports them.
struct CursorPlanMeters {
    std::optional<double> totalPercentUsed;
    std::optional<QString> displayMessage;
    // The three amounts are whole cents, so no fraction is rounded.
    std::optional<qint64> includedSpendCents;
    std::optional<qint64> limitCents;
    std::optional<qint64> remainingCents;

    bool operator==(const CursorPlanMeters&) const = default;

    QJsonObject toJson() const;
    static Result<CursorPlanMeters> fromJson(const QJsonObject& json);
};

size_t qHash(const CursorPlanMeters& meters, size_t seed = 0) noexcept;
