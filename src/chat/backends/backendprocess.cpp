/*
 * Words the start and exit failures of agent processes and filters the session ids they may resume
 * with.
 */
#include "chat/backends/backendprocess.h"

#include "chat/subprocessrunner.h"

namespace BackendProcess {

QString startFailure(const QString& program, const QString& reason)
{
    return QStringLiteral("Failed to start %1: %2").arg(program, reason);
}

QString resumableId(const std::optional<QString>& providerSessionId)
{
    if (!providerSessionId || providerSessionId->startsWith(QLatin1Char('-')))
        return {};
    return *providerSessionId;
}

QString failureText(const QString& program, const SubprocessRunner& runner, bool sawOutput)
{
    // Comes first because a stop by the owner may also end in a signal or a non-zero status, which
    // would read as a failure.
    if (runner.wasTerminated())
        return {};
    QString headline;
    const auto status = runner.exitStatus();
    // A signal is reported ahead of the exit code, and silence counts only after a clean exit.
    if (status && status->signaled)
        headline = QStringLiteral("%1 was stopped by signal %2").arg(program).arg(status->signal);
    else if (status && status->code != 0)
        headline = QStringLiteral("%1 exited with status %2").arg(program).arg(status->code);
    else if (!sawOutput)
        headline = QStringLiteral("%1 ended without any output").arg(program);
    else
        return {};
    const QString tail = runner.stderrTail();
    return tail.isEmpty() ? headline : headline + QStringLiteral(":\n") + tail;
}

} // namespace BackendProcess
