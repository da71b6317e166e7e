#pragma once

class QWidget;

// The app draws its own window headers. A dressed window has no title text,
// no system title bar and content up to its top edge; its close, minimise
// and maximise buttons sit at the top-left over the content, thin invisible
// grips along its edges resize it, and headers move it through
// WindowDragArea. A watcher empties the title again whenever something sets it.
namespace WindowChrome {

// Dresses one top-level window; safe to call any number of times.
void apply(QWidget* window);
bool isApplied(const QWidget* window);

// Dresses every ordinary top-level window now, and each one that becomes
// active later (dialogs, popups and tool windows are left alone).
void installOnApplication();

} // namespace WindowChrome
