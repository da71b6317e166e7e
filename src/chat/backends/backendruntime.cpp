/*
 * Runs an agent's program as a child process and feeds what it prints into the current chat turn.
 * Each JSON line is turned into its meaning on the runner's line thread, then handed to the
 * subclass on the main thread, while other text is kept as a possible explanation for an empty
 * answer. The turn and the child have separate lifetimes: a turn can close while the child runs on
 * for the next one, but a child that ends by itself closes the turn. Starting a child needs a
 * current turn if a failure is to be shown to the user.
 */
#include "chat/backends/backendruntime.h"

#include "chat/backends/backendprocess.h"
#include "chat/chatbackendsupport.h"
#include "chat/chatsession.h"
#include "chat/chatturn.h"
#include "chat/clidiscovery.h"

namespace {
constexpr qsizetype plainOutputLimit = 8000;
}

BackendRuntime::BackendRuntime(
    const CLIDiscovery& discovery, AgentPlatform platform, const ChatSession& session, TurnEnd turnEnd, QObject* parent)
    : QObject(parent)
    , m_discovery(discovery)
    , m_platform(platform)
    , m_program(CLIDiscovery::executableName(platform))
    , m_projectURL(session.projectURL)
    , m_mode(session.mode)
    , m_completesEveryTurn(turnEnd == TurnEnd::AlwaysComplete)
{
}

// By now the derived part is gone, so this reaches the base's empty processGone(); a subclass must
// end what it holds in its own destructor.
BackendRuntime::~BackendRuntime() { shutdown(); }

void BackendRuntime::shutdown()
{
    stopProcess();
    closeTurn();
}

void BackendRuntime::beginTurn(ChatTurn* turn)
{
    closeTurn();
    m_turn = turn;
    m_sawOutput = false;
    m_errorPosted = false;
    m_eventPosted = false;
    m_plainOutput.clear();
    // The QPointer covers a turn that outlives the runtime, and comparing turns keeps a late
    // cancel of an old turn from stopping the child under a newer one.
    turn->setCancelHandler([self = QPointer<BackendRuntime>(this), turn] {
        if (self && self->m_turn == turn) {
            self->m_turn = nullptr;
            self->stopProcess();
        }
    });
}

bool BackendRuntime::startProcess(const QStringList& arguments, Stdin input, LineMapping mapping)
{
    const auto path = m_discovery.availability(m_platform).path;
    if (!path) {
        failStart(QStringLiteral("not found"));
        return false;
    }
    SubprocessRunner::Config config;
    config.executable = *path;
    config.arguments = arguments;
    config.currentDirectoryURL = m_projectURL;
    config.writesStdin = input == Stdin::Pipe;
    auto* runner = new SubprocessRunner(this);
    // The main thread gets what a line means, never the line itself.
    runner->setLineMapper([mapping = std::move(mapping)](SubprocessRunner::Line& line) {
        if (line.kind == SubprocessRunner::Line::Kind::Raw) {
            if (line.text.size() > plainOutputLimit) {
                // Cutting between the halves of a surrogate pair would leave a broken character:
                // if unit 7999 is a high surrogate, 7999 units are kept instead of 8000.
                line.text.truncate(plainOutputLimit - (line.text.at(plainOutputLimit - 1).isHighSurrogate() ? 1 : 0));
                line.text.squeeze();
            }
            return;
        }
        LineMeaning meaning = mapping(std::exchange(line.object, {}));
        for (ChatEvent& event : meaning.events)
            ChatBackendSupport::boundGiantValues(event);
        line.meaning = std::move(meaning);
    });
    connect(runner, &SubprocessRunner::lineReceived, this, [this](const SubprocessRunner::Line& line) {
        m_sawOutput = true;
        if (line.kind == SubprocessRunner::Line::Kind::Raw) {
            // The line break is not counted in the room left: at 7990 units a line of 50 adds 10
            // and a break, giving 8001, and later lines are dropped.
            if (m_plainOutput.size() < plainOutputLimit)
                m_plainOutput += line.text.left(plainOutputLimit - m_plainOutput.size()) + QLatin1Char('\n');
        } else if (const auto* meaning = std::any_cast<LineMeaning>(&line.meaning)) {
            handleLine(*meaning);
        }
    });
    connect(runner, &SubprocessRunner::finished, this, [this, runner] { handleFinished(runner); });
    const Status started = runner->start(config);
    if (!started) {
        delete runner;
        failStart(started.error());
        return false;
    }
    // Set only after a successful start, and without stopping an earlier child, so callers must
    // hold none.
    m_runner = runner;
    return true;
}

void BackendRuntime::stopProcess()
{
    // Called before the runner is let go, so an override can still read from it.
    processGone();
    if (SubprocessRunner* runner = std::exchange(m_runner, nullptr)) {
        disconnect(runner, nullptr, this, nullptr);
        runner->terminate();
        runner->deleteLater();
    }
}

SubprocessRunner* BackendRuntime::takeProcess()
{
    // The runner still has this runtime as its QObject parent; the new owner must reparent it to
    // outlive the runtime.
    SubprocessRunner* runner = std::exchange(m_runner, nullptr);
    if (runner)
        disconnect(runner, nullptr, this, nullptr);
    return runner;
}

void BackendRuntime::terminateProcess()
{
    if (m_runner)
        m_runner->terminate();
}

void BackendRuntime::post(const ChatEvent& event)
{
    if (!m_turn)
        return;
    if (event.kind == ChatEvent::Kind::Error)
        m_errorPosted = true;
    m_eventPosted = true;
    m_turn->post(event);
}

void BackendRuntime::finishTurn()
{
    if (ChatTurn* turn = m_turn.data()) {
        // Cleared first, so code that finish() sets off finds no current turn and may begin
        // another.
        m_turn = nullptr;
        turn->finish();
    }
}

void BackendRuntime::closeTurn()
{
    if (m_completesEveryTurn && m_turn)
        m_turn->post(ChatEvent::turnComplete());
    finishTurn();
}

void BackendRuntime::failStart(const QString& reason)
{
    if (ChatTurn* turn = m_turn.data()) {
        m_turn = nullptr;
        turn->post(ChatEvent::error(BackendProcess::startFailure(m_program, reason)));
        turn->finish();
    }
}

void BackendRuntime::handleFinished(SubprocessRunner* runner)
{
    // A runner already replaced or released must not close the present turn.
    if (runner != m_runner)
        return;
    m_runner = nullptr;
    runner->deleteLater();
    processGone();
    // An error already shown stands alone, without the exit failure added.
    if (m_turn && !m_errorPosted) {
        const QString failure = BackendProcess::failureText(m_program, *runner, m_sawOutput);
        const QString hint = failure.isEmpty() ? QString() : failureHint(runner->stderrTail());
        if (!failure.isEmpty() && forgetsSession(runner->stderrTail()))
            m_turn->post(ChatEvent::sessionReady(QString()));
        if (!failure.isEmpty())
            m_turn->post(ChatEvent::error(hint.isEmpty() ? failure : failure + QLatin1Char('\n') + hint));
        // A program that only printed words of its own (a notice that it
        // will not go on) told the user why the answer is empty.
        else if (!m_eventPosted && !m_plainOutput.trimmed().isEmpty() && !runner->wasTerminated())
            m_turn->post(ChatEvent::error(m_plainOutput.trimmed()));
    }
    closeTurn();
}
