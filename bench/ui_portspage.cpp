// The Ports page with one process listening on N loopback ports of one
// project (30, 300, 1,000 and 3,000 by default), then with the same ports
// spread over projects of ten (a card each): the longest stall of the event
// loop while the page opens (built, scanned, laid out and painted; a visit,
// as Ctrl+3 makes the page anew), while it is left (the page destroyed), while
// "2" is typed into "Search ports", while it is erased again, while a
// periodic scan finds one listener gone (the page refreshes in the
// background), and while a small project starts and stops above the large one
// (its card moves down and up again, in motion). Each figure is the median of
// several runs; the target is below 100 ms for a visit and for leaving, below
// 50 ms for each of the others. Run offscreen
// (QT_QPA_PLATFORM=offscreen).
//
// Usage: bench_ui_portspage [--runs R] [--listeners N] [--busy N]
//   --busy  keeps N cores spinning meanwhile, as on a loaded machine

#include "benchargs.h"
#include "busycores.h"
#include "chatbenchhome.h"
#include "platform/memorysecretstore.h"
#include "platform/notifier.h"
#include "stallmeter.h"
#include "store/appstore.h"
#include "support/settings.h"
#include "sync/cloudaccount.h"
#include "ui/dashboard/ports/portprojectcard.h"
#include "ui/dashboard/ports/portsview.h"
#include "ui/theme/qvpalette.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

class QuietNotifier final : public Notifier {
public:
    void requestAuthorization() override { }
    void post(const QString&, const QString&, const QString& = QString()) override { }
};

// `skip` leaves one listener out, as a scan does when a process lets a port
// go. With `spread`, the listeners belong to one process per project of ten
// ports each, rather than all to one.
QList<LocalPort> listeners(int count, bool spread, int skip = -1)
{
    QList<LocalPort> ports;
    for (int i = 0; i < count; ++i) {
        if (i == skip)
            continue;
        const int project = spread ? i / 10 : 0;
        ports.append(LocalPort { 10000 + i, 4242 + project, QStringLiteral("node"), QStringLiteral("127.0.0.1"),
            spread ? QStringLiteral("/home/ana/project-%1").arg(project) : QStringLiteral("/home/ana/many-ports") });
    }
    return ports;
}

// Runs the loop for a while with the meter on; `step` runs first, inside it.
double longestStall(const std::function<void()>& step, int settleMs = 400)
{
    StallMeter meter;
    meter.start();
    QCoreApplication::processEvents();
    step();
    QElapsedTimer settle;
    settle.start();
    // A stall that outlasts the settling time ends the loop before the meter
    // ticks again: the loop's own turns are timed too.
    qint64 longestTurn = 0;
    while (settle.elapsed() < settleMs) {
        const qint64 before = settle.nsecsElapsed();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestTurn = std::max(longestTurn, settle.nsecsElapsed() - before);
    }
    meter.stop();
    return std::max(meter.longestMs(), longestTurn / 1e6);
}

void type(QWidget* field, Qt::Key key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &release);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QVPalette::install();
    const BenchArgs args(app.arguments());
    const int runs = std::max(1, args.toInt("--runs", 5));
    QList<int> counts { 30, 300, 1000, 3000 };
    if (const int only = args.toInt("--listeners", 0); only > 0)
        counts = { only };
    const BusyCores busy(args.toInt("--busy", 0));

    QList<std::pair<int, bool>> layouts;
    for (const bool spread : { false, true }) {
        for (const int count : counts)
            layouts.append({ count, spread });
    }
    for (const auto& [count, spread] : std::as_const(layouts)) {
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("bench.conf")), nullptr);
        MemorySecretStore secrets;
        QuietNotifier notifier;
        ChatBenchHome::NoDesktop desktop;
        CloudAccount account(settings, secrets);
        AppStore::Sources sources;
        const LocalPortScan scan { listeners(count, spread), std::nullopt };
        const LocalPortScan thinner { listeners(count, spread, count / 2), std::nullopt };
        LocalPortScan withSmall = scan;
        withSmall.ports.prepend(LocalPort {
            3000, 5151, QStringLiteral("node"), QStringLiteral("127.0.0.1"), QStringLiteral("/home/ana/small") });
        bool thin = false;
        bool small = false;
        sources.scanPorts = [&] { return QtFuture::makeReadyFuture(small ? withSmall : thin ? thinner : scan); };
        AppStore store(settings, account, notifier, sources);

        QList<double> open, left, typed, erased, refreshed, moved;
        int rowWidgets = 0;
        int cardsMade = 0;
        // The first run also loads fonts and icons once for the whole process; it is not counted.
        for (int run = -1; run < runs; ++run) {
            std::unique_ptr<PortsView> view;
            open.append(longestStall([&] {
                view = std::make_unique<PortsView>(store, settings, desktop, QStringLiteral("/home/ana"));
                view->resize(1100, 800);
                view->show();
            }));
            if (view->cards().isEmpty()) {
                std::printf("%d listeners: the page showed no project\n", count);
                return 1;
            }
            rowWidgets = int(view->cards().constFirst()->rows().size());
            cardsMade = int(view->findChildren<PortProjectCard*>().size());
            view->searchField()->setFocus();
            const double typing = longestStall([&] { type(view->searchField(), Qt::Key_2, QStringLiteral("2")); });
            const double erasing = longestStall([&] { type(view->searchField(), Qt::Key_Backspace, QString()); });
            double refresh = 0;
            for (int scanRun = 0; scanRun < 2; ++scanRun) {
                thin = !thin;
                refresh = std::max(refresh, longestStall([&] { store.refreshPorts(false); }, 200));
            }
            thin = false;
            double move = 0;
            for (const bool starts : { true, false }) {
                small = starts;
                move = std::max(move, longestStall([&] { store.refreshPorts(false); }, 400));
            }
            const double leaving = longestStall([&] { view.reset(); });
            if (run < 0) {
                open.clear();
                continue;
            }
            left.append(leaving);
            typed.append(typing);
            erased.append(erasing);
            refreshed.append(refresh);
            moved.append(move);
        }
        std::printf("%5d listeners%s: visit %7.1f ms, leave %7.1f ms (target < 100 ms); typing \"2\" %7.1f ms, "
                    "BackSpace %7.1f ms, scan %7.1f ms, card moves %7.1f ms (target < 50 ms); longest stall, median "
                    "of %d; %d cards made, %d row widgets in the first\n",
            count, spread ? " in projects of ten" : "", median(open), median(left), median(typed), median(erased),
            median(refreshed), median(moved), runs, cardsMade, rowWidgets);
    }
    return 0;
}
