#pragma once

#include "ui/theme/qvmotion.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QObject>

#include <algorithm>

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

// The clock of every Qt animation for as long as it lives: time moves only when the test steps it, so
// a test sees a given moment of two motions of different lengths however slowly the machine runs.
class SteppedAnimationClock final : public QAnimationDriver {
public:
    SteppedAnimationClock() { install(); }
    ~SteppedAnimationClock() override { uninstall(); }
    SteppedAnimationClock(const SteppedAnimationClock&) = delete;
    SteppedAnimationClock& operator=(const SteppedAnimationClock&) = delete;

    qint64 elapsed() const override { return m_elapsed; }

    // Moves the clock on by `ms` in frames of 16 ms, as the screen would, after animations just started
    // have been taken in (Qt starts them with a queued call).
    void step(int ms)
    {
        QCoreApplication::processEvents();
        for (int left = ms; left > 0; left -= 16) {
            m_elapsed += std::min(left, 16);
            advance();
            QCoreApplication::processEvents();
        }
    }

    // Steps until `done` holds, at most `limitMs`; says whether it holds.
    template <typename Done> bool stepUntil(Done done, int limitMs)
    {
        for (int spent = 0; !done() && spent < limitMs; spent += 16)
            step(16);
        return done();
    }

protected:
    // Qt counts from the moment the driver starts, again after every pause.
    void start() override
    {
        m_elapsed = 0;
        QAnimationDriver::start();
    }

private:
    qint64 m_elapsed = 0;
};
