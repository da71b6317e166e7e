// How long one scan of the local listening ports takes with many processes
// running: starts N processes of the user (default 1,000), 5 of them
// listening on loopback, and prints the first scan (which searches every
// process's descriptors for the sockets' owners) and the median and slowest
// of the 50 scans after it (which find the same processes and sockets).
//
// Usage: bench_portscan [--processes N]

#include "benchargs.h"
#include "collectors/localportcollector.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A child that keeps a few descriptors open (and a listener when asked) until killed.
pid_t startProcess(bool listen)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (listen) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0)
            ::_exit(1);
    }
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int processes = std::max(1, BenchArgs(app.arguments()).toInt("--processes", 1000));
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const pid_t pid = startProcess(i % (processes / 5 + 1) == 0);
        if (pid < 0)
            break;
        children.push_back(pid);
    }
    ::usleep(500'000); // let the listeners listen

    std::vector<double> times;
    qsizetype found = 0;
    QElapsedTimer first;
    first.start();
    LocalPortCollector::collect();
    const double firstMs = double(first.nsecsElapsed()) / 1e6;
    for (int run = 0; run < 50; ++run) {
        QElapsedTimer timer;
        timer.start();
        const LocalPortScan scan = LocalPortCollector::collect();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        found = scan.ports.size();
    }
    std::sort(times.begin(), times.end());
    std::printf("port scan with %zu extra processes (%lld listeners found): first %.2f ms; then median %.2f ms, "
                "slowest %.2f ms (goal < 10 ms)\n",
        children.size(), qint64(found), firstMs, times[times.size() / 2], times.back());

    for (const pid_t pid : children)
        ::kill(pid, SIGKILL);
    for (const pid_t pid : children)
        ::waitpid(pid, nullptr, 0);
    return 0;
}
