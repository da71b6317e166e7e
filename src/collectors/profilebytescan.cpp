/*
 * Finds the lines of a log that contain a byte pattern and pulls single JSON values out of them
 * without building a document. A file is read chunk by chunk into one buffer, a sieve picks the
 * matching complete lines, and the callback gets the buffer with the line's range. The JSON
 * helpers take such a range and return narrower ones, or numbers read from them. Ranges are
 * offsets into the buffer they were found in, so those from a file scan must not outlive the
 * callback: the buffer is then shifted, refilled or replaced. Searches share a small per-thread
 * cache of sieves.
 */
#include "collectors/profilebytescan.h"

#include "collectors/linesieve.h"
#include "collectors/usagelogparsing.h"
#include "collectors/zstdstream.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

using ProfileByteScan::Range;

// The four whitespace bytes of JSON; std::isspace() would accept more and depends on the locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipSpace(std::string_view data, size_t at, size_t end)
{
    while (at < end && isSpace(data[at]))
        ++at;
    return at;
}

// At an opening quote: the index of its closing quote, or nothing.
std::optional<size_t> closingQuote(std::string_view data, size_t openQuote, size_t end)
{
    size_t from = openQuote + 1;
    while (from < end) {
        const void* hit = std::memchr(data.data() + from, '"', end - from);
        if (!hit)
            return std::nullopt;
        const size_t quote = static_cast<const char*>(hit) - data.data();
        // A quote is escaped when an odd number of backslashes precedes it: one in \" makes it
        // part of the string, while the two in \\" are an escaped backslash and the quote closes.
        // The count stops at the opening quote.
        size_t backslashes = 0;
        while (quote - backslashes > openQuote + 1 && data[quote - backslashes - 1] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return quote;
        from = quote + 1;
    }
    return std::nullopt;
}

// The index just after the JSON value that starts at `at`, or nothing.
std::optional<size_t> skipValue(std::string_view data, size_t at, size_t end)
{
    if (at >= end)
        return std::nullopt;
    const char first = data[at];
    if (first == '"') {
        const std::optional<size_t> close = closingQuote(data, at, end);
        return close ? std::optional<size_t>(*close + 1) : std::nullopt;
    }
    if (first == '{' || first == '[') {
        // Braces and brackets share one depth without being matched by kind, which is enough to
        // find the end of well-formed JSON.
        size_t depth = 0;
        for (size_t i = at; i < end; ++i) {
            const char c = data[i];
            if (c == '"') {
                const std::optional<size_t> close = closingQuote(data, i, end);
                if (!close)
                    return std::nullopt;
                // Jumping to the closing quote keeps brackets inside strings out of the depth.
                i = *close;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return i + 1;
            }
        }
        return std::nullopt;
    }
    // A number, true, false or null runs up to the next delimiter; its spelling is not checked.
    size_t i = at;
    while (i < end && data[i] != ',' && data[i] != '}' && data[i] != ']' && !isSpace(data[i]))
        ++i;
    return i;
}

// Building a sieve costs about as much as searching a short line with it,
// and the same few keys are looked for over and over: each thread keeps the
// sieves of the keys it met last.
const LineSieve& sieveFor(std::string_view needle)
{
    struct Entry {
        std::string text;
        std::optional<LineSieve> sieve; // over `text`, which never moves
    };
    // Being per thread, the cache needs no lock. A returned reference holds until its slot is
    // reused, so it should be used at once and not kept across further lookups.
    thread_local std::array<Entry, 16> entries;
    thread_local size_t replaced = 0;
    for (Entry& entry : entries) {
        if (entry.sieve && entry.text == needle)
            return *entry.sieve;
    }
    // Slots are reused in turn: the 17th miss replaces the sieve made by the first. The old sieve
    // goes before its text changes, because it refers to that text.
    Entry& entry = entries[replaced++ % entries.size()];
    entry.sieve.reset();
    entry.text.assign(needle);
    entry.sieve.emplace(std::string_view(entry.text));
    return *entry.sieve;
}

} // namespace

