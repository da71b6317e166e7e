/*
 * Answers what a project card needs from a group of listeners: its key, title, shortened folder,
 * port lists and the port to open. The split into primary and internal ports rests on one rule in
 * isPrimary, shared by the lists and the counts so that they follow the same division. Nothing is
 * cached; results are worked out from the ports at each call and depend on their ascending order,
 * since the first port stands for the group.
 */
#include "models/portprojectgroup.h"

#include <QSet>

#include <algorithm>

QString PortProjectGroup::keyOf(const LocalPort& port)
{
    // Processes with the same folder share a key even when their pids differ; the prefix marks a
    // key made from a pid.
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
        // The added slash keeps a sibling out: with home "/home/al", "/home/alice" does not match,
        // while "/home/al/app" becomes "~/app".
        if (!home.isEmpty() && folder.startsWith(home + QLatin1Char('/')))
            return QLatin1Char('~') + folder.mid(home.size());
        return folder;
    }
    return std::nullopt;
}

namespace {

bool anyBelowInternalRange(const QList<LocalPort>& ports)
{
    return std::any_of(ports.cbegin(), ports.cend(),
        [](const LocalPort& port) { return port.port < PortProjectGroup::firstInternalPort; });
}

// Whether `port` stands for the project: it is below the internal range or,
// when none is, it is the first port.
bool isPrimary(const LocalPort& port, const LocalPort& first, bool anyBelowRange)
{
    // With nothing below the range, the first port is recognised by pid and number together, as
    // different processes can hold the same port number.
    return anyBelowRange ? port.port < PortProjectGroup::firstInternalPort
                         : port.pid == first.pid && port.port == first.port;
}

// The ports that stand for the project, or the rest.
QList<LocalPort> portsOfKind(const QList<LocalPort>& ports, bool primary)
{
    QList<LocalPort> chosen;
    if (ports.isEmpty())
        return chosen;
    // Ports 3000 and 50000 give 3000 as primary and 50000 as internal; 50000 and 50001 give 50000
    // as primary and 50001 as internal.
    const bool anyBelowRange = anyBelowInternalRange(ports);
    const LocalPort& first = ports.constFirst();
    if (!anyBelowRange && primary)
        return { first };
    for (const LocalPort& port : ports) {
        if (isPrimary(port, first, anyBelowRange) == primary)
            chosen.append(port);
    }
    return chosen;
}

} // namespace

QList<LocalPort> PortProjectGroup::primaryPorts() const { return portsOfKind(ports, true); }

QList<LocalPort> PortProjectGroup::internalPorts() const { return portsOfKind(ports, false); }

qsizetype PortProjectGroup::primaryPortCount() const
{
    if (ports.isEmpty())
        return 0;
    // With a port below the range, the two kinds divide the list, so the primary count is what the
    // internal ones leave; otherwise the first port stands alone.
    return anyBelowInternalRange(ports) ? ports.size() - internalPortCount() : 1;
}

qsizetype PortProjectGroup::internalPortCount() const
{
    if (ports.isEmpty())
        return 0;
    const bool anyBelowRange = anyBelowInternalRange(ports);
    const LocalPort& first = ports.constFirst();
    return std::count_if(
        ports.cbegin(), ports.cend(), [&](const LocalPort& port) { return !isPrimary(port, first, anyBelowRange); });
}

std::optional<LocalPort> PortProjectGroup::preferredOpenPort() const
{
    // Primary ports get the first say; a development port from the internal range is chosen just
    // when no primary one qualifies.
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
    // Starts from a real port, because a start of 0 would win every comparison.
    qint64 lowest = ports.isEmpty() ? 0 : ports.constFirst().port;
    for (const LocalPort& port : ports)
        lowest = std::min(lowest, port.port);
    return lowest;
}

QString PortProjectGroup::title() const { return ports.isEmpty() ? QString() : ports.constFirst().projectName(); }

QString PortProjectGroup::processSummary() const
{
    // The set counts a process once however many ports it holds: pids 10, 10 and 12 give "2
    // processes".
    QSet<qint32> pids;
    for (const LocalPort& port : ports)
        pids.insert(port.pid);
    const qsizetype n = pids.size();
    return QString::number(n) + (n == 1 ? QStringLiteral(" process") : QStringLiteral(" processes"));
}
