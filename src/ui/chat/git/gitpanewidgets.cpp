/*
 * Forwards to the shared qvHairline(), so the pane's separators come from one place.
 */
#include "ui/chat/git/gitpanewidgets.h"
#include "ui/components/qvsurface.h"

#include "ui/theme/qvcanvas.h"

#include <QPalette>
#include <QWidget>

QWidget* GitPaneWidgets::hairline(QWidget* parent) { return qvHairline(parent); }
