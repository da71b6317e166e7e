/*
 * Builds the Sync page by wrapping the settings view in a plain widget, whose layout supplies the
 * margins: 28 at the sides and 4 above.
 */
#include "ui/dashboard/dashboardpages.h"

#include "ui/dashboard/dashboardcontext.h"
#include "ui/settings/syncsettingsview.h"

#include <QVBoxLayout>

QWidget* DashboardPages::createSyncPage(const DashboardContext& context, QWidget* parent)
{
    // The dashboard puts its own page header above.
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 4, 28, 0);
    column->addWidget(new SyncSettingsView(context.account, context.store, page));
    return page;
}
