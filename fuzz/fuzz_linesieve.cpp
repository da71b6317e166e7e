#include "collectors/linesieve.h"
#include "collectors/usagelineparser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// The skipping of log lines: every complete line is given exactly when it
// holds one of the words, as a plain search of the line finds them.
namespace {

bool holds(std::string_view line, std::initializer_list<std::string_view> words)
{
    for (const std::string_view word : words) {
        if (line.find(word) != std::string_view::npos)
            return true;
    }
    return false;
}

void check(std::string_view buffer, const LineSieve& sieve, std::initializer_list<std::string_view> words)
{
    size_t next = 0; // where the next line starts
    const auto passOver = [&](size_t until) {
        while (next < until) {
            const size_t feed = buffer.find('\n', next);
            if (holds(buffer.substr(next, feed - next), words))
                std::abort(); // a line holding a word was skipped
            next = feed + 1;
        }
    };
    const size_t limit = sieve.forEachCompleteLineHolding(buffer, [&](size_t begin, size_t end) {
        passOver(begin);
        if (begin != next || end > buffer.size() || buffer[end] != '\n'
            || buffer.substr(begin, end - begin).find('\n') != std::string_view::npos
            || !holds(buffer.substr(begin, end - begin), words))
            std::abort();
        next = end + 1;
    });
    const size_t lastFeed = buffer.rfind('\n');
    if (limit != (lastFeed == std::string_view::npos ? 0 : lastFeed + 1))
        std::abort();
    passOver(limit);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view buffer(reinterpret_cast<const char*>(data), size);
    // Every width of block compares the same places.
    for (const int width : { 64, 32, 16, 0 }) {
        if (LineSieve::limitBlockBytes(width) != width)
            continue;
        check(buffer, UsageLineParser::claudeSieve(), { R"("assistant")", "\\u006", "\\u007" });
        check(buffer, UsageLineParser::zevevSieve(), { "token_count", "session_meta", "turn_context", "\\u" });
        check(buffer, LineSieve { "a", "" }, { "a" });
        check(buffer, LineSieve { "\"timestamp\"", "\\u" }, { "\"timestamp\"", "\\u" });
        // A place that may spell a word is a place of a word, and none is
        // passed over before it but escapes of other characters.
        const LineSieve& zevev = UsageLineParser::zevevSieve();
        const size_t first = zevev.find(buffer.data(), 0, buffer.size());
        const size_t spelling = zevev.findSpelling(buffer.data(), 0, buffer.size());
        if (spelling < first
            || (spelling < buffer.size() && zevev.find(buffer.data(), spelling, buffer.size()) != spelling))
            std::abort();
        if (spelling > first && buffer[first] != '\\')
            std::abort();
    }
    LineSieve::limitBlockBytes(64);
    return 0;
}