namespace ProfileByteScan {

std::optional<size_t> find(std::string_view data, Range in, std::string_view needle)
{
    if (needle.empty() || in.end > data.size() || in.begin >= in.end || in.size() < needle.size())
        return std::nullopt;
    // The sieve answers with an index into the whole of `data`, and with the range's end when
    // there is no match.
    const size_t hit = sieveFor(needle).find(data.data(), in.begin, in.end);
    if (hit == in.end)
        return std::nullopt;
    return hit;
}

std::optional<size_t> findLast(std::string_view data, Range in, std::string_view needle)
{
    // Forward searches are much faster than a backward one, and the keys
    // looked for occur once or twice in a line.
    std::optional<size_t> last;
    // Each search resumes one byte after the last hit, so overlapping occurrences count too; once
    // the range is used up, find() returns nothing and ends the loop.
    for (std::optional<size_t> hit = find(data, in, needle); hit; hit = find(data, Range { *hit + 1, in.end }, needle))
        last = hit;
    return last;
}

std::optional<Range> jsonObjectRange(std::string_view key, Range in, std::string_view data)
{
    const std::optional<size_t> hit = findLast(data, in, key);
    if (!hit)
        return std::nullopt;
    return jsonObjectRangeAt(key, *hit, in, data);
}

std::optional<Range> jsonObjectRangeAt(std::string_view key, size_t keyAt, Range in, std::string_view data)
{
    // The key is expected to include its colon, so that only whitespace may stand between it and
    // the brace.
    const size_t open = skipSpace(data, keyAt + key.size(), in.end);
    if (open >= in.end || data[open] != '{' || open + 1 >= in.end)
        return std::nullopt;
    // The opening brace is already counted. For {"a":{"b":1}} the depth goes 1, 2, 1, 0, and the
    // range returned holds "a":{"b":1}. Braces inside strings are ignored, and a backslash there
    // skips the byte after it so that \" does not end the string.
    int depth = 1;
    bool inString = false;
    for (size_t i = open + 1; i < in.end; ++i) {
        const char c = data[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return Range { open + 1, i };
        }
    }
    return std::nullopt;
}

std::optional<Range> jsonStringRange(std::string_view key, Range in, std::string_view data)
{
    const std::optional<size_t> hit = findLast(data, in, key);
    if (!hit)
        return std::nullopt;
    const size_t open = skipSpace(data, *hit + key.size(), in.end);
    if (open >= in.end || data[open] != '"' || open + 1 >= in.end)
        return std::nullopt;
    // Escapes are stepped over but not decoded: the value "a\"b" gives the four bytes a\"b.
    for (size_t i = open + 1; i < in.end; ++i) {
        if (data[i] == '\\')
            ++i;
        else if (data[i] == '"')
            return Range { open + 1, i };
    }
    return std::nullopt;
}

qint64 jsonNumber(Range value, std::string_view data)
{
    size_t i = skipSpace(data, value.begin, value.end);
    const size_t start = i;
    qint64 integer = 0;
    // After an overflow the digits are still consumed, so that a fraction or exponent behind them
    // is noticed. 9223372036854775808 overflows when its final 8 is added and ends as the largest
    // qint64; the wrapped value left in `integer` is not used.
    bool saturated = false;
    for (; i < value.end && data[i] >= '0' && data[i] <= '9'; ++i) {
        if (saturated || __builtin_mul_overflow(integer, qint64(10), &integer)
            || __builtin_add_overflow(integer, qint64(data[i] - '0'), &integer))
            saturated = true;
    }
    if (i == start)
        return 0; // a string, a negative figure, null or nothing
    if (i < value.end && (data[i] == '.' || data[i] == 'e' || data[i] == 'E')) {
        // A fraction or an exponent: read as the JSON readers read a double.
        size_t end = i + 1;
        while (end < value.end
            && ((data[end] >= '0' && data[end] <= '9') || data[end] == '.' || data[end] == 'e' || data[end] == 'E'
                || data[end] == '+' || data[end] == '-'))
            ++end;
        // strtod() needs a terminated string, and the buffer goes on after the number, so the
        // token is copied: from 1.5e3,"x" it takes 1.5e3.
        const std::string token(data.substr(start, end - start));
        return UsageLogParsing::saturatingInteger(std::strtod(token.c_str(), nullptr));
    }
    return saturated ? std::numeric_limits<qint64>::max() : integer;
}

std::optional<qint64> jsonCounter(Range value, std::string_view data)
{
    const size_t start = skipSpace(data, value.begin, value.end);
    size_t end = start;
    if (end < value.end && data[end] == '-')
        ++end;
    while (end < value.end
        && ((data[end] >= '0' && data[end] <= '9') || data[end] == '.' || data[end] == 'e' || data[end] == 'E'
            || data[end] == '+' || data[end] == '-'))
        ++end;
    if (end == start || (end == start + 1 && data[start] == '-'))
        return 0; // a string, null or nothing
    const std::string token(data.substr(start, end - start));
    // The double only decides whether the figure is in range: -3 and 1e400, which becomes
    // infinite, give nothing.
    const double figure = std::trunc(std::strtod(token.c_str(), nullptr));
    // 2^63 is the first double past the range; -0.5 truncates to a count of 0.
    if (!(figure >= 0 && figure < 9223372036854775808.0))
        return std::nullopt;
    // Read again from the bytes, since a double cannot hold every integer above 2^53:
    // 9007199254740993 would lose its last unit.
    return jsonNumber(value, data);
}

qint64 jsonInt(std::string_view key, Range in, std::string_view data)
{
    const std::optional<size_t> hit = find(data, in, key);
    if (!hit)
        return 0;
    // The range may run on to the end of the line, as jsonNumber() stops at the first byte that is
    // not part of the number.
    return jsonNumber(Range { *hit + key.size(), in.end }, data);
}

std::optional<qint64> decimalValue(Range in, std::string_view data)
{
    if (in.begin >= in.end || in.end > data.size())
        return std::nullopt;
    qint64 value = 0;
    for (size_t i = in.begin; i < in.end; ++i) {
        // Signs, spaces and fractions are refused rather than skipped: "07" gives 7, "-7" and "7 "
        // give nothing.
        if (data[i] < '0' || data[i] > '9')
            return std::nullopt;
        value = value * 10 + (data[i] - '0');
    }
    return value;
}

std::optional<qint64> iso8601Epoch(Range in, std::string_view data)
{
    if (in.end > data.size() || in.begin > in.end)
        return std::nullopt;
    // Plain division would round toward zero and put -1 ms in second 0. With the adjustment below,
    // -1 gives -1 and -1500 gives -(2499 / 1000) = -2, while 1999 gives 1.
    const std::optional<qint64> ms = UsageLogParsing::internetDateTimeMs(data.substr(in.begin, in.size()));
    if (!ms)
        return std::nullopt;
    // Whole seconds, rounded down also before 1970.
    return *ms >= 0 ? *ms / 1000 : -((-*ms + 999) / 1000);
}

std::optional<Range> topLevelMember(std::string_view key, Range objectInside, std::string_view data)
{
    const size_t end = objectInside.end;
    size_t i = objectInside.begin;
    // Each turn handles one member and leaves `i` behind its comma. The range may extend past the
    // object: its closing brace is neither a comma nor a quote, so the search ends there.
    for (;;) {
        i = skipSpace(data, i, end);
        if (i >= end || data[i] != '"')
            return std::nullopt;
        const std::optional<size_t> keyClose = closingQuote(data, i, end);
        if (!keyClose)
            return std::nullopt;
        // Compared as raw bytes between the quotes, so `key` is given here without the quotes and
        // colon that the search keys carry. The first member of that name wins, unlike in
        // jsonObjectRange(), which takes the last occurrence.
        const std::string_view name = data.substr(i + 1, *keyClose - i - 1);
        i = skipSpace(data, *keyClose + 1, end);
        if (i >= end || data[i] != ':')
            return std::nullopt;
        const size_t valueStart = skipSpace(data, i + 1, end);
        const std::optional<size_t> valueEnd = skipValue(data, valueStart, end);
        if (!valueEnd)
            return std::nullopt;
        if (name == key) {
            // `valueEnd` lies just after the closing quote, hence the step back by one.
            if (data[valueStart] == '"')
                return Range { valueStart + 1, *valueEnd - 1 };
            return Range { valueStart, *valueEnd };
        }
        i = skipSpace(data, *valueEnd, end);
        if (i >= end || data[i] != ',')
            return std::nullopt;
        ++i;
    }
}

size_t emitMatchingCompleteLines(
    std::string_view data, std::string_view needle, const std::function<void(std::string_view, Range)>& line)
{
    // This sieve is local and not taken from the cache, where searches made by the callback could
    // replace it while it is still in use.
    return LineSieve(needle).forEachCompleteLineHolding(data, [&](size_t begin, size_t end) {
        line(data, Range { begin, end });
    });
}

void forEachLine(const QString& path, std::string_view needle, const std::function<void(std::string_view, Range)>& line,
    std::optional<ZstdStream::Grant> grant)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::unique_ptr<ZstdStream> zstd
        = ZstdStream::isCompressedName(path) ? std::make_unique<ZstdStream>(fd, grant) : nullptr;
    // The unfinished line of the previous chunk stays at the front and the
    // next chunk is read right behind it, so no chunk is copied twice.
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
    size_t pending = 0;
    bool skippingLongLine = false;
    for (;;) {
        // There must be room for a whole chunk behind the held bytes. Doubling keeps the copying
        // for a very long line proportional to its length: with 1 MiB of capacity and 0.3 MiB
        // held, the buffer grows to 2 MiB, not 1.3.
        if (capacity < pending + size_t(chunkBytes)) {
            const size_t grown = std::max(pending + size_t(chunkBytes), capacity * 2);
            std::unique_ptr<char[]> larger(new char[grown]);
            if (pending > 0)
                std::memcpy(larger.get(), buffer.get(), pending);
            buffer = std::move(larger);
            capacity = grown;
        }
        const ssize_t n = zstd ? ssize_t(zstd->read(buffer.get() + pending, chunkBytes))
                               : ::read(fd, buffer.get() + pending, size_t(chunkBytes));
        // An interrupted read() is simply repeated; errno says nothing about a result that came
        // from the decoder.
        if (n < 0 && errno == EINTR && !zstd)
            continue;
        if (n <= 0)
            break;
        size_t from = pending; // where the new bytes start
        size_t filled = pending + size_t(n);
        if (skippingLongLine) { // nothing is held while skipping
            // Everything up to the feed belongs to the line being dropped. What follows starts a
            // new line and moves to the front, where the code below treats it as freshly read.
            const void* feed = std::memchr(buffer.get() + from, '\n', filled - from);
            if (!feed)
                continue;
            const size_t after = static_cast<const char*>(feed) - buffer.get() + 1;
            std::memmove(buffer.get(), buffer.get() + after, filled - after);
            filled -= after;
            from = 0;
            skippingLongLine = false;
        }
        // The held bytes have no line feed, so without one in the new bytes
        // there is nothing to emit yet.
        const bool feedArrived = std::memchr(buffer.get() + from, '\n', filled - from);
        // The count covers lines without the needle as well, so they are discarded together with
        // the delivered ones.
        const size_t consumed
            = feedArrived ? emitMatchingCompleteLines(std::string_view(buffer.get(), filled), needle, line) : 0;
        pending = filled - consumed;
        // The held bytes are one unfinished line. Dropping them here bounds the memory that a file
        // without line feeds can take.
        if (pending > maxLineBytes) {
            pending = 0;
            skippingLongLine = true;
        } else if (consumed > 0 && pending > 0) {
            // Source and target may overlap, which memcpy() does not allow. If nothing was
            // consumed, the held bytes are already at the front.
            std::memmove(buffer.get(), buffer.get() + consumed, pending);
        }
        // A long line is over: give its memory back.
        if (capacity > 4 * size_t(chunkBytes) && pending + size_t(chunkBytes) < capacity / 2) {
            // With 64 MiB of capacity and 0.5 MiB held, the buffer shrinks to 1.5 MiB. Asking for
            // less than half in use avoids reallocating over small differences.
            std::unique_ptr<char[]> smaller(new char[pending + size_t(chunkBytes)]);
            std::memcpy(smaller.get(), buffer.get(), pending);
            buffer = std::move(smaller);
            capacity = pending + size_t(chunkBytes);
        }
    }
    // The decoder was given this descriptor, so it goes before the descriptor is closed.
    zstd.reset();
    ::close(fd);
    // What remains is a last line without a feed. It has not been through the sieve, so the needle
    // is looked for here.
    if (pending > 0 && !skippingLongLine) {
        const std::string_view data(buffer.get(), pending);
        if (find(data, Range { 0, data.size() }, needle))
            line(data, Range { 0, data.size() });
    }
}

} // namespace ProfileByteScan
