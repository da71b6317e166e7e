/*
 * Computes hour and day boundaries in local time and writes dates and ages as short texts.
 * hourStarts steps from one startOfHour to the next until endOfDay, so a day with a clock change
 * gets the hours it really has. Date texts begin with the locale's long pattern, which is split
 * into pieces, stripped of the fields a form leaves out and written back as a pattern for QLocale.
 * The overloads without `now` pass on the current time, and no state is kept between calls.
 */
#include "datehelpers.h"

#include <QLocale>

#include <algorithm>

namespace {

constexpr qint64 secondsPerDay = 86'400;

// Converts before taking the date, because the day depends on the zone: 23:30 UTC already belongs
// to the next day at UTC+1.
QDate localDate(const QDateTime& date) { return date.toLocalTime().date(); }

} // namespace

namespace DateHelpers {

QDateTime startOfHour(const QDateTime& date)
{
    if (!date.isValid())
        return date;
    // Counting back from the instant keeps the right one of two repeated
    // hours when the clocks go back.
    const QDateTime local = date.toLocalTime();
    const QTime time = local.time();
    // Milliseconds since the clock last showed a full hour: 10:25:30.500 gives (25 * 60 + 30) *
    // 1000 + 500 = 1,530,500.
    const qint64 intoHour = (time.minute() * 60 + time.second()) * 1000 + time.msec();
    const QDateTime candidate = local.addMSecs(-intoHour);
    // An equal offset means that the count back did not cross a clock change. It does when clocks
    // go back from 2:00 to 1:30: at the second 1:45, 45 minutes earlier is 1:30 before the change.
    if (candidate.offsetFromUtc() == local.offsetFromUtc())
        return candidate;
    // The clocks moved within the hour (by 30 minutes in some zones): the
    // hour starts where they moved, the latest offset change before the instant.
    qint64 before = candidate.toMSecsSinceEpoch();
    qint64 after = local.toMSecsSinceEpoch();
    const int offset = local.offsetFromUtc();
    // Binary search for the change. `before` keeps an offset other than `offset` and `after` keeps
    // exactly that offset, so once they are 1 ms apart `after` is the first millisecond of the new
    // offset. An hour takes at most 22 halvings.
    while (after - before > 1) {
        const qint64 middle = before + (after - before) / 2;
        if (QDateTime::fromMSecsSinceEpoch(middle).offsetFromUtc() == offset)
            after = middle;
        else
            before = middle;
    }
    return QDateTime::fromMSecsSinceEpoch(after);
}

QDateTime startOfDay(const QDateTime& date)
{
    if (!date.isValid())
        return date;
    // Goes through the calendar date instead of setting the time to 0:00, since in some zones a
    // clock change skips midnight and the day starts later.
    return localDate(date).startOfDay();
}

QDateTime endOfDay(const QDateTime& date)
{
    if (!date.isValid())
        return date;
    const QDate day = localDate(date);
    // The next day's own start, not 24 hours added, because a day with a clock change can last 23
    // or 25 hours.
    const QDateTime next = day.addDays(1).startOfDay();
    if (next.isValid())
        return next;
    return day.startOfDay().addSecs(secondsPerDay);
}

QList<QDateTime> recentDayStarts(int lastDays) { return recentDayStarts(lastDays, QDateTime::currentDateTime()); }

QList<QDateTime> recentDayStarts(int lastDays, const QDateTime& now)
{
    const QDate today = localDate(now);
    if (lastDays < 1)
        return { today.startOfDay() };
    QList<QDateTime> starts;
    starts.reserve(lastDays);
    // Counts down so that the oldest day comes first: for 3 days the offsets are -2, -1 and 0.
    for (int k = lastDays - 1; k >= 0; --k) {
        const QDateTime start = today.addDays(-k).startOfDay();
        // A day without a valid start is left out, so the list can be shorter than `lastDays`.
        if (start.isValid())
            starts.append(start);
    }
    return starts;
}

QList<QDateTime> hourStarts(const QDateTime& date)
{
    QList<QDateTime> starts;
    if (!date.isValid())
        return starts;
    const QDateTime end = endOfDay(date);
    QDateTime cursor = startOfDay(date);
    while (cursor.isValid() && cursor < end) {
        starts.append(cursor);
        // The next clock hour, or the moment the clocks move if that comes first.
        const QDateTime next = startOfHour(cursor.addSecs(3600));
        // Each step has to move forward, or the loop would never end. When clocks jump from 2:00
        // to 3:00, the step from 1:00 lands on 3:00 and the day has 23 entries.
        if (!next.isValid() || next <= cursor)
            break;
        cursor = next;
    }
    return starts;
}

QString shortDayLabel(const QDateTime& date) { return shortDayLabel(date, QDateTime::currentDateTime()); }

namespace {

