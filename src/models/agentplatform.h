#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The three agents Vantrel knows. The raw value is the stable text form used
// in ids, stored files and settings.
enum class AgentPlatform { Claude, Cursor, Zevev };

namespace AgentPlatforms {

inline constexpr std::array<AgentPlatform, 3> allCases { AgentPlatform::Claude, AgentPlatform::Cursor,
    AgentPlatform::Zevev };

QString rawValue(AgentPlatform platform);
// Exactly "claude", "cursor" or "zevev" (case-sensitive); anything else gives nothing.
std::optional<AgentPlatform> fromRawValue(QStringView raw);
// "Claude", "Cursor" or "Zevev".
QString displayName(AgentPlatform platform);
// The desktop application's identifiers, preferred first.
QStringList bundleIdentifiers(AgentPlatform platform);

} // namespace AgentPlatforms

inline size_t qHash(AgentPlatform platform, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(platform), seed);
}
