#pragma once

#include "chat/files/workspacesyntax.h"

#include <QColor>
#include <QFont>

// The code editor's one dark look: its fonts and colours.
namespace WorkspaceEditorPalette {

QFont font();
QFont boldFont();

QColor background();
QColor gutter();
QColor foreground();
QColor secondary();
QColor selection();
QColor activeLine();
QColor indentGuide();

// The colour of a syntax role (the base role is `foreground`).
QColor color(WorkspaceSyntax::Role role);

} // namespace WorkspaceEditorPalette
