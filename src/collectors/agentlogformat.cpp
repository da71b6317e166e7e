#include "agentlogformat.h"

#include "platform/paths.h"

namespace AgentLogFormat {

QString claudeProjectsFolder() { return Paths::claudeHome() + QStringLiteral("/projects"); }

bool isContinuingStopReason(QStringView stopReason) { return stopReason == u"tool_use" || stopReason == u"max_tokens"; }

QString zevevSessionsFolder() { return Paths::zevevHome() + QStringLiteral("/sessions"); }

QString zevevArchivedSessionsFolder() { return Paths::zevevHome() + QStringLiteral("/archived_sessions"); }

QStringList zevevRolloutFolders() { return { zevevSessionsFolder(), zevevArchivedSessionsFolder() }; }

bool isRolloutFileName(QStringView fileName)
{
    if (!fileName.startsWith(u"rollout-"))
        return false;
    if (fileName.endsWith(compressedSuffix))
        fileName.chop(compressedSuffix.size());
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot >= 0 && fileName.sliced(dot + 1) == u"jsonl";
}

} // namespace AgentLogFormat
