// The motion of the dashboard: switches between pages (the new page rising
// and fading in), the command palette's reveal, and a 200-row model table
// reversing its order (every row moving to its new place), with motion on.
// Prints, for each, the time from the change to its first painted frame
// (building the page and taking its pictures) and the time of each turn of the
// event loop that paints a frame while it moves: median and worst.
//
// Usage: bench_ui_motion [--runs N]   (run under Xvfb or QT_QPA_PLATFORM=offscreen)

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
#include <functional>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.at(values.size() / 2);
}

double maximum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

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

// Runs one change and lets its motion play out; returns the time from the
// change to its first painted frame, and adds to `frames` the time of each turn
// of the event loop that painted a frame (the spring's step and the painting of
// the window).
double measure(const std::function<void()>& change, const std::function<bool()>& moving,
    const std::function<bool(QObject*)>& isFrame, std::vector<double>& frames)
{
    FrameWatch watch;
    watch.isFrame = isFrame;
    qApp->installEventFilter(&watch);
    QElapsedTimer timer;
    timer.start();
    change();
    while (!watch.painted && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double firstFrame = double(timer.nsecsElapsed()) / 1e6;
    QElapsedTimer whole;
    whole.start();
    while (moving() && whole.elapsed() < 2000) {
        watch.painted = false;
        timer.restart();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (watch.painted)
            frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        else
            QThread::usleep(300);
    }
    qApp->removeEventFilter(&watch);
    return firstFrame;
}

template <typename Transition>
double measureTransition(QWidget& host, const std::function<void()>& change, std::vector<double>& frames)
{
    return measure(
        change, [&host] { return host.findChild<Transition*>() != nullptr; },
        [](QObject* watched) { return qobject_cast<Transition*>(watched) != nullptr; }, frames);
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
    const int runs = std::max(1, BenchArgs(app.arguments()).toInt("--runs", 10));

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
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    const QStringList pages { QStringLiteral("agents"), QStringLiteral("ports"), QStringLiteral("overview") };
    std::vector<double> switchFirst;
    std::vector<double> switchFrames;
    std::vector<double> revealFirst;
    std::vector<double> revealFrames;
    for (int run = 0; run < runs; ++run) {
        for (const QString& page : pages) {
            switchFirst.push_back(measureTransition<QVPageTransition>(
                view, [&] { fixture.settings->setValue(QStringLiteral("sidebarSelection"), page); }, switchFrames));
        }
        revealFirst.push_back(measureTransition<QVRevealTransition>(
            view, [&] { fixture.store->setShowCommandPalette(true); }, revealFrames));
        measureTransition<QVRevealTransition>(
            view, [&] { fixture.store->setShowCommandPalette(false); }, revealFrames);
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
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::vector<double> reorderFirst;
    std::vector<double> reorderFrames;
    for (int run = 0; run < runs; ++run) {
        reorderFirst.push_back(
            measure([&] { model.clickHeader(ModelUsageTableModel::Total); }, [motion] { return motion->running(); },
                [&table](QObject* watched) { return watched == table.viewport(); }, reorderFrames));
    }

    std::printf("dashboard motion, %d runs (%d page switches, %d palette openings)\n", runs, int(switchFirst.size()),
        int(revealFirst.size()));
    std::printf("  page switch, change to first frame:  median %.2f ms, worst %.2f ms\n", median(switchFirst),
        maximum(switchFirst));
    std::printf("  page switch, per frame:              median %.2f ms, worst %.2f ms  (target < 16 ms)\n",
        median(switchFrames), maximum(switchFrames));
    std::printf("  palette reveal, change to first frame: median %.2f ms, worst %.2f ms\n", median(revealFirst),
        maximum(revealFirst));
    std::printf("  palette reveal, per frame:            median %.2f ms, worst %.2f ms  (target < 16 ms)\n",
        median(revealFrames), maximum(revealFrames));
    std::printf("  200-row reorder, change to first frame: median %.2f ms, worst %.2f ms\n", median(reorderFirst),
        maximum(reorderFirst));
    std::printf("  200-row reorder, per frame:            median %.2f ms, worst %.2f ms  (target < 16 ms)\n",
        median(reorderFrames), maximum(reorderFrames));
    return 0;
}
