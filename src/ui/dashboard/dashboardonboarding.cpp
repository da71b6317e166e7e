#include "ui/dashboard/dashboardpages.h"

#include "ui/dashboard/dashboardcontext.h"

#include <QDialog>

QDialog* DashboardPages::createOnboardingDialog(const DashboardContext&, QWidget* parent)
{
    return new QDialog(parent);
}
