#include "chat/chatsessionpersistence.h"
#include "chat/chatstore.h"
#include "chat/chatturnmark.h"
#include "chat/clidiscovery.h"
#include "platform/paths.h"
#include "support/chattestsupport.h"
#include "support/settings.h"
#include "support/terminationsignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <functional>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace std::chrono_literals;

// The app ends right after the user answered a request of the agent, in one
// chat or in two: by Quit, by SIGTERM or by SIGKILL, a moment after the last
// answer. After a restart each chat's card and call must say what its agent's
// program read on its input: the answer given, or that it did not reach the
// agent. The child is this test binary started with --driver: a chat store
// with the real Claude backend over the fake program, answering as told on
// its stdin.

namespace {

constexpr const char* driverFlag = "--driver";
constexpr const char* logName = "fake-log.jsonl"; // in each chat's project folder

QString projectFolder(int chat) { return Paths::home() + QStringLiteral("/project-%1").arg(chat); }

void say(const QByteArray& line)
{
    const QByteArray bytes = line + '\n';
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, bytes.constData(), size_t(bytes.size()));
}

// Lines out: "asking <chat>" once the chat's agent waits on a request,
// "answered <chat>" once the store took the answer, "streaming <chat>" once
// its answer shows some text, "shown <characters>" and "stopped <chat>" on a
// Stop, "ended" after the store's shutdown. Lines in: "answer <chat>
// approve|deny", "stop <chat>", "quit".
class Driver final : public QObject {
public:
    explicit Driver(int chats)
        : m_discovery(CLIDiscovery::Options { { QStringLiteral(VANTREL_FAKES_DIR) }, {}, 20s }, nullptr)
        , m_stdin(STDIN_FILENO, QSocketNotifier::Read)
    {
        m_discovery.discover();
        m_store = std::make_unique<ChatStore>(m_settings, m_discovery, ChatStore::standardBackends(m_discovery));
        m_store->waitForHistory();
        for (int chat = 0; chat < chats; ++chat) {
            const QString id = m_store->startSession(
                AgentPlatform::Claude, QUrl::fromLocalFile(projectFolder(chat) + u'/'), ChatMode::Agent);
            m_chats.append(id);
            m_store->send(QStringLiteral("go"), id);
        }
        connect(m_store.get(), &ChatStore::sessionsChanged, this, &Driver::tellAsking);
        connect(&m_stdin, &QSocketNotifier::activated, this, &Driver::readCommands);
        connect(&m_termination, &TerminationSignals::received, this, [] { QCoreApplication::quit(); });
    }
    ~Driver() override
    {
        // As the app does once its event loop has ended.
        m_store->shutdown();
        say("ended");
    }

private:
    const PermissionRequest* openRequest(int chat) const
    {
        const ChatSession* session = m_store->session(m_chats.at(chat));
        if (!session || session->messages.isEmpty())
            return nullptr;
        for (const ChatBlock& block : session->messages.last().blocks) {
            if (const PermissionRequest* request = block.permissionRequest(); request && request->isOpen())
                return request;
        }
        return nullptr;
    }

    void tellAsking()
    {
        for (int chat = 0; chat < m_chats.size(); ++chat) {
            const ChatSession* session = m_store->session(m_chats.at(chat));
            if (!m_streaming.contains(chat) && session && session->messages.size() > 1
                && session->messages.last().textContent().size() > 20) {
                m_streaming.insert(chat);
                say("streaming " + QByteArray::number(chat));
            }
            if (!m_told.contains(chat) && openRequest(chat)) {
                m_told.insert(chat);
                say("asking " + QByteArray::number(chat));
            }
        }
    }

