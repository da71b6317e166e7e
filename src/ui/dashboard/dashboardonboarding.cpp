/*
 * Builds the onboarding dialog for the dashboard, passing on only the settings from the context.
 */
#include "ui/dashboard/dashboardpages.h"

#include "ui/dashboard/dashboardcontext.h"
#include "ui/dashboard/onboarding/onboardingdialog.h"

QDialog* DashboardPages::createOnboardingDialog(const DashboardContext& context, QWidget* parent)
{
    return new OnboardingDialog(context.settings, parent);
}
