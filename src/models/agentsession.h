#pragma once

#include "models/agentplatform.h"
#include "models/agentstatus.h"
#include "support/result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One live agent session. `id` is a source prefix ("claude:", "zevev:",
// "zevev-rollout:", "cursor:", "cursor-worker:") plus the source's own key,
// which keeps the ids of different sources apart.
struct AgentSession {
    QString id;
    AgentPlatform platform = AgentPlatform::Claude;
    QString name;
    std::optional<QString> cwd;
    std::optional<QString> model;
    AgentStatus status = AgentStatus::Unknown;
    std::optional<QDateTime> startedAt;
    std::optional<qint64> contextUsed;
    std::optional<qint64> contextLimit;
    std::optional<QString> detail;

    bool operator==(const AgentSession&) const = default;

    QJsonObject toJson() const;
    static Result<AgentSession> fromJson(const QJsonObject& json);
};

size_t qHash(const AgentSession& session, size_t seed = 0) noexcept;
