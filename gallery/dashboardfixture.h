/*
 * Builds canned agents, conversations, usage and ports and feeds them to the settings, account,
 * store and chat objects the dashboard works on. The constructor first redirects the environment
 * and writes the history file, then creates the objects in the order in which they refer to each
 * other. The store gets its monitoring data from the lambdas of sources(), most of which answer
 * with futures that are already finished. context() only lends the members out, so a fixture has
 * to outlive the widgets built on it. For conversations that wait on the user, askInChats() sends
 * prompts that AskingBackend answers with permission requests.
 */
#pragma once

// Made-up monitoring and conversation data behind a full DashboardContext, for
// the gallery's dashboard scenes, the dashboard benchmark and the dashboard's
// widget tests. Header-only so that each of them compiles it in.

#include "chat/agentchatbackend.h"
#include "chat/appevents.h"
#include "chat/chathistoryfile.h"
#include "chat/chatsessionpersistence.h"
#include "chat/chatstore.h"
#include "chat/chatturn.h"
#include "chat/clidiscovery.h"
#include "models/agentsnapshot.h"
#include "platform/desktopservices.h"
#include "platform/memorysecretstore.h"
#include "platform/notifier.h"
#include "store/appstore.h"
#include "support/datehelpers.h"
#include "support/settings.h"
#include "sync/cloudaccount.h"
#include "ui/dashboard/dashboardcontext.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <QtConcurrent>

#include <functional>
#include <memory>

