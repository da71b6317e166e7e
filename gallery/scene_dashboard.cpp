#include "galleryscene.h"

#include "support/settings.h"
#include "ui/dashboard/dashboardview.h"

using namespace Qt::StringLiterals;

VANTREL_GALLERY_SCENE({
    .name = u"dashboard-frame"_s,
    .size = { 1100, 720 },
    .build = [](const QDir&) -> QWidget* {
        auto* settings = new Settings();
        auto* view = new DashboardView(*settings);
        settings->setParent(view);
        return view;
    },
})
