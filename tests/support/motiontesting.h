#pragma once

#include "ui/theme/qvmotion.h"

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

// Suites run with Reduce Motion on; a motion test turns it off for one test function and, at its end,
// releases a stopped clock and turns Reduce Motion back on.
inline bool startMotion() { return qputenv("VANTREL_REDUCE_MOTION", "0"); }
inline bool endMotion()
{
    QVMotion::stopClockAt(std::nullopt);
    return qputenv("VANTREL_REDUCE_MOTION", "1");
}
