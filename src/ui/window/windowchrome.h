#pragma once

#include <QString>

class QWidget;

// The app draws its own window headers under the window manager's own
// decorations, which hold the close, minimise and maximise buttons in the
// desktop's order and with their names. A dressed window keeps the title it
// was dressed with, empty unless given (a watcher puts it back whenever
// something else sets one; the desktop lists an empty one under the
// application's name), closes with the
// desktop's Close key, and its headers also move it through WindowDragArea.
namespace WindowChrome {

// The strip the headers keep free at the top of a window.
constexpr int titleBarHeight = 28;

// Dresses one top-level window; safe to call any number of times, the title
// it was given last holding.
void apply(QWidget* window);
void apply(QWidget* window, const QString& title);
bool isApplied(const QWidget* window);

// Dresses every ordinary top-level window now, and each one that becomes
// active later (dialogs, popups and tool windows are left alone).
void installOnApplication();

} // namespace WindowChrome
