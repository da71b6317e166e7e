#include "ui/dashboard/dashboardpages.h"

#include "ui/components/stateview.h"
#include "ui/dashboard/dashboardcontext.h"

using namespace Qt::StringLiterals;

QWidget* DashboardPages::createProfilePage(const DashboardContext&, QWidget* parent)
{
    return new StateView(QVState::empty(u"Profile"_s, std::nullopt, {}), {}, parent);
}
