#pragma once

#include <QEasingCurve>
#include <QString>

class Settings;

// How long an animation runs and along which curve.
struct QVAnimationSpec {
    int durationMs = 0;
    QEasingCurve easing;
};

// The five animations of the interface, and the Reduce Motion switch that
// turns every one of them into an immediate change.
namespace QVMotion {

QVAnimationSpec hover(); // hover highlights, the palette's selection
QVAnimationSpec press(); // the pressed scale and opacity of buttons
QVAnimationSpec state(); // enabled/disabled dimming, row selection
QVAnimationSpec navigation(); // page switches and other layout changes
QVAnimationSpec reveal(); // overlays that appear

// The settings key of the Reduce Motion switch.
QString reduceMotionKey();

// True when VANTREL_REDUCE_MOTION=1 is set or the followed settings hold
// "reduceMotion" = true. Read at every use, so a change applies at once.
bool reduceMotion();

// Makes reduceMotion() read this settings object (the application's own).
void followSettings(Settings* settings);

} // namespace QVMotion
