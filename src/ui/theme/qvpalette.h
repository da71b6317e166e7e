#pragma once

#include <QColor>

// The desktop colours the design refers to by role (primary and secondary
// text, the warning colours) for the app's dark appearance, and the dark
// Fusion palette every window is drawn with.
namespace QVPalette {

QColor primary(); // text and glyphs of first rank
QColor secondary();
QColor tertiary();
QColor orange();
QColor red();
QColor white(qreal opacity); // white at the given opacity
// A "regular material" backdrop: an opaque stand-in for the blurred system one.
QColor material();

QColor withOpacity(QColor color, qreal opacity); // multiplies the colour's own alpha
QColor mix(const QColor& from, const QColor& to, qreal t);

// Fusion style with thin scroll bars, the dark palette and a 13 px body font for the running QApplication.
void install();

} // namespace QVPalette
