/*
 * Reads a log file through one descriptor, either as complete lines, as a byte range or as a short
 * fingerprint of its ends. Every byte read comes through readAt, which hides whether the file is
 * plain or zstd-compressed. The line readers share one loop that returns the offset just after the
 * last line feed seen, so a caller can pass it back later and pick up an unfinished line from its
 * start. Errors never throw: reading stops early, and failure() then tells why from the stream's
 * state or the kept error number.
 */
#include "collectors/logfilereader.h"

#include "collectors/zstdstream.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A failed open leaves a usable object whose line and range reads return nothing. `scratch` is
// borrowed, not owned: it must outlive the reads, and two readers must not use it at once.
LogFileReader::LogFileReader(
    const QString& path, qint64 chunkBytes, std::vector<char>* scratch, std::optional<ZstdStream::Grant> grant)
    : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    , m_openErrno(m_fd < 0 ? errno : 0)
    , m_chunkBytes(qMax<qint64>(chunkBytes, 1))
    , m_scratch(scratch)
{
    // The name alone decides, not the content.
    if (m_fd >= 0 && ZstdStream::isCompressedName(path))
        m_zstd = std::make_unique<ZstdStream>(m_fd, grant);
}

qint64 LogFileReader::bytesRead() const { return m_bytesRead + (m_zstd ? m_zstd->compressedBytesRead() : 0); }

bool LogFileReader::isCut() const { return m_zstd && m_zstd->isCut(); }

bool LogFileReader::isOverBudget() const { return m_zstd && m_zstd->isOverBudget(); }

bool LogFileReader::isTruncated() const { return m_zstd && m_zstd->isTruncated(); }

// A missing file is no failure here. The stream's own reasons come first, as they say more than an
// error number.
std::optional<QString> LogFileReader::failure() const
{
    // The window log is a power of two in bytes, and 2^20 is one MiB: a log of 27 would print 128.
    if (m_zstd && m_zstd->isWindowRefused())
        return QStringLiteral("compressed with a window over %1 MiB").arg(1 << (ZstdStream::maxWindowLog - 20));
    if (const std::optional<unsigned> dictionary = m_zstd ? m_zstd->dictionary() : std::nullopt) {
        const QString which = *dictionary ? QStringLiteral(" (id %1)").arg(*dictionary) : QString();
        return QStringLiteral("compressed with a zstd dictionary%1 that is not at hand").arg(which);
    }
    if (m_zstd && m_zstd->undecodable())
        return QStringLiteral("no zstd data: ") + QString::fromLatin1(m_zstd->undecodable());
    const int error = m_fd < 0 ? m_openErrno : m_readErrno;
    if (error == 0 || error == ENOENT)
        return std::nullopt;
    return QString::fromLocal8Bit(std::strerror(error));
}

// Returns what pread would: a count that may be short, 0 at the end, negative on error. Only plain
// reads add to m_bytesRead, since bytesRead() asks the stream for its own count.
qint64 LogFileReader::readAt(char* into, qint64 size, quint64 offset)
{
    if (m_zstd) {
        const qint64 n = m_zstd->readAt(into, size, offset);
        if (n < 0 && m_zstd->readErrno() != 0)
            m_readErrno = m_zstd->readErrno();
        return n;
    }
    for (;;) {
        const ssize_t n = ::pread(m_fd, into, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0)
            m_bytesRead += n;
        if (n < 0)
            m_readErrno = errno;
        return n;
    }
}

LogFileReader::~LogFileReader()
{
    // The stream was given this descriptor, so it goes before the descriptor is closed.
    m_zstd.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

// Asks the descriptor, not the path, so the answer stays about the opened file even after a
// rename. For a compressed file the size is that on disk.
std::optional<LogFileReader::Identity> LogFileReader::identity() const
{
    struct stat st { };
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return std::nullopt;
    return Identity { quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size) };
}

quint64 LogFileReader::forEachCompleteLine(quint64 offset, const std::function<void(QByteArrayView)>& line)
{
    return readLines(offset, nullptr, false, line);
}

quint64 LogFileReader::forEachLineHolding(
    quint64 offset, const LineSieve& sieve, bool firstLine, const std::function<void(QByteArrayView)>& line)
{
    return readLines(offset, &sieve, firstLine, line);
}

