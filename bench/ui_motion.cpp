// The motion of the dashboard: switches between pages (the new page rising
// and fading in) and the command palette's reveal, with motion on. Prints, for
// each, the time from the change to its first painted frame (building the page
// and taking its pictures) and the time of each turn of the event loop that
// paints a frame while it moves: median and worst.
//
// Usage: bench_ui_motion [--runs N]   (run under Xvfb or QT_QPA_PLATFORM=offscreen)

#include "../gallery/dashboardfixture.h"
#include "benchargs.h"
#include "ui/components/qvpagetransition.h"
#include "ui/components/qvrevealtransition.h"
#include "ui/dashboard/dashboardview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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

// Notes whether a transition of the watched kind has painted or moved.
template <typename Transition> struct FrameWatch final : QObject {
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<Transition*>(watched))
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Runs one change and lets its motion play out; returns the time from the
// change to its first painted frame, and adds to `frames` the time of each turn
// of the event loop that painted a frame (the spring's step and the painting of
// the window).
template <typename Transition>
double measure(DashboardView& view, const std::function<void()>& change, std::vector<double>& frames)
{
    FrameWatch<Transition> watch;
    qApp->installEventFilter(&watch);
    QElapsedTimer timer;
    timer.start();
    change();
    while (!watch.painted && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double firstFrame = double(timer.nsecsElapsed()) / 1e6;
    QElapsedTimer whole;
    whole.start();
    while (view.findChild<Transition*>() && whole.elapsed() < 2000) {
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
            switchFirst.push_back(measure<QVPageTransition>(
                view, [&] { fixture.settings->setValue(QStringLiteral("sidebarSelection"), page); }, switchFrames));
        }
        revealFirst.push_back(measure<QVRevealTransition>(
            view, [&] { fixture.store->setShowCommandPalette(true); }, revealFrames));
        measure<QVRevealTransition>(
            view, [&] { fixture.store->setShowCommandPalette(false); }, revealFrames);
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
    return 0;
}