    // "Today" or "Yesterday" for those days (local time), else the day as `dated` writes it.
    template <typename Dated> QString relativeDay(const QDateTime& date, const QDateTime& now, Dated dated)
    {
        // Compares calendar days, not elapsed time: at 00:01 a moment two minutes earlier is
        // already "Yesterday". Days after today go to `dated` as well.
        const QDate day = localDate(date);
        const QDate today = localDate(now);
        if (day == today)
            return QStringLiteral("Today");
        if (day == today.addDays(-1))
            return QStringLiteral("Yesterday");
        return dated(day);
    }

} // namespace

QString shortDayLabel(const QDateTime& date, const QDateTime& now)
{
    return relativeDay(
        date, now, [](const QDate& day) { return QLocale().toString(day, QStringLiteral("ddd MMM d")); });
}

QString dayLabel(const QDateTime& date, const QDateTime& now, const QLocale& locale)
{
    return relativeDay(
        date, now, [&locale](const QDate& day) { return dateText(day, DateForm::PlainWeekdayMonthDay, locale); });
}

namespace {

    // A piece of a date pattern: a field (a run of d, M or y) or literal text.
    struct PatternPiece {
        QChar field; // null for literal text
        // The length of the run, 4 for "MMMM"; literal text leaves it at 0.
        int width = 0;
        QString text; // the literal text, unquoted
    };

    bool isField(QChar c) { return c == u'd' || c == u'M' || c == u'y'; }

    // What stands between fields: spaces and commas, whatever the script.
    bool isSeparator(QChar c)
    {
        return c.isSpace() || c == u',' || c == QChar(0x060C) || c == QChar(0x3001) || c == QChar(0xFF0C);
    }

    // The commas go and the spaces around them become one.
    QString withoutCommas(const QString& text)
    {
        QString out;
        for (QChar c : text) {
            // A space is dropped only after another space, and a comma is dropped wherever it
            // stands, so " , " becomes a single space.
            if (c.isSpace() ? out.endsWith(u' ') : isSeparator(c))
                continue;
            out.append(c.isSpace() ? QChar(u' ') : c);
        }
        return out;
    }

    // Splits a pattern into fields and the text between them: "dddd, MMMM d, yyyy" gives seven
    // pieces, four fields with three texts between them.
    QList<PatternPiece> parsePattern(const QString& pattern)
    {
        QList<PatternPiece> pieces;
        const auto appendText = [&pieces](QChar c) {
            // Neighbouring literal characters, quoted or not, gather in one piece; only a field
            // starts a new one. removeField relies on this when it looks just one piece to each
            // side.
            if (pieces.isEmpty() || !pieces.last().field.isNull())
                pieces.append(PatternPiece {});
            pieces.last().text.append(c);
        };
        for (qsizetype i = 0; i < pattern.size();) {
            const QChar c = pattern.at(i);
            if (isField(c)) {
                qsizetype j = i;
                while (j < pattern.size() && pattern.at(j) == c)
                    ++j;
                pieces.append(PatternPiece { c, int(j - i), {} });
                i = j;
            } else if (c == u'\'') {
                // Quoted text is literal; two quotes are one quote, inside or out.
                qsizetype j = i + 1;
                if (j < pattern.size() && pattern.at(j) == u'\'') {
                    appendText(c);
                    i = j + 1;
                    continue;
                }
                for (; j < pattern.size(); ++j) {
                    if (pattern.at(j) == u'\'') {
                        if (j + 1 < pattern.size() && pattern.at(j + 1) == u'\'') {
                            appendText(u'\'');
                            ++j;
                            continue;
                        }
                        break;
                    }
                    appendText(pattern.at(j));
                }
                // Continues after the closing quote. Without one, the rest of the pattern has been
                // taken as text and this ends the outer loop.
                i = j + 1;
            } else {
                appendText(c);
                ++i;
            }
        }
        return pieces;
    }

    // The reverse of parsePattern. Literal text is always quoted, so that letters such as the d in
    // " de " are not read as fields. Emptied pieces are skipped, because a bare pair of quotes
    // would stand for a quote character.
    QString writePattern(const QList<PatternPiece>& pieces)
    {
        QString pattern;
        for (const PatternPiece& piece : pieces) {
            if (!piece.field.isNull())
                pattern += QString(piece.width, piece.field);
            else if (!piece.text.isEmpty())
                pattern += u'\'' + QString(piece.text).replace(u'\'', QStringLiteral("''")) + u'\'';
        }
        return pattern;
    }

    // Three or more d's stand for the weekday's name, one or two for the day's number.
    bool isWeekday(const PatternPiece& p) { return p.field == u'd' && p.width >= 3; }
    bool isDay(const PatternPiece& p) { return p.field == u'd' && p.width < 3; }
    bool isYear(const PatternPiece& p) { return p.field == u'y'; }

