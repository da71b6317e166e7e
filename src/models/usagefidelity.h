#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

// Billable: the slice's token counts are real usage and enter totals, charts
// and cost estimates. ContextOnly: only the live context fill of the
// platform's sessions is known; the slice's counts are left out of totals.
enum class UsageFidelity { Billable, ContextOnly };

namespace UsageFidelities {

inline constexpr std::array<UsageFidelity, 2> allCases { UsageFidelity::Billable, UsageFidelity::ContextOnly };

QString rawValue(UsageFidelity fidelity);
std::optional<UsageFidelity> fromRawValue(QStringView raw);

} // namespace UsageFidelities

inline size_t qHash(UsageFidelity fidelity, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(fidelity), seed);
}
