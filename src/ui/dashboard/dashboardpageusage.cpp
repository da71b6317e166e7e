/*
 * Builds the Usage page as a charts view over the shared store, owned by `parent`.
 */
#include "ui/dashboard/dashboardpages.h"

#include "ui/dashboard/dashboardcontext.h"
#include "ui/dashboard/usage/usagechartsview.h"

QWidget* DashboardPages::createUsagePage(const DashboardContext& context, QWidget* parent)
{
    return new UsageChartsView(context.store, parent);
}
