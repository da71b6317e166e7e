#pragma once

#include "ui/theme/qvmotion.h"

#include <QObject>
#include <QPointer>

class QScrollBar;
class QVariantAnimation;

// Moves a scroll bar to a value along one of the design's curves, or at once
// under Reduce Motion. A new target takes over from where the bar is; the
// animation stops with the bar at its target, so nothing runs afterwards.
class QVAnimatedScroll final : public QObject {
    Q_OBJECT
public:
    explicit QVAnimatedScroll(QScrollBar* bar);

    void scrollTo(int value, const QVAnimationSpec& spec);
    void jumpTo(int value);
    bool isRunning() const;
    // Where the running animation ends.
    int target() const { return m_target; }

Q_SIGNALS:
    void finished();

private:
    QPointer<QScrollBar> m_bar;
    QVariantAnimation* m_animation;
    int m_target = 0;
};
