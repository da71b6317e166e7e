#include "collectors/zstdstream.h"

#define ZSTD_STATIC_LINKING_ONLY // for a decoder with its own allocator
#include <zstd.h>
#include <zstd_errors.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t inputBytes = size_t(64) << 10;

// The decoder's window is allocated whole but touched only as far as the
// file decodes. Taken from the system directly, it is handed back when the
// file is done: the C library's heap would keep it for the process's life.
constexpr size_t mappedFrom = size_t(1) << 20;
constexpr size_t header = 64; // keeps the alignment malloc gives

void* allocate(void*, size_t size)
{
    if (size < mappedFrom) {
        void* block = std::malloc(size + header);
        if (!block)
            return nullptr;
        *static_cast<size_t*>(block) = 0;
        return static_cast<char*>(block) + header;
    }
    void* block = ::mmap(nullptr, size + header, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    *static_cast<size_t*>(block) = size + header;
    return static_cast<char*>(block) + header;
}

void release(void*, void* address)
{
    if (!address)
        return;
    void* block = static_cast<char*>(address) - header;
    if (const size_t mapped = *static_cast<size_t*>(block))
        ::munmap(block, mapped);
    else
        std::free(block);
}

std::atomic<quint64> plainLimit { 0 };
std::atomic<quint64> dayLimit { 0 };

} // namespace

void ZstdStream::setDayByteLimit(quint64 bytes) { dayLimit = bytes; }

quint64 ZstdStream::dayByteLimit()
{
    const quint64 limit = dayLimit;
    return limit > 0 ? limit : defaultDayByteLimit;
}

ZstdStream::Allotment::Allotment()
    : m_left(dayByteLimit())
{
}

ZstdStream::Allotment::Allotment(quint64 bytes)
    : m_left(bytes)
{
}

quint64 ZstdStream::Allotment::floorFor(qint64 compressedSize)
{
    const quint64 floor = plainByteLimit();
    // A file whose ratio alone allows the floor takes nothing from the allowance.
    if (limitFor(compressedSize, 0) >= floor)
        return floor;
    const quint64 granted = qMin(m_left, floor);
    m_left -= granted;
    return granted;
}

ZstdStream::Grant ZstdStream::Allotment::grantFor(qint64 compressedSize)
{
    const quint64 floor = floorFor(compressedSize);
    return Grant { floor, qMax(floor, defaultStretchLimit) };
}

ZstdStream::Grant ZstdStream::fullGrant() { return Grant { plainByteLimit(), defaultStretchLimit }; }

quint64 ZstdStream::limitFor(qint64 compressedSize, quint64 floor)
{
    const quint64 size = quint64(qMax<qint64>(compressedSize, 0));
    // Kept within what a signed offset holds.
    constexpr quint64 most = quint64(std::numeric_limits<qint64>::max());
    const quint64 byRatio = size > most / maxRatio ? most : size * maxRatio;
    return qMin(qMax(byRatio, floor), most);
}

void ZstdStream::setPlainByteLimit(quint64 bytes) { plainLimit = bytes; }

quint64 ZstdStream::plainByteLimit()
{
    const quint64 limit = plainLimit;
    return limit > 0 ? limit : defaultPlainByteLimit;
}

struct ZstdStream::Decoder {
    ZSTD_DCtx* context = ZSTD_createDCtx_advanced(ZSTD_customMem { allocate, release, nullptr });
    ~Decoder() { ZSTD_freeDCtx(context); }
};

ZstdStream::ZstdStream(int fd, std::optional<Grant> grant)
    : m_fd(fd)
    , m_decoder(std::make_unique<Decoder>())
    , m_input(inputBytes)
{
    struct stat st { };
    const qint64 size = fd >= 0 && ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    const Grant full = fullGrant();
    const Grant given = grant.value_or(full);
    m_limit = limitFor(size, given.floor);
    m_floorWithheld = m_limit < limitFor(size, full.floor);
    // A file that needs its floor may spend all of it at any ratio.
    const quint64 fullStretch = limitFor(size, 0) < full.floor ? full.floor : full.stretch;
    m_stretch = qMax<quint64>(given.stretch, 1);
    m_stretchWithheld = m_stretch < fullStretch;
    m_credit = m_stretch;
    m_failed = fd < 0 || !m_decoder->context
        || ZSTD_isError(ZSTD_DCtx_setParameter(m_decoder->context, ZSTD_d_windowLogMax, maxWindowLog));
}

ZstdStream::~ZstdStream() = default;

bool ZstdStream::isCompressedName(QStringView path) { return path.endsWith(u".zst"); }

