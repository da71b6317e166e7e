#include "datehelpers.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

constexpr qint64 secondsPerDay = 86'400;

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
    const qint64 intoHour = (time.minute() * 60 + time.second()) * 1000 + time.msec();
    const QDateTime candidate = local.addMSecs(-intoHour);
    if (candidate.offsetFromUtc() == local.offsetFromUtc())
        return candidate;
    // The clocks moved within the hour (by 30 minutes in some zones): the
    // hour starts where they moved, the latest offset change before the instant.
    qint64 before = candidate.toMSecsSinceEpoch();
    qint64 after = local.toMSecsSinceEpoch();
    const int offset = local.offsetFromUtc();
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
    return localDate(date).startOfDay();
}

QDateTime endOfDay(const QDateTime& date)
{
    if (!date.isValid())
        return date;
    const QDate day = localDate(date);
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
    for (int k = lastDays - 1; k >= 0; --k) {
        const QDateTime start = today.addDays(-k).startOfDay();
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
    return relativeDay(date, now, [&locale](const QDate& day) { return weekdayAndDate(day, locale); });
}

QString weekdayAndDate(const QDate& date, const QLocale& locale)
{
    return locale.dayName(date.dayOfWeek(), QLocale::ShortFormat) + QStringLiteral(", ")
        + locale.toString(date, QLocale::ShortFormat);
}

QString monthAndDay(const QDate& date, const QLocale& locale)
{
    // The year and the separators on its side go; what is left keeps the
    // locale's order of day and month.
    static const QRegularExpression year(QStringLiteral("[^dM']*y+[^dM']*"));
    QString pattern = locale.dateFormat(QLocale::ShortFormat);
    pattern.remove(year);
    return locale.toString(date, pattern.isEmpty() ? QStringLiteral("d/M") : pattern);
}

QString ageString(const std::optional<QDateTime>& date, const QDateTime& now)
{
    if (!date || !date->isValid())
        return QStringLiteral("\u2014");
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
