/*
 * Checks the DateHelpers functions against tables of fixed instants, dates and texts, with the
 * process pinned to Berlin time and a US English default locale. Setup runs before the first table
 * is built, because many rows are made from or expect Berlin local times. Instants are mostly
 * written in UTC, so a row can name either pass of a repeated hour and show the true length of a
 * day on which the clocks move. One test switches the process to another zone and has to switch it
 * back, since the zone is shared by the tests that follow.
 */
#include "support/datehelpers.h"

#include <QLocale>
#include <QScopeGuard>
#include <QTest>

#include <ctime>

// Test columns carry their values through Qt's meta-type system, so this type has to be known
// there before a column can hold it.
Q_DECLARE_METATYPE(DateHelpers::DateForm)

namespace {

// Instants are written in UTC so that the expected values do not depend on
// the code under test's idea of local time.
QDateTime utc(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC(); }

// Builds the time in the process's current zone, so the instant it names depends on the TZ value
// in force at the call.
QDateTime localAt(QDate date, int hour, int minute = 0) { return QDateTime(date, QTime(hour, minute)); }

} // namespace

// Berlin: the clocks go forward on 2024-03-31 at 02:00 (a 23-hour day) and
// back on 2024-10-27 at 03:00 (a 25-hour day).
class TestDateHelpers final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this once, ahead of the data functions as well as the tests, so rows that use
    // local time already see Berlin.
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        // The C library keeps the zone it has already read; this makes it read the changed TZ, on
        // which Qt's local time conversion relies.
        tzset();
        // Functions called without a locale are compared with English texts, which must not vary
        // with the machine's own settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Proves that the zone took effect: in July Berlin is two hours ahead of UTC, 7200
        // seconds. If this fails, QtTest runs none of the tests, instead of reporting misleading
        // failures in each.
        QCOMPARE(utc("2024-07-01T12:00:00Z").toLocalTime().offsetFromUtc(), 7200);
    }

    void startOfHour_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("ordinary") << utc("2024-07-01T10:42:13.250Z") << utc("2024-07-01T10:00:00Z");
        QTest::newRow("on the hour") << utc("2024-07-01T10:00:00Z") << utc("2024-07-01T10:00:00Z");
        // The change happens at 01:00 UTC, so the expected start is the very moment the clocks
        // jump from 02:00 to 03:00.
        QTest::newRow("first hour after the clocks go forward")
            << utc("2024-03-31T01:30:00Z") << utc("2024-03-31T01:00:00Z"); // 03:30 CEST → 03:00 CEST
        // This row and the next both read 02:30 on a Berlin clock but are an hour apart.
        // Rebuilding the hour from the clock reading alone would give both the same start, so the
        // result has to keep to the pass its input belongs to.
        QTest::newRow("repeated hour, first time")
            << utc("2024-10-27T00:30:00Z") << utc("2024-10-27T00:00:00Z"); // 02:30 CEST → 02:00 CEST
        QTest::newRow("repeated hour, second time")
            << utc("2024-10-27T01:30:00Z") << utc("2024-10-27T01:00:00Z"); // 02:30 CET → 02:00 CET
    }
    void startOfHour()
    {
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, expected);
        // QDateTime equality compares instants, so a result in local time can match an expected
        // value written in UTC.
        QCOMPARE(DateHelpers::startOfHour(date), expected);
    }

    void dayBounds_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        // 21:59:59 UTC is 23:59:59 in Berlin summer time. The end is exclusive: it is the next
        // day's midnight, not the last moment of this day.
        QTest::newRow("last second of a day")
            << utc("2024-07-01T21:59:59Z") << utc("2024-06-30T22:00:00Z") << utc("2024-07-01T22:00:00Z");
        // Midnight belongs to the day it opens, so its start is itself and its end lies a whole
        // day later.
        QTest::newRow("midnight itself") << utc("2024-06-30T22:00:00Z") << utc("2024-06-30T22:00:00Z")
                                         << utc("2024-07-01T22:00:00Z");
        // The day opens at UTC+1 and closes at UTC+2, so its bounds are 23 hours apart; adding 24
        // hours to the start would overshoot to 01:00 local.
        QTest::newRow("23-hour day") << utc("2024-03-31T10:00:00Z") << utc("2024-03-30T23:00:00Z")
                                     << utc("2024-03-31T22:00:00Z");
        QTest::newRow("25-hour day") << utc("2024-10-27T10:00:00Z") << utc("2024-10-26T22:00:00Z")
                                     << utc("2024-10-27T23:00:00Z");
        // Counting 24 hours from the previous midnight, 22:00 UTC on the 26th, gives 22:00 UTC on
        // the 27th, an hour short of the start expected here.
        QTest::newRow("late on the day after a 25-hour day")
            << utc("2024-10-28T22:59:00Z") << utc("2024-10-27T23:00:00Z") << utc("2024-10-28T23:00:00Z");
    }
    void dayBounds()
    {
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QCOMPARE(DateHelpers::startOfDay(date), start);
        QCOMPARE(DateHelpers::endOfDay(date), end);
    }

    void hourStarts_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<int>("count");
        QTest::addColumn<QDateTime>("first");
        QTest::addColumn<QDateTime>("last");
        // The last entry is the start of the 23:00 hour, 21:00 UTC in summer, and not the midnight
        // that ends the day.
        QTest::newRow("ordinary") << utc("2024-07-01T09:15:00Z") << 24 << utc("2024-06-30T22:00:00Z")
                                  << utc("2024-07-01T21:00:00Z");
        QTest::newRow("clocks forward") << utc("2024-03-31T05:00:00Z") << 23 << utc("2024-03-30T23:00:00Z")
                                        << utc("2024-03-31T21:00:00Z");
        QTest::newRow("clocks back") << utc("2024-10-27T05:00:00Z") << 25 << utc("2024-10-26T22:00:00Z")
                                     << utc("2024-10-27T22:00:00Z");
    }
    void hourStarts()
    {
        QFETCH(QDateTime, date);
        QFETCH(int, count);
        QFETCH(QDateTime, first);
        QFETCH(QDateTime, last);
        const QList<QDateTime> starts = DateHelpers::hourStarts(date);
        // A failed comparison leaves the function, so first() and last() below are not reached
        // with an empty list.
        QCOMPARE(starts.size(), count);
        QCOMPARE(starts.first(), first);
        QCOMPARE(starts.last(), last);
        // Berlin moves its clocks by a full hour, so even across a change neighbouring starts are
        // 3600 real seconds apart and fall on minute 0. Feeding each start back to startOfHour
        // checks that the two functions agree on where hours begin.
        for (qsizetype i = 1; i < starts.size(); ++i) {
            QCOMPARE(starts.at(i - 1).secsTo(starts.at(i)), 3600);
            QCOMPARE(starts.at(i).toLocalTime().time().minute(), 0);
            QCOMPARE(DateHelpers::startOfHour(starts.at(i)), starts.at(i));
        }
    }

    // Lord Howe Island moves its clocks by 30 minutes: forward at 02:00 on
    // 6 October 2024, back at 02:00 on 7 April 2024. Hours stay clock hours,
    // the one the clocks move in starts or ends where they move.
    void halfHourClockChange_data()
    {
        // A bare date carries no zone. The rows are built while Berlin is in force, and the test
        // turns the date into a local time only after switching zones.
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QStringList>("hours"); // local clock times of the hour starts
        // Going forward, 02:00 becomes 02:30, so the hour after 01:00 opens at 02:30 and lasts 30
        // minutes. Going back, 02:00 becomes 01:30, so a second, half-hour stretch opens at 01:30
        // before 02:00 comes round for good. That makes 24 starts in 23.5 hours and 25 starts in
        // 24.5 hours.
        QStringList forward { QStringLiteral("00:00"), QStringLiteral("01:00"), QStringLiteral("02:30") };
        QStringList back { QStringLiteral("00:00"), QStringLiteral("01:00"), QStringLiteral("01:30") };
        for (int hour = 2; hour < 24; ++hour) {
            const QString label = QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0'));
            // 02:00 does not occur on the forward day; its place is taken by the 02:30 already in
            // the list.
            if (hour > 2)
                forward.append(label);
            back.append(label);
        }
        QTest::newRow("clocks forward half an hour") << QDate(2024, 10, 6) << forward;
        QTest::newRow("clocks back half an hour") << QDate(2024, 4, 7) << back;
    }
    void halfHourClockChange()
    {
        QFETCH(QDate, day);
        QFETCH(QStringList, hours);
        qputenv("TZ", "Australia/Lord_Howe");
        tzset();
        // A guard, because a failing QCOMPARE returns early: without it the later tests, whose
        // rows assume Berlin, would run in Lord Howe time.
        const auto restore = qScopeGuard([] {
            qputenv("TZ", "Europe/Berlin");
            tzset();
        });
        // Noon exists once on both days and is far from the change, so the input itself is
        // unambiguous.
        const QList<QDateTime> starts = DateHelpers::hourStarts(QDateTime(day, QTime(12, 0)));
        QStringList clock;
        for (const QDateTime& start : starts) {
            clock.append(start.toLocalTime().toString(QStringLiteral("HH:mm")));
            QCOMPARE(DateHelpers::startOfHour(start), start);
            // 1199 seconds, 19:59 minutes, still falls inside the shortest hour here, which lasts
            // 30 minutes. From 02:30 this gives 02:49:59, which must lead back to 02:30 and not to
            // a 02:00 that was skipped.
            QCOMPARE(DateHelpers::startOfHour(start.addSecs(20 * 60 - 1)), start);
        }
        QCOMPARE(clock, hours);
    }

    void recentDayStarts_data()
    {
        QTest::addColumn<int>("lastDays");
        QTest::addColumn<int>("count");
        // Anything below one is treated as one, so the list holds at least today.
        QTest::newRow("negative") << -3 << 1;
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("three") << 3 << 3;
        // More than a year long, so it takes in both changes whatever day the test runs.
        QTest::newRow("across both clock changes of a year") << 400 << 400;
    }
    void recentDayStarts()
    {
        QFETCH(int, lastDays);
        QFETCH(int, count);
        const QList<QDateTime> starts = DateHelpers::recentDayStarts(lastDays);
        const QDate today = QDate::currentDate();
        QCOMPARE(starts.size(), count);
        for (qsizetype i = 0; i < starts.size(); ++i) {
            const QDateTime local = starts.at(i).toLocalTime();
            // The list runs from oldest to newest and ends with today: with three entries, index 0
            // is two days back and index 2 is today.
            QCOMPARE(local.date(), today.addDays(i - (starts.size() - 1)));
            // Stepping back in blocks of 24 hours would miss midnight by an hour once a clock
            // change is crossed.
            QCOMPARE(local.time(), QTime(0, 0));
        }
    }

    void shortDayLabel_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("label");
        // shortDayLabel is given no reference time, so these rows have to be built around the
        // current day.
        const QDate today = QDate::currentDate();
        QTest::newRow("today, early") << localAt(today, 0, 1) << QStringLiteral("Today");
        // Calendar days decide, not elapsed time: just after midnight, 23:59 was only minutes ago
        // and is still "Yesterday".
        QTest::newRow("yesterday, late") << localAt(today.addDays(-1), 23, 59) << QStringLiteral("Yesterday");
        QTest::newRow("yesterday, as UTC") << localAt(today.addDays(-1), 12).toUTC() << QStringLiteral("Yesterday");
        QTest::newRow("older") << localAt(QDate(2024, 1, 5), 9) << QStringLiteral("Fri Jan 5");
        // 23:30 UTC on the 4th is already the 5th in Berlin.
        QTest::newRow("older, local day wins") << utc("2024-01-04T23:30:00Z") << QStringLiteral("Fri Jan 5");
    }
    void shortDayLabel()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, label);
        QCOMPARE(DateHelpers::shortDayLabel(date), label);
    }

    // Every form a view writes keeps its named fields (weekday, month, day,
    // year where it has one) in the locale's own order, names and punctuation.
    // US English reads as the views' own texts; German as "Mo., 14. Dez.".
    void dateText_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<DateHelpers::DateForm>("form");
        QTest::addColumn<QString>("expected");
        using F = DateHelpers::DateForm;
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        const QLocale de(QLocale::German, QLocale::Germany);
        const QLocale gb(QLocale::English, QLocale::UnitedKingdom);
        const QLocale ja(QLocale::Japanese, QLocale::Japan);
        const QLocale es(QLocale::Spanish, QLocale::Spain);
        const QLocale ru(QLocale::Russian, QLocale::Russia);
        const QLocale hu(QLocale::Hungarian, QLocale::Hungary);
        QTest::newRow("US weekday, month, day") << us << F::WeekdayMonthDay << QStringLiteral("Mon, Dec 14");
        // The plain form differs from the one above only in leaving out the comma after the
        // weekday. In German the dot stays, as it belongs to the abbreviation: "Mo. 14. Dez.".
        QTest::newRow("US plain weekday, month, day") << us << F::PlainWeekdayMonthDay << QStringLiteral("Mon Dec 14");
        QTest::newRow("US month, day") << us << F::MonthDay << QStringLiteral("Dec 14");
        QTest::newRow("US month, day, year") << us << F::MonthDayYear << QStringLiteral("Dec 14, 2026");
        QTest::newRow("US long month, day, year") << us << F::LongMonthDayYear << QStringLiteral("December 14, 2026");
        QTest::newRow("US month, year") << us << F::MonthYear << QStringLiteral("December 2026");
        QTest::newRow("US full") << us << F::Full << QStringLiteral("Monday, December 14, 2026");
        QTest::newRow("German weekday, month, day") << de << F::WeekdayMonthDay << QStringLiteral("Mo., 14. Dez.");
        QTest::newRow("German plain weekday, month, day")
            << de << F::PlainWeekdayMonthDay << QStringLiteral("Mo. 14. Dez.");
        QTest::newRow("German month, day") << de << F::MonthDay << QStringLiteral("14. Dez.");
        QTest::newRow("German month, day, year") << de << F::MonthDayYear << QStringLiteral("14. Dez. 2026");
        QTest::newRow("German long month, day, year")
            << de << F::LongMonthDayYear << QStringLiteral("14. Dezember 2026");
        QTest::newRow("German month, year") << de << F::MonthYear << QStringLiteral("Dezember 2026");
        QTest::newRow("German full") << de << F::Full << QStringLiteral("Montag, 14. Dezember 2026");
        QTest::newRow("British weekday, month, day") << gb << F::WeekdayMonthDay << QStringLiteral("Mon, 14 Dec");
        QTest::newRow("British month, day, year") << gb << F::MonthDayYear << QStringLiteral("14 Dec 2026");
        // Year first, units written after each number, weekday last.
        QTest::newRow("Japanese month, day") << ja << F::MonthDay << QStringLiteral("12\u670814\u65e5");
        // A dropped field takes its unit sign with it: the sign that closes the month and day text
        // above is absent here.
        QTest::newRow("Japanese month, year") << ja << F::MonthYear << QStringLiteral("2026\u5e7412\u6708");
        // Quoted words between the fields.
        QTest::newRow("Spanish month, day") << es << F::MonthDay << QStringLiteral("14 de dic");
        QTest::newRow("Spanish month, year") << es << F::MonthYear << QStringLiteral("diciembre de 2026");
        // A word after the year goes with it.
        QTest::newRow("Russian weekday, month, day")
            << ru << F::WeekdayMonthDay << QStringLiteral("\u043f\u043d, 14 \u0434\u0435\u043a.");
        // Year first with a dot after it, weekday last after a comma.
        QTest::newRow("Hungarian month, day") << hu << F::MonthDay << QStringLiteral("dec. 14.");
    }
    void dateText()
    {
        QFETCH(QLocale, locale);
        QFETCH(DateHelpers::DateForm, form);
        QFETCH(QString, expected);
        // 14 December 2026 is a Monday; with the date fixed, rows differ only in form and locale,
        // and the default locale plays no part.
        QCOMPARE(DateHelpers::dateText(QDate(2026, 12, 14), form, locale), expected);
    }

    // "Today" and "Yesterday" stand for those days; any other day is the
    // plain weekday, month and day.
    void dayLabel_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<int>("daysBack");
        QTest::addColumn<QString>("expected");
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        const QLocale de(QLocale::German, QLocale::Germany);
        QTest::newRow("US today") << us << 0 << QStringLiteral("Today");
        QTest::newRow("US yesterday") << us << 1 << QStringLiteral("Yesterday");
        // Counted from Monday 14 December 2026, the reference day set in dayLabel().
        QTest::newRow("US four days back") << us << 4 << QStringLiteral("Thu Dec 10");
        QTest::newRow("German four days back") << de << 4 << QStringLiteral("Do. 10. Dez.");
    }
    void dayLabel()
    {
        QFETCH(QLocale, locale);
        QFETCH(int, daysBack);
        QFETCH(QString, expected);
        const QDateTime now = localAt(QDate(2026, 12, 14), 9);
        // The reference time is passed in, so these rows hold on whatever day the test runs.
        // addDays moves by calendar days and keeps 09:00 local.
        QCOMPARE(DateHelpers::dayLabel(now.addDays(-daysBack), now, locale), expected);
    }

    void ageString_data()
    {
        QTest::addColumn<qint64>("msAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("half a second") << qint64(500) << QStringLiteral("0s");
        // Ages are cut down to whole units, not rounded: 59.9 seconds stays "59s", and 3,599,000
        // ms, one second short of an hour, stays "59m".
        QTest::newRow("just under a minute") << qint64(59'900) << QStringLiteral("59s");
        QTest::newRow("a minute") << qint64(60'000) << QStringLiteral("1m");
        QTest::newRow("just under an hour") << qint64(3'599'000) << QStringLiteral("59m");
        QTest::newRow("an hour") << qint64(3'600'000) << QStringLiteral("1h");
        QTest::newRow("just under a day") << qint64(86'399'000) << QStringLiteral("23h");
        QTest::newRow("a day") << qint64(86'400'000) << QStringLiteral("1d");
        QTest::newRow("ten days") << qint64(864'000'000) << QStringLiteral("10d");
        // A negative age puts the date five minutes after the reference time; it is shown as zero,
        // without a minus sign.
        QTest::newRow("in the future") << qint64(-300'000) << QStringLiteral("0s");
    }
    void ageString()
    {
        QFETCH(qint64, msAgo);
        QFETCH(QString, text);
        // This is 02:30 in Berlin's second pass of the repeated hour. One hour earlier also reads
        // 02:30 locally, yet the row expects "1h", so ages must come from elapsed time and not
        // from clock readings.
        const QDateTime now = utc("2024-10-27T01:30:00Z");
        QCOMPARE(DateHelpers::ageString(now.addMSecs(-msAgo), now), text);
        // No date at all gives a dash, whatever the row's age.
        QCOMPARE(DateHelpers::ageString(std::nullopt, now), QStringLiteral("\u2014"));
    }
};

QTEST_GUILESS_MAIN(TestDateHelpers)
#include "tst_datehelpers.moc"
