#pragma once

#include "models/usagenotes.h"

#include <QStringView>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

// The plain bytes of a zstd-compressed file, read front to back in bounded
// steps: the compressed file is read 64 KiB at a time and the decoder's
// window is capped (a frame that asks for a wider one is not decoded), so a
// hostile file never costs unbounded memory. Zevev compresses rollouts it
// has not touched for a while this way.
//
// What a compressed file may decode is bounded by its ratio: more than
// maxRatio plain bytes for each byte on disk is reached by no log, only by
// a file made to expand. Below a floor of plain bytes any ratio is allowed,
// since a small file of much repeated text compresses far better than a
// real log; a reading of many files hands that floor out from an allowance
// of its own (see Allotment), so that many small files that each expand to
// it cost no more than a few. The ratio also holds as the file is read: no
// stretch of it decodes more than a set amount past maxRatio times the
// compressed bytes it came from, so a little noise at the front does not
// buy a flood of line feeds behind it. Past a bound the stream ends and
// says so.
class ZstdStream final {
public:
    static constexpr quint64 maxRatio = UsageNotes::compressedLogRatio;
    static constexpr quint64 defaultPlainByteLimit = UsageNotes::compressedLogFloor;
    // The floor of the streams made from now on; 0 restores the default.
    // Tests lower it to show a cut without decoding hundreds of megabytes.
    static void setPlainByteLimit(quint64 bytes);
    static quint64 plainByteLimit();

    static constexpr quint64 defaultStretchLimit = UsageNotes::compressedStretchLimit;
    static constexpr int maxWindowLog = UsageNotes::compressedWindowLog;

    // What one file may decode past its ratio: the floor of the whole file,
    // and the most a stretch of it may decode past the ratio.
    struct Grant {
        quint64 floor = 0;
        quint64 stretch = 0;
    };
    // The full floor and stretch, as a file read on its own gets them.
    static Grant fullGrant();

    // The grants that one reading of many files hands out, in the order the
    // reading asks for them, so the same files always get the same bounds
    // however many threads read them.
    class Allotment final {
    public:
        // dayByteLimit() when not given.
        Allotment();
        explicit Allotment(quint64 bytes);
        // The floor of a compressed file of `compressedSize` bytes: what is
        // left of the allowance when the file needs it.
        quint64 floorFor(qint64 compressedSize);
        // The floor as above, and the stretch: a file that needs its floor
        // may spend it at any ratio; every file gets the whole stretch.
        Grant grantFor(qint64 compressedSize);

    private:
        quint64 m_left;
    };
    static constexpr quint64 defaultDayByteLimit = UsageNotes::compressedDayLimit;
    // The allowance of the allotments made from now on; 0 restores the default.
    static void setDayByteLimit(quint64 bytes);
    static quint64 dayByteLimit();
    // What a file of `compressedSize` bytes may decode with a floor of `floor`.
    static quint64 limitFor(qint64 compressedSize, quint64 floor);

    // Reads through `fd`, which stays the caller's; decodes no more than the
    // file's bounds with the grant given (fullGrant() when not).
    explicit ZstdStream(int fd, std::optional<Grant> grant = std::nullopt);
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
    // True once the stream ended at its bound with more of the file left.
    bool isCut() const { return m_cut && !withheld(); }
    // The same, for a file whose floor or stretch the reading's allowance no
    // longer held: it would have been read further alone.
    bool isOverBudget() const { return m_cut && withheld(); }
    // True when a frame asks for a decoder window wider than maxWindowLog
    // allows: it was not decoded.
    bool isWindowRefused() const { return m_windowRefused; }
    // True when the file ends inside a frame, or its data stops decoding
    // part way: what came before was read.
    bool isTruncated() const { return m_truncated; }
    // The system's error when reading the file failed, else 0.
    int readErrno() const { return m_readErrno; }
    // The decoder's words when the file holds no data it decodes at all (a
    // plain or gzip file under a compressed name, a frame damaged from its
    // start), else nullptr.
    const char* undecodable() const { return m_undecodable; }
    // The dictionary a file's data was compressed with (0 when its frame
    // does not say which) when it holds nothing decodable without it.
    std::optional<unsigned> dictionary() const { return m_dictionary; }

private:
    bool restart();
    qint64 decode(char* into, qint64 size);
    void endAtBound(bool probe);
    bool withheld() const { return m_cutInStretch ? m_stretchWithheld : m_floorWithheld; }

    struct Decoder;
    int m_fd;
    quint64 m_limit = 0;
    bool m_floorWithheld = false;
    quint64 m_stretch = 0;
    quint64 m_credit = 0; // what the current stretch may still decode
    bool m_stretchWithheld = false;
    bool m_cutInStretch = false;
    bool m_windowRefused = false;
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
    bool m_truncated = false;
    int m_readErrno = 0;
    const char* m_undecodable = nullptr;
    std::optional<unsigned> m_dictionary;
    bool m_frameOpen = false; // the decoder waits for the rest of a frame
};
