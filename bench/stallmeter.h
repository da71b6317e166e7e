#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// A 1 ms ticker: the longest gap between its ticks is the longest stall of
// the event loop (time the scheduler takes the process away included).
class StallMeter final {
public:
    StallMeter()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_lastTick);
            m_lastTick = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_longest = 0;
        m_lastTick = 0;
        m_ticker.start(1);
    }
    void stop() { m_ticker.stop(); }
    double longestMs() const { return m_longest / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_lastTick = 0;
    qint64 m_longest = 0;
};
