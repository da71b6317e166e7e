/*
 * Translates agent platforms into fixed strings: a raw value, a display name and bundle
 * identifiers. The switches have no default branch, so a compiler can warn when a new platform is
 * not handled; a value outside the enumeration gets an empty result.
 */
#include "models/agentplatform.h"

namespace AgentPlatforms {

QString rawValue(AgentPlatform platform)
{
    switch (platform) {
    case AgentPlatform::Claude:
        return QStringLiteral("claude");
    case AgentPlatform::Cursor:
        return QStringLiteral("cursor");
    case AgentPlatform::Zevev:
        return QStringLiteral("zevev");
    }
    return {};
}

// Inverts rawValue() by trying each entry of allCases, so the spellings exist only once. The match
// is exact: "claude" is found, "Claude" gives nullopt.
std::optional<AgentPlatform> fromRawValue(QStringView raw)
{
    for (const AgentPlatform p : allCases) {
        if (raw == rawValue(p))
            return p;
    }
    return std::nullopt;
}

QString displayName(AgentPlatform platform)
{
    switch (platform) {
    case AgentPlatform::Claude:
        return QStringLiteral("Claude");
    case AgentPlatform::Cursor:
        return QStringLiteral("Cursor");
    case AgentPlatform::Zevev:
        return QStringLiteral("Zevev");
    }
    return {};
}

QStringList bundleIdentifiers(AgentPlatform platform)
{
    switch (platform) {
    case AgentPlatform::Claude:
        return { QStringLiteral("com.anthropic.claudefordesktop"), QStringLiteral("com.anthropic.claude") };
    case AgentPlatform::Cursor:
        return { QStringLiteral("com.todesktop.230313mzl4w4u92"), QStringLiteral("com.cursor.Cursor") };
    case AgentPlatform::Zevev:
        return { QStringLiteral("com.openai.zevev"), QStringLiteral("com.openai.chat") };
    }
    return {};
}

} // namespace AgentPlatforms
