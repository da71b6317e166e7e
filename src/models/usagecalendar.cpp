/*
 * Works out the month grid and the texts of a day picker purely from its arguments, keeping no
 * state. A month passes through startOfMonth() first, so callers may hand in any day of it; an
 * invalid date gives no cells and no way forward. The title and caption both turn on whether the
 * selected day is today.
 */
#include "models/usagecalendar.h"

#include "support/datehelpers.h"
#include "support/tokenformat.h"

namespace UsageCalendar {

QDate startOfMonth(const QDate& date)
{
    const QDate first(date.year(), date.month(), 1);
    return first.isValid() ? first : date;
}

QDate shiftMonth(const QDate& displayedMonth, int months)
{
    // Stepping from the 1st keeps addMonths() from clamping the day at the end of a shorter month.
    const QDate next = startOfMonth(displayedMonth).addMonths(months);
    return next.isValid() ? startOfMonth(next) : displayedMonth;
}

bool canAdvanceMonth(const QDate& displayedMonth, const QDate& today)
{
    const QDate next = startOfMonth(displayedMonth).addMonths(1);
    return next.isValid() && startOfMonth(next) <= startOfMonth(today);
}

QStringList weekdaySymbols(const QLocale& locale, Qt::DayOfWeek firstDay)
{
    QStringList symbols;
    for (int i = 0; i < 7; ++i) {
        // With Sunday (7) first, i = 0 gives 6 % 7 + 1 = 7 and i = 1 gives 7 % 7 + 1 = 1, Monday.
        const int day = (int(firstDay) - 1 + i) % 7 + 1; // Monday = 1 … Sunday = 7
        symbols.append(locale.standaloneDayName(day, QLocale::NarrowFormat));
    }
    return symbols;
}

QList<std::optional<QDate>> days(const QDate& displayedMonth, Qt::DayOfWeek firstDay)
{
    const QDate first = startOfMonth(displayedMonth);
    QList<std::optional<QDate>> cells;
    if (!first.isValid())
        return cells;
    // A month that starts on a Wednesday (3) in a week that starts on Sunday (7) gets (3 - 7 + 7)
    // % 7 = 3 blanks; the + 7 keeps the remainder from going negative.
    const int leading = (first.dayOfWeek() - int(firstDay) + 7) % 7;
    for (int i = 0; i < leading; ++i)
        cells.append(std::nullopt);
    for (int d = 1; d <= first.daysInMonth(); ++d)
        cells.append(QDate(first.year(), first.month(), d));
    while (cells.size() % 7 != 0)
        cells.append(std::nullopt);
    return cells;
}

DayCell dayCell(const QDate& date, const QDate& selected, const QDate& today)
{
    return DayCell { date == selected, date == today, date > today };
}

QString pickerTitle(const QDate& selected, const QDate& today, const QLocale& locale)
{
    if (selected == today)
        return QStringLiteral("Today");
    return DateHelpers::dateText(selected, DateHelpers::DateForm::WeekdayMonthDay, locale);
}

QString pickerCaption(const QDate& selected, const QDate& today, qint64 cursorTokensToday)
{
    if (selected != today)
        return QStringLiteral("History \u00b7 Cursor account + local JSONL");
    if (cursorTokensToday < 1)
        return QStringLiteral("Live \u00b7 tokens where available");
    return QStringLiteral("Cursor account \u00b7 ") + TokenFormat::compact(cursorTokensToday)
        + QStringLiteral(" today");
}

} // namespace UsageCalendar
