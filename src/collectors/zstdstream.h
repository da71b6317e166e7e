#pragma once

#include "models/usagenotes.h"

#include <QStringView>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <vector>

// The plain bytes of a zstd-compressed file, read front to back in bounded
// steps: the compressed file is read 64 KiB at a time and the decoder's
// window is capped, so a hostile file never costs unbounded memory. Zevev
// compresses rollouts it has not touched for a while this way.
//
// Neither the plain bytes produced nor the compressed bytes read go past a
// bound a few times the size of the largest real rollout, so a small file
// that expands without end costs no more time than a large real one. The
// stream ends there and says that it was cut.
class ZstdStream final {
public:
    static constexpr quint64 defaultPlainByteLimit = UsageNotes::compressedLogLimit;
    // The bound of the streams made from now on; 0 restores the default.
    // Tests lower it to show a cut without decoding hundreds of megabytes.
    static void setPlainByteLimit(quint64 bytes);
    static quint64 plainByteLimit();

    // Plain bytes that all the streams of one reading share: a day's logs
    // are read together, so many small files that each expand to the bound
    // above cost no more than a few. Safe to share between threads.
    class Budget final {
    public:
        // dayByteLimit() when not given.
        Budget();
        explicit Budget(quint64 bytes);
        // Up to `want` bytes, fewer (or none) when less is left.
        quint64 take(quint64 want);
        void giveBack(quint64 bytes);

    private:
        std::atomic<quint64> m_left;
    };
    static constexpr quint64 defaultDayByteLimit = UsageNotes::compressedDayLimit;
    // The size of the budgets made from now on; 0 restores the default.
    static void setDayByteLimit(quint64 bytes);
    static quint64 dayByteLimit();

    // Reads through `fd`, which stays the caller's; decodes no more than
    // `budget` allows, when given.
    explicit ZstdStream(int fd, Budget* budget = nullptr);
    ~ZstdStream();
    ZstdStream(const ZstdStream&) = delete;
    ZstdStream& operator=(const ZstdStream&) = delete;

    // A name Zevev gives a compressed file ("….jsonl.zst").
    static bool isCompressedName(QStringView path);

    // Up to `size` plain bytes from plain offset `offset` (an earlier offset
    // starts the decoding again from the file's start). 0 at the end, -1 when
    // the file cannot be read or is not zstd; a stream cut short ends early.
    qint64 readAt(char* into, qint64 size, quint64 offset);
    // Reads on from where the last read ended.
    qint64 read(char* into, qint64 size) { return readAt(into, size, m_plainOffset); }

    // Compressed bytes read from the file so far.
    qint64 compressedBytesRead() const { return m_compressedRead; }
    // True once the stream ended at the bound with more of the file left.
    bool isCut() const { return m_cut; }
    // True once the stream ended because the shared budget was spent, with
    // more of the file left.
    bool isOverBudget() const { return m_overBudget; }
    // True when the file ends inside a frame, or its data stops decoding
    // part way: what came before was read.
    bool isTruncated() const { return m_truncated; }
    // The system's error when reading the file failed, else 0.
    int readErrno() const { return m_readErrno; }

private:
    bool restart();
    qint64 decode(char* into, qint64 size);
    qint64 decodeUnbudgeted(char* into, qint64 size);
    void endAtBound();

    struct Decoder;
    int m_fd;
    quint64 m_limit;
    Budget* m_budget;
    std::unique_ptr<Decoder> m_decoder;
    std::vector<char> m_input;
    size_t m_inputPos = 0;
    size_t m_inputSize = 0;
    quint64 m_compressedOffset = 0;
    quint64 m_plainOffset = 0;
    qint64 m_compressedRead = 0;
    bool m_failed = false;
    bool m_ended = false;
    bool m_cut = false;
    bool m_overBudget = false;
    bool m_truncated = false;
    int m_readErrno = 0;
    bool m_frameOpen = false; // the decoder waits for the rest of a frame
};
