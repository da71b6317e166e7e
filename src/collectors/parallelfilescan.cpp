#include "collectors/parallelfilescan.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace ParallelFileScan {

namespace {

    std::atomic<int> processorLimit { 0 };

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

void run(const QList<LogFileInfo>& files, int workers, const std::function<void(int worker, qsizetype index)>& work)
{
    if (files.isEmpty())
        return;
    std::vector<qsizetype> order(size_t(files.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(
        order.begin(), order.end(), [&files](qsizetype a, qsizetype b) { return files[a].size > files[b].size; });
    runIndexed(files.size(), workers, [&](int worker, qsizetype i) { work(worker, order[size_t(i)]); });
}

void runIndexed(qsizetype count, int workers, const std::function<void(int worker, qsizetype index)>& work)
{
    if (count <= 0)
        return;
    workers = int(std::clamp<qsizetype>(workers, 1, count));
    std::atomic<qsizetype> next { 0 };
    const auto loop = [&](int worker) {
        for (qsizetype i = next++; i < count; i = next++)
            work(worker, i);
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(workers - 1));
    for (int w = 1; w < workers; ++w)
        threads.emplace_back(loop, w);
    loop(0);
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace ParallelFileScan
