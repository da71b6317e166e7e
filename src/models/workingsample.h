#pragma once

#include "support/result.h"

#include <QDateTime>
#include <QJsonObject>

// The number of working agents at one refresh; `at` is its identity.
struct WorkingSample {
    QDateTime at;
    qint64 working = 0; // all platforms
    qint64 claude = 0;
    qint64 cursor = 0;
    qint64 zevev = 0;

    bool operator==(const WorkingSample&) const = default;

    QJsonObject toJson() const;
    static Result<WorkingSample> fromJson(const QJsonObject& json);
};

size_t qHash(const WorkingSample& sample, size_t seed = 0) noexcept;
