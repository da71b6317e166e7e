/*
 * Builds, compares, queries and stores the state gathered by one refresh. The queries work on the
 * lists held here: the slice lookup feeds the Cursor total, and the working sessions are a sorted
 * copy. The JSON form nests the sessions', slices' and meters' own forms, and reading checks them
 * all through one reader, so a single bad entry spoils the whole snapshot.
 */
#include "models/agentsnapshot.h"

#include "models/modeljsonreader.h"

#include <QJsonArray>

#include <algorithm>

AgentSnapshot AgentSnapshot::empty()
{
    AgentSnapshot snapshot;
    // Set explicitly because a default QDateTime is invalid and would not equal distantPast().
    snapshot.refreshedAt = distantPast();
    return snapshot;
}

// Fixed to UTC so that it is the same instant in any local time zone.
QDateTime AgentSnapshot::distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

// List order counts: the same sessions in another order are different content.
bool AgentSnapshot::sameContent(const AgentSnapshot& other) const
{
    return agents == other.agents && openCounts == other.openCounts && usage == other.usage
        && planMeters == other.planMeters && cursorPlanMeters == other.cursorPlanMeters;
}

// The pointer leads into `usage`, so it must not outlive this snapshot or a change to that list.
const UsageSlice* AgentSnapshot::slice(AgentPlatform platform) const
{
    for (const UsageSlice& candidate : usage) {
        if (candidate.platform == platform)
            return &candidate;
    }
    return nullptr;
}

QList<AgentSession> AgentSnapshot::workingAgents() const
{
    QList<AgentSession> working;
    for (const AgentSession& session : agents) {
        if (session.status == AgentStatus::Working)
            working.append(session);
    }
    const QDateTime past = distantPast();
    // The strict ">" puts late starts first and treats equal ones as ties, which the stable sort
    // leaves in place. Starts of 10:00, none and 11:00 come out as 11:00, 10:00, none.
    std::stable_sort(working.begin(), working.end(), [&past](const AgentSession& a, const AgentSession& b) {
        return a.startedAt.value_or(past) > b.startedAt.value_or(past);
    });
    return working;
}

// Gives 0 both without a Cursor slice and with one whose total is 0.
qint64 AgentSnapshot::cursorTokenTotal() const
{
    const UsageSlice* cursor = slice(AgentPlatform::Cursor);
    return cursor ? cursor->billableTotal() : 0;
}

QJsonObject AgentSnapshot::toJson() const
{
    QJsonArray agentList;
    for (const AgentSession& session : agents)
        agentList.append(session.toJson());
    QJsonObject counts;
    for (auto it = openCounts.cbegin(); it != openCounts.cend(); ++it)
        counts.insert(AgentPlatforms::rawValue(it.key()), it.value());
    QJsonArray slices;
    for (const UsageSlice& slice : usage)
        slices.append(slice.toJson());

    QJsonObject json {
        { QStringLiteral("agents"), agentList },
        { QStringLiteral("openCounts"), counts },
        { QStringLiteral("usage"), slices },
        { QStringLiteral("refreshedAt"), ModelJson::secondsFromDate(refreshedAt) },
    };
    if (planMeters)
        json.insert(QStringLiteral("planMeters"), planMeters->toJson());
    if (cursorPlanMeters)
        json.insert(QStringLiteral("cursorPlanMeters"), cursorPlanMeters->toJson());
    return json;
}

Result<AgentSnapshot> AgentSnapshot::fromJson(const QJsonObject& json)
{
    ModelJsonReader reader(json, QStringLiteral("AgentSnapshot"));
    AgentSnapshot snapshot;
    const QString agentsKey = QStringLiteral("agents");
    // After an earlier failure array() gives an empty list, so the loop does nothing.
    for (const QJsonValue agent : reader.array(agentsKey))
        snapshot.agents.append(reader.nested<AgentSession>(agent, agentsKey));

    const QString countsKey = QStringLiteral("openCounts");
    // The key is required, but an empty object is fine and leaves the counts empty.
    const QJsonObject counts = reader.object(countsKey);
    for (auto it = counts.begin(); it != counts.end() && reader.ok(); ++it) {
        const std::optional<AgentPlatform> platform = AgentPlatforms::fromRawValue(it.key());
        // An unknown platform is an error, not a skipped entry, so no count is lost silently.
        if (!platform) {
            reader.fail(countsKey, QStringLiteral("unknown platform \"") + it.key() + QStringLiteral("\""));
            break;
        }
        // The 0 is only a filler: integerValue() has then recorded a failure, and ok() ends the
        // loop.
        snapshot.openCounts.insert(*platform, reader.integerValue(it.value(), countsKey).value_or(0));
    }

    const QString usageKey = QStringLiteral("usage");
    for (const QJsonValue slice : reader.array(usageKey))
        snapshot.usage.append(reader.nested<UsageSlice>(slice, usageKey));

    snapshot.planMeters = reader.optionalNested<PlanMeters>(QStringLiteral("planMeters"));
    snapshot.cursorPlanMeters = reader.optionalNested<CursorPlanMeters>(QStringLiteral("cursorPlanMeters"));
    // Required, unlike the two meters above.
    snapshot.refreshedAt = reader.date(QStringLiteral("refreshedAt"));
    return reader.finish(snapshot);
}
