#pragma once

#include "support/result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <optional>

// Starting and ending child processes the way every owner in the app does it:
// each child leads a session and process group of its own, and ending it
// signals the whole group (SIGTERM, then SIGKILL after a grace period), so a
// grandchild never outlives its owner. The child stays unreaped until the
// group has been killed, which keeps its process-group id from being reused
// by an unrelated process in the meantime.
namespace ChildProcess {

struct Spec {
    QString program; // an absolute path; nothing is searched
    QStringList arguments;
    // Passed byte for byte after `arguments`: file names as the file system
    // or another program gave them, which need not be UTF-8.
    QList<QByteArray> rawArguments;
    QString workingDirectory; // empty: the application's own
    std::optional<QHash<QString, QString>> environment; // absent: the application's own
    bool pipeStdin = false; // otherwise /dev/null
    bool pipeStdout = false; // otherwise /dev/null
    bool pipeStderr = false; // otherwise /dev/null
    // stderr shares the stdout pipe, so what the child writes keeps its order
    // (needs pipeStdout; pipeStderr is then ignored).
    bool stderrToStdout = false;
    // The child's process group is killed when this process ends, also when
    // nothing here gets to run (SIGKILL, a crash). The child keeps its pid,
    // its arguments and its exit status.
    bool endsWithApplication = false;
};

// The environment variable naming the program that ties a child to the
// application (vantrel-tether); otherwise it is looked for beside the
// executable, then in the application's installed library folder.
inline constexpr char tetherVariable[] = "VANTREL_TETHER";

// The parent's ends of the pipes are non-blocking and close-on-exec; -1 where
// no pipe was asked for. `pidFd` becomes readable when the child exits (-1
// when the kernel offers no process file descriptors).
struct Handles {
    pid_t pid = -1;
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    int pidFd = -1;
};

struct ExitStatus {
    bool signaled = false; // killed by `signal`; otherwise exited with `code`
    int code = 0;
    int signal = 0;
    bool succeeded() const { return !signaled && code == 0; }
};

// The application's own environment, as a Spec takes it; owners add their
// own entries on top.
QHash<QString, QString> inheritedEnvironment();

// The tether program, or none when it is not there (children then start
// without it).
std::optional<QString> tetherProgram();

// Launches the program with SIGPIPE and the signal mask reset to defaults.
// Fails with the system's description (e.g. "No such file or directory").
Result<Handles> spawn(const Spec& spec);

// The child's exit status once it has exited, without reaping it.
std::optional<ExitStatus> peekExit(pid_t pid);

// Blocks up to `timeout` for the child's exit; for short-lived helpers that
// run off the main thread.
std::optional<ExitStatus> waitForExit(const Handles& handles, std::chrono::milliseconds timeout);

// Spawns the program, waits up to `timeout` for it to exit and ends its group
// (whatever it left running goes with it). Nothing when it could not be
// started or did not exit in time. Blocks: for use off the main thread.
std::optional<ExitStatus> runToEnd(const Spec& spec, std::chrono::milliseconds timeout);

// Sends SIGTERM to the child's process group now and SIGKILL `grace` later,
// then reaps the child. Returns at once and may be called from any thread;
// the pid belongs to the reaper afterwards. Groups still pending when the
// application exits are killed at exit.
void endGroup(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(2));
// Kills every group being ended at once, without waiting (the process is
// about to end abruptly, and its exit's own kill would not come).
void killEndingGroupsNow();

// Collects a child that has already exited by itself (peekExit saw it),
// leaving alone whatever it started: a job it left behind keeps running.
void reapExited(pid_t pid);

// Closes the parent's descriptors in `handles` (not the process).
void closeHandles(Handles& handles);

} // namespace ChildProcess
