#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

// Local-calendar arithmetic and short date texts shared by the monitoring
// views and collectors. The time zone and locale are read at every call.
namespace DateHelpers {

// The start of the local clock hour that contains `date`.
QDateTime startOfHour(const QDateTime& date);
// The start of the local day that contains `date`.
QDateTime startOfDay(const QDateTime& date);
// The start of the following local day: an exclusive end.
QDateTime endOfDay(const QDateTime& date);
// The starts of the last `lastDays` local days, oldest first, ending with
// today's start; [today] when `lastDays` < 1.
QList<QDateTime> recentDayStarts(int lastDays);
// The same, counted back from the day of `now`.
QList<QDateTime> recentDayStarts(int lastDays, const QDateTime& now);
// The starts of the hours of the local day of `date`: 24 on an ordinary day,
// 23 or 25 when the clocks change.
QList<QDateTime> hourStarts(const QDateTime& date);
// "Today", "Yesterday" or the date as "EEE MMM d" in the current locale: the
// fixed form of the text output.
QString shortDayLabel(const QDateTime& date);
// The same, with "today" being the day of `now`.
QString shortDayLabel(const QDateTime& date, const QDateTime& now);
// The forms a view writes a date in. Each keeps its named fields in the
// locale's order, names and punctuation, taken from the locale's long date;
// the comments give the US English text of Monday, December 14, 2026.
enum class DateForm {
    WeekdayMonthDay, // "Mon, Dec 14"
    PlainWeekdayMonthDay, // "Mon Dec 14": the same without commas
    MonthDay, // "Dec 14"
    MonthDayYear, // "Dec 14, 2026"
    LongMonthDayYear, // "December 14, 2026"
    MonthYear, // "December 2026"
    Full, // "Monday, December 14, 2026"
};
QString dateText(const QDate& date, DateForm form, const QLocale& locale);
// "Today", "Yesterday" or the plain weekday, month and day: what the views
// show for a day.
QString dayLabel(const QDateTime& date, const QDateTime& now, const QLocale& locale);
// How long ago `date` was, in one truncated unit ("42s", "5m", "3h", "2d");
// "—" without a date; a date in the future gives "0s".
QString ageString(const std::optional<QDateTime>& date, const QDateTime& now);

} // namespace DateHelpers
