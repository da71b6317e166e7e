#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

// The dashboard's pages. A page is selected by writing its raw value to the
// "sidebarSelection" setting; the dashboard follows that key.
enum class SidebarItem { Overview, Agents, Ports, Usage, Models, Sync, Chat, Profile };

namespace SidebarItems {

inline constexpr std::array<SidebarItem, 8> allCases { SidebarItem::Overview, SidebarItem::Agents, SidebarItem::Ports,
    SidebarItem::Usage, SidebarItem::Models, SidebarItem::Sync, SidebarItem::Chat, SidebarItem::Profile };

// The pages the "Workspace" menus list: every page but Chat and Profile.
inline constexpr std::array<SidebarItem, 6> workspaceMenuPages { SidebarItem::Overview, SidebarItem::Agents,
    SidebarItem::Ports, SidebarItem::Usage, SidebarItem::Models, SidebarItem::Sync };

// The settings key that holds the selected page.
QString selectionKey();

QString rawValue(SidebarItem item);
std::optional<SidebarItem> fromRawValue(QStringView raw);
// The page a stored selection shows: an absent or unknown value is the overview.
SidebarItem resolve(QStringView raw);
QString title(SidebarItem item);
// The line under the page title; empty for Chat and Profile, which show none.
QString subtitle(SidebarItem item);
// Whether the page shows its title and subtitle above its content.
bool showsPageHeader(SidebarItem item);
// The widest the page's content may grow, in logical pixels; 0 for the chat
// page, which fills the detail column.
int contentWidthLimit(SidebarItem item);
// The symbol of the page in the "Workspace" menus and in the command palette.
QString menuSymbol(SidebarItem item);
QString paletteSymbol(SidebarItem item);
// "1" for the first page through "8" for the last; bound with Ctrl.
QString shortcutKey(SidebarItem item);

} // namespace SidebarItems

inline size_t qHash(SidebarItem item, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(item), seed); }
