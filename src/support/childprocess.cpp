/*
 * Starts child processes with posix_spawn and sees them to their end. spawn() gives the child a
 * session of its own, so its pid also names its process group, and returns non-blocking pipe ends
 * plus a pidfd where the kernel offers one. peekExit() and waitForExit() look at an exit without
 * collecting it, so the pid stays reserved until reapExited() or endGroup() deals with it.
 * endGroup() sends SIGTERM and hands the pid to one shared background thread, which sends SIGKILL
 * after the grace period and reaps. From then on the number may be reused, so the caller must stop
 * using it.
 */
#include "support/childprocess.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Without this, writing to the stdin pipe of a child that is gone would kill the application;
// ignored, the write fails with EPIPE instead. The setting is process-wide and made once, on the
// first spawn().
void ignoreSigpipeOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// Answers -1 when the headers lack the call or the kernel refuses it, and waitForExit() then falls
// back to short sleeps. The child must not have been reaped yet, or the pid could name another
// process.
int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    Q_UNUSED(pid);
#endif
    return -1;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // The reset makes a second close harmless: spawn() relies on it when closeAll() runs after
    // some ends were already closed.
    fd = -1;
}

// Owns every child handed over by endGroup until it has been killed and reaped.
class Reaper final {
public:
    ~Reaper()
    {
        {
            std::lock_guard lock(m_mutex);
            // Set under the lock, so that the thread cannot miss it between testing the flag and
            // starting to wait. The entries are walked only after the join, when the loop can no
            // longer change them.
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        // The application is ending: nothing may outlive it.
        for (const Entry& entry : m_entries)
            killAndReap(entry.pid, false);
    }

    void add(pid_t pid, Clock::time_point deadline)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                // The loop no longer takes entries at this point, so the child gets no grace
                // period.
                killAndReap(pid, false);
                return;
            }
            m_entries.push_back({ pid, deadline });
            if (!m_thread.joinable())
                m_thread = std::thread([this] { loop(); });
        }
        // Wakes the loop to choose again: if it sleeps towards a deadline 5 s away and the new
        // entry is due in 1 s, it must now wait for that one.
        m_wake.notify_all();
    }

    void killNow()
    {
        // Never waits for the lock: when another thread holds it, nothing is sent. Entries stay
        // listed, so the loop still reaps them at their deadlines.
        std::unique_lock lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return;
        for (const Entry& entry : m_entries)
            ::kill(-entry.pid, SIGKILL);
    }

private:
    struct Entry {
        pid_t pid;
        Clock::time_point deadline;
    };

    // Signals the group, then the pid itself in case no such group exists. With `block` false it
    // collects the child only if it is already dead, so it can return before the child is reaped;
    // the loop passes true to wait for the end.
    static void killAndReap(pid_t pid, bool block)
    {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, block ? 0 : WNOHANG) < 0 && errno == EINTR) { }
    }

    void loop()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (m_entries.empty()) {
                m_wake.wait(lock);
                continue;
            }
            auto next = std::min_element(m_entries.begin(), m_entries.end(),
                [](const Entry& a, const Entry& b) { return a.deadline < b.deadline; });
            // By value: add() may grow the vector while the wait has the lock released.
            const Clock::time_point deadline = next->deadline;
            if (Clock::now() < deadline) {
                // An early wake-up, whether from add(), from shutdown or spurious, just goes round
                // again and picks the earliest deadline afresh.
                m_wake.wait_until(lock, deadline);
                continue;
            }
            const pid_t pid = next->pid;
            // Removed before the lock is released, so that neither killNow() nor the destructor
            // signals a pid that may be reaped meanwhile. The lock is let go because the wait for
            // the child may block, and add() must not be held up by it.
            m_entries.erase(next);
            lock.unlock();
            killAndReap(pid, true);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Entry> m_entries;
    std::thread m_thread;
    bool m_stopping = false;
};

Reaper& reaper()
{
    static Reaper instance;
    return instance;
}

