/*
 * Rebuilds a menu of sidebar pages from the stored selection. Choosing an entry only writes the
 * page's raw value under the selection key, the same key that fill reads to set the check mark.
 */
#include "ui/dashboard/workspacemenu.h"

#include "support/settings.h"
#include "ui/dashboard/sidebaritem.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"

#include <QAction>
#include <QMenu>

namespace WorkspaceMenu {

void fill(QMenu* menu, Settings& settings)
{
    menu->clear();
    menu->addSection(QStringLiteral("Workspace"));
    const SidebarItem current = SidebarItems::resolve(settings.stringValue(SidebarItems::selectionKey()));
    for (const SidebarItem item : SidebarItems::workspaceMenuPages) {
        QAction* action = menu->addAction(
            QVIcons::icon(SidebarItems::menuSymbol(item), QVPalette::secondary()), SidebarItems::title(item));
        action->setCheckable(true);
        action->setChecked(item == current);
        // `settings` is captured by reference and must outlive the menu's actions; `item` is
        // copied because the loop variable ends with each pass.
        QObject::connect(action, &QAction::triggered, menu,
            [&settings, item] { settings.setValue(SidebarItems::selectionKey(), SidebarItems::rawValue(item)); });
    }
}

} // namespace WorkspaceMenu
