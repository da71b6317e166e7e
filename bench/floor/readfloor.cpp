// The floor under `vantrel --dump`: reads the files named on standard input
// (NUL-separated) with N threads in 64 KiB reads, touches one byte in 64 of
// what it read, and does nothing else. Prints the sum of the touched bytes so
// that no read can be left out.
//
// Usage: bench_readfloor [--threads N] < list

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    unsigned threads = std::thread::hardware_concurrency();
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--threads") == 0)
            threads = unsigned(std::max(1, std::atoi(argv[i + 1])));
    std::vector<std::string> files;
    std::string name;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        if (c == 0) {
            if (!name.empty())
                files.push_back(name);
            name.clear();
        } else {
            name.push_back(char(c));
        }
    }
    if (!name.empty())
        files.push_back(name);

    std::atomic<size_t> next { 0 };
    std::atomic<unsigned long long> total { 0 };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            std::vector<unsigned char> buffer(64 * 1024);
            unsigned long long sum = 0;
            for (size_t i = next++; i < files.size(); i = next++) {
                const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
                    for (ssize_t at = 0; at < got; at += 64)
                        sum += buffer[size_t(at)];
                ::close(fd);
            }
            total += sum;
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    std::printf("%llu\n", total.load());
    return 0;
}
