#include "chat/backends/oneshotchatbackend.h"

#include "chat/backends/backendprocess.h"
#include "chat/chatbackendsupport.h"
#include "chat/chatturn.h"
#include "chat/subprocessrunner.h"

#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QTimer>

#include <memory>

class OneShotChatBackend::Runtime final : public BackendRuntime {
public:
    Runtime(OneShotChatBackend& backend, const ChatSession& session)
        : BackendRuntime(backend.m_discovery, backend.m_platform, session, backend.m_turnEnd, &backend)
        , m_backend(backend)
        , m_sessionId(session.id)
    {
        constexpr auto heldErrorWait = std::chrono::milliseconds(1500);
        m_heldErrorTimer.setSingleShot(true);
        m_heldErrorTimer.setInterval(heldErrorWait);
        m_heldErrorTimer.callOnTimeout(this, &Runtime::tellHeldError);
    }

    ~Runtime() override
    {
        // What was left running ends with the conversation.
        for (auto it = m_background.cbegin(); it != m_background.cend(); ++it) {
            disconnect(it.key(), nullptr, this, nullptr);
            delete it.key();
        }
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
        quint64 process = 0;
        {
            QMutexLocker lock(&m_lines->mutex);
            m_lines->turnState = {};
            process = ++m_lines->process;
            resumeId = BackendProcess::resumableId(m_lines->providerSessionId);
        }
        startProcess(m_backend.arguments(prompt, resumeId, mode(), autoApply), Stdin::Closed,
            [lines = m_lines, backend = &m_backend, process](const QJsonObject& line) {
                LineMeaning meaning;
                QMutexLocker lock(&lines->mutex);
                // A process left running in the background after its turn
                // writes on; the state belongs to the next turn's process.
                if (process != lines->process || lines->turnState.settled)
                    return meaning;
                meaning.events = backend->eventsForLine(line, lines->providerSessionId, lines->turnState);
                meaning.endsTurn = lines->turnState.settled;
                return meaning;
            });
    }

    void interrupt() { terminateProcess(); }

    void stopBackgroundWork()
    {
        // Ending one may report at once and leave the table.
        QList<QPointer<SubprocessRunner>> runners;
        for (SubprocessRunner* runner : m_background.keys())
            runners.append(runner);
        for (const QPointer<SubprocessRunner>& runner : std::as_const(runners)) {
            if (runner && m_background.contains(runner.data()))
                runner->terminate();
        }
    }

private:
    // The mapping's state, shared by the line thread and the main thread.
    struct Lines {
        QMutex mutex;
        std::optional<QString> providerSessionId;
        TurnState turnState;
        quint64 process = 0; // the latest turn's
    };

    // An error the program's last line held back is told when nothing
    // follows it.
    void processGone() override
    {
        QString held;
        {
            QMutexLocker lock(&m_lines->mutex);
            held = std::exchange(m_lines->turnState.heldError, QString());
        }
        if (!held.isEmpty())
            post(ChatEvent::notice(ChatBackendSupport::errorInWords(held)));
    }

    // A held error that nothing follows is told after a short while: the
    // program may go on quietly for long (or never end), and the user would
    // see only that it works.
    void tellHeldError()
    {
        QString held;
        {
            QMutexLocker lock(&m_lines->mutex);
            if (m_lines->turnState.settled)
                return;
            held = std::exchange(m_lines->turnState.heldError, QString());
            if (!held.isEmpty())
                m_lines->turnState.toldError = held;
        }
        if (!held.isEmpty())
            post(ChatEvent::notice(ChatBackendSupport::errorInWords(held)));
    }

    void handleLine(const LineMeaning& meaning) override
    {
        if (!turn())
            return;
        for (const ChatEvent& event : meaning.events)
            post(event);
        bool holding = false;
        {
            QMutexLocker lock(&m_lines->mutex);
            holding = !m_lines->turnState.heldError.isEmpty();
        }
        if (holding)
            m_heldErrorTimer.start();
        if (meaning.endsTurn) {
            QStringList commands;
            {
                QMutexLocker lock(&m_lines->mutex);
                commands = m_lines->turnState.backgroundCommands;
            }
            keepInBackground(commands);
            finishTurn();
        }
    }

    // The turn's process goes on for what the agent left running, until that
    // ends, the user stops it or the conversation ends (the runtime owns it).
    void keepInBackground(const QStringList& commands)
    {
        SubprocessRunner* runner = takeProcess();
        if (!runner)
            return;
        m_background.insert(runner, commands);
        connect(runner, &SubprocessRunner::finished, this, [this, runner] {
            m_background.remove(runner);
            runner->deleteLater();
            reportBackgroundWork();
        });
        reportBackgroundWork();
    }

    void reportBackgroundWork() const
    {
        QStringList commands;
        for (auto it = m_background.cbegin(); it != m_background.cend(); ++it)
            commands += it.value();
        m_backend.reportBackgroundWork(m_sessionId, commands);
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
    const QString m_sessionId;
    std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
    // Processes of finished turns, with what they keep running.
    QMap<SubprocessRunner*, QStringList> m_background;
    QTimer m_heldErrorTimer;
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

void OneShotChatBackend::stopBackgroundWork(const ChatSession& session)
{
    if (Runtime* runtime = m_runtimes.find(session.id))
        runtime->stopBackgroundWork();
}

qint64 OneShotChatBackend::processId(const QString& sessionId) const { return m_runtimes.processId(sessionId); }
