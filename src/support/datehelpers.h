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
// "Today", "Yesterday" or `weekdayAndDate`: what the views show.
QString dayLabel(const QDateTime& date, const QDateTime& now, const QLocale& locale);
// The short weekday name and the locale's own short date ("Sat, 12/12/26";
// in German "Sa., 12.12.26").
QString weekdayAndDate(const QDate& date, const QLocale& locale);
// The locale's short date without its year ("12/12", "12.12"), for axes
// that show one year at most.
QString monthAndDay(const QDate& date, const QLocale& locale);
// How long ago `date` was, in one truncated unit ("42s", "5m", "3h", "2d");
// "—" without a date; a date in the future gives "0s".
QString ageString(const std::optional<QDateTime>& date, const QDateTime& now);

} // namespace DateHelpers
