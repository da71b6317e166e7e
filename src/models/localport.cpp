/*
 * Derives from a listening socket what a list of local services shows: an address to open, a
 * service name, a project label and a guess whether it is development work. The tests run on
 * lower-cased copies of the command or address, while fallback labels keep the original case. The
 * project label falls back to the service name when the working folder says nothing.
 */
#include "models/localport.h"

#include "support/environment.h"

#include <QDir>

#include <array>

namespace {

// Matches prefixes and case counts, so callers pass lower-cased text. "node" also matches
// "nodemon".
bool matchesAny(const QString& value, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (value.startsWith(QLatin1String(name)))
            return true;
    }
    return false;
}

// The last component of a cleaned absolute path; "/" for the root.
QString lastComponent(const QString& cleanPath)
{
    // Without this the root would give an empty name, since nothing follows its slash.
    if (cleanPath == QLatin1String("/"))
        return cleanPath;
    return cleanPath.section(QLatin1Char('/'), -1);
}

} // namespace

// One process can listen on several ports, so the pid alone is not enough. The address is not part
// of the id.
QString LocalPort::id() const { return QString::number(pid) + QLatin1Char('-') + QString::number(port); }

QUrl LocalPort::localURL() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(LocalPorts::loopbackHostName);
    url.setPort(static_cast<int>(port));
    return url;
}

// The numeric forms may stand inside a longer text, but the host name must match whole. "*" gives
// false.
bool LocalPort::isLocalOnly() const
{
    const QString lower = address.toLower();
    return lower.contains(QLatin1String("127.0.0.1")) || lower.contains(QLatin1String("[::1]"))
        || lower == LocalPorts::loopbackHostName;
}

// The first match wins. "node" and "python" must match whole, so "nodemon" keeps its own name,
// while "redis-server" and "python3.12" match by prefix.
QString LocalPort::displayCommand() const
{
    const QString lower = command.toLower();
    if (lower.startsWith(QLatin1String("redis")))
        return QStringLiteral("Redis");
    if (lower.startsWith(QLatin1String("postgres")))
        return QStringLiteral("Postgres");
    if (lower.startsWith(QLatin1String("mysqld")))
        return QStringLiteral("MySQL");
    if (lower.startsWith(QLatin1String("mongod")))
        return QStringLiteral("MongoDB");
    if (lower == QLatin1String("node") || lower.startsWith(QLatin1String("next-server")))
        return QStringLiteral("Node.js");
    if (lower == QLatin1String("python") || lower.startsWith(QLatin1String("python3")))
        return QStringLiteral("Python");
    if (lower == QLatin1String("com.docker.backend"))
        return QStringLiteral("Docker");
    if (!command.isEmpty())
        return command;
    return QStringLiteral("Local service");
}

QString LocalPort::projectName() const
{
    if (!cwd || cwd->isEmpty() || *cwd == QLatin1String("/"))
        return displayCommand();
    // Drops a trailing slash, which would otherwise leave the last component empty.
    const QString path = QDir::cleanPath(*cwd);
    const QString name = lastComponent(path);
    // Folder names too common to tell projects apart; the parent's name is put in front of them.
    static const std::array<QLatin1String, 9> genericNames { QLatin1String("api"), QLatin1String("app"),
        QLatin1String("apps"), QLatin1String("backend"), QLatin1String("client"), QLatin1String("frontend"),
        QLatin1String("server"), QLatin1String("src"), QLatin1String("web") };
    const QString lowerName = name.toLower();
    for (const QLatin1String generic : genericNames) {
        if (lowerName != generic)
            continue;
        // For "/work/shop/server" the last slash is at 10, the parent path is "/work/shop" and the
        // label "shop / server". For "/server" it is at 0, the parent is the root, and the label
        // stays "server".
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        const QString parentPath = slash <= 0 ? QStringLiteral("/") : path.left(slash);
        const QString parent = lastComponent(parentPath);
        if (!parent.isEmpty() && parent != QLatin1String("/"))
            return parent + QStringLiteral(" / ") + name;
        break;
    }
    return name.isEmpty() ? displayCommand() : name;
}

// The order decides: the first list rules a process out even if it runs in a project folder, the
// second accepts it by name, and only then do folder and port count.
bool LocalPort::isLikelyDevelopment() const
{
    const QString lower = command.toLower();
    if (matchesAny(lower, { "adb", "mongod", "mysqld", "postgres", "redis-server" }))
        return false;
    if (matchesAny(lower,
            { "bun", "com.docker.backend", "deno", "dotnet", "gunicorn", "miniflare", "next-server", "node", "php",
                "python", "rails", "ruby", "swift", "uvicorn", "vite", "wrangler" }))
        return true;
    if (cwd) {
        const QString home = Environment::home();
        const QString& dir = *cwd;
        // The slash after home keeps "/home/me2" from passing for "/home/me". Hidden folders are
        // looked for only below home, so a dot folder above it does no harm.
        if (dir.startsWith(home + QLatin1Char('/')) && !dir.startsWith(home + QStringLiteral("/Library/"))
            && !dir.startsWith(home + QStringLiteral("/Applications/"))
            && !dir.mid(home.size()).contains(QLatin1String("/.")) && !dir.contains(QLatin1String("/node_modules/")))
            return true;
    }
    // A folder that fails the test is no refusal; the port still decides, with 3000 and 4999 both
    // included.
    return port >= 3000 && port <= 4999
        && !matchesAny(lower, { "controlcenter", "rapportd", "sharingd", "airplayxpch", "identityservicesd" });
}

size_t qHash(const LocalPort& port, size_t seed) noexcept
{
    // value_or() makes an unset folder look like an empty one, so its presence is hashed too.
    return qHashMulti(
        seed, port.port, port.pid, port.command, port.address, port.cwd.value_or(QString()), port.cwd.has_value());
}
