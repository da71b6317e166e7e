#pragma once

class QAbstractScrollArea;

// Thin scroll bars: a rounded handle on nothing, no arrows, on the dark
// canvas. Every scrolling view of the app takes them; one style serves all (a
// style sheet per view costs each view a style of its own and a cache of rules
// for each of its widgets).
namespace QVScrollBars {
void makeThin(QAbstractScrollArea* area);
}
