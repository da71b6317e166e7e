#include "collectors/linesieve.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// How common a byte is in the agents' JSON lines, roughly: quotes, colons,
// vowels and common letters are frequent; a candidate position is picked
// by a rarer byte so that few places pass the first filter.
constexpr std::array<signed char, 256> commonness = [] {
    std::array<signed char, 256> table {};
    table.fill(1);
    for (const unsigned char c : std::string_view("\":, etaoinsr"))
        table[c] = 2;
    for (const unsigned char c : std::string_view("kyqxzjv_w"))
        table[c] = 0;
    return table;
}();

int commonnessOf(char c) { return commonness[static_cast<unsigned char>(c)]; }

// Whether one of the words starts at `at`. Each word's own filter bytes are
// tested before the whole comparison, since a place
// that passed the filter usually did so for one word only.
template <typename Words> bool wordAt(const Words& words, size_t count, const char* data, size_t at, size_t size)
{
    for (size_t k = 0; k < count; ++k) {
        const std::string_view text = words[k].text;
        if (text.size() <= size - at && data[at + words[k].first] == text[words[k].first]
            && data[at + words[k].second] == text[words[k].second] && data[at + words[k].third] == text[words[k].third]
            && std::memcmp(data + at, text.data(), text.size()) == 0)
            return true;
    }
    return false;
}

#if defined(__x86_64__)
// The byte compares of the filter where the processor has AVX2: 32 places at
// a time, a word's bytes joined with a vector "and".
struct Avx2Places {
    using Vector = __m256i;
    static constexpr size_t blockBytes = 32;
    __attribute__((target("avx2"))) static void splat(Vector& into, char byte) { into = _mm256_set1_epi8(byte); }
    // The places of the block where the bytes at the first two (or three)
    // offsets are the word's.
    template <bool Third>
    __attribute__((target("avx2"))) static uint64_t word(
        const char* block, const size_t (&at)[3], const Vector (&bytes)[3])
    {
        __m256i all = _mm256_and_si256(equal(block + at[0], bytes[0]), equal(block + at[1], bytes[1]));
        if constexpr (Third)
            all = _mm256_and_si256(all, equal(block + at[2], bytes[2]));
        return unsigned(_mm256_movemask_epi8(all));
    }
    __attribute__((target("avx2"))) static Vector equal(const char* from, const Vector& byte)
    {
        return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), byte);
    }
};

// The same with AVX-512's byte instructions, 64 places at a time: a compare
// under the mask of the one before it does the "and".
struct Avx512Places {
    using Vector = __m512i;
    static constexpr size_t blockBytes = 64;
    __attribute__((target("avx512f,avx512bw"))) static void splat(Vector& into, char byte)
    {
        into = _mm512_set1_epi8(byte);
    }
    template <bool Third>
    __attribute__((target("avx512f,avx512bw"))) static uint64_t word(
        const char* block, const size_t (&at)[3], const Vector (&bytes)[3])
    {
        __mmask64 all = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(block + at[0]), bytes[0]);
        all = _mm512_mask_cmpeq_epi8_mask(all, _mm512_loadu_si512(block + at[1]), bytes[1]);
        if constexpr (Third)
            all = _mm512_mask_cmpeq_epi8_mask(all, _mm512_loadu_si512(block + at[2]), bytes[2]);
        return all;
    }
};

// The filter of LineSieve::find, for a fixed number of words so that the
// compiler keeps every word's bytes in registers. The first `Three` words
// test a third byte. Its functions are inlined into one compiled for the
// instruction set of `Places`.
template <typename Places, size_t Count, size_t Three> struct Filter {
    static constexpr size_t blockBytes = Places::blockBytes;
    typename Places::Vector bytes[Count][3];
    size_t at[Count][3];

    template <typename Words> explicit Filter(const Words& words)
    {
        for (size_t k = 0; k < Count; ++k) {
            const size_t offsets[3] = { words[k].first, words[k].second, words[k].third };
            for (size_t i = 0; i < 3; ++i) {
                at[k][i] = offsets[i];
                Places::splat(bytes[k][i], words[k].text[offsets[i]]);
            }
        }
    }

    // The places of the block at `block` where some word's filter bytes match.
    uint64_t matches(const char* block) const
    {
        uint64_t mask = 0;
#pragma GCC unroll 4
        for (size_t k = 0; k < Count; ++k)
            mask |= k < Three ? Places::template word<true>(block, at[k], bytes[k])
                              : Places::template word<false>(block, at[k], bytes[k]);
        return mask;
    }
};

