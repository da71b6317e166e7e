/*
 * Joins path strings only, building the database path on the folder path; neither is checked for
 * existence.
 */
#include "collectors/cursorpaths.h"

#include "platform/paths.h"

namespace CursorPaths {

QString globalStorage()
{
    return Paths::agentAppData(QStringLiteral("Cursor")) + QStringLiteral("/User/globalStorage");
}

QString stateDatabase() { return globalStorage() + QStringLiteral("/state.vscdb"); }

} // namespace CursorPaths
