#pragma once

#include "models/agentplatform.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// One installed application as its freedesktop.org .desktop file describes it.
struct DesktopEntry {
    QString path; // the .desktop file
    QString id; // its file name, e.g. "cursor.desktop"
    QString name; // Name=
    QString icon; // Icon=: an absolute file or an icon theme name
    QString exec; // Exec=
    bool dbusActivatable = false; // DBusActivatable=true: started over D-Bus under its id
    bool autostartEnabled = true; // X-GNOME-Autostart-enabled=false: turned off in the desktop's list
    bool hidden = false; // Hidden=true: as if deleted; only read when asked for
};

// Finds the agents' desktop applications among the installed .desktop entries.
// Folders are searched in XDG order: the user's own entries before the
// system's, so an entry in $XDG_DATA_HOME overrides one of the same name.
namespace DesktopEntries {

// $XDG_DATA_HOME/applications, then <each of $XDG_DATA_DIRS>/applications.
QStringList applicationDirs();

enum class HiddenEntries { Skip, Keep };

// The [Desktop Entry] group of `path`; nothing for an unreadable file, an entry
// marked Hidden (unless kept) or one whose Type is not Application.
std::optional<DesktopEntry> read(const QString& path, HiddenEntries hidden = HiddenEntries::Skip);
// The same for the bytes of an entry file found at `path`.
std::optional<DesktopEntry> parse(
    const QByteArray& contents, const QString& path, HiddenEntries hidden = HiddenEntries::Skip);

// "<id>.desktop" in the first folder that has it (an exact file name first,
// then one differing only in case).
std::optional<DesktopEntry> findById(const QString& id);

// The first entry, folder by folder, whose file name without ".desktop" or
// whose Name equals `name`, ignoring case.
std::optional<DesktopEntry> findByName(const QString& name);

// The names the agents' desktop applications go by, in the order tried.
QStringList applicationNames(AgentPlatform platform);

// Each of the platform's bundle identifiers in order, then each of its
// application names in order; the first entry found wins.
std::optional<DesktopEntry> findForPlatform(AgentPlatform platform);

} // namespace DesktopEntries