// Empty lines are not reported. With `firstLine`, the first line that is not empty is reported
// whether or not the sieve would pick it. A view points into the buffer and holds only during the
// call.
quint64 LogFileReader::readLines(
    quint64 offset, const LineSieve* sieve, bool firstLine, const std::function<void(QByteArrayView)>& line)
{
    if (m_fd < 0)
        return offset;
    // Sized for what is there to read (an append is often small), not zero-filled.
    const std::optional<Identity> id = m_zstd ? std::nullopt : identity();
    const qint64 remaining = id ? qMax<qint64>(id->size - qint64(offset), 0) : m_chunkBytes;
    // The extra byte keeps the buffer from filling exactly: with 10000 bytes left, 10001 are
    // reserved, so an unfinished last line does not force a growth just to find the end.
    qint64 capacity = qBound<qint64>(4096, remaining + 1, m_chunkBytes);
    std::unique_ptr<char[]> owned;
    char* buffer = nullptr;
    if (m_scratch) {
        if (qint64(m_scratch->size()) < capacity + readableAfterLine)
            m_scratch->resize(size_t(capacity + readableAfterLine));
        buffer = m_scratch->data();
    } else {
        owned.reset(new char[size_t(capacity + readableAfterLine)]);
        buffer = owned.get();
    }
    qint64 held = 0; // bytes of an unfinished line at the front of the buffer
    quint64 readOffset = offset;
    quint64 consumed = offset; // just after the last line feed seen, where the unfinished line starts
    bool skippingLongLine = false;
    // A line longer than the buffer that holds none of the sieve's words so
    // far is passed over as it is read, keeping only its last bytes (where a
    // word may begin); the buffer then never grows for it. Should a word turn
    // up after all, the line is read again from its start and held whole.
    bool passing = false;
    bool holdWhole = false;
    // An escape that may spell a word is told only once it is whole.
    const qint64 overlap = sieve ? qint64(std::max(sieve->longestWord(), LineSieve::escapeBytes)) - 1 : 0;
    // With a longest word of 9 bytes and no longer escape, 8 are kept: a word cut by the end of a
    // read has at most 8 bytes before the cut.
    const auto keepTail = [&](qint64 filled) {
        const qint64 kept = qMin(filled, overlap);
        std::memmove(buffer, buffer + filled - kept, size_t(kept));
        held = kept;
    };
    for (;;) {
        // findSpelling returns the length when it finds nothing. The first line is exempt, as it
        // is wanted whatever it holds.
        if (held == capacity && sieve && !firstLine && !passing && !holdWhole && !skippingLongLine) {
            if (sieve->findSpelling(buffer, 0, size_t(held)) == size_t(held)) {
                passing = true;
                keepTail(held);
            } else {
                holdWhole = true;
            }
        }
        if (held == capacity) { // a line longer than the buffer
            // An unfinished line over maxLineBytes is dropped below, so a full buffer is never
            // larger than that and the cap still leaves room to read.
            const qint64 grown = qMin(capacity * 2, maxLineBytes + m_chunkBytes);
            if (m_scratch) {
                if (qint64(m_scratch->size()) < grown + readableAfterLine)
                    m_scratch->resize(size_t(grown + readableAfterLine)); // keeps the held bytes
                buffer = m_scratch->data();
            } else {
                std::unique_ptr<char[]> larger(new char[size_t(grown + readableAfterLine)]);
                std::memcpy(larger.get(), buffer, size_t(held));
                owned = std::move(larger);
                buffer = owned.get();
            }
            capacity = grown;
        }
        const qint64 n = readAt(buffer + held, capacity - held, readOffset);
        if (n <= 0)
            break;
        readOffset += quint64(n);
        const char* data = buffer;
        const qint64 filled = held + n;
        qint64 lineStart = 0;
        if (passing) {
            // The kept tail has no line feed, so only the new bytes are searched for one, while
            // the words are searched for across both.
            const void* feed = std::memchr(data + held, '\n', size_t(n));
            const qint64 end = feed ? static_cast<const char*>(feed) - data : filled;
            if (sieve->findSpelling(data, 0, size_t(end)) != size_t(end)) {
                // It holds a word: read it again from its start, whole.
                passing = false;
                // Without this the line's wordless start would have it passed over again, and the
                // loop would never end.
                holdWhole = true;
                held = 0;
                readOffset = consumed;
                continue;
            }
            if (!feed) {
                keepTail(filled);
                continue;
            }
            passing = false;
            lineStart = end + 1;
            // readOffset matches the end of the filled bytes. At 10000 with 4096 filled and the
            // next line at 100, that line starts at 10000 - 3996 = 6004.
            consumed = readOffset - quint64(filled - lineStart);
        }
        // If the file ends before the feed, `consumed` still points at the long line's start, so a
        // later call meets it again.
        if (skippingLongLine) {
            const void* feed = std::memchr(data, '\n', size_t(filled));
            if (feed) {
                skippingLongLine = false;
                lineStart = static_cast<const char*>(feed) - data + 1;
                consumed = readOffset - quint64(filled - lineStart);
            }
        }
        // Lines are only looked at up to the last feed; after it is a line still being read.
        const void* lastFeed
            = skippingLongLine ? nullptr : ::memrchr(data + lineStart, '\n', size_t(filled - lineStart));
        const qint64 limit = lastFeed ? static_cast<const char*>(lastFeed) - data + 1 : lineStart;
        if (lastFeed)
            holdWhole = false;
        // Without a sieve this loop takes all lines; with one it stops after the first line that
        // is not empty and leaves the rest to the sieve.
        while (lineStart < limit && (!sieve || firstLine)) {
            const qint64 end
                = static_cast<const char*>(std::memchr(data + lineStart, '\n', size_t(limit - lineStart))) - data;
            if (end > lineStart) {
                line(QByteArrayView(data + lineStart, end - lineStart));
                firstLine = false;
            }
            lineStart = end + 1;
        }
        if (lineStart < limit) {
            sieve->forEachCompleteLineHolding(
                std::string_view(data + lineStart, size_t(limit - lineStart)), [&](size_t begin, size_t end) {
                    line(QByteArrayView(data + lineStart + qint64(begin), qint64(end - begin)));
                });
            lineStart = limit;
        }
        if (limit > 0 && lastFeed)
            consumed = readOffset - quint64(filled - limit);
        held = filled - lineStart;
        // The limit applies to a line still unfinished; one whose feed arrives in the same read is
        // reported even if slightly longer. Each line is counted once, when skipping begins.
        if (skippingLongLine || held > maxLineBytes) {
            if (!skippingLongLine)
                ++m_overlongLines;
            skippingLongLine = true;
            holdWhole = false;
            held = 0;
        } else if (lineStart > 0 && held > 0) {
            // The unfinished line moves to the front, where the next read is appended to it.
            std::memmove(buffer, data + lineStart, size_t(held));
        }
    }
    return consumed;
}

