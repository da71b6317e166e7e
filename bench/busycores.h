#pragma once

#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <pthread.h>
#include <time.h>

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
    // The processor time the spinning threads have used, in seconds: a bench that
    // reads its own process' time takes this off, so it counts only its own work.
    double cpuSeconds() const
    {
        double seconds = 0;
        for (const std::thread& thread : m_threads) {
            clockid_t clock {};
            timespec used {};
            if (::pthread_getcpuclockid(const_cast<std::thread&>(thread).native_handle(), &clock) == 0
                && ::clock_gettime(clock, &used) == 0)
                seconds += double(used.tv_sec) + double(used.tv_nsec) / 1e9;
        }
        return seconds;
    }

    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic_bool m_stop { false };
    std::vector<std::thread> m_threads;
};
