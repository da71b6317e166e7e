/*
 * Builds the Ports page, handing its view the store, the settings, the desktop and the home path.
 */
#include "ui/dashboard/dashboardpages.h"

#include "platform/paths.h"
#include "ui/dashboard/dashboardcontext.h"
#include "ui/dashboard/ports/portsview.h"

QWidget* DashboardPages::createPortsPage(const DashboardContext& context, QWidget* parent)
{
    return new PortsView(context.store, context.settings, context.desktop, Paths::home(), parent);
}
