#pragma once

#include "models/agentplatform.h"

#include <QString>

#include <optional>

// Whether an agent's command-line program was found, and whether it starts.
struct CLIAvailability {
    AgentPlatform platform = AgentPlatform::Claude;
    QString executableName; // "claude", "agent" (cursor) or "zevev"
    std::optional<QString> path; // absolute; absent when not found
    bool authed = false; // "<path> --version" exited with status 0
    friend bool operator==(const CLIAvailability&, const CLIAvailability&) = default;
};
