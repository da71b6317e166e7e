#pragma once

#include "ui/theme/qvspring.h"

#include <QEasingCurve>
#include <QString>

#include <functional>
#include <optional>

class QObject;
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

// The springs behind navigation() and reveal(). Their specs last until the
// spring settles, and their easing is the spring's position at each frame.
QVSpring navigationSpring();
QVSpring revealSpring();

// How far along (0 to 1, a spring may overshoot a little) an animation of
// `spec` is `ms` after its start.
qreal progressAt(const QVAnimationSpec& spec, int ms);

// Runs an animation of `spec` from 0 to 1, owned by `owner`: `frame` gets each
// frame's progress, `done` is called once at the end.
void runProgress(
    QObject* owner, const QVAnimationSpec& spec, std::function<void(qreal)> frame, std::function<void()> done);

// The settings key of the Reduce Motion switch.
QString reduceMotionKey();

// True when VANTREL_REDUCE_MOTION=1 is set or the followed settings hold
// "reduceMotion" = true. Read at every use, so a change applies at once.
bool reduceMotion();

// Makes reduceMotion() read this settings object (the application's own).
void followSettings(Settings* settings);

// Stops the clock of the animations that start from now on at `ms` after their
// start: they show that moment and stay there, so a frame in the middle of a
// motion can be pictured. An empty value lets the clock run again.
void stopClockAt(std::optional<int> ms);
std::optional<int> stoppedClock();

} // namespace QVMotion
