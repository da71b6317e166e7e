#pragma once

#include "support/childprocess.h"
#include "support/result.h"

#include <QByteArray>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

// The environment every project tool runs with: the app's own, with pagers
// and terminal features switched off so output arrives plain and at once.
namespace ProjectProcessEnvironment {
QHash<QString, QString> value();
}

struct ProjectCommandResult {
    int status = 0; // exit code, or the signal number for a child ended by a signal
    QByteArray standardOutput;
    QByteArray standardError;
    bool timedOut = false;
    bool cancelled = false;
};

// Handed to a captured command running off the main thread: once cancelled,
// the command's process group is ended and the capture returns. Copies share
// one flag.
class ProjectCommandCancel final {
public:
    void cancel() const { m_flag->store(true); }
    bool isCancelled() const { return m_flag->load(); }

private:
    std::shared_ptr<std::atomic_bool> m_flag = std::make_shared<std::atomic_bool>(false);
};

struct ProjectCommand {
    QString executable; // absolute path; never run through a shell
    QStringList arguments;
    QString workingDirectory; // empty: the app's own
};

// Runs `work` on the thread pool and hands its value to `done` on
// `context`'s thread; nothing is delivered once `context` is gone.
template <typename T> void runOffThread(QObject* context, std::function<T()> work, std::function<void(T)> done)
{
    QPointer<QObject> target(context);
    QThreadPool::globalInstance()->start([target, work = std::move(work), done = std::move(done)]() mutable {
        T value = work();
        if (target.isNull())
            return;
        QMetaObject::invokeMethod(
            target.data(),
            [target, done = std::move(done), value = std::move(value)]() mutable {
                if (!target.isNull())
                    done(std::move(value));
            },
            Qt::QueuedConnection);
    });
}

namespace ProjectCommandCapture {

// Runs the command to its end with both streams drained concurrently. Blocks:
// for use off the main thread. A command that outlives `timeout`, or whose
// `cancel` is set, has its process group killed and comes back with timedOut
// or cancelled set. Fails only when the child cannot be started.
Result<ProjectCommandResult> runSynchronously(const ProjectCommand& command,
    std::optional<std::chrono::milliseconds> timeout, const ProjectCommandCancel& cancel = {});

// The same on the thread pool; `done` is called on `context`'s thread, and
// not at all when `context` is gone by then.
void run(const ProjectCommand& command, std::optional<std::chrono::milliseconds> timeout, QObject* context,
    std::function<void(Result<ProjectCommandResult>)> done, const ProjectCommandCancel& cancel = {});

} // namespace ProjectCommandCapture

// Streams one command's stdout and stderr, joined in one pipe so that they
// keep their order, as text chunks of at most 64 KiB while it runs, then
// reports its exit status once. One command per runner.
class ProjectCommandRunner final : public QObject {
    Q_OBJECT
public:
    explicit ProjectCommandRunner(QObject* parent = nullptr);
    ~ProjectCommandRunner() override;

    static constexpr int killGraceMs = 2000;

    // Nothing is emitted when the start fails; the message is the system's.
    // A command still running after `timeLimit` is ended like terminate()
    // and reports timedOut().
    Status start(const ProjectCommand& command, std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);
    // SIGTERM to the group now, SIGKILL 2 s later; idempotent, harmless
    // before start and after the end.
    void terminate();

    bool isRunning() const { return m_started && !m_finished; }
    bool isFinished() const { return m_finished; }
    bool timedOut() const { return m_timedOut; }

Q_SIGNALS:
    void output(const QString& text);
    // Emitted once, after the last output: the exit code, or the number of
    // the signal that ended the command.
    void finished(int status);

private:
    // Reads one slice; false once the stream has been closed.
    bool readSlice();
    void closeOutput();
    void checkExit();
    void finishIfPossible();

    ChildProcess::Handles m_handles;
    QSocketNotifier* m_outNotifier = nullptr;
    QSocketNotifier* m_exitNotifier = nullptr;
    QTimer* m_exitPoll = nullptr;
    QStringDecoder m_decoder { QStringDecoder::Utf8 };
    std::optional<int> m_exitStatus;
    bool m_started = false;
    bool m_finished = false;
    bool m_groupEnded = false; // handed to the reaper
    bool m_terminating = false;
    bool m_timedOut = false;
};
