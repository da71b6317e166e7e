#pragma once

class QMenu;
class Settings;

// The "Workspace" page menus of the sidebar and the detail header: the six
// monitoring pages, the current one checked; choosing one selects it.
namespace WorkspaceMenu {

// Refills `menu` with the page entries (call it before each showing).
void fill(QMenu* menu, Settings& settings);

} // namespace WorkspaceMenu