// Why execve would refuse the file, or 0.
int unrunnable(const QByteArray& program)
{
    if (::access(program.constData(), X_OK) != 0)
        return errno;
    struct stat status;
    // access() also grants X_OK on a folder that may be searched, so anything but a regular file
    // is refused here.
    if (::stat(program.constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return EACCES;
    return 0;
}

// Ties both objects to the scope, so that each early return in spawn() releases them.
struct SpawnResources {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnResources()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnResources()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

namespace ChildProcess {

// A path named by the variable is final: if it is relative or not executable the answer is empty,
// with no further search. Otherwise the folder of the running binary is tried, then the configured
// one relative to it: with the binary in /usr/bin and a setting of "../libexec", that is
// /usr/libexec.
std::optional<QString> tetherProgram()
{
    const QString named = qEnvironmentVariable(tetherVariable);
    if (!named.isEmpty())
        return QDir::isAbsolutePath(named) && QFileInfo(named).isExecutable() ? std::optional(named) : std::nullopt;
    const QDir folder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absoluteDir();
    const QString name = QStringLiteral("vantrel-tether");
    for (const QString& path : { folder.filePath(name),
             QDir::cleanPath(folder.filePath(QStringLiteral(VANTREL_TETHER_FROM_BINDIR) + u'/' + name)) }) {
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return std::nullopt;
}

QHash<QString, QString> inheritedEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QHash<QString, QString> environment;
    for (const QString& key : system.keys())
        environment.insert(key, system.value(key));
    return environment;
}

Result<Handles> spawn(const Spec& spec)
{
    ignoreSigpipeOnce();
    // Touch the reaper now so that it is destroyed after anything that may
    // still hand it a child during shutdown.
    reaper();

    if (spec.program.isEmpty() || !QDir::isAbsolutePath(spec.program))
        return Result<Handles>::failure(QStringLiteral("not found"));
    // Checked up front so that the message can name the folder; posix_spawn would give a bare
    // error number that could equally concern the program.
    if (!spec.workingDirectory.isEmpty() && !QFileInfo(spec.workingDirectory).isDir())
        return Result<Handles>::failure(
            QStringLiteral("the working folder %1 does not exist").arg(spec.workingDirectory));

    int stdinPipe[2] = { -1, -1 };
    int stdoutPipe[2] = { -1, -1 };
    int stderrPipe[2] = { -1, -1 };
    auto closeAll = [&] {
        for (int* fds : { stdinPipe, stdoutPipe, stderrPipe }) {
            closeFd(fds[0]);
            closeFd(fds[1]);
        }
    };
    // Joining needs a stdout pipe to join. Without one, stderr gets its own pipe if `pipeStderr`
    // asks for it, and /dev/null otherwise.
    const bool joined = spec.stderrToStdout && spec.pipeStdout;
    const bool pipeStderr = spec.pipeStderr && !joined;
    if ((spec.pipeStdin && ::pipe2(stdinPipe, O_CLOEXEC) != 0)
        || (spec.pipeStdout && ::pipe2(stdoutPipe, O_CLOEXEC) != 0)
        || (pipeStderr && ::pipe2(stderrPipe, O_CLOEXEC) != 0)) {
        // Saved first, since the closes may overwrite errno.
        const int error = errno;
        closeAll();
        return Result<Handles>::failure(systemError(error));
    }

    SpawnResources res;
    static const char devNull[] = "/dev/null";
    if (spec.pipeStdin)
        posix_spawn_file_actions_adddup2(&res.actions, stdinPipe[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&res.actions, STDIN_FILENO, devNull, O_RDONLY, 0);
    if (spec.pipeStdout)
        posix_spawn_file_actions_adddup2(&res.actions, stdoutPipe[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&res.actions, STDOUT_FILENO, devNull, O_WRONLY, 0);
    if (joined)
        posix_spawn_file_actions_adddup2(&res.actions, stdoutPipe[1], STDERR_FILENO);
    else if (pipeStderr)
        posix_spawn_file_actions_adddup2(&res.actions, stderrPipe[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&res.actions, STDERR_FILENO, devNull, O_WRONLY, 0);
    const QByteArray workingDirectory = QFile::encodeName(spec.workingDirectory);
    if (!workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&res.actions, workingDirectory.constData());
    // The actions run in the order they were added. This one closes every descriptor from 3 up, so
    // it must follow the dup2 actions, which still need the pipe ends.
    posix_spawn_file_actions_addclosefrom_np(&res.actions, STDERR_FILENO + 1);

    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so without this the child would inherit the
    // SIGPIPE setting made above. SIGKILL and SIGSTOP are left out because their handling cannot
    // be changed.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP)
            sigaddset(&defaults, sig);
    }
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    posix_spawnattr_setsigdefault(&res.attributes, &defaults);
    posix_spawnattr_setsigmask(&res.attributes, &emptyMask);
    posix_spawnattr_setflags(&res.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    QByteArray program = QFile::encodeName(spec.program);
    std::vector<QByteArray> argStorage;
    // The 3 covers the tether's path, the application's pid and the program. With a tether, argv
    // reads: tether, "4321", program, arguments; without one it starts at the program.
    argStorage.reserve(spec.arguments.size() + spec.rawArguments.size() + 3);
    const std::optional<QString> tether = spec.endsWithApplication ? tetherProgram() : std::nullopt;
    if (spec.endsWithApplication && !tether) {
        static std::once_flag told;
        std::call_once(told, [] {
            qWarning("vantrel-tether was not found: children started now outlive the application if it is killed");
        });
    }
    if (tether) {
        // The tether runs the program in its own place; what it cannot start
        // is said here, as posix_spawn would.
        if (const int refused = unrunnable(program); refused != 0) {
            closeAll();
            return Result<Handles>::failure(systemError(refused));
        }
        argStorage.push_back(QFile::encodeName(*tether));
        argStorage.push_back(QByteArray::number(::getpid()));
    }
    argStorage.push_back(program);
    for (const QString& argument : spec.arguments)
        argStorage.push_back(argument.toUtf8());
    for (const QByteArray& argument : spec.rawArguments)
        argStorage.push_back(argument);
    // Holds bare pointers into argStorage, which must therefore stay unchanged until posix_spawn
    // returns. data() also detaches arrays still shared with `spec`.
    std::vector<char*> argv;
    for (QByteArray& a : argStorage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envStorage;
    std::vector<char*> envp;
    char** envArray = environ;
    // A given environment replaces the application's entirely: an empty one leaves the child with
    // no variables. To add to the current one, start from inheritedEnvironment().
    if (spec.environment) {
        for (auto it = spec.environment->cbegin(); it != spec.environment->cend(); ++it)
            envStorage.push_back(it.key().toUtf8() + '=' + it.value().toUtf8());
        for (QByteArray& e : envStorage)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        envArray = envp.data();
    }

    if (tether)
        program = argStorage.front();
    pid_t pid = -1;
    // The error comes back as the return value, not through errno.
    const int error = ::posix_spawn(&pid, program.constData(), &res.actions, &res.attributes, argv.data(), envArray);
    // The child has its own copies by now. If the application kept the write ends open, reading
    // the child's output would never reach end of file.
    closeFd(stdinPipe[0]);
    closeFd(stdoutPipe[1]);
    closeFd(stderrPipe[1]);
    if (error != 0) {
        closeAll();
        return Result<Handles>::failure(systemError(error));
    }

    Handles handles;
    handles.pid = pid;
    handles.stdinFd = stdinPipe[1];
    handles.stdoutFd = stdoutPipe[0];
    handles.stderrFd = stderrPipe[0];
    for (int fd : { handles.stdinFd, handles.stdoutFd, handles.stderrFd }) {
        // The two ends of a pipe carry separate flags, so the child's own end stays blocking.
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    handles.pidFd = openPidFd(pid);
    return handles;
}

std::optional<ExitStatus> peekExit(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    siginfo_t info;
    // With WNOHANG, a child that still runs is reported as success with si_pid 0, so the field
    // must start at zero for the test below. WNOWAIT leaves an exited child to be reaped later.
    std::memset(&info, 0, sizeof info);
    int rc;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0 || info.si_pid == 0)
        return std::nullopt;
    ExitStatus status;
    if (info.si_code == CLD_EXITED) {
        status.code = info.si_status;
    } else {
        status.signaled = true;
        status.signal = info.si_status;
    }
    return status;
}

std::optional<ExitStatus> waitForExit(const Handles& handles, std::chrono::milliseconds timeout)
{
    // The exit is checked before the time, so a timeout of zero still looks once. With a pidfd,
    // poll() wakes as the child ends; without one, the wait goes in slices of at most 20 ms, the
    // last cut to what is left.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (auto status = peekExit(handles.pid))
            return status;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        if (handles.pidFd >= 0) {
            pollfd fd { handles.pidFd, POLLIN, 0 };
            ::poll(&fd, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
        }
    }
}

// An empty answer means either that the start failed or that the time ran out. endGroup() is
// called after a normal exit too: it ends whatever the child left in its group and has the child
// reaped.
std::optional<ExitStatus> runToEnd(const Spec& spec, std::chrono::milliseconds timeout)
{
    auto spawned = spawn(spec);
    if (!spawned)
        return std::nullopt;
    Handles handles = spawned.value();
    const auto status = waitForExit(handles, timeout);
    endGroup(handles.pid);
    closeHandles(handles);
    return status;
}

void endGroup(pid_t pid, std::chrono::milliseconds grace)
{
    // Negating 0 would signal the application's own group, and negating -1 would signal process 1.
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    reaper().add(pid, Clock::now() + grace);
}

void killEndingGroupsNow() { reaper().killNow(); }

// For a child that has already exited and needs no endGroup(). One that still runs is left alone,
// and the call does not wait for it.
void reapExited(pid_t pid)
{
    if (pid <= 0)
        return;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) < 0 && errno == EINTR) { }
}

void closeHandles(Handles& handles)
{
    closeFd(handles.stdinFd);
    closeFd(handles.stdoutFd);
    closeFd(handles.stderrFd);
    closeFd(handles.pidFd);
}

} // namespace ChildProcess
