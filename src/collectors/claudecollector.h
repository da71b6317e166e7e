#pragma once

#include "models/agentsession.h"
#include "models/planmeters.h"

#include <QList>
#include <QStringList>

#include <optional>

// The Claude Code sessions running on this computer, which of them are
// working, and the plan meters of the Claude desktop app. Reads
// ~/.claude/sessions, the transcripts under ~/.claude/projects and the
// desktop app's files; never writes anything there.
//
// collect() may run on several threads at once. Transcript tails, transcript
// locations and the desktop app's session files are cached for the life of
// the process (keyed by location, revalidated by modification time and size),
// so a tick where nothing changed reads no transcript.
namespace ClaudeCollector {

struct Result {
    // Only the working sessions.
    QList<AgentSession> agents;
    // Sessions whose process is alive, working or not.
    qint64 openCount = 0;
    std::optional<PlanMeters> planMeters;
    // False when the sessions folder exists but could not be listed: a
    // session missing from `agents` may then still be working; callers must
    // not take its absence as the end of its work. A folder or file that does
    // not exist is no failure: it simply holds no sessions.
    bool sessionsReadable = true;
    // The live sessions (by agent session id) whose transcript exists but
    // could not be read this tick: left out of `agents`, their state is
    // unknown and the previous one stands.
    QStringList unreadSessionIds;
};

Result collect();

} // namespace ClaudeCollector