namespace DashboardFixtureData {

using MemorySecrets = MemorySecretStore;

// Both overrides are empty, so whatever the store posts through this notifier goes nowhere.
class QuietNotifier final : public Notifier {
public:
    void requestAuthorization() override { }
    void post(const QString&, const QString&, const QString& = QString()) override { }
};

// Plays a desktop on which any app asked for is already running and no desktop entry is installed:
// activation succeeds, both lookups return nullopt.
class RecordingDesktop final : public DesktopServices {
public:
    // App ids in the order they were activated, repeats included. launch() leaves no trace here.
    QStringList activated;
    bool activateRunning(const QString& appId) override
    {
        activated << appId;
        return true;
    }
    std::optional<DesktopEntry> installedEntry(const QString&) override { return std::nullopt; }
    std::optional<DesktopEntry> entryNamed(const QString&) override { return std::nullopt; }
    void launch(const DesktopEntry&) override { }
};

// A Claude agent each of whose turns asks the user for the next of
// `requests` and waits for the answer.
class AskingBackend final : public AgentChatBackend {
public:
    explicit AskingBackend(QList<PermissionRequest> requests)
        : m_requests(std::move(requests))
    {
    }
    AgentPlatform platform() const override { return AgentPlatform::Claude; }
    bool supportsApprovals() const override { return true; }
    // Takes at most one request from the front of a list shared by all sessions, so the order of
    // the sends decides which conversation gets which request. With three requests, a fourth send
    // returns a turn to which nothing was posted.
    std::unique_ptr<ChatTurn> send(const QString&, const ChatSession&) override
    {
        auto turn = std::make_unique<ChatTurn>();
        if (!m_requests.isEmpty())
            turn->post(ChatEvent::permission(m_requests.takeFirst()));
        return turn;
    }
    // Reports success for any answer but posts nothing further to the turn.
    Status respond(const QString&, bool, const ChatSession&) override { return Status::success(); }
    void interrupt(const ChatSession&) override { }
    void end(const ChatSession&) override { }

private:
    QList<PermissionRequest> m_requests;
};

// One request to run a command, one with a question, one with a plan.
inline QList<PermissionRequest> waitingRequests()
{
    PermissionRequest command;
    command.id = QStringLiteral("toolu_command");
    command.toolName = QStringLiteral("Bash");
    command.summary = QStringLiteral("npm test -- --watch=false");
    PermissionRequest question;
    question.id = QStringLiteral("toolu_question");
    question.toolName = QStringLiteral("AskUserQuestion");
    // One question text, its short title and two options, each with an empty second string.
    question.questions = { { QStringLiteral("Which suite should run before each commit?"), QStringLiteral("Suite"),
        { { QStringLiteral("Unit"), QString() }, { QStringLiteral("All"), QString() } } } };
    PermissionRequest plan;
    plan.id = QStringLiteral("toolu_plan");
    plan.toolName = QStringLiteral("ExitPlanMode");
    plan.plan = QStringLiteral("1. Move the retry loop into its own type\n2. Test the day boundary");
    // The order counts: AskingBackend takes from the front, so the first conversation prompted
    // gets the command, the second the question and the third the plan.
    return { command, question, plan };
}

inline AgentSession agent(const QString& id, AgentPlatform platform, const QString& name, const QString& model,
    const QString& cwd, int minutesAgo)
{
    AgentSession session;
    session.id = id;
    session.platform = platform;
    session.name = name;
    session.model = model;
    session.cwd = cwd;
    session.status = AgentStatus::Working;
    // Counted back from the clock at the time of the call, so 3 minutes gives a start 180 seconds
    // ago.
    session.startedAt = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
    return session;
}

// `count` conversations spread over `projects` folders under `root`, the
// newest first, each with one question and one answer.
inline QList<ChatSession> conversations(int count, int projects, const QString& root)
{
    static const QStringList names { QStringLiteral("shop"), QStringLiteral("billing"), QStringLiteral("api-gateway"),
        QStringLiteral("docs-site"), QStringLiteral("mobile-app"), QStringLiteral("infra") };
    static const QStringList asks { QStringLiteral("Fix the flaky checkout test"),
        QStringLiteral("Add pagination to the orders endpoint"), QStringLiteral("Why does the build take so long?"),
        QStringLiteral("Refactor the invoice renderer"), QStringLiteral("Write a migration for user roles"),
        QStringLiteral("Explain the retry policy"), QStringLiteral("Bump the dependencies") };
    QList<ChatSession> sessions;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        // The lower bound of 1 avoids a remainder by zero: with 0 projects, all conversations
        // share the first folder.
        const int project = i % std::max(projects, 1);
        // Past the six plain names they repeat with the folder's number attached, which keeps the
        // folders distinct: project 7 becomes "billing-7".
        const QString name = project < names.size()
            ? names.at(project)
            : names.at(project % names.size()) + QLatin1Char('-') + QString::number(project);
        ChatSession session;
        // Ids are new on each run, so a test has to read them from the sessions instead of naming
        // them.
        session.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Platforms take turns, so conversations 0, 3 and 6 share one. allCases needs at least
        // three entries for this.
        session.platform = AgentPlatforms::allCases.at(i % 3);
        session.projectURL = QUrl::fromLocalFile(root + QLatin1Char('/') + name + QLatin1Char('/'));
        // Each conversation starts an hour before the previous one: the first an hour ago, the
        // fourteenth 14 hours ago. That is what puts the newest first.
        session.startedAt = now.addSecs(-3600LL * (i + 1));
        ChatMessage ask;
        ask.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        ask.role = ChatRole::User;
        ask.blocks = { ChatBlock::makeText(asks.at(i % asks.size())) };
        ask.timestamp = session.startedAt.addSecs(30);
        ChatMessage answer;
        answer.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        answer.role = ChatRole::Assistant;
        answer.blocks = { ChatBlock::makeText(QStringLiteral("Done.")) };
        answer.timestamp = session.startedAt.addSecs(90);
        answer.platform = session.platform;
        session.messages = { ask, answer };
        // The special states sit at fixed places, so a list needs at least five conversations to
        // show both; with four, the one in error is absent.
        if (i == 1)
            session.status = ChatSessionStatus::AwaitingApproval;
        if (i == 4)
            session.status = ChatSessionStatus::Error;
        sessions.append(session);
    }
    return sessions;
}

