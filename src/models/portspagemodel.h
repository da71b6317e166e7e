#pragma once

#include "models/localport.h"
#include "models/portprojectgroup.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// What the Ports page computes from the store's listener lists and its own
// state (scope, search text, expanded groups) before anything is drawn, and
// the page's texts. Pure functions: the page calls them on every redraw.
namespace PortsPageModel {

// The search text trimmed and lower-cased.
QString normalizedQuery(const QString& query);
// True while the trimmed query is not empty; every card then shows its
// internal ports.
bool isSearching(const QString& query);

// `localPorts` itself, or only its development listeners.
QList<LocalPort> scopedPorts(const QList<LocalPort>& localPorts, bool showAllListeners);
// The scoped listeners matching the query by port, pid, project name,
// command or folder (never by address), in their order.
QList<LocalPort> visiblePorts(const QList<LocalPort>& scoped, const QString& query);
// Groups by folder (else process), each in port order; groups with a
// development listener first, then by lowest port, then by title.
QList<PortProjectGroup> projectGroups(const QList<LocalPort>& visible);
// Distinct folders (or names, without a folder) among the development listeners.
int runningProjectCount(const QList<LocalPort>& developmentPorts);

QString projectSummary(int runningProjects);
// "· 2 ports"
QString developmentPortsText(int developmentPorts);
QString listTitle(bool showAllListeners);
QString listSubtitle(bool showAllListeners, bool searching, int visibleCount, int scopedCount);

struct EmptyState {
    QString title;
    QString message;
};
EmptyState emptyState(bool showAllListeners, bool searching);

// The next free port in 3000–3999, or why there is none to offer.
struct NextFreePort {
    std::optional<int> port;
    QString message; // when there is no port
    // The text the copy button copies.
    QString copyValue() const { return port ? QStringLiteral("PORT=") + QString::number(*port) : QString(); }
};
NextFreePort nextFreePort(bool scanCompleted, bool scanFailed, std::optional<int> firstFree);
constexpr int nextFreeRangeStart = 3000;
constexpr int nextFreeRangeEnd = 3999;

QString stopTitle(const std::optional<LocalPort>& pending);
QString stopButtonTitle(const LocalPort& listener);
// Names the command and port, the process's other ports (up to four, from
// every listener of the scan) and the risk.
QString stopConfirmationMessage(const LocalPort& listener, const QList<LocalPort>& localPorts);

// What the row's copy button copies: the URL of a development server, else
// "localhost:<port>".
QString quickCopyValue(const LocalPort& listener);
QString copyHelp(const LocalPort& listener, bool copied);
// "1 port", "3 ports"
QString portCount(int ports);
// "1 internal port", "2 internal ports"
QString internalPortsText(int ports);

// One entry of an endpoint row's action menu.
struct PortAction {
    enum class Kind { Copy, Reveal, Stop };
    Kind kind = Kind::Copy;
    QString title;
    QString symbol;
    // The copied text (Copy) or the folder (Reveal).
    QString value;
    bool separatorBefore = false;

    friend bool operator==(const PortAction&, const PortAction&) = default;
};
QList<PortAction> actionMenu(const LocalPort& listener);

} // namespace PortsPageModel
