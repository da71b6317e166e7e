/*
 * Words the reasons why a usage figure is incomplete, from the lists and counts a UsageSlice
 * carries. There are two forms: all() writes one full note for each model list, folder, file or
 * line count, and shown() then bounds and escapes them for a view; incompletenessOf() instead
 * folds several slices into one short line of counts. The short line does its own escaping of
 * model names, while the full notes carry raw names and paths until shown() treats them.
 */
#include "models/usagenotes.h"

#include "support/boundedtext.h"

namespace UsageNotes {

namespace {

    // Names from the logs, any number and length: a few, each bounded.
    QString noPriceFor(QStringList models, bool escaped)
    {
        constexpr qsizetype shownModels = 3;
        constexpr qsizetype modelChars = 48;
        // Taken before the list is trimmed: five models give 2, so three are named and "and 2
        // more" follows. Zero or a negative number adds nothing.
        const qsizetype more = models.size() - shownModels;
        if (more > 0)
            models.resize(shownModels);
        for (QString& model : models) {
            // Escaping comes before the length check, because an escape takes more characters than
            // the one it replaces and the bound has to hold for the text as shown.
            if (escaped)
                model = BoundedText::escapeControls(model);
            if (model.size() > modelChars)
                model = model.left(modelChars - 1) + QStringLiteral("\u2026");
        }
        return QStringLiteral("no price for ") + models.join(QStringLiteral(", "))
            + (more > 0 ? QStringLiteral(" and %1 more").arg(more) : QString());
    }

} // namespace

std::optional<QString> unpriced(const UsageSlice& slice)
{
    const QStringList models = slice.unpricedModels();
    if (models.isEmpty())
        return std::nullopt;
    // The names stay raw here because shown() escapes the whole note later; escaping them twice
    // would garble them.
    return noPriceFor(models, false);
}

QString cutFile(const QString& path)
{
    // The ratio is printed from the constant, so the note follows if the limit is changed.
    return path + QStringLiteral(" decompresses to over ") + QString::number(compressedLogRatio)
        + QStringLiteral(" times its size; the rest of it was skipped");
}

QString truncatedFile(const QString& path)
{
    return path + QStringLiteral(" ends inside its compressed data; what came before it was read");
}

QString overDayBoundFile(const QString& path)
{
    return path + QStringLiteral(" was not read to its end: it decompresses to over ")
        + QString::number(compressedLogRatio)
        + QStringLiteral(" times its size, and the other compressed logs read with it took the ")
        + QString::number(compressedDayLimit >> 30) + QStringLiteral(" GiB allowed such files");
}

QString unreadableFile(const QString& path, const QString& reason)
{
    return path + QStringLiteral(" could not be read (") + reason + QStringLiteral(") and is left out");
}

QString skippedLines(const QString& path, qint64 lines)
{
    return path + QStringLiteral(": ") + QString::number(lines)
        + (lines == 1 ? QStringLiteral(" line with a counter out of range was skipped")
                      : QStringLiteral(" lines with a counter out of range were skipped"));
}

QString overlongLines(const QString& path, qint64 lines)
{
    return path + QStringLiteral(": ") + QString::number(lines)
        + (lines == 1 ? QStringLiteral(" line with usage over 64 MiB was left out")
                      : QStringLiteral(" lines with usage over 64 MiB were left out"));
}

QStringList all(const UsageSlice& slice)
{
    // The order of the notes matters to shown(), which keeps the first ones when there are too
    // many: prices and the folder come before the single files.
    QStringList notes;
    if (const std::optional<QString> models = unpriced(slice))
        notes << *models;
    if (!slice.homeNote.isEmpty())
        notes << slice.homeNote;
    for (const QString& path : slice.cutFiles)
        notes << cutFile(path);
    for (const QString& path : slice.truncatedFiles)
        notes << truncatedFile(path);
    for (const QString& path : slice.overDayBoundFiles)
        notes << overDayBoundFile(path);
    for (auto it = slice.unreadableFiles.cbegin(); it != slice.unreadableFiles.cend(); ++it)
        notes << unreadableFile(it.key(), it.value());
    for (auto it = slice.skippedLines.cbegin(); it != slice.skippedLines.cend(); ++it)
        notes << skippedLines(it.key(), it.value());
    for (auto it = slice.overlongLines.cbegin(); it != slice.overlongLines.cend(); ++it)
        notes << overlongLines(it.key(), it.value());
    return notes;
}

QString shown(QStringList notes)
{
    constexpr qsizetype lines = 6;
    constexpr qsizetype lineChars = 300;
    if (notes.size() > lines) {
        // The last line is given up for the count. Nine notes leave five and "and 4 more", six
        // lines in all; exactly six notes are shown in full.
        const qsizetype more = notes.size() - lines + 1;
        notes.resize(lines - 1);
        notes << QStringLiteral("and %1 more").arg(more);
    }
    for (QString& note : notes) {
        note = BoundedText::escapeControls(note);
        // The middle is dropped, so both the start of a path and the reason at the end of the note
        // survive. 150 characters, the 3 of the separator and 140 from the end make 293, within
        // the 300.
        if (note.size() > lineChars)
            note = note.left(lineChars / 2) + QStringLiteral(" \u2026 ") + note.right(lineChars / 2 - 10);
    }
    return notes.join(u'\n');
}

QStringList all(const AgentSnapshot& snapshot)
{
    QStringList notes;
    for (const UsageSlice& slice : snapshot.usage) {
        for (const QString& note : all(slice))
            notes << AgentPlatforms::displayName(slice.platform) + QStringLiteral(": ") + note;
    }
    return notes;
}

QString brief(const AgentSnapshot& snapshot)
{
    QString text = incompleteness(snapshot.usage);
    // The first character exists only in a non-empty text; a text that begins with a count is left
    // as it is by toUpper().
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

static QString incompletenessOf(const QList<UsageSlice>& slices, bool filesOnly)
{
    QStringList models;
    QStringList folders;
    qint64 cut = 0;
    qint64 unreadable = 0;
    qint64 lines = 0;
    for (const UsageSlice& slice : slices) {
        for (const QString& model : slice.unpricedModels()) {
            // The same model can be without a price in several slices, such as those of several
            // days, and is named once. The file and line counts below are plain sums over the
            // slices.
            if (!models.contains(model))
                models << model;
        }
        if (!slice.homeNote.isEmpty()) {
            // The note begins "read <folder>" when a setting was passed over, else the folder is not there.
            folders << AgentPlatforms::displayName(slice.platform)
                    + (slice.homeNote.startsWith(QStringLiteral("read "))
                            ? QStringLiteral(" folder setting passed over")
                            : QStringLiteral(" folder not found"));
        }
        // Three different reasons share one count, since each means a file was read only in part:
        // one cut file and one truncated file read as "2 files cut short".
        cut += slice.cutFiles.size() + slice.truncatedFiles.size() + slice.overDayBoundFiles.size();
        unreadable += slice.unreadableFiles.size();
        for (const qint64 skipped : slice.skippedLines)
            lines += skipped;
        for (const qint64 overlong : slice.overlongLines)
            lines += overlong;
    }
    const auto counted = [](qint64 count, const char* one, const char* many) -> QString {
        return QString::number(count) + u' ' + QString::fromLatin1(count == 1 ? one : many);
    };
    QStringList parts;
    // With filesOnly set, models and folders are left out because the caller says them beside the
    // figure. An empty result means there is nothing to report.
    if (!models.isEmpty() && !filesOnly)
        parts << noPriceFor(models, true);
    if (cut > 0)
        parts << counted(cut, "file cut short", "files cut short");
    if (unreadable > 0)
        parts << counted(unreadable, "file unreadable", "files unreadable");
    if (lines > 0)
        parts << counted(lines, "line skipped", "lines skipped");
    if (!filesOnly)
        parts << folders;
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString incompleteness(const QList<UsageSlice>& slices) { return incompletenessOf(slices, false); }

QString filesLeftOut(const QList<UsageSlice>& slices) { return incompletenessOf(slices, true); }

} // namespace UsageNotes
