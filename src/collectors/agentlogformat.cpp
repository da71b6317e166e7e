/*
 * Derives the agents' log folders from their home folders, classifies stop reasons and file names,
 * and reads a start time from the first bytes of a rollout. None of these functions keeps state or
 * opens a file; rolloutStartMs() works on bytes the caller has already read.
 */
#include "agentlogformat.h"

#include "collectors/usagelogparsing.h"
#include "platform/paths.h"

#include <cstring>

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
    // Only the outer suffix goes, so "rollout-a.jsonl.zst" passes while "rollout-a.zst" fails for
    // want of "jsonl".
    if (fileName.endsWith(compressedSuffix))
        fileName.chop(compressedSuffix.size());
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot >= 0 && fileName.sliced(dot + 1) == u"jsonl";
}

std::optional<qint64> rolloutStartMs(QByteArrayView head)
{
    const std::string_view bytes(head.data(), size_t(head.size()));
    // Without a line feed the whole head counts as the line. The text is scanned, not parsed as
    // JSON, so a line cut off after the timestamp still gives its time.
    const std::string_view line = bytes.substr(0, bytes.find('\n'));
    // A quote inside a text is escaped, so the first "timestamp" in quotes
    // followed by a colon is a key.
    constexpr std::string_view key = "\"timestamp\"";
    for (size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
        size_t p = at + key.size();
        const auto skipSpace = [&] {
            while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\r'))
                ++p;
        };
        skipSpace();
        // Here "timestamp" was a value, as in "type":"timestamp", so the search goes on.
        if (p >= line.size() || line[p] != ':')
            continue;
        ++p;
        skipSpace();
        if (p >= line.size() || line[p] != '"')
            return std::nullopt;
        const size_t end = line.find('"', p + 1);
        if (end == std::string_view::npos)
            return std::nullopt;
        return UsageLogParsing::internetDateTimeMs(line.substr(p + 1, end - p - 1));
    }
    return std::nullopt;
}

} // namespace AgentLogFormat
