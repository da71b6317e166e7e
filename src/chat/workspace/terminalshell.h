#pragma once

#include "support/childprocess.h"
#include "support/result.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QTimer;

// One shell process for the Terminal pane, leading a process group of its own,
// with its standard streams on non-blocking pipes read by the event loop. Every
// way of ending it signals the whole group, so nothing started from the shell
// outlives it; the destructor ends it too.
class TerminalShell final : public QObject {
    Q_OBJECT
public:
    struct Config {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        QHash<QString, QString> environment;
    };

    explicit TerminalShell(QObject* parent = nullptr);
    ~TerminalShell() override;

    // Once per object; the message is the system's reason.
    Status start(const Config& config);
    bool isRunning() const { return m_handles.pid > 0 && !m_exited && !m_ended; }
    qint64 processId() const { return m_handles.pid; }
    // Whether a process other than the shell runs in its group: a command,
    // or a job the shell left in the background (it has no job control).
    bool hasJobs() const;

    // Writes in order; what the pipe cannot take now follows when it can.
    // Fails when the shell no longer reads its input.
    Status write(const QByteArray& bytes);

    // Whether a read that fills its budget leaves the pipe alone for a moment:
    // for output nobody waits on (a job left in the background), not for the
    // command the user runs and waits for.
    void setPaced(bool paced) { m_paced = paced; }

    // SIGINT to the group, then end().
    void interrupt();
    // SIGTERM to the group, SIGKILL 2 s later. Nothing is reported afterwards.
    void end();

Q_SIGNALS:
    void outputReceived(const QByteArray& bytes);
    void errorReceived(const QByteArray& bytes);
    // The shell ended by itself: its exit code, or 128 + the signal that ended it.
    // Its group has been ended with it.
    void exited(int status);

private:
    // Emits the bytes; false once the shell was ended or destroyed meanwhile.
    bool deliver(const QByteArray& bytes, bool isError);
    void readStream(int& fd, QSocketNotifier*& notifier, bool isError);
    void flushInput();
    void handleExit();
    void stopNotifiers();

    ChildProcess::Handles m_handles;
    QSocketNotifier* m_outputNotifier = nullptr;
    QSocketNotifier* m_errorNotifier = nullptr;
    QSocketNotifier* m_inputNotifier = nullptr;
    QSocketNotifier* m_exitNotifier = nullptr;
    QTimer* m_exitPoll = nullptr;
    QByteArray m_pendingInput;
    bool m_exited = false;
    bool m_ended = false;
    bool m_paced = true;
};
