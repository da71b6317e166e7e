#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Every location the app reads or writes, computed at each call from HOME and
// the XDG variables so that tests (and users who move them) are honoured.
namespace Paths {

QString home();
QString dataHome(); // $XDG_DATA_HOME or ~/.local/share
QString configHome(); // $XDG_CONFIG_HOME or ~/.config
QString cacheHome(); // $XDG_CACHE_HOME or ~/.cache
// $XDG_DATA_DIRS (absolute entries only) or /usr/local/share and /usr/share.
QStringList dataDirs();

QString appData(); // <dataHome>/Vantrel
QString legacyAppData(); // <dataHome>/Quorvane
QString appCache(); // <cacheHome>/Vantrel

// An agent desktop app's own data folder, e.g. agentAppData("Claude").
QString agentAppData(const QString& appName);

// A dot-folder of an agent in HOME, e.g. dotFolder(".cursor").
QString dotFolder(const QString& name);

// Claude Code's folder (projects/, sessions/): $CLAUDE_CONFIG_DIR when set,
// otherwise ~/.claude.
QString claudeHome();
// The Zevev agent's folder: $ZEVEV_HOME when set, otherwise ~/.zevev.
QString zevevHome();
// A path that another program's setting names: absolute, or from the home
// folder ("~" or "~/…"), cleaned; none for an empty or relative one.
std::optional<QString> userPath(const QString& value);

// Where an agent's folder came from, to tell the user which one was read.
struct AgentHome {
    QString folder;
    QString variable; // the environment variable that may move it
    bool fromVariable = false; // the variable named the folder
    QString ignoredValue; // a value that is no absolute path, passed over
};
AgentHome claudeHomeSource();
AgentHome zevevHomeSource();

// An external tool: the environment variable VANTREL_TOOL_<NAME> (upper case)
// when set, otherwise the first executable named `name` on PATH, otherwise
// `fallback`. Tests point tools at fakes through the variable.
QString tool(const QString& name, const QString& fallback = {});

// Where the kernel's process tables are mounted: /proc, or VANTREL_PROC_ROOT
// (tests give a folder laid out the same way).
QString procRoot();

// True when `candidate` resolves (symlinks followed) to a path inside `folder`.
bool isInside(const QString& folder, const QString& candidate);

// True for a plain file name: [A-Za-z0-9._-]+, not "." or "..", no "..".
bool isPlainFileName(const QString& name);

} // namespace Paths
