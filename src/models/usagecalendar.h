#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// The month calendar of the day picker and the picker's texts. Months are
// the first day of the month; the first weekday comes from the caller (the
// locale's, normally).
namespace UsageCalendar {

QDate startOfMonth(const QDate& date);
// The first of the month `months` later (earlier when negative).
QDate shiftMonth(const QDate& displayedMonth, int months);
// The calendar pages forward up to the month of `today`, never beyond.
bool canAdvanceMonth(const QDate& displayedMonth, const QDate& today);
// Very short weekday names starting at `firstDay` ("M T W T F S S").
QStringList weekdaySymbols(const QLocale& locale, Qt::DayOfWeek firstDay);
// The cells of the month, row by row, seven to a row; no value is a blank.
QList<std::optional<QDate>> days(const QDate& displayedMonth, Qt::DayOfWeek firstDay);

struct DayCell {
    bool isSelected = false;
    bool isToday = false;
    bool isFuture = false;
    bool operator==(const DayCell&) const = default;
};
DayCell dayCell(const QDate& date, const QDate& selected, const QDate& today);

// The picker's day button: "Today", else e.g. "Wed, Dec 10".
QString pickerTitle(const QDate& selected, const QDate& today, const QLocale& locale);
// Where the figures of the shown day come from.
QString pickerCaption(const QDate& selected, const QDate& today, qint64 cursorTokensToday);

} // namespace UsageCalendar
