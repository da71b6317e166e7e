// Figures of the usage views with a year of daily totals and 200 models on
// the selected day: the Usage page built and painted, the Profile page
// (heatmap included) built and painted, and the main-thread time of a day
// switch (the selection, the new day's snapshot, every card redrawn and
// painted) with the data already loaded. Each figure is the median of
// several runs; run offscreen (QT_QPA_PLATFORM=offscreen).
//
// Usage: bench_ui_usagepages [--models N] [--runs R]

#include "benchargs.h"
#include "models/snapshotcharts.h"
#include "platform/memorysecretstore.h"
#include "platform/notifier.h"
#include "store/appstore.h"
#include "support/datehelpers.h"
#include "support/settings.h"
#include "sync/cloudaccount.h"
#include "ui/dashboard/usage/profileview.h"
#include "ui/dashboard/usage/usagechartsview.h"
#include "ui/theme/qvpalette.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>

namespace {

class QuietNotifier final : public Notifier {
public:
    void requestAuthorization() override { }
    void post(const QString&, const QString&, const QString& = QString()) override { }
};

using NoSecrets = MemorySecretStore;

int g_models = 200;

QList<UsageSlice> usageOf(const QDateTime& day)
{
    const QDateTime start = DateHelpers::startOfDay(day);
    const qint64 seed = start.date().toJulianDay();
    QList<UsageSlice> slices;
    const AgentPlatform platforms[] = { AgentPlatform::Claude, AgentPlatform::Zevev, AgentPlatform::Cursor };
    for (int p = 0; p < 3; ++p) {
        UsageSlice slice;
        slice.platform = platforms[p];
        slice.reportedRawCostIsComplete = true;
        const QList<QDateTime> hours = DateHelpers::hourStarts(start);
        for (int m = p; m < g_models; m += 3) {
            // A release date after the name: each priced as the model.
            const QString model = p == 0 ? QStringLiteral("claude-sonnet-4-5@%1").arg(20250000 + m)
                // A year after the name, as dated releases carry: each priced as the model.
                : p == 1 ? QStringLiteral("gpt-5.1-zevev-%1").arg(2000 + m)
                         : QStringLiteral("cursor-model-%1").arg(m);
            const qint64 base = 1000 + ((seed * 7919 + m * 104729) % 5'000'000);
            const TokenBucket tokens { base, base / 5, base * 3, base / 7, p == 2 ? base / 9 : 0 };
            slice.byModel.insert(model, tokens);
            QMap<QDateTime, TokenBucket> hourly;
            for (qsizetype h = 8; h < hours.size() && h < 20; h += 2)
                hourly.insert(hours.at(h), TokenBucket { base / 6, base / 30, base / 2, base / 40, 0 });
            slice.hourlyByModel.insert(model, hourly);
            if (p == 2)
                slice.reportedRawCostUSDByModel.insert(model, double(base) * 1e-6);
        }
        slices.append(slice);
    }
    return slices;
}

AppStore::Sources sources()
{
    AppStore::Sources s;
    s.collectAgents = [] {
        AppStore::AgentCollection c;
        for (int i = 0; i < 6; ++i) {
            AgentSession a;
            a.id = QStringLiteral("k%1").arg(i);
            a.platform = AgentPlatform::Cursor;
            a.name = QStringLiteral("Task %1").arg(i);
            a.status = AgentStatus::Working;
            a.model = QStringLiteral("cursor-model-%1").arg(i);
            a.contextUsed = 40'000 * (i + 1);
            a.contextLimit = 272'000;
            c.cursor.agents.append(a);
        }
        c.cursor.contextSessions = c.cursor.agents;
        c.claude.planMeters = PlanMeters { 42, 17, 3 };
        return QtFuture::makeReadyFuture(c);
    };
    s.collectUsage
        = [](const QDateTime& day, const QList<AgentSession>&) { return QtFuture::makeReadyFuture(usageOf(day)); };
    s.collectProfileTrend = [](int days) {
        ProfileUsageHistory history;
        history.includesCursor = true;
        for (const QDateTime& day : DateHelpers::recentDayStarts(days)) {
            const qint64 n = day.date().toJulianDay();
            history.points.append(DailyUsagePoint { day, (n * 7919) % 9'000'000, (n * 31) % 2'000'000, n % 500'000 });
        }
        return QtFuture::makeReadyFuture(history);
    };
    s.scanPorts = [] { return QtFuture::makeReadyFuture(LocalPortScan {}); };
    return s;
}

void paint(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image);
}

void waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

double ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QVPalette::install();
    const BenchArgs args(app.arguments());
    g_models = args.toInt("--models", g_models);
    const int runs = std::max(1, args.toInt("--runs", 7));

    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("bench.conf")), nullptr);
    NoSecrets secrets;
    QuietNotifier notifier;
    CloudAccount account(settings, secrets);
    AppStore store(settings, account, notifier, sources());
    store.start();
    store.loadProfileUsage(true);
    waitFor([&store] {
        return SnapshotCharts::modelUsageRows(store.snapshot()).size() >= g_models && !store.isLoadingHistory()
            && store.profileUsageTrend().size() == AppStore::profileDays;
    });
    std::printf("models on the selected day: %lld, profile trend: %lld days\n",
        qlonglong(SnapshotCharts::modelUsageRows(store.snapshot()).size()),
        qlonglong(store.profileUsageTrend().size()));

    QList<double> usage;
    QList<double> profile;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        {
            UsageChartsView view(store);
            view.resize(1000, 1900);
            paint(view);
            usage.append(ms(timer));
        }
        timer.restart();
        {
            ProfileView view(store, TokenActivityMode::Daily);
            view.resize(900, 720);
            paint(view);
            profile.append(ms(timer));
        }
    }

    // A day switch: from the click to every card redrawn for the new day and
    // painted. Only the views' work counts; the store's refresh runs
    // elsewhere. Slots run in connection order, so the first connection
    // starts the clock before the view's slots and the last one stops it.
    QElapsedTimer handler;
    bool armed = false;
    bool published = false;
    double inHandlers = 0;
    QObject::connect(&store, &AppStore::snapshotChanged, &store, [&] {
        if (armed)
            handler.start();
    });
    UsageChartsView view(store);
    view.resize(1000, 1900);
    paint(view);
    QObject::connect(&store, &AppStore::snapshotChanged, &view, [&] {
        if (armed) {
            inHandlers = ms(handler);
            published = true;
        }
    });
    QList<double> switches;
    for (int i = 0; i < runs; ++i) {
        const QDateTime today = DateHelpers::startOfDay(QDateTime::currentDateTime());
        const QDateTime day = i % 2 ? today : today.addDays(-1 - i);
        armed = true;
        published = false;
        QElapsedTimer selection;
        selection.start();
        store.selectUsageDay(day);
        const double selecting = ms(selection);
        waitFor([&published] { return published; });
        armed = false;
        QElapsedTimer painting;
        painting.start();
        paint(view);
        switches.append(selecting + inHandlers + ms(painting));
    }
    std::printf("usage page build + paint: %.1f ms (target < 150 ms)\n", median(usage));
    std::printf("profile page build + paint: %.1f ms (target < 50 ms)\n", median(profile));
    std::printf("day switch, every card redrawn and painted: %.1f ms (target < 50 ms)\n", median(switches));
    return 0;
}
