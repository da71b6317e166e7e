#pragma once

#include "models/agentplatform.h"
#include "models/agentsession.h"
#include "models/localport.h"
#include "ui/dashboard/sidebaritem.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One entry of the command palette: what its row shows and what it does.
// Commands are equal when their ids are.
struct PaletteCommand {
    enum class Action { Navigate, Refresh, CopyNextPort, OpenPort, JumpToToday, Sync, OpenSettings, Quit, FocusAgent };

    QString id;
    QString title;
    QString subtitle {};
    QString systemImage {};
    std::optional<AgentPlatform> platform {}; // shown by its icon instead of the symbol
    QString category {};
    Action action = Action::Refresh;
    SidebarItem page = SidebarItem::Overview; // Navigate
    int port = 0; // CopyNextPort
    QUrl url {}; // OpenPort

    friend bool operator==(const PaletteCommand& a, const PaletteCommand& b) { return a.id == b.id; }
};

// What the command list is built from, read from the stores at each opening
// and each change.
struct PaletteInputs {
    QList<LocalPort> developmentPorts;
    std::optional<int> nextFreePort;
    bool selectedDayIsToday = true;
    bool signedIn = false;
    QList<AgentSession> workingAgents;
};

namespace CommandPalette {

inline constexpr int maximumPortCommands = 20;
inline constexpr int nextPortFrom = 3000;
inline constexpr int nextPortTo = 3999;

QList<PaletteCommand> build(const PaletteInputs& inputs);
// The commands whose title, subtitle or category contains the query, which is
// lower-cased and trimmed of spaces and tabs; all of them for an empty query.
QList<PaletteCommand> filter(const QList<PaletteCommand>& commands, const QString& query);
// The id `step` rows from the selected one, clamped to the list; from no
// selection (or one no longer listed) the count starts at -1. None for an
// empty list.
std::optional<QString> moveSelection(
    const QList<PaletteCommand>& filtered, const std::optional<QString>& selectedId, int step);
// The first listed command with `id`, or null.
const PaletteCommand* find(const QList<PaletteCommand>& filtered, const std::optional<QString>& id);
// What the copy command puts on the clipboard.
QString portClipboardText(int port);

} // namespace CommandPalette