// The first word in [at, size), or `size`, with the filter `Filter`. The
// last bytes, too few for a block whose loads stay inside the data, are
// filtered from a copy with zeros after it (no word holds a zero byte at a
// filtered place, and every place is checked against the data itself).
template <typename Filter, typename Words>
inline size_t findWith(
    const Filter& filter, const Words& words, size_t count, size_t longest, const char* data, size_t at, size_t size)
{
    constexpr size_t block = Filter::blockBytes;
    const auto firstWordIn = [&](uint64_t mask, size_t blockAt, size_t& hit) {
        while (mask) {
            const size_t candidate = blockAt + unsigned(__builtin_ctzll(mask));
            if (candidate < size && wordAt(words, count, data, candidate, size)) {
                hit = candidate;
                return true;
            }
            mask &= mask - 1;
        }
        return false;
    };
    size_t hit = size;
    if (size >= block + longest - 1) {
        const size_t last = size - (block + longest - 1); // the last block start that fits
        while (at <= last) {
            // The inner loop makes no call, so the filter's bytes stay in
            // registers over the long runs without a candidate.
            uint64_t mask = 0;
            for (; at <= last; at += block) {
                mask = filter.matches(data + at);
                if (mask)
                    break;
            }
            if (!mask)
                break;
            if (firstWordIn(mask, at, hit))
                return hit;
            at += block;
        }
    }
    if (at >= size)
        return size;
    constexpr size_t tailBytes = 256;
    const size_t left = size - at;
    if (left + block + longest > tailBytes) {
        for (; at < size; ++at) {
            if (wordAt(words, count, data, at, size))
                return at;
        }
        return size;
    }
    // Zeros only as far as the filter's loads reach, as this runs once for
    // every search that reaches the end of its range.
    char tail[tailBytes];
    const size_t reach = std::min(tailBytes, (left + block - 1) / block * block + longest);
    std::memcpy(tail, data + at, left);
    std::memset(tail + left, 0, reach - left);
    for (size_t start = 0; start < left; start += block) {
        if (firstWordIn(filter.matches(tail + start), at + start, hit))
            return hit;
    }
    return size;
}

template <size_t Count, size_t Three, typename Words>
__attribute__((target("avx2"), flatten)) size_t find256(
    const Words& words, size_t longest, const char* data, size_t at, size_t size)
{
    return findWith(Filter<Avx2Places, Count, Three>(words), words, Count, longest, data, at, size);
}

template <size_t Count, size_t Three, typename Words>
__attribute__((target("avx512f,avx512bw"), flatten)) size_t find512(
    const Words& words, size_t longest, const char* data, size_t at, size_t size)
{
    return findWith(Filter<Avx512Places, Count, Three>(words), words, Count, longest, data, at, size);
}

template <size_t Count, size_t Three = 0, typename Words>
size_t findWide(bool wider, const Words& words, size_t three, size_t longest, const char* data, size_t at, size_t size)
{
    if constexpr (Three < Count) {
        if (three > Three)
            return findWide<Count, Three + 1>(wider, words, three, longest, data, at, size);
    }
    return wider ? find512<Count, Three>(words, longest, data, at, size)
                 : find256<Count, Three>(words, longest, data, at, size);
}

template <typename Words>
size_t findWide(bool wider, const Words& words, size_t count, size_t three, size_t longest, const char* data, size_t at,
    size_t size)
{
    switch (count) {
    case 1:
        return findWide<1>(wider, words, three, longest, data, at, size);
    case 2:
        return findWide<2>(wider, words, three, longest, data, at, size);
    case 3:
        return findWide<3>(wider, words, three, longest, data, at, size);
    default:
        return findWide<4>(wider, words, three, longest, data, at, size);
    }
}

int widestBlock()
{
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512f"))
        return 64;
    if (__builtin_cpu_supports("avx2"))
        return 32;
    return 16;
}
#else
int widestBlock() { return 16; }
#endif

std::atomic<int> blockBytes { widestBlock() };

} // namespace

LineSieve::LineSieve(std::initializer_list<std::string_view> words)
{
    for (const std::string_view text : words)
        add(text);
}

LineSieve::LineSieve(std::string_view word) { add(word); }

