#pragma once

#include <QIcon>
#include <QString>

// The tray item's picture: a bolt (filled while agents work) followed by the
// number of working agents, or the bolt alone when the count is switched off.
namespace TrayIconArt {

QString symbol(int workingCount);
QIcon icon(int workingCount, bool countVisible);
QString toolTip(int workingCount);

} // namespace TrayIconArt
