/*
 * Writes queued bytes to a descriptor until it takes no more, and closes descriptors.
 */
#include "support/pipeio.h"

namespace PipeIo {

WriteResult writeAvailable(int fd, QByteArray& pending)
{
    while (!pending.isEmpty()) {
        const ssize_t n = ::write(fd, pending.constData(), pending.size());
        if (n > 0) {
            // A write may take only part of the bytes; the rest stays queued in order.
            pending.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return WriteResult::WouldBlock;
        pending.clear();
        return WriteResult::Closed;
    }
    return WriteResult::Written;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // Marks it closed, so a repeated call does nothing.
    fd = -1;
}

} // namespace PipeIo
