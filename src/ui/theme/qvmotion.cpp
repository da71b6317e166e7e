/*
 * Pairs durations with easing curves for the interface's animations and holds two process-wide
 * states: the settings that can reduce motion and an optional stopped clock. A spring's duration
 * and easing both come from one shared curve, so they agree. runProgress() plays a spec through
 * Qt's animation, while progressAt() works out its value at a given time without one.
 */
#include "ui/theme/qvmotion.h"

#include "support/settings.h"

#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// Returns a reference so that followSettings() can assign through it; the QPointer turns null when
// the settings object is destroyed.
QPointer<Settings>& followedSettings()
{
    static QPointer<Settings> settings;
    return settings;
}

std::optional<int>& stoppedClockMs()
{
    static std::optional<int> ms;
    return ms;
}

const QVSpring& navigationCurve()
{
    static const QVSpring spring(0.3, 0.9);
    return spring;
}

const QVSpring& revealCurve()
{
    static const QVSpring spring(0.28, 0.88);
    return spring;
}

// Rounds up so that the animation is not cut short before the spring settles: 0.2503 s gives 251
// ms.
int settlingMs(const QVSpring& spring) { return int(std::ceil(spring.settlingSeconds() * 1000)); }

// The easing of a spring animation: progress through the animation's duration turned
// back into time, and the spring's position at that time.
qreal navigationEasing(qreal progress)
{
    static const int ms = settlingMs(navigationCurve());
    // The spring is only within 0.001 of 1 when its time is up, so the last frame is pinned to
    // exactly 1.
    return progress >= 1 ? 1 : navigationCurve().position(progress * ms / 1000.0);
}

qreal revealEasing(qreal progress)
{
    static const int ms = settlingMs(revealCurve());
    return progress >= 1 ? 1 : revealCurve().position(progress * ms / 1000.0);
}

QVAnimationSpec custom(int ms, QEasingCurve::EasingFunction function)
{
    QEasingCurve curve;
    curve.setCustomType(function);
    return { ms, curve };
}

} // namespace

namespace QVMotion {

QVAnimationSpec hover() { return { 120, QEasingCurve::OutQuad }; }
QVAnimationSpec press() { return { 75, QEasingCurve::OutQuad }; }
QVAnimationSpec state() { return { 180, QEasingCurve::InOutQuad }; }
QVAnimationSpec navigation() { return custom(settlingMs(navigationCurve()), &navigationEasing); }
QVAnimationSpec reveal() { return custom(settlingMs(revealCurve()), &revealEasing); }
QVSpring navigationSpring() { return navigationCurve(); }
QVSpring revealSpring() { return revealCurve(); }

qreal progressAt(const QVAnimationSpec& spec, int ms)
{
    // Tested before the division, so a zero duration counts as finished. With hover(), 60 ms of
    // 120 gives 0.5, which OutQuad turns into 0.75.
    if (spec.durationMs <= 0 || ms >= spec.durationMs)
        return 1;
    return spec.easing.valueForProgress(qreal(std::max(ms, 0)) / spec.durationMs);
}

QString reduceMotionKey() { return QStringLiteral("reduceMotion"); }

bool reduceMotion()
{
    if (qEnvironmentVariable("VANTREL_REDUCE_MOTION") == QLatin1String("1"))
        return true;
    const QPointer<Settings>& settings = followedSettings();
    return settings && settings->boolValue(reduceMotionKey(), false);
}

void followSettings(Settings* settings) { followedSettings() = settings; }

// A negative time becomes 0; an empty value is stored as it is.
void stopClockAt(std::optional<int> ms) { stoppedClockMs() = ms ? std::optional<int>(std::max(*ms, 0)) : ms; }
std::optional<int> stoppedClock() { return stoppedClockMs(); }

} // namespace QVMotion

void QVMotion::runProgress(
    QObject* owner, const QVAnimationSpec& spec, std::function<void(qreal)> frame, std::function<void()> done)
{
    auto* motion = new QVariantAnimation(owner);
    motion->setDuration(spec.durationMs);
    motion->setEasingCurve(spec.easing);
    motion->setStartValue(0.0);
    motion->setEndValue(1.0);
    // Connected before start(), since an animation of zero duration finishes inside that call.
    // With owner as the context, neither callback runs once it is destroyed.
    QObject::connect(
        motion, &QVariantAnimation::valueChanged, owner, [frame](const QVariant& value) { frame(value.toReal()); });
    QObject::connect(motion, &QVariantAnimation::finished, owner, [done] { done(); });
    motion->start();
}
