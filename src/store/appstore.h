#pragma once

#include "collectors/claudecollector.h"
#include "collectors/cursoraccountusage.h"
#include "collectors/cursorcollector.h"
#include "collectors/localportcollector.h"
#include "collectors/zevevcollector.h"
#include "models/agentsnapshot.h"
#include "models/dailyusagepoint.h"
#include "models/localport.h"
#include "models/profileusagehistory.h"
#include "models/workingsample.h"
#include "sync/cloudsyncclient.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class CloudAccount;
class Notifier;
class Settings;

// Everything the monitoring half shows: the current snapshot, the working
// history, the usage trends, the local listeners and the selected usage day.
// Lives on the main thread; its four timers start refreshes whose slow parts
// (collectors, aggregation, scans, uploads) run elsewhere and come back here
// to be published. A refresh of a kind that is still running is dropped, not
// queued. Where the work comes from is injected (Sources), and so is the
// clock, so that tests drive it with fakes.
class AppStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(AgentSnapshot snapshot READ snapshot NOTIFY snapshotChanged)
    Q_PROPERTY(QList<WorkingSample> workingHistory READ workingHistory NOTIFY workingHistoryChanged)
    Q_PROPERTY(QList<DailyUsagePoint> usageTrend READ usageTrend NOTIFY usageTrendChanged)
    Q_PROPERTY(QList<DailyUsagePoint> profileUsageTrend READ profileUsageTrend NOTIFY profileUsageTrendChanged)
    Q_PROPERTY(bool profileIncludesCursor READ profileIncludesCursor NOTIFY profileIncludesCursorChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(bool isLoadingHistory READ isLoadingHistory NOTIFY isLoadingHistoryChanged)
    Q_PROPERTY(bool isLoadingProfileHistory READ isLoadingProfileHistory NOTIFY isLoadingProfileHistoryChanged)
    Q_PROPERTY(bool isLoadingUsage READ isLoadingUsage NOTIFY isLoadingUsageChanged)
    Q_PROPERTY(QList<LocalPort> localPorts READ localPorts NOTIFY localPortsChanged)
    Q_PROPERTY(bool isRefreshingPorts READ isRefreshingPorts NOTIFY isRefreshingPortsChanged)
    Q_PROPERTY(QDateTime lastPortScanAt READ lastPortScanAtOrNull NOTIFY lastPortScanAtChanged)
    Q_PROPERTY(QString portScanError READ portScanErrorOrNull NOTIFY portScanErrorChanged)
    Q_PROPERTY(QString portActionError READ portActionErrorOrNull NOTIFY portActionErrorChanged)
    Q_PROPERTY(QDateTime selectedUsageDay READ selectedUsageDay NOTIFY selectedUsageDayChanged)
    Q_PROPERTY(QString lastError READ lastErrorOrNull NOTIFY lastErrorChanged)
    Q_PROPERTY(
        bool showCommandPalette READ showCommandPalette WRITE setShowCommandPalette NOTIFY showCommandPaletteChanged)

public:
    // One run of the three agent collectors.
    struct AgentCollection {
        ClaudeCollector::Result claude;
        CursorCollector::Result cursor;
        ZevevCollector::Result zevev;
    };

    // Where the store's data comes from. Every function starts its work and
    // returns at once; the store takes the result on the main thread.
    struct Sources {
        std::function<QFuture<AgentCollection>()> collectAgents;
        std::function<QFuture<QList<UsageSlice>>(const QDateTime& day, const QList<AgentSession>& cursorContext)>
            collectUsage;
        std::function<QFuture<std::optional<CursorAccountUsage::DayUsage>>(const QDateTime& day)> fetchCursorDay;
        std::function<QFuture<std::optional<CursorAccountUsage::PeriodMeters>>()> fetchCursorMeters;
        std::function<QFuture<ProfileUsageHistory>(int lastDays)> collectProfileTrend;
        std::function<QFuture<LocalPortScan>()> scanPorts;
        using StopListener = std::function<QFuture<std::optional<LocalPortError>>(const LocalPort& port)>;
        StopListener stopListener;
        // The same with SIGKILL, for a process that ignored the first.
        StopListener forceStopListener;
        // Uploads the last `days` days; `done` runs on the main thread.
        std::function<void(const CloudAccount& account, int days, QObject* context, CloudSyncClient::Completion done)>
            upload;
        // Ends the uploads under way.
        std::function<void()> cancelUpload;
    };

    struct Timing {
        // "Now"; the system clock when empty.
        std::function<QDateTime()> now;
        int portPollIntervalMs = 8'000;
        // The pause after stopping a listener before the ports are scanned.
        int stopSettleMs = 350;
        // How long quitting waits for work that is still running.
        int quitWaitMs = 5'000;
    };

    static constexpr int maxHistory = 120;
    static constexpr int historySampleIntervalSecs = 8;
    static constexpr int snapshotHeartbeatIntervalSecs = 30;
    static constexpr int portHeartbeatIntervalSecs = 30;
    static constexpr int trendDays = 14;
    static constexpr int profileDays = 364;
    static constexpr int minRunDurationForNotifySecs = 30;
    static constexpr int syncSpacingSecs = 240;

    AppStore(Settings& settings, CloudAccount& account, Notifier& notifier, Sources sources, Timing timing,
        QObject* parent = nullptr);
    AppStore(Settings& settings, CloudAccount& account, Notifier& notifier, Sources sources, QObject* parent = nullptr);
    ~AppStore() override;

    // The first call starts agents, ports, usage, the 14-day trend and a
    // forced sync, and creates the timers; later calls refresh agents and
    // ports only.
    void start();
    void refreshAll();
    // Recreates the timers from the current interval settings (after start()).
    void restartTimers();
    void refreshPorts(bool showProgress);
    void stopPort(const LocalPort& port);
    // Stops the listener that stopPort() could not stop, without asking it.
    void forceStopPort();
    void selectUsageDay(const QDateTime& day);
    void shiftUsageDay(int days);
    void loadProfileUsage(bool force);
    void syncNow();
    // An upload of the last 14 days asked for by the user, whether or not
    // background sync is on. It shares the background upload's in-flight
    // guard: while either runs this returns false and starts nothing.
    // Otherwise `done` runs after the account has been updated, unless
    // `context` is gone by then.
    bool uploadNow(QObject* context, CloudSyncClient::Completion done);
    // Gives up the upload under way: the user's `done` hears that it was
    // cancelled, nothing is recorded, and whatever it answers later is dropped.
    void cancelSync();
    // The user dismissed the stop error.
    void clearPortActionError();
    QList<LocalPort> developmentPorts() const;
    std::optional<int> nextAvailablePort(int startingAt, int endingAt) const;

    // Normally started by the timers.
    void refreshAgents(bool showProgress);
    void refreshUsage();
    void maybeSyncToCloud(bool force);

    // stop(), then waits (bounded) for work still running. The owner calls it
    // once everything else is saved.
    void shutdown();
    // Stops the timers and writes pending settings; results that arrive
    // later are dropped. Runs by itself when the application quits, so that
    // saving the conversations never waits behind a reader.
    void stop();

    const AgentSnapshot& snapshot() const { return m_snapshot; }
    const QList<WorkingSample>& workingHistory() const { return m_workingHistory; }
    const QList<DailyUsagePoint>& usageTrend() const { return m_usageTrend; }
    const QList<DailyUsagePoint>& profileUsageTrend() const { return m_profileUsageTrend; }
    bool profileIncludesCursor() const { return m_profileIncludesCursor; }
    bool isRefreshing() const { return m_isRefreshing; }
    bool isLoadingHistory() const { return m_isLoadingHistory; }
    bool isLoadingProfileHistory() const { return m_isLoadingProfileHistory; }
    // Whether the snapshot's usage is not yet the selected day's: a day was
    // picked and its figures are still being computed.
    bool isLoadingUsage() const;
    const QList<LocalPort>& localPorts() const { return m_localPorts; }
    // Every port some process of any user listens on, as the last scan found them.
    const QList<qint64>& occupiedPorts() const { return m_occupiedPorts; }
    bool isRefreshingPorts() const { return m_isRefreshingPorts; }
    std::optional<QDateTime> lastPortScanAt() const { return m_lastPortScanAt; }
    // When the last scan completed, whether or not it changed anything.
    std::optional<QDateTime> lastPortScanCompletedAt() const { return m_lastPortScanCompletedAt; }
    std::optional<QString> portScanError() const { return m_portScanError; }
    std::optional<QString> portActionError() const { return m_portActionError; }
    // The listener that is still there after it was asked to stop.
    std::optional<LocalPort> unstoppedPort() const { return m_unstoppedPort; }
    QDateTime selectedUsageDay() const { return m_selectedUsageDay; }
    std::optional<QString> lastError() const { return m_lastError; }
    bool showCommandPalette() const { return m_showCommandPalette; }
    void setShowCommandPalette(bool show);

    // Whether an agent that left the working list still waits for the user
    // (a chat of the app runs it, and a sub-agent's request waits): it is not
    // told as finished.
    using WaitsForUser = std::function<bool(const AgentSession& agent)>;
    void setWaitsForUser(WaitsForUser waits) { m_waitsForUser = std::move(waits); }

    // Cursor's context sessions kept in every Cursor slice (a Cursor slice
    // is added when there is none).
    static QList<UsageSlice> mergeLiveCursorContext(
        const QList<UsageSlice>& slices, const QList<AgentSession>& cursorContext);

Q_SIGNALS:
    void snapshotChanged();
    void workingHistoryChanged();
    void usageTrendChanged();
    void profileUsageTrendChanged();
    void profileIncludesCursorChanged();
    void isRefreshingChanged();
    void isLoadingHistoryChanged();
    void isLoadingProfileHistoryChanged();
    void isLoadingUsageChanged();
    void localPortsChanged();
    void occupiedPortsChanged();
    void isRefreshingPortsChanged();
    void lastPortScanAtChanged();
    // After every completed scan, once its results are published.
    void portScanCompleted();
    void portScanErrorChanged();
    void portActionErrorChanged();
    void selectedUsageDayChanged();
    void lastErrorChanged();
    void showCommandPaletteChanged();

private:
    void stopPortWith(const LocalPort& port, const Sources::StopListener& stop);
    void checkStopped();
    struct UsageJob;

    QDateTime now() const;
    bool isToday(const QDateTime& day) const;
    void scheduleTimers();
    // Uploads the recent days with the one in-flight guard; `after` runs once
    // the account has been updated.
    void upload(CloudSyncClient::Completion after);
    // Ends the upload under way (its answer is dropped); what waited for it.
    CloudSyncClient::Completion endUploadInFlight();
    // The token changed under an upload: it starts again with the new one, or ends when there is none.
    void restartUploadForNewToken();
    void followCalendar();
    // Reads a day that has ended again and puts its figures into the trends.
    void recomputeEndedDay(const QDateTime& day);
    void loadTrendIfNeeded();
    void applyAgents(const AgentCollection& collection, bool today);
    void finishUsage(const UsageJob& job);
    void publishSnapshot(const AgentSnapshot& next);
    void appendHistory();
    void postCompletionNotifications(const QList<AgentSession>& finished);
    void updateTrendPoint(QList<DailyUsagePoint>& trend, const DailyUsagePoint& point, void (AppStore::*changed)());
    // A scanned trend with today's point taken from the last usage refresh of today, when there is one.
    QList<DailyUsagePoint> withTodaysUsage(QList<DailyUsagePoint> points) const;
    void setSelectedUsageDay(const QDateTime& day);
    void setFlag(bool& flag, bool value, void (AppStore::*changed)());
    template <typename T> void await(QFuture<T> future, std::function<void(std::optional<T>)> done);

    QDateTime lastPortScanAtOrNull() const { return m_lastPortScanAt.value_or(QDateTime()); }
    QString portScanErrorOrNull() const { return m_portScanError.value_or(QString()); }
    QString portActionErrorOrNull() const { return m_portActionError.value_or(QString()); }
    QString lastErrorOrNull() const { return m_lastError.value_or(QString()); }

    Settings& m_settings;
    CloudAccount& m_account;
    Notifier& m_notifier;
    Sources m_sources;
    Timing m_timing;

    AgentSnapshot m_snapshot;
    QList<WorkingSample> m_workingHistory;
    QList<DailyUsagePoint> m_usageTrend;
    QList<DailyUsagePoint> m_profileUsageTrend;
    // Today's totals as the last usage refresh of today merged them.
    std::optional<DailyUsagePoint> m_todaysUsage;
    bool m_profileIncludesCursor = false;
    bool m_isRefreshing = false;
    bool m_isLoadingHistory = false;
    bool m_isLoadingProfileHistory = false;
    QDateTime m_shownUsageDay; // the day whose figures the snapshot holds
    QList<LocalPort> m_localPorts;
    QList<qint64> m_occupiedPorts;
    bool m_isRefreshingPorts = false;
    std::optional<QDateTime> m_lastPortScanAt;
    std::optional<QDateTime> m_lastPortScanCompletedAt;
    std::optional<QString> m_portScanError;
    std::optional<QString> m_portActionError;
    std::optional<LocalPort> m_unstoppedPort;
    // The listener asked to stop, checked at the next scan.
    std::optional<LocalPort> m_stopping;
    QDateTime m_selectedUsageDay;
    std::optional<QString> m_lastError;
    bool m_showCommandPalette = false;

    QHash<QString, QDateTime> m_firstSeenAt;
    bool m_notificationsAuthorized = false;
    WaitsForUser m_waitsForUser;
    QTimer m_agentTimer;
    QTimer m_usageTimer;
    QTimer m_syncTimer;
    QTimer m_portTimer;
    QList<AgentSession> m_cachedCursorContext;
    std::optional<PlanMeters> m_planMeters;
    std::optional<CursorPlanMeters> m_cursorPlanMeters;
    bool m_started = false;
    bool m_agentsInFlight = false;
    bool m_usageInFlight = false;
    bool m_syncInFlight = false;
    // The upload under way; a cancelled one's answer is of an older generation.
    quint64 m_syncGeneration = 0;
    CloudSyncClient::Completion m_syncAfter;
    // Bumped by every change of the account's token: an answer about a token
    // replaced since is no longer the account's.
    bool m_portsInFlight = false;
    bool m_trendLoaded = false;
    bool m_profileHistoryLoaded = false;
    std::optional<QDateTime> m_lastHistorySampleAt;
    // The selected day moves with the calendar while it is today.
    bool m_followsToday = true;
    bool m_shutDown = false;
    // Work started and not yet taken back, for a clean quit.
    QHash<QObject*, std::function<bool()>> m_pending;
};
