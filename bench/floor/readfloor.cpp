// The floor under `vantrel --dump`: reads the files named on standard input
// (NUL-separated) with N threads in 64 KiB reads, touches one byte in 64 of
// what it read, and does nothing else. Prints the sum of the touched bytes so
// that no read can be left out.
//
// With --find WORD it reads every byte once instead and finds the lines that
// hold WORD (a needle cut by a read is still found), nothing more; it prints
// how many lines it found.
//
// Usage: bench_readfloor [--threads N] [--find WORD] < list

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The lines of `fd` that hold `word`. The last bytes of a read that could
// begin the word are kept in front of the next, so each byte is searched
// once; after a find, the rest of its line is only passed over.
unsigned long long linesHolding(int fd, const std::string& word, std::vector<unsigned char>& buffer)
{
    const size_t keep = word.size() - 1;
    if (buffer.size() < keep + 4096)
        buffer.resize(keep + 64 * 1024);
    unsigned long long found = 0;
    size_t kept = 0;
    bool inFoundLine = false;
    for (ssize_t got; (got = ::read(fd, buffer.data() + kept, buffer.size() - kept)) > 0;) {
        const char* data = reinterpret_cast<const char*>(buffer.data());
        const char* end = data + kept + size_t(got);
        const char* at = data;
        while (at < end) {
            if (inFoundLine) {
                const auto* feed = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
                if (!feed) {
                    at = end;
                    break;
                }
                inFoundLine = false;
                at = feed + 1;
                continue;
            }
            const auto* hit = static_cast<const char*>(::memmem(at, size_t(end - at), word.data(), word.size()));
            if (!hit)
                break;
            ++found;
            inFoundLine = true;
            at = hit + word.size();
        }
        kept = inFoundLine ? 0 : std::min(keep, size_t(end - at));
        std::memmove(buffer.data(), end - kept, kept);
    }
    return found;
}

} // namespace

int main(int argc, char* argv[])
{
    unsigned threads = std::thread::hardware_concurrency();
    std::string word;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--threads") == 0)
            threads = unsigned(std::max(1, std::atoi(argv[i + 1])));
        else if (std::strcmp(argv[i], "--find") == 0)
            word = argv[i + 1];
    }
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
                if (word.empty()) {
                    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
                        for (ssize_t at = 0; at < got; at += 64)
                            sum += buffer[size_t(at)];
                } else {
                    sum += linesHolding(fd, word, buffer);
                }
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
