#pragma once

#include "models/agentsession.h"

#include <QList>

// Cursor's working agents: editor composers that are running a turn (from
// the global-storage state database) and live command-line agent workers
// (from the pid files of the agent-worker folder). Never writes either.
namespace CursorCollector {

struct Result {
    // The working composers in header order, then the live workers in folder order.
    QList<AgentSession> agents;
    // Open composers (running or not), archived ones, sub-agents and the draft left out.
    qint64 openCount = 0;
    // The working composers again, with their context fill; never workers.
    QList<AgentSession> contextSessions;
    // False when the state database exists but could not be read completely
    // this tick (it could not be opened, stayed busy or locked past the
    // timeout, or a query failed part-way). Composers may then be missing
    // from `agents` and `contextSessions`, `openCount` may be too low, and a
    // composer's model and context may come from its header alone. A missing
    // database is no failure: there are simply no composers.
    bool composersReadable = true;
    // False when the worker folder exists but could not be listed.
    bool workersReadable = true;
};

Result collect();

} // namespace CursorCollector