// Repeats short reads until `size` is reached; at the end of the file or on an error the result is
// just shorter.
QByteArray LogFileReader::readFully(quint64 offset, qint64 size)
{
    QByteArray bytes;
    if (m_fd < 0 || size <= 0)
        return bytes;
    bytes.resize(size);
    qint64 filled = 0;
    while (filled < size) {
        const qint64 n = readAt(bytes.data() + filled, size - filled, offset + quint64(filled));
        if (n <= 0)
            break;
        filled += n;
    }
    bytes.truncate(filled);
    return bytes;
}

QByteArray LogFileReader::readHead(qint64 maxBytes) { return readFully(0, maxBytes); }

// Joins up to 64 bytes from the start and up to 64 before `offset`. They may overlap: at 100 these
// are bytes 0-63 and 36-99. Empty for compressed files and offset 0.
QByteArray LogFileReader::fingerprint(quint64 offset)
{
    if (m_zstd || offset == 0)
        return {};
    constexpr quint64 span = 64;
    const quint64 each = qMin(offset, span);
    const qint64 counted = m_bytesRead;
    QByteArray bytes = readFully(0, qint64(each)) + readFully(offset - each, qint64(each));
    // Puts the counter back, so bytesRead() leaves these bytes out.
    m_bytesRead = counted;
    return bytes;
}
