// vantrel-tether <parent pid> <program> [arguments...]
//
// Runs <program> with its arguments as they are, in this process (same pid,
// same process group, same exit status), and ends that whole process group
// with SIGKILL when the process <parent pid> ends, however it ends: a parent
// killed with SIGKILL cannot end its children itself, and posix_spawn cannot
// ask for a parent-death signal.
//
// A watcher left in the group (outside this process's own children, so the
// program never sees it as a child of its own) waits on the parent and on
// this process: when the parent goes it kills the group; when the program
// ends it leaves. It ignores the polite signals sent to the group, so it stays
// on guard until the group is killed.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int usageError = 125;
constexpr int parentGone = 125;
constexpr int cannotRun = 127;

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Closes every descriptor but the two, which sit above the standard ones.
void keepOnly(int a, int b)
{
    const unsigned low = static_cast<unsigned>(a < b ? a : b);
    const unsigned high = static_cast<unsigned>(a < b ? b : a);
    ::close_range(3, low - 1, 0);
    if (high > low + 1)
        ::close_range(low + 1, high - 1, 0);
    ::close_range(high + 1, ~0U, 0);
}

[[noreturn]] void watch(int parentFd, int programFd, pid_t program)
{
    for (int sig : { SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2 })
        std::signal(sig, SIG_IGN);
    // Nothing of the program's streams is held here.
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(null, fd);
    keepOnly(parentFd, programFd);
    pollfd fds[2] = { { parentFd, POLLIN, 0 }, { programFd, POLLIN, 0 } };
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            ::_exit(0);
        }
        if (fds[0].revents != 0) {
            // The group only when the program leads one of its own: never
            // the group of whoever started the tether.
            if (::getpgrp() == program)
                ::kill(0, SIGKILL);
            else
                ::kill(program, SIGKILL);
            ::_exit(0);
        }
        if (fds[1].revents != 0)
            ::_exit(0);
    }
}

// Leaves a watcher of `parentFd` and of this process in the process group;
// false when it could not be started.
bool startWatcher(int parentFd)
{
    // Above the standard descriptors, which the watcher points at /dev/null.
    const int parentKept = ::fcntl(parentFd, F_DUPFD_CLOEXEC, 3);
    const pid_t self = ::getpid();
    const int selfFd = openPidFd(self);
    const int selfKept = selfFd >= 0 ? ::fcntl(selfFd, F_DUPFD_CLOEXEC, 3) : -1;
    pid_t first = -1;
    if (parentKept >= 0 && selfKept >= 0) {
        first = ::fork();
        if (first == 0) {
            // The watcher's own parent ends at once, so the watcher never
            // shows up among the program's children.
            if (::fork() == 0)
                watch(parentKept, selfKept, self);
            ::_exit(0);
        }
    }
    if (first > 0) {
        int status = 0;
        while (::waitpid(first, &status, 0) < 0 && errno == EINTR) { }
    }
    for (int fd : { parentKept, selfFd, selfKept }) {
        if (fd >= 0)
            ::close(fd);
    }
    return first > 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: vantrel-tether <parent pid> <program> [arguments...]\n");
        return usageError;
    }
    char* end = nullptr;
    errno = 0;
    const long expected = std::strtol(argv[1], &end, 10);
    if (errno != 0 || end == argv[1] || *end != '\0' || expected <= 1) {
        std::fprintf(stderr, "vantrel-tether: not a process id: %s\n", argv[1]);
        return usageError;
    }

    // The parent's descriptor is taken first and the parent checked after:
    // while it is still our parent its pid cannot have been reused, so the
    // descriptor names it. A parent already gone leaves nothing to run for.
    const int parentFd = openPidFd(static_cast<pid_t>(expected));
    if (::getppid() != static_cast<pid_t>(expected)) {
        std::fprintf(stderr, "vantrel-tether: the process %ld that started this one is gone\n", expected);
        return parentGone;
    }
    if (parentFd < 0 || !startWatcher(parentFd)) {
        // Without process descriptors (an old kernel), the program itself
        // dies with the parent; what it started does not.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != static_cast<pid_t>(expected))
            return parentGone;
    }
    if (parentFd >= 0)
        ::close(parentFd);

    ::execv(argv[2], argv + 2);
    const int error = errno;
    std::fprintf(stderr, "vantrel-tether: cannot run %s: %s\n", argv[2], std::strerror(error));
    return cannotRun;
}