    void readCommands()
    {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_stdin.setEnabled(false);
            return;
        }
        m_input.append(buffer, n);
        qsizetype end;
        while ((end = m_input.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = m_input.left(end).split(' ');
            m_input.remove(0, end + 1);
            if (words.value(0) == "quit") {
                QCoreApplication::quit();
            } else if (words.value(0) == "stop" && words.size() == 2) {
                const int chat = words.at(1).toInt();
                const qsizetype shown = m_store->session(m_chats.at(chat))->messages.last().textContent().size();
                m_store->interrupt(m_chats.at(chat));
                say("shown " + QByteArray::number(shown));
                say("stopped " + QByteArray::number(chat));
            } else if (words.value(0) == "answer" && words.size() == 3) {
                const int chat = words.at(1).toInt();
                const PermissionRequest* request = openRequest(chat);
                if (!request)
                    continue;
                ApprovalDetails details;
                // Each question answered with its first suggestion.
                for (const AgentQuestion& question : request->questions)
                    details.answers.append(question.options.value(0).label);
                m_store->respond(request->id, words.at(2) == "approve", m_chats.at(chat), details);
                say("answered " + QByteArray::number(chat));
            }
        }
    }

    Settings m_settings { QDir::home().filePath(QStringLiteral("settings.ini")), nullptr };
    CLIDiscovery m_discovery;
    std::unique_ptr<ChatStore> m_store;
    QStringList m_chats;
    QSet<int> m_told;
    QSet<int> m_streaming;
    QSocketNotifier m_stdin;
    QByteArray m_input;
    TerminationSignals m_termination;
};

} // namespace

