#pragma once

#include <QByteArray>

#include <cerrno>
#include <limits>

#include <unistd.h>

// Non-blocking reads and writes on a child's pipes, as the owners of child
// processes drive them from the event loop.
namespace PipeIo {

constexpr qsizetype readChunk = 64 * 1024;

enum class ReadResult { Drained, Eof, BudgetUsed };

// Reads what `fd` holds now, at most about `budget` bytes, handing each chunk
// to `sink`; a sink that returns false stops the reading (Drained).
template <typename Sink> ReadResult readAvailable(int fd, qsizetype budget, Sink&& sink)
{
    QByteArray chunk(readChunk, Qt::Uninitialized);
    qsizetype taken = 0;
    while (taken < budget) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n > 0) {
            taken += n;
            if (!sink(QByteArray(chunk.constData(), n)))
                return ReadResult::Drained;
            continue;
        }
        if (n == 0)
            return ReadResult::Eof;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return ReadResult::Drained;
        return ReadResult::Eof;
    }
    return ReadResult::BudgetUsed;
}

// Appends everything `fd` holds now to `into`; false once the pipe has
// reached its end (or failed).
inline bool drain(int fd, QByteArray& into)
{
    const ReadResult result
        = readAvailable(fd, std::numeric_limits<qsizetype>::max(), [&into](const QByteArray& chunk) {
              into.append(chunk);
              return true;
          });
    return result != ReadResult::Eof;
}

enum class WriteResult { Written, WouldBlock, Closed };

// Writes as much of `pending` as the pipe takes now and removes it from
// `pending`. Closed: the reader is gone, and `pending` is dropped.
WriteResult writeAvailable(int fd, QByteArray& pending);

void closeFd(int& fd);

} // namespace PipeIo