bool ZstdStream::restart()
{
    if (ZSTD_isError(ZSTD_DCtx_reset(m_decoder->context, ZSTD_reset_session_only)))
        return false;
    m_inputPos = m_inputSize = 0;
    m_compressedOffset = 0;
    m_plainOffset = 0;
    m_ended = false;
    m_frameOpen = false;
    m_truncated = false;
    m_credit = m_stretch;
    return true;
}

qint64 ZstdStream::decode(char* into, qint64 size)
{
    ZSTD_outBuffer out { into, size_t(size), 0 };
    while (out.pos == 0) {
        if (m_credit == 0) {
            m_cutInStretch = true;
            endAtBound(true);
            return 0;
        }
        out.size = size_t(qMin<quint64>(quint64(size), m_credit));
        if (m_inputPos == m_inputSize) {
            if (m_compressedOffset >= m_limit) {
                endAtBound(m_plainOffset >= m_limit);
                return 0;
            }
            const size_t want = size_t(qMin<quint64>(m_input.size(), m_limit - m_compressedOffset));
            ssize_t n = 0;
            do
                n = ::pread(m_fd, m_input.data(), want, off_t(m_compressedOffset));
            while (n < 0 && errno == EINTR);
            if (n < 0) {
                m_readErrno = errno;
                m_failed = true;
                return -1;
            }
            if (n == 0) { // the end of the file, whether or not the last frame was whole
                m_ended = true;
                m_truncated = m_frameOpen;
                return 0;
            }
            m_compressedOffset += quint64(n);
            m_compressedRead += n;
            m_inputPos = 0;
            m_inputSize = size_t(n);
        }
        ZSTD_inBuffer in { m_input.data(), m_inputSize, m_inputPos };
        const size_t result = ZSTD_decompressStream(m_decoder->context, &out, &in);
        const quint64 taken = quint64(in.pos - m_inputPos);
        m_inputPos = in.pos;
        if (ZSTD_isError(result)) {
            m_failed = true;
            m_windowRefused = ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge;
            const bool dictionary = ZSTD_getErrorCode(result) == ZSTD_error_dictionary_wrong;
            // Data that stops decoding after a part that did is a file cut
            // short or damaged; a file that never decodes is no zstd file,
            // or one that needs a dictionary.
            m_truncated = !m_windowRefused && (m_plainOffset > 0 || out.pos > 0);
            if (dictionary && !m_truncated)
                m_dictionary
                    = m_compressedOffset == m_inputSize ? ZSTD_getDictID_fromFrame(m_input.data(), m_inputSize) : 0;
            else if (!m_windowRefused && !m_truncated)
                m_undecodable = ZSTD_getErrorName(result);
            return out.pos > 0 ? qint64(out.pos) : -1;
        }
        m_frameOpen = result != 0;
        // Never below zero: no more was asked for than the credit.
        m_credit -= quint64(out.pos);
        m_credit = taken > (m_stretch - m_credit) / maxRatio ? m_stretch : m_credit + taken * maxRatio;
    }
    return qint64(out.pos);
}

void ZstdStream::endAtBound(bool probe)
{
    m_ended = true;
    // Whether anything is left: one more plain byte, or compressed bytes
    // beyond those the bound let in.
    if (probe) {
        char probe = 0;
        ZSTD_outBuffer out { &probe, 1, 0 };
        ZSTD_inBuffer in { m_input.data(), m_inputSize, m_inputPos };
        const size_t result = ZSTD_decompressStream(m_decoder->context, &out, &in);
        if (!ZSTD_isError(result) && (out.pos > 0 || in.pos < in.size)) {
            m_cut = true;
            return;
        }
    }
    char next = 0;
    ssize_t n = 0;
    do
        n = ::pread(m_fd, &next, 1, off_t(m_compressedOffset));
    while (n < 0 && errno == EINTR);
    m_cut = n > 0;
}

qint64 ZstdStream::readAt(char* into, qint64 size, quint64 offset)
{
    if (m_failed || size <= 0)
        return m_failed ? -1 : 0;
    if (offset < m_plainOffset && !restart()) {
        m_failed = true;
        return -1;
    }
    // Decoded bytes before the offset asked for are passed over.
    const quint64 start = qMin(offset, m_limit);
    while (m_plainOffset < start && !m_ended) {
        const qint64 n = decode(into, qint64(qMin<quint64>(quint64(size), start - m_plainOffset)));
        if (n <= 0)
            return n;
        m_plainOffset += quint64(n);
    }
    if (!m_ended && m_plainOffset >= m_limit)
        endAtBound(true);
    if (m_ended)
        return 0;
    const qint64 n = decode(into, qMin<qint64>(size, qint64(m_limit - m_plainOffset)));
    if (n > 0)
        m_plainOffset += quint64(n);
    return n;
}
