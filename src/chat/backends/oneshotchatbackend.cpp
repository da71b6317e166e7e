#include "chat/backends/oneshotchatbackend.h"

#include "chat/backends/backendprocess.h"
#include "chat/chatturn.h"

#include <QMutex>

#include <memory>

class OneShotChatBackend::Runtime final : public BackendRuntime {
public:
    Runtime(OneShotChatBackend& backend, const ChatSession& session)
        : BackendRuntime(backend.m_discovery, backend.m_platform, session, backend.m_turnEnd, &backend)
        , m_backend(backend)
    {
    }

    void setProviderSessionId(const std::optional<QString>& id)
    {
        QMutexLocker lock(&m_lines->mutex);
        m_lines->providerSessionId = id;
    }

    void startTurn(ChatTurn* turn, const QString& prompt, bool autoApply)
    {
        // A new turn supersedes the previous one and its process.
        stopProcess();
        beginTurn(turn);
        QString resumeId;
        {
            QMutexLocker lock(&m_lines->mutex);
            m_lines->turnState = {};
            resumeId = BackendProcess::resumableId(m_lines->providerSessionId);
        }
        startProcess(m_backend.arguments(prompt, resumeId, mode(), autoApply), Stdin::Closed,
            [lines = m_lines, backend = &m_backend](const QJsonObject& line) {
                LineMeaning meaning;
                QMutexLocker lock(&lines->mutex);
                meaning.events = backend->eventsForLine(line, lines->providerSessionId, lines->turnState);
                return meaning;
            });
    }

    void interrupt() { terminateProcess(); }

private:
    // The mapping's state, shared by the line thread and the main thread.
    struct Lines {
        QMutex mutex;
        std::optional<QString> providerSessionId;
        TurnState turnState;
    };

    void handleLine(const LineMeaning& meaning) override
    {
        if (!turn())
            return;
        for (const ChatEvent& event : meaning.events)
            post(event);
    }

    QString failureHint(const QString& errorOutput) const override { return m_backend.failureHint(errorOutput); }
    bool forgetsSession(const QString& errorOutput) override
    {
        if (!m_backend.sessionGone(errorOutput))
            return false;
        QMutexLocker lock(&m_lines->mutex);
        m_lines->providerSessionId.reset();
        return true;
    }

    OneShotChatBackend& m_backend;
    std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
};

OneShotChatBackend::OneShotChatBackend(
    AgentPlatform platform, const CLIDiscovery& discovery, TurnEnd turnEnd, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_discovery(discovery)
    , m_turnEnd(turnEnd)
{
}

OneShotChatBackend::~OneShotChatBackend() = default;

void OneShotChatBackend::endRuntimes() { m_runtimes.clear(); }

std::unique_ptr<ChatTurn> OneShotChatBackend::send(const QString& prompt, const ChatSession& session)
{
    Runtime* runtime = m_runtimes.obtain(session, [this](const ChatSession& s) { return new Runtime(*this, s); });
    runtime->setProviderSessionId(session.providerSessionId);
    auto turn = std::make_unique<ChatTurn>();
    runtime->startTurn(turn.get(), prompt, session.autoApply);
    return turn;
}

Status OneShotChatBackend::respond(const QString&, bool, const ChatSession&) { return Status::success(); }

void OneShotChatBackend::interrupt(const ChatSession& session)
{
    if (Runtime* runtime = m_runtimes.find(session.id))
        runtime->interrupt();
}

void OneShotChatBackend::end(const ChatSession& session) { m_runtimes.end(session.id); }

qint64 OneShotChatBackend::processId(const QString& sessionId) const { return m_runtimes.processId(sessionId); }
