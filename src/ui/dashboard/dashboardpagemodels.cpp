/*
 * Builds the Models page as a usage table over the shared store, owned by `parent`.
 */
#include "ui/dashboard/dashboardpages.h"

#include "ui/dashboard/dashboardcontext.h"
#include "ui/dashboard/usage/modelusagetableview.h"

QWidget* DashboardPages::createModelsPage(const DashboardContext& context, QWidget* parent)
{
    return new ModelUsageTableView(context.store, false, parent);
}
