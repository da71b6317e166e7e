#include "collectors/parallelfilescan.h"

#include <QThread>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <thread>
#include <vector>

namespace ParallelFileScan {

namespace {

    std::atomic<int> processorLimit { 0 };
    std::atomic<bool> prefaultedHeaps { false };

    // The C library gives a thread's allocations a heap of their own, a
    // mapping aligned to its largest size of 64 MiB and writable from its
    // start as far as it has grown (8 MiB at once in the snapshot, which pads
    // its heaps). Its first 2 MiB are filled in one call instead of one page
    // fault per page. Where the heap lies otherwise, the call misses and
    // costs nothing.
    void prefaultThisThreadsHeap()
    {
        constexpr std::uintptr_t heapBytes = std::uintptr_t(64) << 20;
        constexpr std::size_t prefaultBytes = std::size_t(2) << 20;
        constexpr int populateWrite = 23; // MADV_POPULATE_WRITE, Linux 5.14; older kernels refuse it
        void* probe = std::malloc(1);
        if (!probe)
            return;
        void* const start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(probe) & ~(heapBytes - 1));
        std::free(probe);
        ::madvise(start, prefaultBytes, populateWrite);
    }

    // Whether the workers of a scan of `files` prefault their heaps: only
    // when asked, and only where each reads enough to fill its heap's first
    // 2 MiB many times over; a short scan would only hold that memory longer.
    bool prefaultHeapsFor(const QList<LogFileInfo>& files, int workers)
    {
        constexpr qint64 largeScanBytesPerWorker = qint64(64) << 20;
        if (!prefaultedHeaps.load() || files.isEmpty())
            return false;
        qint64 total = 0;
        for (const LogFileInfo& file : files)
            total += std::max<qint64>(file.size, 0);
        return total / std::clamp<qint64>(workers, 1, files.size()) >= largeScanBytesPerWorker;
    }

    // Every index below `count` is handed to work() once, then, after all of
    // them have returned, every index below `thenCount` to then().
    void runPhases(qsizetype count, int workers, const std::function<void(int, qsizetype)>& work, qsizetype thenCount,
        const std::function<void(int, qsizetype)>* then, bool prefaultHeaps)
    {
        workers = int(std::clamp<qsizetype>(workers, 1, std::max(count, then ? thenCount : 0)));
        std::atomic<qsizetype> next { 0 };
        std::atomic<qsizetype> nextThen { 0 };
        std::barrier<> allDone(workers);
        const auto loop = [&](int worker) {
            if (prefaultHeaps)
                prefaultThisThreadsHeap();
            for (qsizetype i = next++; i < count; i = next++)
                work(worker, i);
            if (!then)
                return;
            allDone.arrive_and_wait();
            for (qsizetype i = nextThen++; i < thenCount; i = nextThen++)
                (*then)(worker, i);
        };
        std::vector<std::thread> threads;
        threads.reserve(size_t(workers - 1));
        for (int w = 1; w < workers; ++w)
            threads.emplace_back(loop, w);
        loop(0);
        for (std::thread& thread : threads)
            thread.join();
    }

    std::vector<qsizetype> largestFirst(const QList<LogFileInfo>& files)
    {
        std::vector<qsizetype> order(size_t(files.size()));
        std::iota(order.begin(), order.end(), qsizetype(0));
        std::stable_sort(
            order.begin(), order.end(), [&files](qsizetype a, qsizetype b) { return files[a].size > files[b].size; });
        return order;
    }

} // namespace

int workerCount(qsizetype files, int processors)
{
    return int(std::max<qsizetype>(1, std::min<qsizetype>(std::max(processors, 1), files)));
}

int processors()
{
    const int limit = processorLimit.load();
    const int cores = std::max(QThread::idealThreadCount(), 1);
    return limit > 0 ? std::min(limit, cores) : cores;
}

void setProcessorLimit(int limit) { processorLimit = std::max(limit, 0); }

void setPrefaultedHeaps(bool prefaulted) { prefaultedHeaps = prefaulted; }

void run(const QList<LogFileInfo>& files, int workers, const std::function<void(int worker, qsizetype index)>& work)
{
    if (files.isEmpty())
        return;
    const std::vector<qsizetype> order = largestFirst(files);
    runPhases(
        files.size(), workers, [&](int worker, qsizetype i) { work(worker, order[size_t(i)]); }, 0, nullptr,
        prefaultHeapsFor(files, workers));
}

void run(const QList<LogFileInfo>& files, int workers, const std::function<void(int worker, qsizetype index)>& work,
    qsizetype thenCount, const std::function<void(int worker, qsizetype index)>& then)
{
    if (files.isEmpty() && thenCount <= 0)
        return;
    const std::vector<qsizetype> order = largestFirst(files);
    runPhases(
        files.size(), workers, [&](int worker, qsizetype i) { work(worker, order[size_t(i)]); }, thenCount, &then,
        prefaultHeapsFor(files, workers));
}

void runIndexed(qsizetype count, int workers, const std::function<void(int worker, qsizetype index)>& work)
{
    if (count <= 0)
        return;
    runPhases(count, workers, work, 0, nullptr, false);
}

} // namespace ParallelFileScan
