/*
 * Keeps files in folders closed to group and others, replaces their contents, and renames old
 * files out of the way. A write passes through ensureFolder first and reaches CheckedFile only
 * when that succeeds. Failures come back as Status or Result messages naming the path, not as
 * exceptions. moveAside builds candidate names and relies on renameNoReplace to claim one without
 * overwriting.
 */
#include "support/privatefile.h"

#include "support/checkedfile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

constexpr QFile::Permissions ownerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions groupOrOthers
    = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// Renames without ever replacing `to`; false with errno EEXIST when it exists.
bool renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // The kernel tests for the target and renames in one step, so a file created at that name in
    // the meantime is not lost. A separate exists() check would leave a gap.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link cannot replace either.
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    ::unlink(source.constData());
    return true;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

namespace PrivateFile {

Status ensureFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists()) {
        // Missing parents get default permissions; only the last folder is created with the
        // owner-only mode.
        QDir parent(info.absolutePath());
        if (!parent.mkpath(QStringLiteral(".")))
            return Status::failure(QStringLiteral("Cannot create the folder ") + info.absolutePath());
        // mkdir also fails when another process has just created the folder, which is fine as long
        // as a folder is there now.
        if (!parent.mkdir(info.fileName(), ownerOnlyFolder) && !QFileInfo(folder).isDir())
            return Status::failure(QStringLiteral("Cannot create the folder ") + folder);
    } else if (!info.isDir()) {
        return Status::failure(folder + QStringLiteral(" is not a folder"));
    }
    const QFile::Permissions current = QFileInfo(folder).permissions();
    // Only group and other bits are taken away: 0755 becomes 0700, while 0700 needs no call. Owner
    // bits that are missing are not added.
    if ((current & groupOrOthers) && !QFile::setPermissions(folder, current & ~groupOrOthers))
        return Status::failure(QStringLiteral("Cannot restrict the folder ") + folder);
    return Status::success();
}

Status write(const QString& path, const QByteArray& bytes)
{
    if (const Status folder = ensureFolder(QFileInfo(path).absolutePath()); !folder)
        return folder;
    // The temporary file gets its mode before it holds anything.
    CheckedFile::Options options;
    options.newFileMode = 0600;
    options.keepMode = false;
    if (const CheckedFile::Outcome written = CheckedFile::replace(QFile::encodeName(path), bytes, options); !written)
        return Status::failure(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + written.reason());
    return Status::success();
}

Result<QString> moveAside(const QString& path, const QString& tag, const QDateTime& now)
{
    const QString base
        = path + QLatin1Char('.') + tag + QLatin1Char('-') + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The first attempt uses the plain name, the second adds "-2", and the last adds "-999".
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString target = attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        if (renameNoReplace(path, target))
            return target;
        // Only a taken name is worth another attempt; a different error ends the loop at once.
        if (errno != EEXIST)
            return Result<QString>::failure(
                QStringLiteral("Cannot move ") + path + QStringLiteral(" aside: ") + systemError());
    }
    return Result<QString>::failure(QStringLiteral("Cannot move ") + path + QStringLiteral(" aside: too many copies"));
}

} // namespace PrivateFile
