#pragma once

#include <QAbstractAnimation>
#include <QObject>

// Whether an animation below `root` is still running: a settled motion leaves none.
inline bool anyAnimationRuns(const QObject* root)
{
    for (const QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>())
        if (animation->state() == QAbstractAnimation::Running)
            return true;
    return false;
}