// Appends one point for each day start. The amounts depend only on the position in the list, so
// they are the same on every run while the dates move along.
inline QList<DailyUsagePoint> trend(int days)
{
    QList<DailyUsagePoint> points;
    const QList<QDateTime> starts = DateHelpers::recentDayStarts(days);
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // Stays between 40,000 and 129,999 and jumps about instead of climbing: day 0 gives
        // 40,000, day 11 gives 127,109, and day 12 wraps round to 45,028.
        const qint64 wave = 40'000 + (i * 7919) % 90'000;
        points.append({ starts.at(i), 3 * wave, wave / 2, wave });
    }
    return points;
}

} // namespace DashboardFixtureData

// Owns everything a DashboardContext names. With a `work` folder, HOME and
// XDG_DATA_HOME point into it and the conversations are written to the
// history file before the conversation store reads it.
class DashboardFixture final {
public:
    struct Options {
        int conversations = 14;
        int projects = 4;
        int workingAgents = 3;
        // An upper limit: the trend source returns this many days or the number the store asks
        // for, whichever is smaller.
        int trendDays = AppStore::trendDays;
        bool syncFailure = false;
        // The second conversation holds a value this version does not know.
        bool unreadableChat = false;
        // Three Claude conversations wait for the user: to run a command, to
        // answer a question, to review a plan.
        bool waitingChats = false;
    };

