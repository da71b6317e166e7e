/*
 * Builds a real AppStore whose sources answer at once with generated data, so the usage scenes
 * need no agents, network or accounts. Daily usage comes from a sine level per model and day,
 * spread over the hours and summed into one slice per platform. The same functions serve the
 * store's sources and the single row handed out for a detail scene, so both agree for a given day.
 * The store and what it depends on live in one object parented to the owner widget.
 */
#include "usagegalleryfixture.h"

#include "models/snapshotcharts.h"
#include "platform/memorysecretstore.h"
#include "platform/notifier.h"
#include "store/appstore.h"
#include "support/datehelpers.h"
#include "support/settings.h"
#include "sync/cloudaccount.h"

#include <QHash>
#include <QWidget>
#include <QtConcurrent>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Drops every request and post, so a store running on generated data raises no desktop
// notifications.
class QuietNotifier final : public Notifier {
public:
    void requestAuthorization() override { }
    void post(const QString&, const QString&, const QString& = QString()) override { }
};

using MemorySecrets = MemorySecretStore;

// Member order matters: destruction runs in reverse, so the store goes before the account,
// notifier, secrets and settings that were passed to it or to the account.
struct Owned : QObject {
    std::unique_ptr<Settings> settings;
    MemorySecrets secrets;
    QuietNotifier notifier;
    std::unique_ptr<CloudAccount> account;
    std::unique_ptr<AppStore> store;
};

// A smooth, repeatable day-by-day level for one series.
double wave(qint64 day, int seed)
{
    // Stays between 0.10 and 1.00, since the product of sine and cosine lies within 1 either way.
    // The same day and seed give the same level.
    return 0.55 + 0.45 * std::sin(double(day) * 0.37 + seed) * std::cos(double(day) * 0.11 + seed * 0.7);
}

struct ModelSpec {
    AgentPlatform platform;
    QString name;
    // Tokens for a day at level 1.0, before the hourly shares are applied.
    qint64 scale;
};

