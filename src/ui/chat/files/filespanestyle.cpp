#include "ui/chat/files/filespanestyle.h"

#include "ui/theme/qvcanvas.h"

#include <QFontDatabase>
#include <QWidget>

namespace FilesPaneStyle {

QFont monospace(qreal pixelSize, QFont::Weight weight)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    return f;
}

QWidget* hairline(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, QVCanvas::hairline());
    line->setPalette(pal);
    return line;
}

} // namespace FilesPaneStyle
