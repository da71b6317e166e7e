/*
 * Builds the Profile page over the shared store, with its activity mode set to daily.
 */
#include "ui/dashboard/dashboardpages.h"

#include "ui/dashboard/dashboardcontext.h"
#include "ui/dashboard/usage/profileview.h"

QWidget* DashboardPages::createProfilePage(const DashboardContext& context, QWidget* parent)
{
    return new ProfileView(context.store, TokenActivityMode::Daily, parent);
}
