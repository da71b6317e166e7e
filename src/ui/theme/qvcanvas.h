#pragma once

#include <QColor>

// Surface colours, darkest first.
namespace QVCanvas {

QColor canvas(); // base background: the dashboard's detail area, the chat page
QColor surface(); // panels and settings groups
QColor surfaceRaised(); // raised cards, the command palette
QColor composer(); // the chat composer's shell
QColor sidebar(); // the dashboard sidebar and the tray popover
QColor hairline(); // every thin separator and outline

} // namespace QVCanvas
