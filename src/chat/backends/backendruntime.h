#pragma once

#include "chat/chatevent.h"
#include "chat/chatturn.h"
#include "chat/subprocessrunner.h"
#include "models/agentplatform.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class CLIDiscovery;
struct ChatSession;

// One conversation's agent process and the turn that reads from it, for the
// backends that run their agents as child processes. The runtime owns the
// child: stopping it ends the child's process group, and so does destroying
// the runtime. Cancelling the current turn stops the child; when the child
// ends on its own, the turn ends with it, carrying the reason if it failed.
class BackendRuntime : public QObject {
public:
    // Whether closing a turn posts a turn-complete event before the stream
    // ends, or leaves that to the agent's own output.
    enum class TurnEnd { StreamEndsOnly, AlwaysComplete };
    // Whether the child's stdin is a pipe for the protocol or /dev/null.
    enum class Stdin { Closed, Pipe };

    ~BackendRuntime() override;

    // What one JSON line of the child's stdout means, worked out off the main
    // thread; its texts are bounded already.
    struct LineMeaning {
        QList<ChatEvent> events;
        QList<QJsonObject> replies; // to write to the child's stdin
        bool endsTurn = false;
        // The line belongs to a turn the agent runs on its own.
        bool ownTurn = false;
        // The events belong to no turn (see AgentChatBackend::setDetachedEventHandler).
        bool detached = false;
        // What the agent runs in the background now, when the line says so.
        std::optional<QStringList> backgroundWork;
        // The line ends the prompt's turn while a turn the agent runs on its
        // own goes on.
        bool ownTurnGoesOn = false;
    };
    // Runs on the runner's line thread, one line after another; it guards
    // whatever it shares with the main thread.
    using LineMapping = std::function<LineMeaning(const QJsonObject& line)>;

    qint64 processId() const { return m_runner ? m_runner->processId() : -1; }
    // Stops the child and closes the current turn.
    void shutdown();

protected:
    BackendRuntime(const CLIDiscovery& discovery, AgentPlatform platform, const ChatSession& session, TurnEnd turnEnd,
        QObject* parent);

    ChatMode mode() const { return m_mode; }
    SubprocessRunner* runner() const { return m_runner; }
    ChatTurn* turn() const { return m_turn.data(); }

    // Closes the previous turn and makes `turn` the current one; cancelling
    // it stops the child.
    void beginTurn(ChatTurn* turn);
    // Starts the agent's program in the project folder, its JSON lines read
    // through `mapping`. When it is not found or cannot start, the current
    // turn ends with the reason and this returns false.
    bool startProcess(const QStringList& arguments, Stdin input, LineMapping mapping);
    // Forgets the child, which ends; the current turn stays open.
    void stopProcess();
    // Hands the child over, still running, to the caller, which becomes its
    // owner; nothing of it reaches this runtime any more. Null when none.
    SubprocessRunner* takeProcess();
    // Ends the child; the current turn ends when its output does.
    void terminateProcess();
    // Posts to the current turn, if any.
    void post(const ChatEvent& event);
    // Ends the current turn's stream as it stands.
    void finishTurn();
    // Ends the current turn's stream, after a turn-complete event where every
    // closed turn gets one.
    void closeTurn();

    // What a JSON line of the child's stdout meant.
    virtual void handleLine(const LineMeaning& meaning) = 0;
    // The child was stopped or has ended (or there was none).
    virtual void processGone() { }
    // A line under a failed run's error on what to do about it, from the end
    // of the child's stderr; empty for none.
    virtual QString failureHint(const QString&) const { return {}; }
    // Whether a failed run's stderr says the agent's session can never be
    // resumed; the runtime and the conversation then forget it, so the next
    // prompt starts a fresh one.
    virtual bool forgetsSession(const QString&) { return false; }

private:
    void failStart(const QString& reason);
    void handleFinished(SubprocessRunner* runner);

    const CLIDiscovery& m_discovery;
    const AgentPlatform m_platform;
    const QString m_program;
    const QUrl m_projectURL;
    const ChatMode m_mode;
    const bool m_completesEveryTurn;
    SubprocessRunner* m_runner = nullptr;
    QPointer<ChatTurn> m_turn;
    bool m_sawOutput = false;
    bool m_errorPosted = false;
    bool m_eventPosted = false;
    // The start of what the child printed that is not JSON, for a turn that
    // ends without any event.
    QString m_plainOutput;
};