// The first eight are the everyday mix; the rest make a crowded day, with
// names that only differ at their end.
const QList<ModelSpec>& allModels()
{
    // A model's position is also its seed in usageOf(), so inserting or moving an entry changes
    // the curves of those after it.
    static const QList<ModelSpec> list {
        { AgentPlatform::Claude, u"claude-sonnet-4-5"_s, 9'000'000 },
        { AgentPlatform::Claude, u"claude-opus-4-1"_s, 4'200'000 },
        { AgentPlatform::Claude, u"claude-haiku-4-5"_s, 1'300'000 },
        { AgentPlatform::Zevev, u"gpt-5.1-zevev"_s, 3'100'000 },
        { AgentPlatform::Zevev, u"gpt-5.4-mini"_s, 820'000 },
        { AgentPlatform::Cursor, u"claude-4.5-sonnet-thinking"_s, 2'400'000 },
        { AgentPlatform::Cursor, u"gpt-5-codex"_s, 1'100'000 },
        { AgentPlatform::Cursor, u"auto"_s, 450'000 },
        { AgentPlatform::Claude, u"claude-sonnet-4-5-20250929"_s, 2'900'000 },
        { AgentPlatform::Cursor, u"claude-sonnet-4-5"_s, 1'700'000 },
        { AgentPlatform::Zevev, u"gpt-5.1-zevev-max"_s, 640'000 },
        { AgentPlatform::Claude, u"claude-3-7-sonnet-latest"_s, 380'000 },
        { AgentPlatform::Claude, u"claude-mythos-5-2"_s, 310'000 },
        { AgentPlatform::Zevev, u"gpt-6.3-astra"_s, 290'000 },
    };
    return list;
}

// `modelCount` 0: the everyday eight, each resting on some days; otherwise
// that many, each used every day.
QList<UsageSlice> usageOf(const QDateTime& dayStart, int modelCount = 0)
{
    // mid() stops at the end of the list, so a larger count yields the whole list.
    const QList<ModelSpec> models = allModels().mid(0, modelCount > 0 ? modelCount : 8);
    const qint64 dayNumber = dayStart.date().toJulianDay();
    QHash<AgentPlatform, UsageSlice> slices;
    for (AgentPlatform platform : AgentPlatforms::allCases) {
        // Filled in before any model is looked at, so a platform whose models all rest still
        // returns a labelled, empty slice.
        slices[platform].platform = platform;
        slices[platform].fidelity = UsageFidelity::Billable;
        slices[platform].reportedRawCostIsComplete = true;
    }
    int seed = 0;
    for (const ModelSpec& spec : models) {
        // Counted before the rest check, so a resting model does not shift the seeds of the later
        // ones.
        ++seed;
        // The floor of 0.3 lies above the 0.18 cut below, so with a model count given no model is
        // skipped: a level of 0.10 becomes 0.3.
        const double level = modelCount > 0 ? std::max(0.3, wave(dayNumber, seed)) : wave(dayNumber, seed);
        if (level < 0.18)
            continue;
        const qint64 total = qint64(double(spec.scale) * level);
        TokenBucket day;
        QMap<QDateTime, TokenBucket> hours;
        for (const QDateTime& hour : DateHelpers::hourStarts(dayStart)) {
            const int h = hour.time().hour();
            if (h < 8 || h > 22)
                continue;
            // The negative half of the sine becomes zero, which gives idle hours. For seed 1, 8:00
            // gets about 0.11 of the total, while 12:00 to 19:00 fall under the cut and are left
            // out.
            const double share = std::max(0.0, std::sin((h - 7) * 0.42 + seed)) / 9.0;
            if (share <= 0.01)
                continue;
            const qint64 t = qint64(double(total) * share);
            TokenBucket b;
            // With t = 120,000 this branch gives input 72,000, cache reads 48,000, output 10,000
            // and reasoning 4,000. The other gives 6,000 input, 7,500 output, 84,000 cache reads
            // and 15,000 cache writes, plus 4,800 reasoning for Cursor.
            if (spec.platform == AgentPlatform::Zevev) {
                b.input = t * 6 / 10;
                b.cacheRead = t * 4 / 10;
                b.output = t / 12;
                b.reasoning = t / 30;
            } else {
                b.input = t / 20;
                b.output = t / 16;
                b.cacheRead = t * 7 / 10;
                b.cacheWrite = t / 8;
                b.reasoning = spec.platform == AgentPlatform::Cursor ? t / 25 : 0;
            }
            hours.insert(hour, b);
            // The day is the sum of its hours, so the daily and hourly figures agree; the shares
            // need not add up to 1, so it can differ from `total`.
            day.add(b);
        }
        UsageSlice& slice = slices[spec.platform];
        slice.byModel.insert(spec.name, day);
        slice.hourlyByModel.insert(spec.name, hours);
        // Only Cursor models get a reported cost: a million billable tokens come to $0.60.
        if (spec.platform == AgentPlatform::Cursor)
            slice.reportedRawCostUSDByModel.insert(spec.name, double(day.billableTotal(spec.platform)) * 0.6e-6);
    }
    return { slices.value(AgentPlatform::Claude), slices.value(AgentPlatform::Zevev),
        slices.value(AgentPlatform::Cursor) };
}

AgentSession agent(const QString& id, AgentPlatform platform, const QString& name, const QString& model,
    std::optional<qint64> used, std::optional<qint64> limit)
{
    AgentSession s;
    s.id = id;
    s.platform = platform;
    s.name = name;
    s.status = AgentStatus::Working;
    s.model = model;
    // Taken from the clock at each call, so an agent looks ten minutes old at every refresh.
    s.startedAt = QDateTime::currentDateTime().addSecs(-600);
    s.contextUsed = used;
    s.contextLimit = limit;
    return s;
}

} // namespace

namespace UsageGalleryFixture {

AppStore& makeStore(QWidget* owner, const QDir& work, int modelCount)
{
    auto* owned = new Owned;
    // The returned reference is good only as long as `owner` lives.
    owned->setParent(owner);
    owned->settings = std::make_unique<Settings>(work.filePath(u"settings.conf"_s), nullptr);
    owned->account = std::make_unique<CloudAccount>(*owned->settings, owned->secrets);

    AppStore::Sources sources;
    // Shared by pointer, so copies of the source function go on with one count.
    auto tick = std::make_shared<int>(0);
    sources.collectAgents = [tick] {
        ++*tick;
        AppStore::AgentCollection c;
        c.claude.agents = { agent(u"c1"_s, AgentPlatform::Claude, u"vantrel"_s, u"claude-sonnet-4-5"_s, {}, {}) };
        // Agents come and go with the count: c2 is missing on every third call and z1 present on
        // every second. Together the platforms list 3, 4, 2, 4, 3, 3 agents, then the pattern
        // repeats.
        if (*tick % 3 != 0)
            c.claude.agents.append(agent(u"c2"_s, AgentPlatform::Claude, u"docs-site"_s, u"claude-opus-4-1"_s, {}, {}));
        c.claude.openCount = 3;
        c.claude.planMeters = PlanMeters { 42.6, 18.0, std::nullopt };
        c.cursor.agents = { agent(
            u"k1"_s, AgentPlatform::Cursor, u"Refactor billing"_s, u"claude-4.5-sonnet-thinking"_s, 91'400, 200'000) };
        c.cursor.contextSessions = c.cursor.agents;
        // k2 has a context fill without being among the working agents.
        c.cursor.contextSessions.append(
            agent(u"k2"_s, AgentPlatform::Cursor, u"Fix flaky tests"_s, u"gpt-5-codex"_s, 151'000, 272'000));
        c.cursor.openCount = 2;
        if (*tick % 2 == 0)
            c.zevev.agents = { agent(u"z1"_s, AgentPlatform::Zevev, u"api-server"_s, u"gpt-5.1-zevev"_s, {}, {}) };
        return QtFuture::makeReadyFuture(c);
    };
    // The count is captured by value because the source outlives this call.
    sources.collectUsage = [modelCount](const QDateTime& day, const QList<AgentSession>&) {
        return QtFuture::makeReadyFuture(usageOf(DateHelpers::startOfDay(day), modelCount));
    };
    sources.fetchCursorDay
        = [](const QDateTime&) { return QtFuture::makeReadyFuture(std::optional<CursorAccountUsage::DayUsage>()); };
    sources.fetchCursorMeters = [] {
        CursorPlanMeters meters;
        meters.totalPercentUsed = 61.0;
        return QtFuture::makeReadyFuture(std::optional<CursorAccountUsage::PeriodMeters>(meters));
    };
    sources.collectProfileTrend = [](int days) {
        ProfileUsageHistory history;
        history.includesCursor = true;
        for (const QDateTime& day : DateHelpers::recentDayStarts(days)) {
            const qint64 n = day.date().toJulianDay();
            // Quiet weekends and a few idle days, as a real year has.
            const bool idle = (n % 11 == 3) || day.date().dayOfWeek() == 7;
            const double f = idle ? 0 : wave(n, 1);
            // Idle days are added as zeros rather than left out, so the trend has a point for each
            // day.
            history.points.append(DailyUsagePoint {
                day, qint64(14e6 * f), qint64(4e6 * wave(n, 4) * !idle), qint64(3.5e6 * wave(n, 6) * !idle) });
        }
        return QtFuture::makeReadyFuture(history);
    };
    sources.scanPorts = [] { return QtFuture::makeReadyFuture(LocalPortScan {}); };
    sources.stopListener = [](const LocalPort&) { return QtFuture::makeReadyFuture(std::optional<LocalPortError>()); };
    sources.upload = [](const CloudAccount&, int, QObject*, CloudSyncClient::Completion) {};

    owned->store = std::make_unique<AppStore>(*owned->settings, *owned->account, owned->notifier, sources);
    AppStore* store = owned->store.get();
    store->start();
    // Enough agent refreshes for the sparkline to have a shape.
    for (int i = 1; i <= 12; ++i)
        QTimer::singleShot(i * 40, store, [store] { store->refreshAgents(false); });
    return *store;
}

bool loaded(const AppStore& store)
{
    return !SnapshotCharts::modelUsageRows(store.snapshot()).isEmpty() && !store.isLoadingHistory();
}

ModelUsageRow busiestRowToday()
{
    // Uses the everyday eight, so the row matches a store made without a model count.
    const QList<UsageSlice> slices = usageOf(DateHelpers::startOfDay(QDateTime::currentDateTime()));
    AgentSnapshot snapshot = AgentSnapshot::empty();
    snapshot.usage = slices;
    const QList<ModelUsageRow> rows = SnapshotCharts::modelUsageRows(snapshot);
    for (const ModelUsageRow& row : rows) {
        // Takes the first Claude row, relying on the order modelUsageRows() returns.
        if (row.platform == AgentPlatform::Claude)
            return row;
    }
    // Without a Claude row the first row stands in, or a default one if there are none.
    return rows.value(0);
}

} // namespace UsageGalleryFixture
