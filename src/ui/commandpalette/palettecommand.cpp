/*
 * Builds the palette's commands from a plain snapshot of inputs and offers the pure functions that
 * filter them, step through them and look them up. Nothing here keeps state or runs a command: an
 * entry carries an action and the value it needs, and the receiver acts on it. Ids tie the steps
 * together, since selecting and finding compare nothing else.
 */
#include "ui/commandpalette/palettecommand.h"

#include "models/usagecharts.h"
#include "ui/components/platformicon.h"

namespace CommandPalette {

namespace {

    QString trimmedQuery(const QString& query)
    {
        // Two positions close in from both ends, and the bounds checks stop them from crossing. A
        // query of blanks alone ends with both equal and gives an empty string. Blanks inside the
        // text stay, so " Go to " becomes "go to".
        qsizetype from = 0;
        qsizetype to = query.size();
        const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (from < to && blank(query.at(from)))
            ++from;
        while (to > from && blank(query.at(to - 1)))
            --to;
        return query.mid(from, to - from).toLower();
    }

} // namespace

// The order of the appends is the order of the rows, as filter() keeps it. Each kind of command
// has its own id or id prefix; a new kind needs one too, because a repeated id would make find()
// return the earlier entry.
QList<PaletteCommand> build(const PaletteInputs& inputs)
{
    using Action = PaletteCommand::Action;
    QList<PaletteCommand> commands;
    for (const SidebarItem item : SidebarItems::allCases) {
        // The braces fill the fields in the order the struct declares them, up to the action.
        // Reordering the struct would shift these values, and page, port and url are set by name
        // afterwards.
        PaletteCommand command { QStringLiteral("nav-") + SidebarItems::rawValue(item),
            QStringLiteral("Go to ") + SidebarItems::title(item), QStringLiteral("Navigate"),
            SidebarItems::paletteSymbol(item), std::nullopt, QStringLiteral("Navigate"), Action::Navigate };
        command.page = item;
        commands.append(command);
    }
    commands.append(
        { QStringLiteral("refresh"), QStringLiteral("Refresh now"), QStringLiteral("Reload agents and usage"),
            QStringLiteral("arrow.clockwise"), std::nullopt, QStringLiteral("Actions"), Action::Refresh });
    // Without a free port in the range the command is left out. For port 3005 the title ends in
    // "(:3005)" and the subtitle reads "Copy PORT=3005".
    if (inputs.nextFreePort) {
        const QString n = QString::number(*inputs.nextFreePort);
        PaletteCommand command { QStringLiteral("copy-next-port"),
            QStringLiteral("Copy next free port (:") + n + QLatin1Char(')'), QStringLiteral("Copy PORT=") + n,
            QStringLiteral("plus.forwardslash.minus"), std::nullopt, QStringLiteral("Ports"), Action::CopyNextPort };
        command.port = *inputs.nextFreePort;
        commands.append(command);
    }
    for (qsizetype i = 0; i < inputs.developmentPorts.size() && i < maximumPortCommands; ++i) {
        const LocalPort& port = inputs.developmentPorts.at(i);
        const QString number = QString::number(port.port);
        // The id joins process and port, as one process can listen on several ports: process 4321
        // on ports 3000 and 3001 gives "open-port-4321-3000" and "open-port-4321-3001".
        PaletteCommand command { QStringLiteral("open-port-") + QString::number(port.pid) + QLatin1Char('-') + number,
            QStringLiteral("Open ") + port.projectName() + QStringLiteral(" on :") + number, port.localURL().toString(),
            QStringLiteral("network"), std::nullopt, QStringLiteral("Ports"), Action::OpenPort };
        command.url = port.localURL();
        commands.append(command);
    }
    if (!inputs.selectedDayIsToday)
        commands.append(
            { QStringLiteral("today"), QStringLiteral("Jump to Today"), QStringLiteral("Reset the usage day picker"),
                QStringLiteral("calendar.badge.clock"), std::nullopt, QStringLiteral("Actions"), Action::JumpToToday });
    if (inputs.signedIn)
        commands.append(
            { QStringLiteral("sync"), QStringLiteral("Sync now"), QStringLiteral("Upload last 14 days to cloud"),
                QStringLiteral("icloud.and.arrow.up"), std::nullopt, QStringLiteral("Actions"), Action::Sync });
    commands.append({ QStringLiteral("settings"), QStringLiteral("Open Settings"), QStringLiteral("Preferences"),
        QStringLiteral("gearshape"), std::nullopt, QStringLiteral("Actions"), Action::OpenSettings });
    commands.append({ QStringLiteral("quit"), QStringLiteral("Quit Vantrel"), QString(), QStringLiteral("power"),
        std::nullopt, QStringLiteral("Actions"), Action::Quit });
    for (const AgentSession& agent : inputs.workingAgents) {
        const QString model = agent.model ? UsageCharts::displayModelName(*agent.model) : QString();
        // A command has no field for the agent, so the session's id travels only in the command's
        // id, after "focus-". Changing the prefix affects whoever reads it back.
        commands.append({ QStringLiteral("focus-") + agent.id, QStringLiteral("Focus ") + agent.name,
            AgentPlatforms::displayName(agent.platform) + QStringLiteral(" · ") + model,
            PlatformIcon::symbolName(agent.platform), agent.platform, QStringLiteral("Focus agent"),
            Action::FocusAgent });
    }
    return commands;
}

QList<PaletteCommand> filter(const QList<PaletteCommand>& commands, const QString& query)
{
    const QString needle = trimmedQuery(query);
    if (needle.isEmpty())
        return commands;
    QList<PaletteCommand> matches;
    for (const PaletteCommand& command : commands) {
        // The needle is matched as one piece of text, not word by word: "refresh now" finds the
        // refresh command, "now refresh" does not. Since the category counts too, "ports" lists
        // all the port commands.
        if (command.title.toLower().contains(needle) || command.subtitle.toLower().contains(needle)
            || command.category.toLower().contains(needle))
            matches.append(command);
    }
    return matches;
}

std::optional<QString> moveSelection(
    const QList<PaletteCommand>& filtered, const std::optional<QString>& selectedId, int step)
{
    // This check must come first, as the clamp below needs an upper bound of at least 0.
    if (filtered.isEmpty())
        return std::nullopt;
    qsizetype position = -1;
    if (selectedId) {
        for (qsizetype i = 0; i < filtered.size(); ++i) {
            if (filtered.at(i).id == *selectedId) {
                position = i;
                break;
            }
        }
    }
    // There is no wrapping. In a list of five, a step of 1 from row 4 gives 5 and is held at 4.
    // With no selection, a step of 1 gives row 0, and a step of -1 gives -2, which also becomes
    // row 0.
    const qsizetype next = std::clamp<qsizetype>(position + step, 0, filtered.size() - 1);
    return filtered.at(next).id;
}

// The result points into the list passed in, so that list must outlive it and stay unchanged while
// it is used.
const PaletteCommand* find(const QList<PaletteCommand>& filtered, const std::optional<QString>& id)
{
    if (!id)
        return nullptr;
    for (const PaletteCommand& command : filtered) {
        if (command.id == *id)
            return &command;
    }
    return nullptr;
}

QString portClipboardText(int port) { return QStringLiteral("PORT=") + QString::number(port); }

} // namespace CommandPalette
