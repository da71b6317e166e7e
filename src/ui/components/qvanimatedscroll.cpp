/*
 * Drives a scroll bar with a single reusable animation whose values are written straight to the
 * bar. scrollTo() decides between animating and jumping. Jumps do not emit finished(); it comes
 * from an animation that reaches its end.
 */
#include "ui/components/qvanimatedscroll.h"

#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>

QVAnimatedScroll::QVAnimatedScroll(QScrollBar* bar)
    : QObject(bar)
    , m_bar(bar)
    , m_animation(new QVariantAnimation(this))
{
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (m_bar)
            m_bar->setValue(value.toInt());
    });
    connect(m_animation, &QVariantAnimation::finished, this, &QVAnimatedScroll::finished);
}

bool QVAnimatedScroll::isRunning() const { return m_animation->state() == QAbstractAnimation::Running; }

void QVAnimatedScroll::jumpTo(int value)
{
    // Stopped first, or the next animation step would overwrite the value set here.
    m_animation->stop();
    m_target = value;
    if (m_bar)
        m_bar->setValue(value);
}

void QVAnimatedScroll::scrollTo(int value, const QVAnimationSpec& spec)
{
    if (!m_bar)
        return;
    // Clamped up front so that the curve and the comparison below work with a value the bar can
    // reach.
    value = std::clamp(value, m_bar->minimum(), m_bar->maximum());
    const bool visible = m_bar->parentWidget() && m_bar->parentWidget()->isVisible();
    if (QVMotion::reduceMotion() || spec.durationMs <= 0 || !visible || value == m_bar->value()) {
        jumpTo(value);
        return;
    }
    // With the clock stopped, the bar is put where the curve would be at that moment and no
    // animation starts: from 100 to 300 at progress 0.25 it stands at 150.
    if (const std::optional<int> stopped = QVMotion::stoppedClock()) {
        const int from = m_bar->value();
        m_target = value;
        m_bar->setValue(from + int((value - from) * QVMotion::progressAt(spec, *stopped)));
        return;
    }
    // start() does nothing on a running animation, so without this stop a new target would not
    // begin a fresh run.
    m_animation->stop();
    m_target = value;
    m_animation->setDuration(spec.durationMs);
    m_animation->setEasingCurve(spec.easing);
    m_animation->setStartValue(m_bar->value());
    m_animation->setEndValue(value);
    m_animation->start();
}
