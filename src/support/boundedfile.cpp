/*
 * Opens a file without blocking, then copies out a byte range or hands over its lines. The range
 * readers work out an offset and a count and leave the reading to readAt, while forEachLine runs
 * its own loop over fixed chunks. Failures come back with a message, and the QFile on the reader's
 * stack closes the descriptor on return.
 */
#include "support/boundedfile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens only regular files, and without blocking: a FIFO or device planted
// where a file is expected must not hang the reader.
bool openRegular(QFile& file)
{
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The test looks at the open descriptor, not the path, so the file checked is the file read
    // even if the path is replaced meanwhile.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    return file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
}

QString openError(const QFile& file) { return QStringLiteral("cannot open %1 as a regular file").arg(file.fileName()); }

QString readError(const QFile& file)
{
    return QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
}

// One read may give less than asked, so it repeats until `count` bytes are in or the file ends; a
// shorter file gives fewer bytes, not an error.
Result<QByteArray> readAt(QFile& file, qint64 offset, qint64 count)
{
    if (offset > 0 && !file.seek(offset))
        return Result<QByteArray>::failure(readError(file));
    QByteArray bytes(count, Qt::Uninitialized);
    qint64 got = 0;
    while (got < count) {
        const qint64 n = file.read(bytes.data() + got, count - got);
        if (n < 0)
            return Result<QByteArray>::failure(readError(file));
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

} // namespace

namespace BoundedFile {

Result<QByteArray> readWhole(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    if (!openRegular(file))
        return Result<QByteArray>::failure(openError(file));
    const qint64 size = file.size();
    if (size > maxBytes)
        return Result<QByteArray>::failure(QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes));
    // Read one byte more than allowed so a file that grew since size() is noticed.
    auto bytes = readAt(file, 0, maxBytes < size + 1 ? maxBytes + 1 : size + 1);
    // With a limit of 10 and a size() of 10, 11 bytes are asked for; getting all 11 proves the
    // file grew past the limit.
    if (bytes.ok() && bytes->size() > maxBytes)
        return Result<QByteArray>::failure(QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes));
    return bytes;
}

Result<QByteArray> readHead(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    if (!openRegular(file))
        return Result<QByteArray>::failure(openError(file));
    return readAt(file, 0, qMax<qint64>(0, maxBytes));
}

Result<QByteArray> readTail(const QString& path, qint64 maxBytes, qint64* startOffset)
{
    QFile file(path);
    if (!openRegular(file))
        return Result<QByteArray>::failure(openError(file));
    const qint64 size = file.size();
    // For a file of 100 bytes, a limit of 30 gives count 30 and offset 70; a limit of 200 gives
    // 100 and 0.
    const qint64 count = qBound<qint64>(0, maxBytes, size);
    const qint64 offset = size - count;
    if (startOffset)
        *startOffset = offset;
    return readAt(file, offset, count);
}

Status forEachLine(const QString& path, const std::function<bool(const QByteArray&)>& line, qint64 maxLine)
{
    QFile file(path);
    if (!openRegular(file))
        return Status::failure(openError(file));
    constexpr qint64 chunkSize = 256 * 1024;
    QByteArray pending;
    bool skipping = false; // inside a line that already passed maxLine
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunkSize);
        if (n < 0)
            return Status::failure(readError(file));
        if (n == 0)
            break;
        qint64 from = 0;
        while (from < n) {
            const char* start = chunk.constData() + from;
            const void* hit = memchr(start, '\n', size_t(n - from));
            const qint64 end = hit ? static_cast<const char*>(hit) - chunk.constData() : n;
            if (!skipping) {
                // Tested before appending, so `pending` never passes maxLine: with a limit of 10,
                // 8 bytes held and 3 more coming drop the line.
                if (pending.size() + (end - from) > maxLine) {
                    skipping = true;
                    pending.clear();
                } else {
                    pending.append(start, end - from);
                }
            }
            // The line goes on in the next chunk, so `pending` and `skipping` must keep their
            // values.
            if (!hit)
                break;
            if (!skipping && !line(pending))
                return Status::success();
            pending.clear();
            skipping = false;
            from = end + 1;
        }
    }
    // After a closing line feed `pending` is empty, so no extra empty line is reported.
    if (!skipping && !pending.isEmpty())
        line(pending);
    return Status::success();
}

} // namespace BoundedFile
