#pragma once

#include "models/tokenbucket.h"

#include <QString>

// One model's tokens within a usage slice; the model name is its identity.
struct ModelUsage {
    QString model;
    TokenBucket tokens;

    bool operator==(const ModelUsage&) const = default;

    QJsonObject toJson() const;
    static Result<ModelUsage> fromJson(const QJsonObject& json);
};

size_t qHash(const ModelUsage& usage, size_t seed = 0) noexcept;
