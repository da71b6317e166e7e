#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

// The five counters of a TokenBucket, in their order.
enum class BucketKind { Input, Output, CacheRead, CacheWrite, Reasoning };

namespace BucketKinds {

inline constexpr std::array<BucketKind, 5> allCases { BucketKind::Input, BucketKind::Output, BucketKind::CacheRead,
    BucketKind::CacheWrite, BucketKind::Reasoning };

QString rawValue(BucketKind kind);
std::optional<BucketKind> fromRawValue(QStringView raw);
// The name shown in the bucket charts, e.g. "Cache read".
QString displayName(BucketKind kind);

} // namespace BucketKinds

inline size_t qHash(BucketKind kind, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(kind), seed); }
