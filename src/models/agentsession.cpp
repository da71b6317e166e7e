/*
 * Turns a session into JSON and back, and hashes it. Optional fields are written only when set,
 * and optional reads take an absent or null key as unset, so "not known" survives a round trip. A
 * field added to the struct has to be carried through the writing, the reading and the hash
 * together.
 */
#include "models/agentsession.h"

#include "models/modelhasher.h"
#include "models/modeljsonreader.h"

QJsonObject AgentSession::toJson() const
{
    QJsonObject json {
        { QStringLiteral("id"), id },
        { QStringLiteral("platform"), AgentPlatforms::rawValue(platform) },
        { QStringLiteral("name"), name },
        { QStringLiteral("status"), AgentStatuses::rawValue(status) },
    };
    if (cwd)
        json.insert(QStringLiteral("cwd"), *cwd);
    if (model)
        json.insert(QStringLiteral("model"), *model);
    // Written as seconds with a fraction, so milliseconds are kept: 1500 ms after the epoch
    // becomes 1.5.
    if (startedAt)
        json.insert(QStringLiteral("startedAt"), ModelJson::secondsFromDate(*startedAt));
    // Tests presence, not value, so a known count of 0 is still written.
    if (contextUsed)
        json.insert(QStringLiteral("contextUsed"), *contextUsed);
    if (contextLimit)
        json.insert(QStringLiteral("contextLimit"), *contextLimit);
    if (detail)
        json.insert(QStringLiteral("detail"), *detail);
    return json;
}

Result<AgentSession> AgentSession::fromJson(const QJsonObject& json)
{
    ModelJsonReader reader(json, QStringLiteral("AgentSession"));
    AgentSession session;
    session.id = reader.string(QStringLiteral("id"));
    session.platform
        = reader.enumeration(QStringLiteral("platform"), AgentPlatforms::fromRawValue, AgentPlatform::Claude);
    session.name = reader.string(QStringLiteral("name"));
    session.cwd = reader.optionalString(QStringLiteral("cwd"));
    session.model = reader.optionalString(QStringLiteral("model"));
    session.status = reader.enumeration(QStringLiteral("status"), AgentStatuses::fromRawValue, AgentStatus::Unknown);
    session.startedAt = reader.optionalDate(QStringLiteral("startedAt"));
    session.contextUsed = reader.optionalInteger(QStringLiteral("contextUsed"));
    session.contextLimit = reader.optionalInteger(QStringLiteral("contextLimit"));
    session.detail = reader.optionalString(QStringLiteral("detail"));
    // The reads above need no checks in between: the reader keeps its first error, and finish()
    // turns that state into the result.
    return reader.finish(session);
}

// Order matters, since each step mixes into the running seed; keep the declared order.
size_t qHash(const AgentSession& session, size_t seed) noexcept
{
    return ModelHasher(seed)
        .add(session.id)
        .add(session.platform)
        .add(session.name)
        .add(session.cwd)
        .add(session.model)
        .add(session.status)
        .add(session.startedAt)
        .add(session.contextUsed)
        .add(session.contextLimit)
        .add(session.detail)
        .result();
}