    DashboardFixture(const QDir& work, Options options)
        : m_options(options)
    {
        // Set before any path is asked for, since the history file's path is worked out below. The
        // variables belong to the whole process and stay set after the fixture is gone.
        qputenv("HOME", QFile::encodeName(work.filePath(QStringLiteral("home"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(QStringLiteral("config"))));
        // Only the common parent of the project folders is made here; askInChats() creates the few
        // project folders it needs.
        work.mkpath(QStringLiteral("home/code"));
        const QString dataFile = ChatSessionPersistence::sessionsFilePath();
        // Opening a file for writing does not create its folders, so they are made first.
        QDir().mkpath(QFileInfo(dataFile).absolutePath());
        QFile file(dataFile);
        if (file.open(QIODevice::WriteOnly)) {
            QList<ChatSession> sessions = DashboardFixtureData::conversations(
                options.conversations, options.projects, work.filePath(QStringLiteral("home/code")));
            QByteArray bytes;
            for (qsizetype i = 0; i < sessions.size(); ++i) {
                // Encodes one conversation at a time and strips the array's brackets, "[{...}]"
                // becoming "{...}", so that a single one can be altered before all are joined
                // again. This relies on the encoding having nothing outside the brackets.
                QByteArray one = ChatHistoryFile::encode(sessions.mid(i, 1)).mid(1).chopped(1);
                // Matches the compact spelling without spaces only. A mode "x" turns into
                // "unknown-x", and the other conversations keep their bytes.
                if (options.unreadableChat && i == 1)
                    one.replace("\"mode\":\"", "\"mode\":\"unknown-");
                bytes += (i ? "," : "") + one;
            }
            file.write('[' + bytes + ']');
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            // The QFile object lives until the constructor ends, but the chat store reads the path
            // before that, so the bytes have to be flushed now.
            file.close();
        }
        settings = std::make_unique<Settings>(work.filePath(QStringLiteral("settings.conf")), nullptr);
        settings->setValue(QStringLiteral("onboarded"), true);
        // From here on each object takes references to earlier ones, so the order of these steps
        // is fixed.
        account = std::make_unique<CloudAccount>(*settings, secrets);
        store = std::make_unique<AppStore>(*settings, *account, notifier, sources());
        QStringList programFolders;
        // Stays empty unless conversations are to wait, and then holds just the asking backend.
        ChatStore::Backends backends;
        if (options.waitingChats) {
            // The asking agent's program is found where the discovery looks.
            work.mkpath(QStringLiteral("bin"));
            QFile program(work.filePath(QStringLiteral("bin/claude")));
            if (program.open(QIODevice::WriteOnly)) {
                // The script does nothing and only has to be found: the turns come from
                // AskingBackend. It becomes executable once it is written and closed.
                program.write("#!/bin/sh\nexit 0\n");
                program.close();
                program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
            programFolders << work.filePath(QStringLiteral("bin"));
            backends.push_back(std::make_unique<DashboardFixtureData::AskingBackend>(
                DashboardFixtureData::waitingRequests()));
        }
        discovery = std::make_unique<CLIDiscovery>(
            CLIDiscovery::Options { programFolders, {}, std::chrono::milliseconds(100) }, nullptr);
        chat = std::make_unique<ChatStore>(*settings, *discovery, std::move(backends));
        // Ensures that the conversations written above are loaded before the constructor returns,
        // so callers can look at sessions() straight away.
        chat->waitForHistory();
        if (options.syncFailure)
            account->markSyncFailure(QStringLiteral("Upload failed: the server answered 503."));
    }

    // With `waitingChats`: makes the first three Claude conversations ask.
    // True once all three were sent their prompt; call again while the
    // asking agent's program is still being looked for.
    bool askInChats()
    {
        // Ids are gathered first, so no loop over the store's list is under way while send() runs.
        // With fewer than three Claude conversations the result stays false.
        QStringList claude;
        for (const ChatSession& session : chat->sessions()) {
            if (session.platform == AgentPlatform::Claude && claude.size() < 3) {
                claude << session.id;
                QDir().mkpath(session.projectURL.toLocalFile()); // a chat goes on only in a folder that is there
            }
        }
        int asked = 0;
        for (const QString& id : claude) {
            const ChatSession* session = chat->session(id);
            // Any status besides idle, ended or error counts as already prompted, which makes
            // repeated calls harmless. If two conversations are waiting and one is idle, the next
            // call prompts only the idle one.
            const bool sent = session && session->status != ChatSessionStatus::Idle
                && session->status != ChatSessionStatus::Ended && session->status != ChatSessionStatus::Error;
            // The condition groups as (sent || ok) ? 1 : 0, and send() is skipped when `sent` is
            // true.
            asked += sent || chat->send(QStringLiteral("Go on"), id).ok() ? 1 : 0;
        }
        return asked == 3;
    }

    // Empty: the chat page asks through the system's dialogs.
    std::function<std::unique_ptr<ChatDialogs>()> chatDialogs;

    // AppEvents::instance() is shared by the whole process, so unlike the other parts it is not
    // separate for each fixture.
    DashboardContext context()
    {
        return DashboardContext { *settings, *store, *chat, *account, desktop, AppEvents::instance(), chatDialogs };
    }

    // Changes what the next collections report, as a live agent would.
    std::function<void(AppStore::AgentCollection&)> adjustAgents;

    // Runs afresh for each collection. Ids stay the same while start times follow the clock, so
    // the agents always appear to have begun 3, 10, 17 and so on minutes ago.
    AppStore::AgentCollection agents() const
    {
        using namespace DashboardFixtureData;
        AppStore::AgentCollection collection;
        const QStringList projects { QStringLiteral("/home/dev/code/shop"), QStringLiteral("/home/dev/code/billing/"),
            QStringLiteral("/home/dev/code/api-gateway") };
        const QStringList models { QStringLiteral("claude-sonnet-4-5"), QStringLiteral("gpt-6.1-sol"),
            QStringLiteral("claude-opus-4-1") };
        for (int i = 0; i < m_options.workingAgents; ++i) {
            // Agents 1, 4, 7 and so on are Zevev, the rest Claude; the default three give two
            // Claude agents and one Zevev.
            const AgentPlatform platform = i % 3 == 1 ? AgentPlatform::Zevev : AgentPlatform::Claude;
            AgentSession session = agent(QStringLiteral("claude:fixture-%1").arg(i), platform,
                QStringLiteral("Refactor %1").arg(QFileInfo(projects.at(i % 3)).fileName()), models.at(i % 3),
                projects.at(i % 3), 3 + 7 * i);
            if (i % 2 == 0)
                session.detail = QStringLiteral("Running tests");
            (platform == AgentPlatform::Zevev ? collection.zevev.agents : collection.claude.agents).append(session);
        }
        // Set independently of the lists: with three working agents Claude reports 5 open while
        // listing 2.
        collection.claude.openCount = m_options.workingAgents + 2;
        collection.zevev.openCount = 1;
        collection.claude.planMeters = PlanMeters { 37.6, 12.0, std::nullopt };
        // Comes last so that the hook can override anything set above. Calling an empty
        // std::function would throw, hence the test.
        if (adjustAgents)
            adjustAgents(collection);
        return collection;
    }

    AppStore::Sources sources()
    {
        AppStore::Sources s;
        // Calls agents() each time, so a changed adjustAgents shows in the next collection. The
        // captured `this` means the fixture must stay in place while the store lives.
        s.collectAgents = [this] { return QtFuture::makeReadyFuture(agents()); };
        // Ignores the day and the agents passed in, so any day reports the same totals.
        s.collectUsage = [](const QDateTime&, const QList<AgentSession>&) {
            UsageSlice claude;
            claude.platform = AgentPlatform::Claude;
            claude.byModel.insert(
                QStringLiteral("claude-sonnet-4-5"), TokenBucket { 120'000, 34'000, 410'000, 21'000, 0 });
            UsageSlice zevev;
            zevev.platform = AgentPlatform::Zevev;
            zevev.byModel.insert(QStringLiteral("gpt-6.1-sol"), TokenBucket { 80'000, 12'000, 0, 0, 3'000 });
            return QtFuture::makeReadyFuture(QList<UsageSlice> { claude, zevev });
        };
        // Both Cursor sources answer with an empty optional, so no Cursor usage is supplied.
        s.fetchCursorDay
            = [](const QDateTime&) { return QtFuture::makeReadyFuture(std::optional<CursorAccountUsage::DayUsage>()); };
        s.fetchCursorMeters
            = [] { return QtFuture::makeReadyFuture(std::optional<CursorAccountUsage::PeriodMeters>()); };
        const int days = m_options.trendDays;
        // Copies the day count instead of capturing the fixture. A limit of 7 with 30 days wanted
        // gives 7 points.
        s.collectProfileTrend = [days](int wanted) {
            return QtFuture::makeReadyFuture(
                ProfileUsageHistory { DashboardFixtureData::trend(std::min(days, wanted)), false });
        };
        s.scanPorts = [] {
            LocalPort server;
            server.port = 5173;
            server.pid = 4242;
            server.command = QStringLiteral("node");
            server.address = QStringLiteral("127.0.0.1");
            server.cwd = QStringLiteral("/home/dev/code/shop");
            return QtFuture::makeReadyFuture(LocalPortScan { { server }, std::nullopt });
        };
        // An empty optional means no error. The scan above is fixed, so a stopped server is still
        // listed by the next one.
        s.stopListener = [](const LocalPort&) { return QtFuture::makeReadyFuture(std::optional<LocalPortError>()); };
        // Drops the completion uncalled, so the store gets no result for an upload it began.
        s.upload = [this](const CloudAccount&, int, QObject*, CloudSyncClient::Completion) { ++uploads; };
        return s;
    }

    // Members are destroyed in reverse order, so the chat store goes before the discovery, and the
    // store before the notifier and the account it refers to. Keep each one below whatever it
    // refers to.
    std::unique_ptr<Settings> settings;
    DashboardFixtureData::MemorySecrets secrets;
    std::unique_ptr<CloudAccount> account;
    DashboardFixtureData::QuietNotifier notifier;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<CLIDiscovery> discovery;
    std::unique_ptr<ChatStore> chat;
    DashboardFixtureData::RecordingDesktop desktop;
    // Uploads started; none of them finishes.
    int uploads = 0;

private:
    // Kept because agents() and sources() read it later; it is initialised before the
    // constructor's body calls sources().
    Options m_options;
};
