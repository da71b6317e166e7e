#include "models/portprojectgroup.h"

#include <QSet>

#include <algorithm>

QString PortProjectGroup::keyOf(const LocalPort& port)
{
    return port.cwd ? *port.cwd : QStringLiteral("process:") + QString::number(port.pid);
}

std::optional<QString> PortProjectGroup::path(const QString& home) const
{
    for (const LocalPort& port : ports) {
        if (!port.cwd)
            continue;
        const QString& folder = *port.cwd;
        if (!home.isEmpty() && folder == home)
            return QStringLiteral("~");
        if (!home.isEmpty() && folder.startsWith(home + QLatin1Char('/')))
            return QLatin1Char('~') + folder.mid(home.size());
        return folder;
    }
    return std::nullopt;
}

QList<LocalPort> PortProjectGroup::primaryPorts() const
{
    QList<LocalPort> primary;
    for (const LocalPort& port : ports) {
        if (port.port < firstInternalPort)
            primary.append(port);
    }
    if (primary.isEmpty() && !ports.isEmpty())
        primary.append(ports.constFirst());
    return primary;
}

QList<LocalPort> PortProjectGroup::internalPorts() const
{
    // The primary ports are those below the internal range or, when there are
    // none, the first port alone; the rest share no pid and port with them.
    const bool anyPrimary = std::any_of(
        ports.cbegin(), ports.cend(), [](const LocalPort& port) { return port.port < firstInternalPort; });
    QList<LocalPort> internal;
    if (ports.isEmpty())
        return internal;
    const LocalPort& first = ports.constFirst();
    for (const LocalPort& port : ports) {
        const bool primary
            = anyPrimary ? port.port < firstInternalPort : (port.pid == first.pid && port.port == first.port);
        if (!primary)
            internal.append(port);
    }
    return internal;
}

std::optional<LocalPort> PortProjectGroup::preferredOpenPort() const
{
    for (const LocalPort& port : primaryPorts()) {
        if (port.isLikelyDevelopment())
            return port;
    }
    for (const LocalPort& port : ports) {
        if (port.isLikelyDevelopment())
            return port;
    }
    return std::nullopt;
}

bool PortProjectGroup::hasDevelopmentPort() const
{
    return std::any_of(ports.cbegin(), ports.cend(), [](const LocalPort& port) { return port.isLikelyDevelopment(); });
}

qint64 PortProjectGroup::minimumPort() const
{
    qint64 lowest = ports.isEmpty() ? 0 : ports.constFirst().port;
    for (const LocalPort& port : ports)
        lowest = std::min(lowest, port.port);
    return lowest;
}

QString PortProjectGroup::title() const { return ports.isEmpty() ? QString() : ports.constFirst().projectName(); }

QString PortProjectGroup::processSummary() const
{
    QSet<qint32> pids;
    for (const LocalPort& port : ports)
        pids.insert(port.pid);
    const qsizetype n = pids.size();
    return QString::number(n) + (n == 1 ? QStringLiteral(" process") : QStringLiteral(" processes"));
}
