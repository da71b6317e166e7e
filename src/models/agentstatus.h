#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

// Whether an agent session is doing work right now.
enum class AgentStatus { Working, Idle, Unknown };

namespace AgentStatuses {

inline constexpr std::array<AgentStatus, 3> allCases { AgentStatus::Working, AgentStatus::Idle, AgentStatus::Unknown };

QString rawValue(AgentStatus status);
std::optional<AgentStatus> fromRawValue(QStringView raw);

} // namespace AgentStatuses

inline size_t qHash(AgentStatus status, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(status), seed); }
