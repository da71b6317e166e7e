#include "chat/backends/oneshotchatbackend.h"

#include "chat/backends/backendprocess.h"
#include "chat/chatturn.h"
#include "chat/clidiscovery.h"
#include "chat/subprocessrunner.h"

#include <QPointer>

class OneShotChatBackend::Runtime final : public QObject {
public:
    Runtime(OneShotChatBackend& backend, const ChatSession& session)
        : QObject(&backend)
        , m_backend(backend)
        , m_projectURL(session.projectURL)
        , m_mode(session.mode)
        , m_program(CLIDiscovery::executableName(backend.m_platform))
        , m_completesEveryTurn(backend.m_turnEnd == TurnEnd::AlwaysComplete)
    {
    }

    ~Runtime() override { shutdown(); }

    void setProviderSessionId(const std::optional<QString>& id) { m_providerSessionId = id; }
    qint64 processId() const { return m_runner ? m_runner->processId() : -1; }

    void startTurn(ChatTurn* turn, const QString& prompt, bool autoApply)
    {
        // A new turn supersedes the previous one and its process.
        shutdown();
        m_turn = turn;
        m_sawOutput = false;
        m_errorPosted = false;
        m_streamedText.clear();
        turn->setCancelHandler([self = QPointer<Runtime>(this), turn] {
            if (self && self->m_turn == turn) {
                self->m_turn = nullptr;
                self->stopRunner();
            }
        });

        const auto path = m_backend.m_discovery.availability(m_backend.m_platform).path;
        if (!path) {
            failStart(QStringLiteral("not found"));
            return;
        }
        SubprocessRunner::Config config;
        config.executable = *path;
        config.arguments
            = m_backend.arguments(prompt, BackendProcess::resumableId(m_providerSessionId), m_mode, autoApply);
        config.currentDirectoryURL = m_projectURL;
        auto* runner = new SubprocessRunner(this);
        connect(runner, &SubprocessRunner::lineReceived, this, &Runtime::handleLine);
        connect(runner, &SubprocessRunner::finished, this, [this, runner] { handleFinished(runner); });
        const Status started = runner->start(config);
        if (!started) {
            delete runner;
            failStart(started.error());
            return;
        }
        m_runner = runner;
    }

    void interrupt()
    {
        if (m_runner)
            m_runner->terminate();
    }

    // Stops the process and ends the current turn's stream.
    void shutdown()
    {
        stopRunner();
        closeTurn();
    }

private:
    void failStart(const QString& reason)
    {
        if (m_turn) {
            m_turn->post(ChatEvent::error(BackendProcess::startFailure(m_program, reason)));
            m_turn->finish();
            m_turn = nullptr;
        }
    }

    void stopRunner()
    {
        if (SubprocessRunner* runner = std::exchange(m_runner, nullptr)) {
            disconnect(runner, nullptr, this, nullptr);
            runner->terminate();
            runner->deleteLater();
        }
    }

    void closeTurn()
    {
        if (ChatTurn* turn = m_turn.data()) {
            m_turn = nullptr;
            if (m_completesEveryTurn)
                turn->post(ChatEvent::turnComplete());
            turn->finish();
        }
    }

    void handleLine(const SubprocessRunner::Line& line)
    {
        m_sawOutput = true;
        if (line.kind != SubprocessRunner::Line::Kind::Json || !m_turn)
            return;
        for (const ChatEvent& event : m_backend.eventsForLine(line.object, m_providerSessionId, m_streamedText)) {
            if (event.kind == ChatEvent::Kind::Error)
                m_errorPosted = true;
            m_turn->post(event);
        }
    }

    void handleFinished(SubprocessRunner* runner)
    {
        if (runner != m_runner)
            return;
        m_runner = nullptr;
        runner->deleteLater();
        if (!m_turn)
            return;
        if (!m_errorPosted) {
            const QString failure = BackendProcess::failureText(m_program, *runner, m_sawOutput);
            if (!failure.isEmpty())
                m_turn->post(ChatEvent::error(failure));
        }
        closeTurn();
    }

    OneShotChatBackend& m_backend;
    const QUrl m_projectURL;
    const ChatMode m_mode;
    const QString m_program;
    const bool m_completesEveryTurn;
    std::optional<QString> m_providerSessionId;
    QString m_streamedText;
    SubprocessRunner* m_runner = nullptr;
    QPointer<ChatTurn> m_turn;
    bool m_sawOutput = false;
    bool m_errorPosted = false;
};

OneShotChatBackend::OneShotChatBackend(
    AgentPlatform platform, const CLIDiscovery& discovery, TurnEnd turnEnd, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_discovery(discovery)
    , m_turnEnd(turnEnd)
{
}

OneShotChatBackend::~OneShotChatBackend() { qDeleteAll(std::exchange(m_runtimes, {})); }

OneShotChatBackend::Runtime* OneShotChatBackend::runtime(const ChatSession& session)
{
    Runtime*& runtime = m_runtimes[session.id];
    if (!runtime)
        runtime = new Runtime(*this, session);
    return runtime;
}

std::unique_ptr<ChatTurn> OneShotChatBackend::send(const QString& prompt, const ChatSession& session)
{
    Runtime* rt = runtime(session);
    rt->setProviderSessionId(session.providerSessionId);
    auto turn = std::make_unique<ChatTurn>();
    rt->startTurn(turn.get(), prompt, session.autoApply);
    return turn;
}

Status OneShotChatBackend::respond(const QString&, bool, const ChatSession&) { return Status::success(); }

void OneShotChatBackend::interrupt(const ChatSession& session)
{
    if (Runtime* rt = m_runtimes.value(session.id))
        rt->interrupt();
}

void OneShotChatBackend::end(const ChatSession& session)
{
    if (Runtime* rt = m_runtimes.take(session.id)) {
        rt->shutdown();
        rt->deleteLater();
    }
}

qint64 OneShotChatBackend::processId(const QString& sessionId) const
{
    const Runtime* rt = m_runtimes.value(sessionId);
    return rt ? rt->processId() : -1;
}
