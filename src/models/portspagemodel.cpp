/*
 * Narrows a listener list by scope and search text, then gathers the rest into sorted project
 * groups. The list is meant to pass through scopedPorts, visiblePorts and projectGroups in that
 * order, each returning a new list and leaving its input as it was. The other functions turn
 * counts, flags and single listeners into wording, clipboard values and menu entries. Nothing is
 * remembered between calls, so the counts and flags given to the text functions have to describe
 * the same lists.
 */
#include "models/portspagemodel.h"

#include <QCollator>
#include <QHash>

#include <algorithm>

namespace PortsPageModel {

QString normalizedQuery(const QString& query) { return query.trimmed().toLower(); }

bool isSearching(const QString& query) { return !query.trimmed().isEmpty(); }

QList<LocalPort> scopedPorts(const QList<LocalPort>& localPorts, bool showAllListeners)
{
    if (showAllListeners)
        return localPorts;
    QList<LocalPort> development;
    for (const LocalPort& port : localPorts) {
        if (port.isLikelyDevelopment())
            development.append(port);
    }
    return development;
}

QList<LocalPort> visiblePorts(const QList<LocalPort>& scoped, const QString& query)
{
    // Lower-casing both the needle and the searched texts makes contains() ignore case. A query of
    // spaces trims to nothing and returns the whole list, in agreement with isSearching().
    const QString needle = normalizedQuery(query);
    if (needle.isEmpty())
        return scoped;
    QList<LocalPort> matches;
    for (const LocalPort& port : scoped) {
        // Numbers match as decimal substrings, so "30" finds port 3000, port 8030 and pid 1304.
        // The folder is optional and has to be tested before it is dereferenced.
        const bool hit = QString::number(port.port).contains(needle) || QString::number(port.pid).contains(needle)
            || port.projectName().toLower().contains(needle) || port.command.toLower().contains(needle)
            || (port.cwd && port.cwd->toLower().contains(needle));
        if (hit)
            matches.append(port);
    }
    return matches;
}

QList<PortProjectGroup> projectGroups(const QList<LocalPort>& visible)
{
    QList<PortProjectGroup> groups;
    // Holds positions in groups rather than pointers, because append() may move the elements to
    // new storage.
    QHash<QString, qsizetype> indexByKey;
    for (const LocalPort& port : visible) {
        const QString key = PortProjectGroup::keyOf(port);
        const auto it = indexByKey.constFind(key);
        if (it == indexByKey.constEnd()) {
            // The size before the append is the index the new group will get, so this insert has
            // to come first. Keys A, B, A give group A at 0 with two ports and group B at 1 with
            // one.
            indexByKey.insert(key, groups.size());
            groups.append(PortProjectGroup { key, { port } });
        } else {
            groups[*it].ports.append(port);
        }
    }
    for (PortProjectGroup& group : groups) {
        std::stable_sort(group.ports.begin(), group.ports.end(),
            [](const LocalPort& a, const LocalPort& b) { return a.port < b.port; });
    }
    // Ties on every key keep the first-seen order, which follows the scan's order.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A group with a development listener on 5173 comes before a group without one on port 80;
    // between two development groups, 3000 comes before 5173. The title counts only when the
    // lowest ports are equal too.
    std::stable_sort(groups.begin(), groups.end(), [&collator](const PortProjectGroup& a, const PortProjectGroup& b) {
        const bool aDev = a.hasDevelopmentPort();
        const bool bDev = b.hasDevelopmentPort();
        if (aDev != bDev)
            return aDev;
        if (a.minimumPort() != b.minimumPort())
            return a.minimumPort() < b.minimumPort();
        return collator.compare(a.title(), b.title()) < 0;
    });
    return groups;
}

int runningProjectCount(const QList<LocalPort>& developmentPorts)
{
    QSet<QString> projects;
    // The prefixes keep a folder and a project name with the same text apart. Three listeners, two
    // sharing a folder and one without a folder, count as two projects.
    for (const LocalPort& port : developmentPorts)
        projects.insert(port.cwd ? QStringLiteral("cwd:") + *port.cwd : QStringLiteral("name:") + port.projectName());
    return int(projects.size());
}

QString projectSummary(int runningProjects)
{
    if (runningProjects <= 0)
        return QStringLiteral("No projects running");
    if (runningProjects == 1)
        return QStringLiteral("1 project running");
    return QString::number(runningProjects) + QStringLiteral(" projects running");
}

QString developmentPortsText(int developmentPorts)
{
    return QStringLiteral("\u00b7 ") + QString::number(developmentPorts)
        + (developmentPorts == 1 ? QStringLiteral(" port") : QStringLiteral(" ports"));
}

QString listTitle(bool showAllListeners)
{
    return showAllListeners ? QStringLiteral("All listeners") : QStringLiteral("Running projects");
}

// Searching takes precedence over the scope: the text then counts visible matches, while
// scopedCount is used only for the list of all listeners.
QString listSubtitle(bool showAllListeners, bool searching, int visibleCount, int scopedCount)
{
    if (searching)
        return QString::number(visibleCount)
            + (visibleCount == 1 ? QStringLiteral(" match") : QStringLiteral(" matches"));
    if (!showAllListeners)
        return QStringLiteral("Stable endpoints first; worker ports stay tucked away");
    return QString::number(scopedCount) + QStringLiteral(" user-owned TCP ")
        + (scopedCount == 1 ? QStringLiteral("listener") : QStringLiteral("listeners"));
}

EmptyState emptyState(bool showAllListeners, bool searching)
{
    if (searching)
        return { QStringLiteral("No matching ports"), QStringLiteral("Try a project, process, or port number.") };
    if (!showAllListeners)
        return { QStringLiteral("No projects running"),
            QStringLiteral("Start a local server and it will appear here automatically.") };
    return { QStringLiteral("No TCP listeners found"),
        QStringLiteral("Vantrel will show listeners owned by your user account here.") };
}

// The order of the checks matters: an empty firstFree from an unfinished or failed scan would
// otherwise be reported as a full range. The message stays empty when a port is returned.
NextFreePort nextFreePort(bool scanCompleted, bool scanFailed, std::optional<int> firstFree)
{
    if (!scanCompleted)
        return { std::nullopt, QStringLiteral("Finding a free port\u2026") };
    if (scanFailed)
        return { std::nullopt, QStringLiteral("Next port unavailable") };
    // The range is spelled out in this text, so it has to change together with nextFreeRangeStart
    // and nextFreeRangeEnd.
    if (!firstFree)
        return { std::nullopt, QStringLiteral("Ports 3000\u20133999 are full") };
    return { firstFree, {} };
}

QString stopTitle(const std::optional<LocalPort>& pending)
{
    if (!pending)
        return QStringLiteral("Stop local process?");
    return QStringLiteral("Stop ") + pending->projectName() + QLatin1Char('?');
}

QString stopButtonTitle(const LocalPort& listener)
{
    return QStringLiteral("Stop process ") + QString::number(listener.pid);
}

QString stopConfirmationMessage(const LocalPort& listener, const QList<LocalPort>& localPorts)
{
    QList<qint64> others;
    for (const LocalPort& port : localPorts) {
        if (port.pid == listener.pid && port.port != listener.port)
            others.append(port.port);
    }
    // Sorting before the cut at four below makes the lowest ports the ones that are named; a fifth
    // is left out without a hint.
    std::sort(others.begin(), others.end());
    QString message = QStringLiteral("Vantrel will send a graceful stop signal to ") + listener.displayCommand()
        + QStringLiteral(", which owns localhost:") + QString::number(listener.port) + QLatin1Char('.');
    if (!others.isEmpty()) {
        QStringList named;
        for (qsizetype i = 0; i < others.size() && i < 4; ++i)
            named << QLatin1Char(':') + QString::number(others.at(i));
        message += QStringLiteral(" This process also owns ") + named.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    return message + QStringLiteral(" Unsaved server work may be lost.");
}

// The development test here has to agree with the ones in copyHelp() and actionMenu(), or the
// button would say "Copy URL" and copy a plain address.
QString quickCopyValue(const LocalPort& listener)
{
    if (listener.isLikelyDevelopment())
        return listener.localURL().toString();
    return QStringLiteral("localhost:") + QString::number(listener.port);
}

QString copyHelp(const LocalPort& listener, bool copied)
{
    if (copied)
        return QStringLiteral("Copied");
    return listener.isLikelyDevelopment() ? QStringLiteral("Copy URL") : QStringLiteral("Copy address");
}

QString portCount(int ports)
{
    return QString::number(ports) + (ports == 1 ? QStringLiteral(" port") : QStringLiteral(" ports"));
}

QString internalPortsText(int ports)
{
    return QString::number(ports) + (ports == 1 ? QStringLiteral(" internal port") : QStringLiteral(" internal ports"));
}

// A development listener on 3000 with a folder gets five entries: URL, port number, PORT=3000,
// folder and stop. One that has neither trait gets the first three, with the address in place of
// the URL.
QList<PortAction> actionMenu(const LocalPort& listener)
{
    using Kind = PortAction::Kind;
    const QString number = QString::number(listener.port);
    QList<PortAction> items;
    if (listener.isLikelyDevelopment())
        items.append(
            { Kind::Copy, QStringLiteral("Copy URL"), QStringLiteral("link"), listener.localURL().toString() });
    else
        items.append({ Kind::Copy, QStringLiteral("Copy address"), QStringLiteral("link"),
            QStringLiteral("localhost:") + number });
    items.append({ Kind::Copy, QStringLiteral("Copy port number"), QStringLiteral("number"), number });
    items.append({ Kind::Copy, QStringLiteral("Copy PORT=") + number, QStringLiteral("terminal"),
        QStringLiteral("PORT=") + number });
    if (listener.cwd)
        items.append({ Kind::Reveal, QStringLiteral("Show project in File Manager"), QStringLiteral("folder"),
            *listener.cwd, true });
    if (listener.isLikelyDevelopment())
        items.append({ Kind::Stop, QStringLiteral("Stop process\u2026"), QStringLiteral("stop.circle"), {}, true });
    return items;
}

} // namespace PortsPageModel
