/*
 * Works out folder and tool locations from the environment and checks paths and file names.
 * Nothing is cached: each call reads the variables again, so a change takes effect at the next
 * call. The XDG folders go through envOr and the app's own folders are built on them, while agent
 * folders go through agentHome, which also accepts "~" paths and records where its answer came
 * from.
 */
#include "platform/paths.h"

#include "support/environment.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString envOr(const char* name, const QString& fallback)
{
    // An unset variable reads as empty and takes the fallback too. An accepted value is cleaned,
    // so "/srv//data/" gives "/srv/data" and callers can append "/name" to it.
    const QString value = qEnvironmentVariable(name);
    // XDG: a relative value is invalid and must be ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return fallback;
}

QString canonicalOrClean(const QString& path)
{
    // canonicalFilePath follows links but is empty for a path that does not exist, which is what
    // leads to the steps below.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // Not there (yet): resolve the parent so a missing leaf still compares.
    const QFileInfo info(path);
    // Only one missing level is resolved. If the parent is missing as well, the path is just made
    // absolute and cleaned, with its links not followed.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (!parent.isEmpty())
        return QDir::cleanPath(parent + QLatin1Char('/') + info.fileName());
    return QDir::cleanPath(info.absoluteFilePath());
}

// An agent's own folder variable: an absolute path, or one from "~/".
// Anything else falls back to the usual folder in HOME.
Paths::AgentHome agentHome(const char* variable, const QString& dotFolder)
{
    Paths::AgentHome home;
    home.variable = QString::fromLatin1(variable);
    const QString value = qEnvironmentVariable(variable);
    if (const std::optional<QString> folder = Paths::userPath(value)) {
        home.folder = *folder;
        home.fromVariable = true;
        return home;
    }
    home.fromVariable = false;
    // Empty when the variable was unset, so a non-empty ignoredValue means that it was set but
    // unusable. With ZEVEV_HOME=agents, the folder is ~/.zevev and ignoredValue is "agents".
    home.ignoredValue = value;
    home.folder = Environment::home() + QLatin1Char('/') + dotFolder;
    return home;
}

} // namespace

namespace Paths {

std::optional<QString> userPath(const QString& value)
{
    if (value == QLatin1String("~"))
        return Environment::home();
    // mid(1) keeps the slash: with home "/home/u", "~/x" becomes "/home/u/x". The form "~other/x"
    // matches no case and gives nullopt.
    if (value.startsWith(QLatin1String("~/")))
        return QDir::cleanPath(Environment::home() + value.mid(1));
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return std::nullopt;
}

QString home() { return Environment::home(); }

QString dataHome() { return envOr("XDG_DATA_HOME", home() + QStringLiteral("/.local/share")); }
QString configHome() { return envOr("XDG_CONFIG_HOME", home() + QStringLiteral("/.config")); }
QString cacheHome() { return envOr("XDG_CACHE_HOME", home() + QStringLiteral("/.cache")); }

QStringList dataDirs()
{
    QStringList dirs;
    const QStringList parts = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        // Entries are compared in cleaned form, so "/usr/share/:/usr/share" yields one folder. The
        // first occurrence keeps its place, because the order is the search precedence.
        if (QDir::isAbsolutePath(part) && !dirs.contains(QDir::cleanPath(part)))
            dirs.append(QDir::cleanPath(part));
    }
    // Also reached when the variable was set but held only relative entries.
    if (dirs.isEmpty())
        dirs = { QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share") };
    return dirs;
}

QString appData() { return dataHome() + QStringLiteral("/Vantrel"); }
QString legacyAppData() { return dataHome() + QStringLiteral("/Quorvane"); }
QString appCache() { return cacheHome() + QStringLiteral("/Vantrel"); }

QString agentAppData(const QString& appName) { return configHome() + QLatin1Char('/') + appName; }

QString dotFolder(const QString& name) { return home() + QLatin1Char('/') + name; }

QString claudeHome() { return claudeHomeSource().folder; }

QString zevevHome() { return zevevHomeSource().folder; }

AgentHome claudeHomeSource() { return agentHome("CLAUDE_CONFIG_DIR", QStringLiteral(".claude")); }

AgentHome zevevHomeSource() { return agentHome("ZEVEV_HOME", QStringLiteral(".zevev")); }

QString tool(const QString& name, const QString& fallback) { return Environment::tool(name, fallback); }

bool isInside(const QString& folder, const QString& candidate)
{
    // Both sides are resolved before comparing, so a link inside the folder that points elsewhere
    // counts as outside.
    const QString base = canonicalOrClean(folder);
    const QString path = canonicalOrClean(candidate);
    if (base.isEmpty() || path.isEmpty())
        return false;
    // The closing slash stops "/a/bc" from matching the folder "/a/b", and means "/a/b" is not
    // inside itself. The root already ends in a slash; a second one would match nothing.
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    return path.startsWith(prefix);
}

bool isPlainFileName(const QString& name)
{
    // Two dots in a row are refused anywhere, so "a..b" fails, while ".hidden" passes.
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        // Explicit ASCII ranges rather than QChar::isLetter, which would also accept letters such
        // as "é". Slashes, spaces and control characters fail here.
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QString procRoot()
{
    const QString root = qEnvironmentVariable("VANTREL_PROC_ROOT");
    return root.isEmpty() ? QStringLiteral("/proc") : root;
}

} // namespace Paths
