#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string_view>

// Finds the lines of a buffer that hold one of a few words, in one pass over
// the bytes: two chosen bytes of every word (three on AVX2 where no byte of
// a word is rare) are tested on 16 or 32 places at a time and the whole word
// is compared only where all match. Lines without any of the words are never
// looked at further, so a reader can skip most of a log without splitting it
// into lines first.
class LineSieve final {
public:
    static constexpr size_t maxWords = 4;

    // The words must outlive the sieve (string literals do) and hold no line
    // feed; empty ones are left out.
    LineSieve(std::initializer_list<std::string_view> words);
    explicit LineSieve(std::string_view word);

    // Where the first of the words starts in [from, size) of `data`, or `size`
    // when none does.
    size_t find(const char* data, size_t from, size_t size) const;
    bool holdsAny(std::string_view text) const { return find(text.data(), 0, text.size()) != text.size(); }
    // As find(), but a word that begins with a backslash (a JSON "\u"
    // escape, by which a key may be spelled) counts only where the escape
    // stands for a character of one of the other words: a text full of
    // escapes of other characters (a terminal's colour codes) holds none.
    // An escape cut by `size` is not counted: a reader that keeps the last
    // escapeBytes - 1 bytes for its next read meets it whole there.
    size_t findSpelling(const char* data, size_t from, size_t size) const;
    static constexpr size_t escapeBytes = 6; // "\u0074"
    // The length of the longest word: a word split between two reads lies
    // within this many bytes less one of the end of the first.
    size_t longestWord() const { return m_longest; }

    // Calls `line(begin, end)` (the feed excluded) once for every complete
    // line of `buffer` that holds a word and returns the number of bytes up
    // to and including the last feed; the rest is an unfinished line for the
    // caller to keep.
    size_t forEachCompleteLineHolding(
        std::string_view buffer, const std::function<void(size_t begin, size_t end)>& line) const;

    // Tests only: compares at most `bytes` places at a time (64, 32, 16, or
    // one by one below 16), down from the widest this processor can, and
    // returns the width now used.
    static int limitBlockBytes(int bytes);

private:
    struct Word {
        std::string_view text;
        size_t first; // the bytes tested before the whole word (the third on AVX2 only)
        size_t second;
        size_t third;
    };
    void add(std::string_view text);

    std::array<Word, maxWords> m_words;
    size_t m_count = 0;
    size_t m_longest = 0;
    std::array<bool, 128> m_spelled {}; // the characters of the words without a backslash
    size_t m_threeBytes = 0; // the number of words, first in m_words, whose third byte the AVX2 filter tests
};
