#pragma once

#include "ui/theme/qvmotion.h"

#include <QObject>

class QVariantAnimation;

// A number that moves to its target along one of the design's animations, or
// jumps there when Reduce Motion is on. Widgets repaint on valueChanged.
class QVAnimatedValue final : public QObject {
    Q_OBJECT
public:
    explicit QVAnimatedValue(qreal initial, QObject* parent = nullptr);

    qreal value() const { return m_value; }
    qreal target() const { return m_target; }

    void animateTo(qreal target, const QVAnimationSpec& spec);
    void jumpTo(qreal target);

Q_SIGNALS:
    void valueChanged(qreal value);

private:
    void set(qreal value);

    QVariantAnimation* m_animation = nullptr;
    qreal m_value;
    qreal m_target;
};