    // The text written right after a field belongs to it ("." after a
    // German day, 年 after a Japanese year); separators do not.
    qsizetype suffixLength(const QString& text)
    {
        // Counts up to the first separator: ". " gives 1 and ", " gives 0.
        qsizetype n = 0;
        while (n < text.size() && !isSeparator(text.at(n)))
            ++n;
        return n;
    }

    // Removes the first field that `matches`, with its own suffix and the
    // separator that joined it to its neighbours.
    template <typename Matches> void removeField(QList<PatternPiece>& pieces, Matches matches)
    {
        const auto found = std::find_if(pieces.cbegin(), pieces.cend(), matches);
        if (found == pieces.cend())
            return;
        const qsizetype k = found - pieces.cbegin();
        const auto isText
            = [&pieces](qsizetype i) { return i >= 0 && i < pieces.size() && pieces.at(i).field.isNull(); };
        const auto fieldIn = [&pieces](qsizetype from, qsizetype to) {
            return std::any_of(
                pieces.cbegin() + from, pieces.cbegin() + to, [](const PatternPiece& p) { return !p.field.isNull(); });
        };
        // Looks for fields, not just pieces, on each side, since an earlier removal can leave
        // emptied text at either end.
        const bool fieldBefore = fieldIn(0, k);
        const bool fieldAfter = fieldIn(k + 1, pieces.size());
        // The text after the field goes whole, suffix and separator alike. In "MMMM d, yyyy",
        // removing the day clears ", " and keeps the space before it, which gives "MMMM yyyy".
        if (isText(k + 1))
            pieces[k + 1].text.clear();
        if (isText(k - 1)) {
            QString& before = pieces[k - 1].text;
            // With no field before it, the text only led up to the removed field. After a last
            // field is removed, "d日dddd" keeps its 日, while the ", " before a final year
            // disappears.
            if (!fieldBefore)
                before.clear();
            else if (!fieldAfter) // the last field: the separator before it goes, the neighbour's suffix stays
                before.truncate(suffixLength(before));
        }
        // Comes last, since the steps above address the neighbours by their distance from `k`.
        pieces.removeAt(k);
    }

    QString patternFor(DateHelpers::DateForm form, const QLocale& locale)
    {
        using DateHelpers::DateForm;
        const QString longPattern = locale.dateFormat(QLocale::LongFormat);
        if (form == DateForm::Full)
            return longPattern;
        QList<PatternPiece> pieces = parsePattern(longPattern);
        const bool keepsWeekday = form == DateForm::WeekdayMonthDay || form == DateForm::PlainWeekdayMonthDay;
        const bool keepsYear
            = form == DateForm::MonthDayYear || form == DateForm::LongMonthDayYear || form == DateForm::MonthYear;
        if (!keepsWeekday)
            removeField(pieces, isWeekday);
        if (!keepsYear)
            removeField(pieces, isYear);
        if (form == DateForm::MonthYear)
            removeField(pieces, isDay);
        const bool abbreviated = form != DateForm::LongMonthDayYear && form != DateForm::MonthYear;
        for (PatternPiece& piece : pieces) {
            // Shortens only full names, "MMMM" to "MMM" and "dddd" to "ddd"; numeric months, days
            // and years keep their width.
            if (abbreviated && !piece.field.isNull())
                piece.width = piece.width == 4 && (piece.field == u'M' || piece.field == u'd') ? 3 : piece.width;
            if (form == DateForm::PlainWeekdayMonthDay && piece.field.isNull())
                piece.text = withoutCommas(piece.text);
        }
        const QString pattern = writePattern(pieces);
        // If the removals leave nothing to write, the long pattern serves instead of an empty one.
        return pattern.isEmpty() ? longPattern : pattern;
    }

} // namespace

QString dateText(const QDate& date, DateForm form, const QLocale& locale)
{
    return locale.toString(date, patternFor(form, locale));
}

QString ageString(const std::optional<QDateTime>& date, const QDateTime& now)
{
    if (!date || !date->isValid())
        return QStringLiteral("\u2014");
    // Whole seconds, with negative ages raised to 0. Each unit below truncates: 3,599 s gives
    // "59m", 3,600 s gives "1h" and 47 hours give "1d".
    const qint64 seconds = std::max<qint64>(0, date->msecsTo(now) / 1000);
    if (seconds < 60)
        return QString::number(seconds) + u's';
    if (seconds < 3600)
        return QString::number(seconds / 60) + u'm';
    if (seconds < secondsPerDay)
        return QString::number(seconds / 3600) + u'h';
    return QString::number(seconds / secondsPerDay) + u'd';
}

} // namespace DateHelpers
