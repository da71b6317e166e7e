#pragma once

#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

// Keeps `count` cores busy with a spinning thread each while it lives, so a
// bench measures the window as it fares on a loaded machine ("--busy N").
class BusyCores final {
public:
    explicit BusyCores(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
        if (count > 0)
            std::printf("busy: %d threads spinning beside the bench (%d cores)\n", count, QThread::idealThreadCount());
    }
    ~BusyCores()
    {
        m_stop.store(true);
        for (std::thread& thread : m_threads)
            thread.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic_bool m_stop { false };
    std::vector<std::thread> m_threads;
};
