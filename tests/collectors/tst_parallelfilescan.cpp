#include "collectors/parallelfilescan.h"

#include <QFile>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTest>

#include <cstdint>
#include <cstdlib>
#include <latch>
#include <optional>
#include <utility>
#include <vector>

#include <malloc.h>

namespace {

// The resident size in KiB of the mapping of this process that holds
// `address`, as /proc/self/smaps gives it, or nothing.
std::optional<qint64> residentKiB(std::uintptr_t address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        // A mapping's first line starts "<start>-<end> "; its others "<Name>: ".
        if (dash > 0 && space > dash && !line.left(space).contains(':')) {
            bool okStart = false;
            bool okEnd = false;
            const quint64 start = line.left(dash).toULongLong(&okStart, 16);
            const quint64 end = line.mid(dash + 1, space - dash - 1).toULongLong(&okEnd, 16);
            inside = okStart && okEnd && address >= start && address < end;
        } else if (inside && line.startsWith("Rss:")) {
            bool ok = false;
            const qint64 kib = line.mid(4).simplified().split(' ').value(0).toLongLong(&ok);
            return ok ? std::optional(kib) : std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

class TestParallelFileScan final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Heaps padded as the snapshot pads them: 8 MiB writable at once.
        mallopt(M_TOP_PAD, 8 << 20);
    }

    // A worker's heap of its own has its first 2 MiB filled in at once when
    // that is asked for and each worker has 64 MiB of files or more to
    // read, and only then. The rows run in this order: the C library hands
    // a heap on to the next thread, pages and all.
    void workersPrefaultTheirHeapsOnlyWhenAsked_data()
    {
        constexpr qint64 mib = qint64(1) << 20;
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("files");
        QTest::addColumn<qint64>("fileBytes");
        QTest::addColumn<bool>("prefaulted");
        QTest::newRow("not asked") << false << 4 << 64 * mib << false;
        QTest::newRow("asked, nothing to read") << true << 0 << 0LL << false;
        QTest::newRow("asked, a short scan") << true << 8 << 31 * mib << false;
        QTest::newRow("asked, a large scan") << true << 8 << 32 * mib << true;
    }
    void workersPrefaultTheirHeapsOnlyWhenAsked()
    {
        const QStringList kernel = QSysInfo::kernelVersion().split(u'.');
        if (kernel.size() < 2 || std::pair(kernel[0].toInt(), kernel[1].toInt()) < std::pair(5, 14))
            QSKIP("this kernel cannot fill pages in advance");
        QFETCH(bool, asked);
        QFETCH(int, files);
        QFETCH(qint64, fileBytes);
        QFETCH(bool, prefaulted);
        ParallelFileScan::setPrefaultedHeaps(asked);
        const auto reset = qScopeGuard([] { ParallelFileScan::setPrefaultedHeaps(false); });
        constexpr int workers = 4;
        // Once the files are read, every worker takes one index of the
        // second phase: each waits there until all have one.
        std::latch allBusy(workers);
        std::vector<void*> allocated(workers, nullptr);
        LogFileInfo file;
        file.size = fileBytes; // no file is opened: the work does nothing
        ParallelFileScan::run(
            QList<LogFileInfo>(files, file), workers, [](int, qsizetype) {}, workers,
            [&](int worker, qsizetype) {
                allocated[size_t(worker)] = std::malloc(64);
                allBusy.arrive_and_wait();
            });
        const auto freed = qScopeGuard([&] {
            for (void* block : allocated)
                std::free(block);
        });
        // Worker 0 is this thread, whose heap is the program's own.
        for (int worker = 1; worker < workers; ++worker) {
            QVERIFY(allocated[size_t(worker)]);
            const std::optional<qint64> resident
                = residentKiB(reinterpret_cast<std::uintptr_t>(allocated[size_t(worker)]));
            QVERIFY2(resident, "the worker's heap is not among the mappings");
#if defined(__SANITIZE_ADDRESS__)
            // The sanitizer's allocator stands in for the C library's heaps:
            // the call misses them, and the scan runs as it would without it.
            Q_UNUSED(prefaulted);
#else
            QCOMPARE(*resident >= 2048, prefaulted);
#endif
        }
    }
};

QTEST_GUILESS_MAIN(TestParallelFileScan)
#include "tst_parallelfilescan.moc"
