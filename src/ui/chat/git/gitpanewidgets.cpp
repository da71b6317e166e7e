#include "ui/chat/git/gitpanewidgets.h"

#include "ui/theme/qvcanvas.h"

#include <QPalette>
#include <QWidget>

QWidget* GitPaneWidgets::hairline(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette colours = line->palette();
    colours.setColor(QPalette::Window, QVCanvas::hairline());
    line->setPalette(colours);
    return line;
}
