#include "collectors/zstdstream.h"

#include <zstd.h>

#include <atomic>
#include <cerrno>

#include <unistd.h>

namespace {

constexpr size_t inputBytes = size_t(64) << 10;
// 128 MiB, zstd's own default limit for a decoder's window.
constexpr int maxWindowLog = 27;

std::atomic<quint64> plainLimit { 0 };
std::atomic<quint64> dayLimit { 0 };

} // namespace

void ZstdStream::setDayByteLimit(quint64 bytes) { dayLimit = bytes; }

quint64 ZstdStream::dayByteLimit()
{
    const quint64 limit = dayLimit;
    return limit > 0 ? limit : defaultDayByteLimit;
}

ZstdStream::Budget::Budget()
    : m_left(dayByteLimit())
{
}

ZstdStream::Budget::Budget(quint64 bytes)
    : m_left(bytes)
{
}

quint64 ZstdStream::Budget::take(quint64 want)
{
    quint64 left = m_left.load();
    quint64 taken = 0;
    do
        taken = qMin(left, want);
    while (taken > 0 && !m_left.compare_exchange_weak(left, left - taken));
    return taken;
}

void ZstdStream::Budget::giveBack(quint64 bytes) { m_left += bytes; }

void ZstdStream::setPlainByteLimit(quint64 bytes) { plainLimit = bytes; }

quint64 ZstdStream::plainByteLimit()
{
    const quint64 limit = plainLimit;
    return limit > 0 ? limit : defaultPlainByteLimit;
}

struct ZstdStream::Decoder {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ~Decoder() { ZSTD_freeDCtx(context); }
};

ZstdStream::ZstdStream(int fd, Budget* budget)
    : m_fd(fd)
    , m_limit(plainByteLimit())
    , m_budget(budget)
    , m_decoder(std::make_unique<Decoder>())
    , m_input(inputBytes)
{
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
    return true;
}

qint64 ZstdStream::decode(char* into, qint64 size)
{
    if (!m_budget)
        return decodeUnbudgeted(into, size);
    const quint64 allowed = m_budget->take(quint64(size));
    if (allowed == 0) {
        // Spent: whether anything of this file is left out is told by one more byte.
        char probe = 0;
        m_overBudget = decodeUnbudgeted(&probe, 1) > 0;
        m_ended = true;
        return 0;
    }
    const qint64 n = decodeUnbudgeted(into, qint64(allowed));
    if (quint64(qMax<qint64>(n, 0)) < allowed)
        m_budget->giveBack(allowed - quint64(qMax<qint64>(n, 0)));
    return n;
}

qint64 ZstdStream::decodeUnbudgeted(char* into, qint64 size)
{
    ZSTD_outBuffer out { into, size_t(size), 0 };
    while (out.pos == 0) {
        if (m_inputPos == m_inputSize) {
            if (m_compressedOffset >= m_limit) {
                endAtBound();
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
        m_inputPos = in.pos;
        if (ZSTD_isError(result)) {
            m_failed = true;
            // Data that stops decoding after a part that did is a file cut
            // short or damaged; a file that never decodes is no zstd file.
            m_truncated = m_plainOffset > 0 || out.pos > 0;
            return out.pos > 0 ? qint64(out.pos) : -1;
        }
        m_frameOpen = result != 0;
    }
    return qint64(out.pos);
}

void ZstdStream::endAtBound()
{
    m_ended = true;
    // Whether anything is left: one more plain byte, or compressed bytes
    // beyond those the bound let in.
    if (m_plainOffset >= m_limit) {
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
        endAtBound();
    if (m_ended)
        return 0;
    const qint64 n = decode(into, qMin<qint64>(size, qint64(m_limit - m_plainOffset)));
    if (n > 0)
        m_plainOffset += quint64(n);
    return n;
}
