#pragma once

#include "chat/files/workspacefilemenus.h"

#include <QFont>

#include <functional>

class QMenu;
class QWidget;

// Small pieces the Files pane's explorer and editor column share.
namespace FilesPaneStyle {

// The monospaced system font `pixelSize` high.
QFont monospace(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// A one-pixel separator rule in the hairline colour.
QWidget* hairline(QWidget* parent);
// Adds the items to the menu with their icons; a chosen item runs `run` with its action.
void addMenuItems(QMenu& menu, const QList<WorkspaceFileMenus::Item>& items,
    const std::function<void(WorkspaceFileMenus::Action)>& run);

} // namespace FilesPaneStyle
