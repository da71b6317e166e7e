#pragma once

class QStyle;

// Thin scroll bars: a rounded handle on nothing, no arrows, on the dark
// canvas. They belong to the app's style, so every scrolling view, dialog
// and editor takes them without asking (a style sheet per view would cost
// each view a style of its own and a cache of rules for each of its widgets).
namespace QVScrollBars {
// Makes the running QApplication's style Fusion with thin scroll bars.
void install();
}
