#include "ui/dashboard/dashboardpages.h"

#include "ui/components/stateview.h"
#include "ui/dashboard/dashboardcontext.h"

using namespace Qt::StringLiterals;

QWidget* DashboardPages::createPortsPage(const DashboardContext&, QWidget* parent)
{
    return new StateView(QVState::empty(u"Ports"_s, std::nullopt, {}), {}, parent);
}
