#pragma once

#include <QIcon>
#include <QPixmap>

// The application's own icon: a white bolt on a rounded accent tile, drawn
// in code so that it is sharp at every size.
namespace AppIcon {

QPixmap pixmap(int size, qreal devicePixelRatio = 1.0);
QIcon icon();

} // namespace AppIcon
