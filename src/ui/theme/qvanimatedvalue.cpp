/*
 * Moves a number to its target: animateTo jumps, takes one fixed step, or runs a single animation
 * created on first use. Each path changes the value through set, which emits valueChanged only on
 * a real change.
 */
#include "ui/theme/qvanimatedvalue.h"

#include <QVariantAnimation>

QVAnimatedValue::QVAnimatedValue(qreal initial, QObject* parent)
    : QObject(parent)
    , m_value(initial)
    , m_target(initial)
{
}

void QVAnimatedValue::animateTo(qreal target, const QVAnimationSpec& spec)
{
    if (QVMotion::reduceMotion() || spec.durationMs <= 0) {
        jumpTo(target);
        return;
    }
    if (target == m_target
        && (m_value == target || (m_animation && m_animation->state() == QAbstractAnimation::Running)))
        return;
    m_target = target;
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { set(v.toReal()); });
    }
    m_animation->stop();
    // With a stopped clock no animation runs: from 0 to 10 at progress 0.3, the value becomes 3
    // while m_target is already 10.
    if (const std::optional<int> stopped = QVMotion::stoppedClock()) {
        set(m_value + (target - m_value) * QVMotion::progressAt(spec, *stopped));
        return;
    }
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->setDuration(spec.durationMs);
    m_animation->setEasingCurve(spec.easing);
    m_animation->start();
}

void QVAnimatedValue::jumpTo(qreal target)
{
    // Stopped first, so that no later tick overwrites the value set below.
    if (m_animation)
        m_animation->stop();
    m_target = target;
    set(target);
}

void QVAnimatedValue::set(qreal value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged(value);
}
