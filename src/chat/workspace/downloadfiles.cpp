/*
 * Turns a suggested download name into a usable file name and moves a finished file under it
 * without replacing another. moveInto() runs safeName() itself, so callers may pass the raw
 * suggestion. It then tries numbered names in turn, first by an atomic rename and, where that is
 * not possible, by copying and removing the source. Both functions shorten long names through
 * fitted(), which measures encoded bytes rather than characters.
 */
#include "chat/workspace/downloadfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A file name takes at most this many bytes on disk.
constexpr qsizetype longestName = 255;

// `base` cut at a character's end so that it fits with `suffix` in a name.
QString fitted(QString base, const QString& suffix)
{
    // The suffix is never cut, so its bytes come off first: " (2).pdf" takes 8 and leaves 247 for
    // the base.
    const qsizetype room = longestName - QFile::encodeName(suffix).size();
    // No character takes less than a byte: the cut starts there.
    if (base.size() > room) {
        base.truncate(qMax<qsizetype>(room, 0));
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    // Characters of several bytes need more cutting: 247 characters of three bytes each shrink to
    // 82, which take 246 bytes. Half a surrogate pair is dropped with its other half.
    while (!base.isEmpty() && QFile::encodeName(base).size() > room) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return base + suffix;
}

} // namespace

namespace DownloadFiles {

QString safeName(const QString& suggested)
{
    QString name = suggested.section(u'/', -1).section(u'\\', -1);
    QString kept;
    kept.reserve(name.size());
    for (const QChar c : std::as_const(name)) {
        const auto category = c.category();
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || category == QChar::Other_Control
            || category == QChar::Other_Format || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            continue;
        kept.append(c);
    }
    kept = kept.trimmed();
    while (kept.startsWith(u'.'))
        kept.remove(0, 1);
    kept = kept.trimmed();
    if (QFile::encodeName(kept).size() > longestName) {
        const qsizetype dot = kept.lastIndexOf(u'.');
        // The extension is kept only if it has at most 16 code units, dot included; a longer tail
        // is cut like the rest of the name.
        const QString suffix = dot > 0 && kept.size() - dot <= 16 ? kept.sliced(dot) : QString();
        kept = fitted(kept.left(kept.size() - suffix.size()), suffix);
    }
    return kept.isEmpty() ? u"download"_s : kept;
}

Result<QString> moveInto(const QString& source, const QString& folder, const QString& name)
{
    if (!QDir().mkpath(folder))
        return Result<QString>::failure(u"The folder %1 could not be made."_s.arg(QDir::toNativeSeparators(folder)));
    const QFileInfo safe(safeName(name));
    // The number goes before the last extension only: "a.tar.gz" becomes "a.tar (2).gz".
    const QString base = safe.completeBaseName().isEmpty() ? safe.fileName() : safe.completeBaseName();
    const QString suffix = safe.completeBaseName().isEmpty() ? QString() : safe.suffix();
    // Resolved after mkpath() because the canonical path of a folder that does not exist is empty.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const QString candidate = attempt == 1
            ? safe.fileName()
            : fitted(base, u" (%1)"_s.arg(attempt) + (suffix.isEmpty() ? QString() : u'.' + suffix));
        const QString target = QDir(canonicalFolder).filePath(candidate);
        if (QFileInfo(target).absolutePath() != canonicalFolder)
            return Result<QString>::failure(u"The name %1 leads out of the downloads folder."_s.arg(candidate));
        // renameat2 with RENAME_NOREPLACE: a file or link that appears
        // meanwhile is kept, never followed.
        const QByteArray from = QFile::encodeName(source);
        const QByteArray to = QFile::encodeName(target);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return target;
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        if (error == EEXIST)
            continue;
        // EXDEV means another file system, EINVAL and ENOSYS that the flag or the call is not
        // supported; these go on to the copy. Other errors end the move.
        if (error != EXDEV && error != EINVAL && error != ENOSYS)
            return Result<QString>::failure(QString::fromLocal8Bit(std::strerror(error)));
        // Another file system: a copy under the new name, never over a file.
        if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
            continue;
        QFile in(source);
        QFile out(target);
        if (!in.open(QIODevice::ReadOnly))
            return Result<QString>::failure(in.errorString());
        // NewOnly makes the open fail if a file has appeared since the check above; the next
        // number is then tried.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (out.exists())
                continue;
            return Result<QString>::failure(out.errorString());
        }
        bool written = true;
        while (written && !in.atEnd()) {
            const QByteArray chunk = in.read(64 * 1024);
            // An empty read before the end counts as a failure, which also keeps the loop from
            // running forever.
            written = !chunk.isEmpty() && out.write(chunk) == chunk.size();
        }
        // The data must reach the disk before the source is removed below; on failure the partial
        // copy is deleted and the source stays.
        written = written && out.flush() && ::fsync(out.handle()) == 0;
        if (!written) {
            const QString why = out.errorString();
            out.close();
            out.remove();
            return Result<QString>::failure(why.isEmpty() ? u"The file could not be written."_s : why);
        }
        out.close();
        in.remove();
        return target;
    }
    return Result<QString>::failure(u"No free name was found for %1."_s.arg(safe.fileName()));
}

} // namespace DownloadFiles
