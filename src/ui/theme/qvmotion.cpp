#include "ui/theme/qvmotion.h"

#include "support/settings.h"

#include <QPointer>

#include <cmath>
#include <numbers>

namespace {

QPointer<Settings>& followedSettings()
{
    static QPointer<Settings> settings;
    return settings;
}

// A damped spring from 0 to 1, given as the time to settle (response) and the
// damping fraction; `seconds` is how long the animation lasts in total.
qreal spring(qreal progress, qreal response, qreal damping, qreal seconds)
{
    if (progress >= 1)
        return 1;
    const qreal omega = 2 * std::numbers::pi / response;
    const qreal decay = damping * omega;
    const qreal omegaD = omega * std::sqrt(1 - damping * damping);
    const qreal t = progress * seconds;
    return 1 - std::exp(-decay * t) * (std::cos(omegaD * t) + decay / omegaD * std::sin(omegaD * t));
}

// Long enough for the spring to come within 0.1 % of its target.
constexpr int kNavigationMs = 380;
constexpr int kRevealMs = 360;

qreal navigationSpring(qreal progress) { return spring(progress, 0.3, 0.9, kNavigationMs / 1000.0); }
qreal revealSpring(qreal progress) { return spring(progress, 0.28, 0.88, kRevealMs / 1000.0); }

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
QVAnimationSpec navigation() { return custom(kNavigationMs, &navigationSpring); }
QVAnimationSpec reveal() { return custom(kRevealMs, &revealSpring); }

QString reduceMotionKey() { return QStringLiteral("reduceMotion"); }

bool reduceMotion()
{
    if (qEnvironmentVariable("VANTREL_REDUCE_MOTION") == QLatin1String("1"))
        return true;
    const QPointer<Settings>& settings = followedSettings();
    return settings && settings->boolValue(reduceMotionKey(), false);
}

void followSettings(Settings* settings) { followedSettings() = settings; }

} // namespace QVMotion
