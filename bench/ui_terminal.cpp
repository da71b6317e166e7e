// The Terminal pane under a flood of output: `yes | head -c 50000000` run in
// the pane (model and view, on screen) against the same command in a plain
// shell whose output is read and dropped. Prints both times, their ratio, the
// longest stall of the event loop while the output streams (a 1 ms ticker's
// longest gap, which includes time the scheduler takes the process away), the
// longest single event the pane handled, and the memory the process holds
// afterwards.
//
// Usage: QT_QPA_PLATFORM=offscreen bench_ui_terminal [--bytes N] [--runs R]

#include "benchargs.h"
#include "chat/workspace/chatterminalmodel.h"
#include "processstatus.h"
#include "stallmeter.h"
#include "support/childprocess.h"
#include "ui/chat/workspace/chatterminalview.h"
#include "ui/theme/qvpalette.h"

#include "ui/chat/workspace/terminaloutputview.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

qint64 threadCpuNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Measures the processor time of the longest single event (outermost
// deliveries only): the work of the pane itself, apart from the time the
// machine's scheduler takes the process away.
class TimingApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!measuring || depth > 0)
            return QApplication::notify(receiver, event);
        ++depth;
        const qint64 start = threadCpuNs();
        const bool result = QApplication::notify(receiver, event);
        longestNs = std::max(longestNs, threadCpuNs() - start);
        --depth;
        return result;
    }

    bool measuring = false;
    qint64 longestNs = 0;

private:
    int depth = 0;
};

QString command(qint64 bytes) { return QStringLiteral("yes | head -c %1").arg(bytes); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The command in a plain bash whose output is read as fast as it comes.
double plainShellMs(qint64 bytes)
{
    ChildProcess::Spec spec;
    spec.program = QStringLiteral("/bin/bash");
    spec.arguments = { QStringLiteral("-c"), command(bytes) };
    spec.pipeStdout = true;
    QElapsedTimer timer;
    timer.start();
    auto spawned = ChildProcess::spawn(spec);
    if (!spawned)
        return -1;
    ChildProcess::Handles handles = spawned.value();
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(handles.stdoutFd, buffer.data(), buffer.size());
        if (n > 0)
            continue;
        if (n == 0)
            break;
        pollfd fd { handles.stdoutFd, POLLIN, 0 };
        ::poll(&fd, 1, 1000);
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    ChildProcess::endGroup(handles.pid);
    ChildProcess::closeHandles(handles);
    return ms;
}

struct PaneRun {
    double ms = 0;
    double longestStallMs = 0;
    double longestEventMs = 0;
    qsizetype outputCharacters = 0;
    int documentCharacters = 0;
};

PaneRun paneRun(const QString& folder, qint64 bytes, bool withView)
{
    ChatTerminalModel model;
    std::unique_ptr<ChatTerminalView> view;
    if (withView) {
        view = std::make_unique<ChatTerminalView>(model, QUrl::fromLocalFile(folder));
        view->resize(520, 620);
        view->show();
    } else {
        model.setProjectURL(QUrl::fromLocalFile(folder));
        model.ensureStarted();
    }
    QElapsedTimer wait;
    wait.start();
    while (!model.hasShell() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    model.setCommand(QStringLiteral("true"));
    model.run();
    while (model.isRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    StallMeter stalls;
    model.setCommand(command(bytes));
    auto* app = static_cast<TimingApplication*>(QCoreApplication::instance());
    app->longestNs = 0;
    app->measuring = true;
    stalls.start();
    QElapsedTimer timer;
    timer.start();
    model.run();
    while (model.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    PaneRun run;
    run.ms = timer.nsecsElapsed() / 1e6;
    stalls.stop();
    app->measuring = false;
    run.longestEventMs = app->longestNs / 1e6;
    run.longestStallMs = stalls.longestMs();
    run.outputCharacters = model.output().size();
    if (view) {
        view->flushOutput();
        run.documentCharacters = view->outputView()->text().size();
    }
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("VANTREL_REDUCE_MOTION", "1");
    TimingApplication app(argc, argv);
    QVPalette::install();
    const BenchArgs args(app.arguments());
    const qint64 bytes = args.toLongLong("--bytes", 50'000'000);
    const int runs = std::max(1, args.toInt("--runs", 3));
    QTemporaryDir dir;

    std::vector<double> plain;
    std::vector<double> pane;
    std::vector<double> modelOnly;
    std::vector<double> stalls;
    std::vector<double> events;
    PaneRun last;
    for (int i = 0; i < runs; ++i) {
        plain.push_back(plainShellMs(bytes));
        modelOnly.push_back(paneRun(dir.path(), bytes, false).ms);
        last = paneRun(dir.path(), bytes, true);
        pane.push_back(last.ms);
        stalls.push_back(last.longestStallMs);
        events.push_back(last.longestEventMs);
    }
    const double plainMs = median(plain);
    const double paneMs = median(pane);
    std::printf("command: %s (%d runs, medians)\n", qPrintable(command(bytes)), runs);
    std::printf("plain shell, output read and dropped: %.1f ms\n", plainMs);
    std::printf("terminal model alone: %.1f ms\n", median(modelOnly));
    std::printf("terminal pane (model and view on screen): %.1f ms\n", paneMs);
    std::printf("pane / plain: %.2fx (target: within 2x)\n", paneMs / plainMs);
    std::printf("longest event-loop stall while streaming: %.1f ms (worst run %.1f ms; target: under 50 ms)\n",
        median(stalls), *std::max_element(stalls.begin(), stalls.end()));
    std::printf("longest single event handled while streaming (processor time): %.1f ms (worst run %.1f ms)\n",
        median(events), *std::max_element(events.begin(), events.end()));
    std::printf("output kept: %lld characters; text view: %d characters\n",
        static_cast<long long>(last.outputCharacters), last.documentCharacters);
    std::printf("memory: resident %lld KiB, peak %lld KiB\n", static_cast<long long>(processStatusKiB("VmRSS:")),
        static_cast<long long>(processStatusKiB("VmHWM:")));
    return 0;
}
