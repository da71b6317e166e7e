#pragma once

#include "collectors/logfiles.h"

#include <QList>

#include <functional>

// Spreads the reading of many log files over the processor's cores: larger
// files are handed out first, each to whichever worker is free next, so one
// big file does not leave the other cores idle at the end.
namespace ParallelFileScan {

// All cores, but never more workers than files and never fewer than one.
int workerCount(qsizetype files, int processors);

// The cores a scan may use: the machine's, unless limited (tests compare one
// worker with many; 0 removes the limit).
int processors();
void setProcessorLimit(int limit);

// Whether each worker of a large scan (64 MiB of files or more per worker)
// has the first 2 MiB of its own heap filled in at once (off by default). A
// scan of a large day fills those heaps with hundreds of thousands of
// replies; a process that ends right after one (the snapshot of the command
// line) then takes hundreds of page faults fewer per worker, for up to 2 MiB
// more memory per worker.
void setPrefaultedHeaps(bool prefaulted);

// Calls work(worker, index) once for every index of `files`, on `workers`
// threads (the caller's among them), and returns when all calls have.
// `worker` is below `workers`, so each worker can keep state of its own.
void run(const QList<LogFileInfo>& files, int workers, const std::function<void(int worker, qsizetype index)>& work);

// As run(), and once every file is done, calls then(worker, index) for every
// index below `thenCount` on the same threads, so that what the workers
// found is combined without starting and ending threads a second time.
void run(const QList<LogFileInfo>& files, int workers, const std::function<void(int worker, qsizetype index)>& work,
    qsizetype thenCount, const std::function<void(int worker, qsizetype index)>& then);

// Calls work(worker, index) once for every index below `count`, in order of
// index, on `workers` threads (the caller's among them).
void runIndexed(qsizetype count, int workers, const std::function<void(int worker, qsizetype index)>& work);

} // namespace ParallelFileScan
