#pragma once

#include "models/agentsession.h"

#include <QList>

// The Zevev threads working right now and the number of open ones, from the
// agent's thread database (ZevevStateDatabase) and the rollout transcripts under ~/.zevev/sessions
// (only their first 32 KiB are read). Keeps no state; never writes there.
namespace ZevevCollector {

struct Result {
    // Working sessions only.
    QList<AgentSession> agents;
    qint64 openCount = 0;
    // False when the thread database exists but could not be read this tick
    // (locked or busy past the timeout, damaged, or a query failing part-way).
    // `agents` then comes from recent rollout files alone and `openCount`
    // from them: threads that are still working may be missing.
    bool threadsReadable = true;
    // False when ~/.zevev/sessions exists but could not be walked completely
    // while the rollout files were consulted.
    bool rolloutsReadable = true;
};

Result collect();

} // namespace ZevevCollector