class TestChatStoreQuit final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        qputenv("HOME", QFile::encodeName(m_root->path() + QStringLiteral("/home")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root->path() + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root->path() + QStringLiteral("/config")));
        qputenv("VANTREL_FAKE_LOG", logName);
        for (int chat = 0; chat < 2; ++chat)
            QVERIFY(QDir().mkpath(projectFolder(chat)));
    }
    void cleanup()
    {
        m_nothing.reset();
        m_settings.reset();
        m_root.reset();
    }

    void cardAndCallSayWhatTheProgramRead_data()
    {
        QTest::addColumn<int>("moment"); // ms after the last answer
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<int>("chats");
        QTest::addColumn<QByteArray>("answer");
        for (const int moment : { 0, 50, 100, 150, 300 }) {
            for (const char* ending : { "quit", "sigterm", "sigkill" }) {
                for (const int chats : { 1, 2 }) {
                    for (const char* answer : { "approve", "deny", "answer", "plan" })
                        QTest::addRow("%s %d ms, %d chat(s), %s", ending, moment, chats, answer)
                            << moment << QByteArray(ending) << chats << QByteArray(answer);
                }
            }
        }
    }
    void cardAndCallSayWhatTheProgramRead()
    {
        QFETCH(int, moment);
        QFETCH(QByteArray, ending);
        QFETCH(int, chats);
        QFETCH(QByteArray, answer);
        const bool question = answer == "answer";
        const bool plan = answer == "plan";
        const bool approve = answer != "deny";
        qputenv("VANTREL_FAKE_MODE", question ? "question" : plan ? "plan" : "permission");
        const QString requestId = question ? QStringLiteral("ask-1")
            : plan                         ? QStringLiteral("plan-1")
                                           : QStringLiteral("perm-1");
        const QString callId = question ? QStringLiteral("toolu_ask_1")
            : plan                      ? QStringLiteral("toolu_exit_plan")
                                        : QStringLiteral("toolu_1");

        QProcess driver;
        const QByteArray output = runDriver(
            driver, chats,
            [&](const WaitFor& waitFor) {
                for (int chat = 0; chat < chats; ++chat) {
                    if (!waitFor("asking " + QByteArray::number(chat)))
                        return false;
                }
                // Answered one after the other, as the user would.
                for (int chat = 0; chat < chats; ++chat) {
                    driver.write("answer " + QByteArray::number(chat) + (approve ? " approve\n" : " deny\n"));
                    if (!waitFor("answered " + QByteArray::number(chat)))
                        return false;
                }
                return true;
            },
            moment, ending);
        QVERIFY2(
            output.contains(QByteArray(QByteArray("answered ") + QByteArray::number(chats - 1))), output.constData());
        if (ending != "sigkill")
            QVERIFY2(output.contains("ended\n"), output.constData());
        QVERIFY2(!output.contains("\nthe driver") && !output.contains("\na program"), output.constData());

        // The restart.
        const std::unique_ptr<ChatStore> store = restart();
        QCOMPARE(store->sessions().size(), chats);
        for (const ChatSession& listed : store->sessions()) {
            store->selectSession(listed.id);
            store->waitForHistory();
            const ChatSession& session = *store->session(listed.id);
            const int chat = QDir(session.projectURL.toLocalFile()).dirName().back().digitValue();
            const QString log = projectFolder(chat) + u'/' + QLatin1String(logName);
            const bool read = !ChatTestSupport::controlResponse(log, requestId).isEmpty();
            const PermissionRequest* request = nullptr;
            const ToolCall* call = nullptr;
            for (const ChatMessage& message : session.messages) {
                for (const ChatBlock& block : message.blocks) {
                    if (const PermissionRequest* found = block.permissionRequest(); found && found->id == requestId)
                        request = found;
                    if (const ToolCall* found = block.toolCall(); found && found->id == callId)
                        call = found;
                }
            }
            const QString where = QStringLiteral("chat %1: ").arg(chat);
            QCOMPARE(session.status, ChatSessionStatus::Idle);
            // Killed before the request reached the disk: nothing of it was answered either.
            if (ending == "sigkill" && !request && !call && !read)
                continue;
            QVERIFY2(request && call, qPrintable(where + QStringLiteral("no card or no call")));
            const HeldCallOutcome outcome = request->outcomeOf(*call, false);
            const QString card = request->undelivered()           ? QStringLiteral("not delivered")
                : request->response == ApprovalResponse::Approved ? QStringLiteral("approved")
                : request->response == ApprovalResponse::Denied   ? QStringLiteral("denied")
                                                                  : QStringLiteral("expired");
            static const char* const outcomes[] = { "as is", "not run", "ended before it ran", "answered" };
            const QString said = where
                + QStringLiteral("program read %1; card %2, call %3 (%4)")
                      .arg(read ? QStringLiteral("the answer") : QStringLiteral("nothing"), card,
                          ToolCallStatuses::rawValue(call->status), QLatin1String(outcomes[int(outcome)]));
            qInfo("%s", qPrintable(said));
            if (read) {
                // The card says the answer it gave; the call says what became of it.
                QVERIFY2(request->response == (approve ? ApprovalResponse::Approved : ApprovalResponse::Denied)
                        && !request->undelivered(),
                    qPrintable(said));
                QVERIFY2(
                    outcome != HeldCallOutcome::NotRun && call->status != ToolCallStatus::Pending, qPrintable(said));
                if (question)
                    QVERIFY2(outcome == HeldCallOutcome::Answered, qPrintable(said));
                // Ended before it ran where its program read the answer only
                // as it was being ended; stopped where it read it before (it
                // may have begun); done where it said so.
                else if (approve)
                    QVERIFY2(outcome == HeldCallOutcome::EndedBeforeRun || call->status == ToolCallStatus::Completed
                            || (outcome == HeldCallOutcome::AsIs && call->status == ToolCallStatus::Running),
                        qPrintable(said));
            } else {
                // Either the card says the answer did not reach the agent, or
                // the answer never reached the disk and the request expired
                // unanswered; either way the call did not run.
                const bool undelivered = request->undelivered() && outcome == HeldCallOutcome::NotRun;
                const bool unanswered = !request->response && request->expired;
                // A kill in the instant between the disk and the program's
                // input finds the answer given, and the program ended before
                // it read it: the call never ran, as it says.
                const bool killedBetween = ending == "sigkill" && request->response && !request->undelivered();
                QVERIFY2(undelivered || unanswered || killedBetween, qPrintable(said));
                QVERIFY2(call->status != ToolCallStatus::Completed, qPrintable(said));
            }
        }
    }

    // Stop while the answer streams, then Quit or SIGTERM at once: after the
    // restart the answer says it was stopped, with all it showed at the Stop.
    void stopThenEndKeepsTheStop_data()
    {
        QTest::addColumn<int>("moment"); // ms after the Stop
        QTest::addColumn<QByteArray>("ending");
        for (const int moment : { 0, 50, 100 }) {
            for (const char* ending : { "quit", "sigterm" })
                QTest::addRow("%s %d ms after the Stop", ending, moment) << moment << QByteArray(ending);
        }
    }
    void stopThenEndKeepsTheStop()
    {
        QFETCH(int, moment);
        QFETCH(QByteArray, ending);
        qputenv("VANTREL_FAKE_MODE", "stream");
        QProcess driver;
        const QByteArray output = runDriver(
            driver, 1,
            [&](const WaitFor& waitFor) {
                if (!waitFor("streaming 0"))
                    return false;
                driver.write("stop 0\n");
                return waitFor("stopped 0");
            },
            moment, ending);
        QVERIFY2(output.contains("stopped 0\n") && !output.contains("\nthe driver"), output.constData());
        const qsizetype shown = output.mid(output.indexOf("shown ") + 6).split('\n').value(0).toLongLong();

        const std::unique_ptr<ChatStore> store = restart();
        QCOMPARE(store->sessions().size(), 1);
        store->selectSession(store->sessions().first().id);
        store->waitForHistory();
        const ChatMessage& answer = store->sessions().first().messages.last();
        QCOMPARE(ChatTurnMark::of(answer.blocks.last()), std::optional(ChatTurnMark::Kind::Stopped));
        QVERIFY2(answer.textContent().size() >= shown,
            qPrintable(QStringLiteral("%1 characters kept of %2 shown").arg(answer.textContent().size()).arg(shown)));
    }

    // A command its program had started on long before the end (the
    // program read the approval and began it), then a Stop, a Quit or a
    // SIGTERM: after the restart the call reads stopped, as it may have done
    // part of its work, never that it was ended before it ran.
    void aCommandThatRanIsNeverSaidNotToHaveRun_data()
    {
        QTest::addColumn<QByteArray>("ending");
        for (const char* ending : { "stop", "quit", "sigterm" })
            QTest::addRow("%s", ending) << QByteArray(ending);
    }
    void aCommandThatRanIsNeverSaidNotToHaveRun()
    {
        QFETCH(QByteArray, ending);
        qputenv("VANTREL_FAKE_MODE", "permission-long");
        const QString log = projectFolder(0) + u'/' + QLatin1String(logName);
        const auto ran = [&log] {
            const QList<QJsonObject> records = ChatTestSupport::readLog(log);
            return std::any_of(
                records.cbegin(), records.cend(), [](const QJsonObject& r) { return r.contains(u"ran"); });
        };
        QProcess driver;
        const QByteArray output = runDriver(
            driver, 1,
            [&](const WaitFor& waitFor) {
                if (!waitFor("asking 0"))
                    return false;
                driver.write("answer 0 approve\n");
                if (!waitFor("answered 0") || !QTest::qWaitFor(ran, 30000))
                    return false;
                if (ending != "stop")
                    return true;
                driver.write("stop 0\n");
                return waitFor("stopped 0");
            },
            0, ending == "stop" ? QByteArray("quit") : ending);
        QVERIFY2(output.contains("ended\n") && !output.contains("\nthe driver"), output.constData());

        const std::unique_ptr<ChatStore> store = restart();
        QCOMPARE(store->sessions().size(), 1);
        store->selectSession(store->sessions().first().id);
        store->waitForHistory();
        const PermissionRequest* request = nullptr;
        const ToolCall* call = nullptr;
        for (const ChatBlock& block : store->sessions().first().messages.last().blocks) {
            if (const PermissionRequest* found = block.permissionRequest(); found && found->id == u"perm-1")
                request = found;
            if (const ToolCall* found = block.toolCall(); found && found->id == u"toolu_1")
                call = found;
        }
        QVERIFY(request && call);
        QCOMPARE(request->response, std::optional(ApprovalResponse::Approved));
        QVERIFY(!request->undelivered());
        QCOMPARE(call->status, ToolCallStatus::Running);
        QCOMPARE(request->outcomeOf(*call, false), HeldCallOutcome::AsIs);
    }

