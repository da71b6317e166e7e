// The dashboard with a large history: 2,000 conversations in 150 projects and
// a filled 364-day usage trend. Prints the time to group the sidebar's
// conversations and build its rows, the time from creating the dashboard
// window to its first painted frame, and the time the command palette takes
// to filter on each key press of a typed query.
//
// Usage: bench_ui_dashboard [--runs N]   (run under a display or QT_QPA_PLATFORM=offscreen)

#include "../gallery/dashboardfixture.h"
#include "benchargs.h"
#include "ui/commandpalette/commandpalettemodel.h"
#include "ui/commandpalette/commandpaletteview.h"
#include "ui/dashboard/dashboardview.h"
#include "ui/dashboard/sidebarchatmodel.h"
#include "ui/dashboard/sidebargroups.h"
#include "ui/dashboard/sidebarview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int conversationCount = 2000;
constexpr int projectCount = 150;

// Sorts its own copy. With the default 15 runs this is the 8th smallest value; an even number of
// values takes the upper of the middle two.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.at(values.size() / 2);
}

double maximum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Notes the first paint of a widget: the window's first frame.
struct PaintWatch final : QObject {
    // Installed on one widget and not on the application, so paints of its children do not set the
    // flag.
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The flag is not cleared again, so a watch serves for a single window and each run makes
        // a new one.
        if (event->type() == QEvent::Paint)
            seen = true;
        return QObject::eventFilter(watched, event);
    }
    bool seen = false;
};

double millisecondsSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

void settle(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char* argv[])
{
    // Set before the application and every widget are made, so whatever reads the variable while
    // being built already finds it.
    qputenv("VANTREL_REDUCE_MOTION", "1");
    QApplication app(argc, argv);
    const int runs = std::max(1, BenchArgs(app.arguments()).toInt("--runs", 15));

    QTemporaryDir work;
    DashboardFixture::Options options;
    options.conversations = 100; // what the history file holds; the sidebar gets the full set below
    options.trendDays = AppStore::profileDays;
    options.workingAgents = 30;
    // Declared after the temporary folder it works in, so it is destroyed first and the folder is
    // removed last.
    DashboardFixture fixture(QDir(work.path()), options);
    // The store is started, its usage loaded and twenty turns of the event loop run before any
    // timer starts, which keeps this work out of the figures as far as it is done by then.
    fixture.store->start();
    fixture.store->loadProfileUsage(true);
    settle(20);
    // Made in memory and given straight to the sidebar's model, so the 2,000 conversations are
    // measured without the cost of reading a history file.
    const QList<ChatSession> sessions
        = DashboardFixtureData::conversations(conversationCount, projectCount, work.filePath(QStringLiteral("code")));

    std::vector<double> grouping;
    std::vector<double> rows;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QList<SidebarProjectGroup> groups = SidebarGroups::taskGroups(sessions);
        grouping.push_back(millisecondsSince(timer));
        // Constructed before the timer restarts, so the second figure is setSessions on an empty
        // model and nothing else.
        SidebarChatModel model;
        timer.restart();
        model.setSessions(sessions);
        rows.push_back(millisecondsSince(timer));
        // Checks that grouping really reached its upper limit of groups. With any other number the
        // figures would describe a different case, so the program ends with 1 and prints none.
        if (groups.size() != SidebarGroups::maximumGroups)
            return 1;
    }

    std::vector<double> shown;
    std::vector<double> built;
    for (int run = 0; run < runs; ++run) {
        // One timer runs from before the constructor to the first paint. The "built" value is read
        // on the way, so each "shown" value contains it and the difference is the cost of showing
        // and painting.
        QElapsedTimer timer;
        timer.start();
        DashboardView view(fixture.context());
        view.sidebar()->chatModel()->setSessions(sessions);
        built.push_back(millisecondsSince(timer));
        view.resize(1320, 820);
        // Has to be in place before show(), or a paint during that call would be missed. It is
        // declared after the view, so it is destroyed before it.
        PaintWatch painted(&view);
        view.show();
        // Gives up after five seconds, and the time reached is then recorded as the value of that
        // run.
        while (!painted.seen && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        shown.push_back(millisecondsSince(timer));
    }

    std::vector<double> keys;
    {
        DashboardView view(fixture.context());
        view.resize(1320, 820);
        view.show();
        settle();
        // Seven characters, so each run adds seven values: 15 runs give 105. The prefixes go from
        // "g" to the full text, as they would when typed.
        const QString typed = QStringLiteral("go to p");
        for (int run = 0; run < runs; ++run) {
            fixture.store->setShowCommandPalette(true);
            CommandPaletteView* palette = view.palette();
            for (qsizetype n = 1; n <= typed.size(); ++n) {
                QElapsedTimer timer;
                timer.start();
                // setText signals the change before it returns, so filtering done directly in
                // response is inside the time. The event loop is not turned here, so painting the
                // results is not.
                palette->searchField()->setText(typed.left(n));
                keys.push_back(millisecondsSince(timer));
            }
            // Closes the palette and lets the queued work finish, so that it does not fall into
            // the first key of the next run.
            fixture.store->setShowCommandPalette(false);
            settle();
        }
    }

    // The number of trend days is read back from the store, so the heading shows what was really
    // loaded and not what was asked for.
    std::printf("dashboard, %d conversations in %d projects, %d-day trend, %d runs\n", conversationCount, projectCount,
        int(fixture.store->profileUsageTrend().size()), runs);
    std::printf("  sidebar groups:              median %.2f ms, max %.2f ms\n", median(grouping), maximum(grouping));
    std::printf("  sidebar rows (model):        median %.2f ms, max %.2f ms\n", median(rows), maximum(rows));
    std::printf("  window built (not shown):    median %.2f ms, max %.2f ms\n", median(built), maximum(built));
    std::printf("  window built and painted:    median %.2f ms, max %.2f ms  (target < 100 ms)\n", median(shown),
        maximum(shown));
    std::printf(
        "  palette filter per key:      median %.3f ms, max %.3f ms  (target < 5 ms)\n", median(keys), maximum(keys));
    return 0;
}
