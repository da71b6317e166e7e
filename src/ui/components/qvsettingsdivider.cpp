/*
 * Paints a one-pixel-high strip whose line starts 14 px in, the left margin QVSettingsRow also
 * uses, and runs to the right edge.
 */
#include "ui/components/qvsettingsdivider.h"

#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvmaterial.h"

#include <QPainter>

QVSettingsDivider::QVSettingsDivider(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void QVSettingsDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(14, 0, width() - 14, QVMaterial::outlineWidth), QVCanvas::hairline());
}
