#pragma once

#include <QString>

#include <optional>

class SubprocessRunner;

// Rules the backends share for their agents' processes.
namespace BackendProcess {

// "Failed to start <program>: <reason>".
QString startFailure(const QString& program, const QString& reason);

// The agent session id to resume with, or empty for a new session. An id
// that could be read as an option is not passed on.
QString resumableId(const std::optional<QString>& providerSessionId);

// Why a finished process counts as failed, or empty when it does not: it
// exited non-zero or was killed (other than by its owner), or it ended without
// any output. The text carries the last lines of its stderr.
QString failureText(const QString& program, const SubprocessRunner& runner, bool sawOutput);

} // namespace BackendProcess
