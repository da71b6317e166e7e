#pragma once

#include "models/agentplatform.h"

#include <QIcon>

struct DesktopEntry;

// The agents' desktop application icons, taken from their .desktop entries.
namespace QVPlatformArtwork {

// Looked up once per process, at the first call; a platform whose application
// is not installed (or whose entry names no loadable icon) gives a null icon.
QIcon icon(AgentPlatform platform);

// The lookup itself, uncached: the platform's entry (DesktopEntries) and its icon.
QIcon lookup(AgentPlatform platform);

// The icon an entry names: an absolute image file, or a name searched in the
// hicolor theme and the pixmaps folders of the XDG data folders, then in the
// desktop's icon theme. Null when nothing loads.
QIcon iconForEntry(const DesktopEntry& entry);

} // namespace QVPlatformArtwork
