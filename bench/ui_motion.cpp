// The motion of the dashboard: switches between pages (the new page rising
// and fading in), the command palette's reveal, and a 200-row model table
// reversing its order (every row moving to its new place), with motion on.
// Prints, for each, the time from the change to its first painted frame
// (building the page and taking its pictures) and the time of each turn of the
// event loop that paints a frame while it moves, the last being the one that
// puts the live widgets back: median, worst (and which frame of its motion
// that was) and the median of each motion's worst frame, which a busy machine
// disturbs less than the single worst.
//
// Usage: bench_ui_motion [--runs N] [--only dashboard|reorder]   (run under Xvfb or QT_QPA_PLATFORM=offscreen)

#include "../gallery/dashboardfixture.h"
#include "benchargs.h"
#include "models/modelusagetablemodel.h"
#include "ui/components/qvlistmotion.h"
#include "ui/components/qvpagetransition.h"
#include "ui/components/qvrevealtransition.h"
#include "ui/dashboard/dashboardview.h"
#include "ui/dashboard/usage/modelusagedelegate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.at(values.size() / 2);
}

// CPU time, which a busy machine stretches less than the wall time: of the
// thread that paints, and of the whole process (Qt spreads large fills over
// a pool; the store collects on other threads meanwhile).
double cpuMs(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Frame {
    double ms; // wall time of the turn that painted it
    double threadMs; // CPU time the painting thread used meanwhile
    double processMs; // CPU time of all the process's threads meanwhile
};

double maximum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The frames of one kind of motion over every run: each run's frames in the
// order they were painted.
struct Frames {
    std::vector<double> firstFrames; // change to first frame, one per run
    std::vector<std::vector<Frame>> runs;

    void print(const char* name) const
    {
        if (runs.empty())
            return;
        // The process's first motion of a kind loads fonts and fills caches
        // once; it is shown on its own, the figures are of the motions after it.
        const std::size_t from = runs.size() > 1 ? 1 : 0;
        std::vector<double> all;
        std::vector<double> cpu;
        std::vector<double> processCpu;
        std::vector<double> worstOfRuns;
        Frame worst { 0, 0, 0 };
        std::size_t worstAt = 0;
        for (std::size_t r = from; r < runs.size(); ++r) {
            const std::vector<Frame>& run = runs.at(r);
            for (const Frame& frame : run) {
                all.push_back(frame.ms);
                cpu.push_back(frame.threadMs);
                processCpu.push_back(frame.processMs);
            }
            if (run.empty())
                continue;
            const Frame& slowest = slowestOf(run);
            worstOfRuns.push_back(slowest.ms);
            if (slowest.ms > worst.ms) {
                worst = slowest;
                worstAt = std::size_t(&slowest - run.data()) + 1;
            }
        }
        const std::vector<double> first(firstFrames.begin() + std::ptrdiff_t(from), firstFrames.end());
        std::printf(
            "  %s, change to first frame: median %.2f ms, worst %.2f ms\n", name, median(first), maximum(first));
        std::printf("  %s, per frame: median %.2f ms, worst %.2f ms, median of each motion's worst %.2f ms  "
                    "(target < 16 ms)\n",
            name, median(all), worst.ms, median(worstOfRuns));
        std::printf("      on the CPU (painting thread / whole process): median %.2f / %.2f ms, worst %.2f / %.2f ms; "
                    "the worst frame was frame %zu of its motion, %.2f / %.2f ms on the CPU\n",
            median(cpu), median(processCpu), maximum(cpu), maximum(processCpu), worstAt, worst.threadMs,
            worst.processMs);
        if (from == 1) {
            std::printf("      the process's first one: change to first frame %.2f ms, worst frame %.2f ms\n",
                firstFrames.front(), runs.front().empty() ? 0 : slowestOf(runs.front()).ms);
        }
    }

    static const Frame& slowestOf(const std::vector<Frame>& run)
    {
        return *std::max_element(run.begin(), run.end(), [](const Frame& a, const Frame& b) { return a.ms < b.ms; });
    }
};

// Notes whether a frame of the watched motion has been painted.
struct FrameWatch final : QObject {
    std::function<bool(QObject*)> isFrame;
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && isFrame(watched))
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// One turn of the event loop as the window's own loop runs it: posted events,
// then whatever is pending, then the objects handed to deleteLater. A bare
// processEvents never deletes those, so without the last step every page
// switched away from would stay alive and answer each store update.
void turn()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs one change and lets its motion play out; adds to `frames` the time from
// the change to its first painted frame, and the time of each later turn of the
// event loop that painted a frame (the spring's step and the painting of the
// window), up to and including the frame where the live widgets take the place
// of the motion's pictures.
void measure(const std::function<void()>& change, const std::function<bool()>& moving,
    const std::function<bool(QObject*)>& isFrame, Frames& frames)
{
    FrameWatch watch;
    watch.isFrame = isFrame;
    qApp->installEventFilter(&watch);
    QElapsedTimer timer;
    timer.start();
    change();
    while (!watch.painted && timer.elapsed() < 2000)
        turn();
    frames.firstFrames.push_back(double(timer.nsecsElapsed()) / 1e6);
    std::vector<Frame>& run = frames.runs.emplace_back();
    QElapsedTimer whole;
    whole.start();
    // The turn after the motion ends paints the live widgets once more; it is
    // the last frame the motion costs.
    bool landed = false;
    while (!landed && whole.elapsed() < 2000) {
        const bool last = !moving();
        watch.painted = false;
        timer.restart();
        const double threadStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const double processStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        turn();
        if (watch.painted) {
            run.push_back({ double(timer.nsecsElapsed()) / 1e6, cpuMs(CLOCK_THREAD_CPUTIME_ID) - threadStart,
                cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processStart });
            landed = last;
        } else {
            QThread::usleep(300);
        }
    }
    qApp->removeEventFilter(&watch);
}

// Any paint in `window` is a frame: the motion's own pictures, and the live
// widgets once they are back.
std::function<bool(QObject*)> paintsIn(const QWidget& window)
{
    return [&window](QObject* watched) {
        const auto* widget = qobject_cast<QWidget*>(watched);
        return widget && widget->window() == &window;
    };
}

template <typename Transition>
void measureTransition(QWidget& host, const std::function<void()>& change, Frames& frames)
{
    measure(
        change, [&host] { return host.findChild<Transition*>() != nullptr; }, paintsIn(host), frames);
}

// 200 models of the three agents with totals far apart, so a sort by total
// reverses the whole table.
QList<ModelUsageRow> tableRows()
{
    QList<ModelUsageRow> rows;
    for (int i = 0; i < 200; ++i) {
        ModelUsageRow row;
        row.platform = AgentPlatform(i % 3);
        row.model = QStringLiteral("model-%1-preview").arg(i, 3, 10, QLatin1Char('0'));
        row.id = QString::number(i % 3) + QLatin1Char('-') + row.model;
        row.tokens = { 1000 + i * 137, 300 + i * 11, 20000 + i * 997, 500 + i * 3, i % 5 == 0 ? 40 + i : 0 };
        if (i % 4 != 0)
            row.reportedRawCostUSD = 0.01 * i;
        rows.append(row);
    }
    return rows;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("VANTREL_REDUCE_MOTION", "0");
    QApplication app(argc, argv);
    const BenchArgs args(app.arguments());
    const int runs = std::max(1, args.toInt("--runs", 10));
    // One half alone, to profile it.
    const QString only = args.text("--only");

    QTemporaryDir work;
    DashboardFixture::Options options;
    options.conversations = 100;
    options.workingAgents = 20;
    DashboardFixture fixture(QDir(work.path()), options);
    fixture.store->start();
    DashboardView view(fixture.context());
    view.resize(1320, 820);
    view.show();
    for (int i = 0; i < 20; ++i)
        turn();

    const QStringList pages { QStringLiteral("agents"), QStringLiteral("ports"), QStringLiteral("overview") };
    Frames pageSwitch;
    Frames paletteIn;
    Frames paletteOut;
    for (int run = 0; run < runs && only != QLatin1String("reorder"); ++run) {
        for (const QString& page : pages) {
            measureTransition<QVPageTransition>(
                view, [&] { fixture.settings->setValue(QStringLiteral("sidebarSelection"), page); }, pageSwitch);
        }
        measureTransition<QVRevealTransition>(
            view, [&] { fixture.store->setShowCommandPalette(true); }, paletteIn);
        measureTransition<QVRevealTransition>(
            view, [&] { fixture.store->setShowCommandPalette(false); }, paletteOut);
    }
    view.hide();

    // The Models page's table, as the page builds it, in a window of its own.
    ModelUsageTableModel model(false);
    model.setRows(tableRows());
    QTableView table;
    table.setModel(&model);
    table.setItemDelegate(new ModelUsageDelegate(&table));
    table.verticalHeader()->hide();
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.verticalHeader()->setDefaultSectionSize(ModelUsageDelegate::rowHeight);
    table.setShowGrid(false);
    table.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    for (int c = 0; c < ModelUsageTableModel::ColumnCount - 1; ++c)
        table.horizontalHeader()->resizeSection(c, ModelUsageTableModel::columnWidth(c));
    table.horizontalHeader()->setStretchLastSection(true);
    QVListMotion* motion = QVListMotion::follow(&table, ModelUsageTableModel::IdRole);
    table.resize(1080, 760);
    table.show();
    for (int i = 0; i < 20; ++i)
        turn();
    Frames reorder;
    for (int run = 0; run < runs && only != QLatin1String("dashboard"); ++run) {
        measure([&] { model.clickHeader(ModelUsageTableModel::Total); }, [motion] { return motion->running(); },
            paintsIn(table), reorder);
    }

    std::printf("dashboard motion, %d runs (%d page switches, %d palette openings and closings)\n", runs,
        int(pageSwitch.runs.size()), int(paletteIn.runs.size()));
    pageSwitch.print("page switch");
    paletteIn.print("palette reveal");
    paletteOut.print("palette leaving");
    reorder.print("200-row reorder");
    return 0;
}