size_t LineSieve::findSpelling(const char* data, size_t from, size_t size) const
{
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (size_t at = find(data, from, size); at < size; at = find(data, at + 1, size)) {
        if (data[at] != '\\')
            return at;
        if (size - at < escapeBytes || data[at + 1] != 'u')
            continue;
        int code = 0;
        for (size_t i = at + 2; i < at + escapeBytes && code >= 0; ++i)
            code = hex(data[i]) < 0 ? -1 : code * 16 + hex(data[i]);
        if (code >= 0 && code < int(m_spelled.size()) && m_spelled[size_t(code)])
            return at;
    }
    return size;
}

void LineSieve::add(std::string_view text)
{
    if (text.empty() || m_count == maxWords)
        return;
    if (text.front() != '\\') {
        for (const char c : text) {
            if (const auto byte = static_cast<unsigned char>(c); byte < m_spelled.size())
                m_spelled[byte] = true;
        }
    }
    Word word { text, 0, text.size() - 1, 0 };
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (commonnessOf(text[i]) < commonnessOf(text[word.first]))
            word.first = i;
    }
    // Where only two bytes pass the filter, pairs of common letters a few
    // places apart turn up often in prose; a third byte halfway between
    // keeps the places left for a whole comparison rare. A word with a rare
    // byte, or of two bytes, does without.
    word.third = word.first == 0 ? (text.size() - 1) / 2 : 0;
    // The words that test a third byte come first (the order of the words
    // changes nothing else), so that the filter tests it for them alone.
    if (text.size() > 2 && commonnessOf(text[word.first]) > 0) {
        std::move_backward(m_words.begin() + m_threeBytes, m_words.begin() + m_count, m_words.begin() + m_count + 1);
        m_words[m_threeBytes++] = word;
    } else {
        m_words[m_count] = word;
    }
    ++m_count;
    m_longest = std::max(m_longest, text.size());
}

size_t LineSieve::find(const char* data, size_t from, size_t size) const
{
    if (m_count == 0 || from >= size)
        return size;
    size_t at = from;
    const int block = blockBytes.load(std::memory_order_relaxed);
#if defined(__x86_64__)
    if (block >= 32)
        return findWide(block >= 64, m_words, m_count, m_threeBytes, m_longest, data, at, size);
#endif
#if defined(__SSE2__)
    if (block >= 16) {
        __m128i firstBytes[maxWords];
        __m128i secondBytes[maxWords];
        for (size_t k = 0; k < m_count; ++k) {
            firstBytes[k] = _mm_set1_epi8(m_words[k].text[m_words[k].first]);
            secondBytes[k] = _mm_set1_epi8(m_words[k].text[m_words[k].second]);
        }
        // Every load of a block stays inside [from, size).
        for (; at + 16 + m_longest - 1 <= size; at += 16) {
            unsigned mask = 0;
            for (size_t k = 0; k < m_count; ++k) {
                const Word& word = m_words[k];
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + word.first));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + word.second));
                mask |= unsigned(_mm_movemask_epi8(
                    _mm_and_si128(_mm_cmpeq_epi8(a, firstBytes[k]), _mm_cmpeq_epi8(b, secondBytes[k]))));
            }
            while (mask) {
                const size_t candidate = at + unsigned(__builtin_ctz(mask));
                if (wordAt(m_words, m_count, data, candidate, size))
                    return candidate;
                mask &= mask - 1;
            }
        }
    }
#endif
    for (; at < size; ++at) {
        if (wordAt(m_words, m_count, data, at, size))
            return at;
    }
    return size;
}

size_t LineSieve::forEachCompleteLineHolding(
    std::string_view buffer, const std::function<void(size_t begin, size_t end)>& line) const
{
    const char* data = buffer.data();
    const void* lastFeed = ::memrchr(data, '\n', buffer.size());
    if (!lastFeed)
        return 0;
    const size_t limit = size_t(static_cast<const char*>(lastFeed) - data) + 1;
    size_t search = 0;
    while (search < limit) {
        const size_t hit = find(data, search, limit);
        if (hit == limit)
            break;
        // No word holds a feed, so the line of a hit ends before the limit.
        const void* before = ::memrchr(data + search, '\n', hit - search);
        const size_t begin = before ? size_t(static_cast<const char*>(before) - data) + 1 : search;
        const size_t end = size_t(static_cast<const char*>(std::memchr(data + hit, '\n', limit - hit)) - data);
        line(begin, end);
        search = end + 1;
    }
    return limit;
}

int LineSieve::limitBlockBytes(int bytes)
{
    const int widest = widestBlock();
    const int block = std::min(bytes, widest);
    blockBytes.store(block, std::memory_order_relaxed);
    return block;
}
