#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "collectors/linesieve.h"
#include "collectors/zstdstream.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A log file opened read-only for one pass: its identity as it was opened,
// and its complete lines from a given offset on. A file named "….zst" is
// read as the plain bytes it holds: offsets are then offsets into those.
class LogFileReader final {
public:
    // Lines longer than this are passed over whole instead of being held.
    static constexpr qint64 maxLineBytes = qint64(64) << 20;
    static constexpr qint64 defaultChunkBytes = qint64(4) << 20;
    // Every line handed to a callback has at least this many bytes of its
    // buffer after it (what they hold is unspecified), so that a JSON parser
    // that reads a little past a document's end can parse it where it lies.
    static constexpr qint64 readableAfterLine = 64;

    // `scratch`, when given, is the read buffer, kept by the caller so that a
    // scan of many files reuses the same memory instead of faulting in fresh
    // pages for every file.
    // `grant`, when given, is what a compressed file may decode past its
    // ratio, as the reading's ZstdStream::Allotment granted it.
    explicit LogFileReader(const QString& path, qint64 chunkBytes = defaultChunkBytes,
        std::vector<char>* scratch = nullptr, std::optional<ZstdStream::Grant> grant = std::nullopt);
    ~LogFileReader();
    LogFileReader(const LogFileReader&) = delete;
    LogFileReader& operator=(const LogFileReader&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
    };
    // Of the file on disk (for a compressed file, its compressed size).
    std::optional<Identity> identity() const;
    bool isCompressed() const { return m_zstd != nullptr; }
    // True when a compressed file decoded past its bound: the rest of it was
    // passed over (see ZstdStream).
    bool isCut() const;
    // True when a compressed file was read in part because the reading's
    // allowance no longer held its floor.
    bool isOverBudget() const;
    // True when a compressed file ends inside its data, or its data stops
    // decoding: what came before was read.
    bool isTruncated() const;
    // Why the file could not be opened or read to its end (the system's
    // words), nothing when it was; a file that vanished was never there.
    std::optional<QString> failure() const;

    // Calls `line` for every non-empty line from `offset` that ends with a
    // line feed (the feed not included; a carriage return stays). Returns the
    // offset just after the last line feed consumed, or `offset` when there
    // is none; an unfinished last line is left for a later read.
    quint64 forEachCompleteLine(quint64 offset, const std::function<void(QByteArrayView line)>& line);

    // As forEachCompleteLine(), but only for the lines that hold one of the
    // sieve's words (and, when `firstLine`, for the first line whatever it
    // holds); the others are passed over without being split out.
    quint64 forEachLineHolding(
        quint64 offset, const LineSieve& sieve, bool firstLine, const std::function<void(QByteArrayView line)>& line);

    // Up to `maxBytes` from the start of the file; empty on failure.
    QByteArray readHead(qint64 maxBytes);

    // A few bytes from the start of a plain file and a few just before
    // `offset`: a later reading compares them to tell that the bytes up to
    // the offset are still those read (a file emptied and written again is
    // another text). Empty for a compressed file. Not counted in bytesRead():
    // the bytes were read before.
    QByteArray fingerprint(quint64 offset);

    // Lines longer than maxLineBytes that were passed over although they
    // hold one of the sieve's words (any such line without a sieve).
    qint64 overlongLines() const { return m_overlongLines; }

    // Bytes read from the file on disk so far.
    qint64 bytesRead() const;

private:
    qint64 readAt(char* into, qint64 size, quint64 offset);
    // As much of [offset, offset + size) as the file gives.
    QByteArray readFully(quint64 offset, qint64 size);
    quint64 readLines(
        quint64 offset, const LineSieve* sieve, bool firstLine, const std::function<void(QByteArrayView line)>& line);

    int m_fd = -1;
    int m_openErrno = 0;
    int m_readErrno = 0;
    qint64 m_chunkBytes;
    std::vector<char>* m_scratch;
    qint64 m_bytesRead = 0;
    qint64 m_overlongLines = 0;
    std::unique_ptr<ZstdStream> m_zstd;
};
