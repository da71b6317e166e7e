/*
 * Maps a status to its stored text and back. The reverse lookup compares with rawValue() over
 * allCases, so the texts stand in one place and must match exactly, including case.
 */
#include "models/agentstatus.h"

namespace AgentStatuses {

QString rawValue(AgentStatus status)
{
    switch (status) {
    case AgentStatus::Working:
        return QStringLiteral("working");
    case AgentStatus::Idle:
        return QStringLiteral("idle");
    case AgentStatus::Unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

std::optional<AgentStatus> fromRawValue(QStringView raw)
{
    for (const AgentStatus status : allCases) {
        if (raw == rawValue(status))
            return status;
    }
    return std::nullopt;
}

} // namespace AgentStatuses
