#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

// A 1 ms ticker: the longest gap between its ticks is the longest stall of
// the event loop (time the scheduler takes the process away included). The
// longest work is the most processor time the thread itself used between two
// ticks: the stall without the time it waited for a core.
class StallMeter final {
public:
    StallMeter()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_lastTick);
            m_lastTick = now;
            const qint64 used = threadCpuNs();
            m_longestWork = std::max(m_longestWork, used - m_lastUsed);
            m_lastUsed = used;
        });
    }
    void start()
    {
        m_clock.start();
        m_longest = 0;
        m_lastTick = 0;
        m_longestWork = 0;
        m_lastUsed = threadCpuNs();
        m_ticker.start(1);
    }
    void stop() { m_ticker.stop(); }
    double longestMs() const { return m_longest / 1e6; }
    double longestWorkMs() const { return m_longestWork / 1e6; }

private:
    static qint64 threadCpuNs()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_lastTick = 0;
    qint64 m_longest = 0;
    qint64 m_lastUsed = 0;
    qint64 m_longestWork = 0;
};
