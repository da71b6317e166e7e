#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <utility>

// Keeps every thread of the global pool waiting until released: work handed
// to the pool meanwhile waits with it.
class HeldPool {
public:
    HeldPool()
    {
        for (int i = 0; i < m_held; ++i)
            QThreadPool::globalInstance()->start([this] { m_gate.acquire(); });
    }
    ~HeldPool()
    {
        release();
        QThreadPool::globalInstance()->waitForDone();
    }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;
    void release() { m_gate.release(std::exchange(m_held, 0)); }

private:
    QSemaphore m_gate;
    int m_held = QThreadPool::globalInstance()->maxThreadCount();
};