private:
    using WaitFor = std::function<bool(const QByteArray&)>;
    // The next start of the app: a store over the saved chats, with no agent.
    std::unique_ptr<ChatStore> restart()
    {
        m_settings = std::make_unique<Settings>(QDir::home().filePath(QStringLiteral("settings.ini")), nullptr);
        m_nothing = std::make_unique<CLIDiscovery>(CLIDiscovery::Options { {}, {}, 1s }, nullptr);
        m_nothing->discover();
        if (!QTest::qWaitFor([this] { return m_nothing->isFinished(); }, 10000))
            qWarning("the search for the agents' programs did not end");
        auto store = std::make_unique<ChatStore>(*m_settings, *m_nothing, ChatStore::Backends {});
        store->waitForHistory();
        return store;
    }

    // Starts the driver with `chats` chats, runs `steps`, ends it `moment` ms
    // later as `ending` says and waits for it and its agents' programs to end;
    // what it said.
    QByteArray runDriver(QProcess& driver, int chats, const std::function<bool(const WaitFor&)>& steps, int moment,
        const QByteArray& ending)
    {
        driver.setProgram(QCoreApplication::applicationFilePath());
        driver.setArguments({ QString::fromLatin1(driverFlag), QString::number(chats) });
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver.start();
        if (!driver.waitForStarted())
            return "the driver did not start";
        QByteArray output;
        const WaitFor waitFor = [&](const QByteArray& said) {
            const QByteArray line = said + QByteArray("\n");
            return QTest::qWaitFor(
                       [&] {
                           output += driver.readAllStandardOutput();
                           return output.contains(line) || driver.state() != QProcess::Running;
                       },
                       30000)
                && output.contains(line);
        };
        if (!steps(waitFor)) {
            driver.kill();
            driver.waitForFinished(10000);
            return output + "\nthe driver did not come that far";
        }
        // The moment is what a row is about, not a wait for something.
        QThread::msleep(ulong(moment));
        if (ending == "quit")
            driver.write("quit\n");
        else
            ::kill(pid_t(driver.processId()), ending == "sigterm" ? SIGTERM : SIGKILL);
        if (!driver.waitForFinished(30000))
            return output + "\nthe driver did not end";
        output += driver.readAllStandardOutput();
        // Each program is gone before its log is read.
        for (int chat = 0; chat < chats; ++chat) {
            const QString log = projectFolder(chat) + u'/' + QLatin1String(logName);
            for (const QJsonObject& record : ChatTestSupport::readLog(log)) {
                if (record.contains(u"pid")
                    && !QTest::qWaitFor(
                        [&] { return ChatTestSupport::processGone(record.value(u"pid").toInteger()); }, 10000))
                    return output + "\na program outlived the driver";
            }
        }
        return output;
    }

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<CLIDiscovery> m_nothing;
};

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], driverFlag) == 0) {
        QCoreApplication app(argc, argv);
        int code = 0;
        {
            Driver driver(QByteArray(argv[2]).toInt());
            code = app.exec();
        }
        return code;
    }
    QCoreApplication app(argc, argv);
    TestChatStoreQuit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatstorequit.moc"
