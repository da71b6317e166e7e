/*
 * Makes a file's signature from one stat, which follows symbolic links, so the target's time and
 * size are the ones that count.
 */
#include "support/filesignature.h"

#include <QFile>

#include <sys/stat.h>

std::optional<FileSignature> FileSignature::of(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileSignature { qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec), qint64(st.st_size) };
}
