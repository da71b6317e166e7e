/*
 * Checks the date arithmetic and texts behind a month-view day picker: the padded grid of days,
 * the weekday header, paging between months, the state of a single day, and the title and caption.
 * Today and the locale are passed in as arguments, so the expected values are fixed dates and
 * strings that don't follow the clock. Data-driven tests pair a _data slot, which fills the rows,
 * with the slot of the same name, which runs once for each row.
 */
#include "models/usagecalendar.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestUsageCalendar final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void monthGrid_data()
    {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("firstDay");
        QTest::addColumn<int>("leading");
        QTest::addColumn<int>("trailing");
        QTest::addColumn<int>("rows");
        // 1 December 2026 is a Tuesday, so a Sunday-first grid starts with two blanks; 2 + 31 + 2
        // = 35 cells, or 5 rows.
        QTest::newRow("Dec 2026, Sunday first") << QDate(2026, 12, 1) << int(Qt::Sunday) << 2 << 2 << 5;
        QTest::newRow("Dec 2026, Monday first") << QDate(2026, 12, 1) << int(Qt::Monday) << 1 << 3 << 5;
        // This February starts on a Sunday and has 28 days, so it fills exactly 4 rows without
        // blanks. With Monday first, the same month needs 6 + 28 + 1 = 35 cells.
        QTest::newRow("Feb 2026, Sunday first") << QDate(2026, 2, 1) << int(Qt::Sunday) << 0 << 0 << 4;
        QTest::newRow("Feb 2026, Monday first") << QDate(2026, 2, 1) << int(Qt::Monday) << 6 << 1 << 5;
        QTest::newRow("month of a mid-month date") << QDate(2026, 12, 17) << int(Qt::Sunday) << 2 << 2 << 5;
        QTest::newRow("Jun 2026 starts Monday, Monday first") << QDate(2026, 6, 1) << int(Qt::Monday) << 0 << 5 << 5;
    }
    void monthGrid()
    {
        QFETCH(QDate, month);
        QFETCH(int, firstDay);
        QFETCH(int, leading);
        QFETCH(int, trailing);
        QFETCH(int, rows);
        const QList<std::optional<QDate>> cells = UsageCalendar::days(month, Qt::DayOfWeek(firstDay));
        QCOMPARE(cells.size(), rows * 7);
        int lead = 0;
        // The size test comes first so that a grid of nothing but blanks ends the loop instead of
        // reading past the list.
        while (lead < cells.size() && !cells.at(lead))
            ++lead;
        int trail = 0;
        while (trail < cells.size() && !cells.at(cells.size() - 1 - trail))
            ++trail;
        QCOMPARE(lead, leading);
        QCOMPARE(trail, trailing);
        QCOMPARE(*cells.at(lead), QDate(month.year(), month.month(), 1));
        // Together with the first day checked above, the number of cells between the blanks pins
        // the last day of the month.
        QCOMPARE(cells.size() - lead - trail, month.daysInMonth());
    }

    void weekdayHeaderFollowsTheFirstWeekday()
    {
        const QLocale en(QLocale::English, QLocale::UnitedStates);
        QCOMPARE(UsageCalendar::weekdaySymbols(en, Qt::Sunday).join(u' '), u"S M T W T F S"_s);
        QCOMPARE(UsageCalendar::weekdaySymbols(en, Qt::Monday).join(u' '), u"M T W T F S S"_s);
    }

    void pagingStopsAtTheCurrentMonth()
    {
        const QDate today(2026, 12, 13);
        QDate shown = UsageCalendar::startOfMonth(today);
        QVERIFY(!UsageCalendar::canAdvanceMonth(shown, today));
        shown = UsageCalendar::shiftMonth(shown, -1);
        QCOMPARE(shown, QDate(2026, 11, 1));
        QVERIFY(UsageCalendar::canAdvanceMonth(shown, today));
        QCOMPARE(UsageCalendar::shiftMonth(shown, 1), QDate(2026, 12, 1));
        QCOMPARE(UsageCalendar::shiftMonth(QDate(2026, 12, 1), 1), QDate(2027, 1, 1));
        // The day of the month is dropped: 31 January 2026 less one month is 1 December 2025,
        // across the year boundary.
        QCOMPARE(UsageCalendar::shiftMonth(QDate(2026, 1, 31), -1), QDate(2025, 12, 1));
    }

    void dayCells()
    {
        const QDate today(2026, 12, 13);
        using C = UsageCalendar::DayCell;
        // The arguments are the cell's day, the selected day and today; the flags are selected,
        // today and in the future, in that order. The extra parentheses keep the commas in the
        // braces from splitting the macro's arguments.
        QCOMPARE(UsageCalendar::dayCell(today, today, today), (C { true, true, false }));
        QCOMPARE(UsageCalendar::dayCell(today, today.addDays(-3), today), (C { false, true, false }));
        QCOMPARE(UsageCalendar::dayCell(today.addDays(1), today, today), (C { false, false, true }));
        QCOMPARE(UsageCalendar::dayCell(today.addDays(-40), today, today), (C { false, false, false }));
    }

    // The title's date: the short weekday, month and day in the locale's order.
    void pickerTitleAndCaption_data()
    {
        QTest::addColumn<int>("daysBack");
        QTest::addColumn<qint64>("cursorTokens");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("caption");
        const QLocale en(QLocale::English, QLocale::UnitedStates);
        const QLocale de(QLocale::German, QLocale::Germany);
        const QString history = u"History \u00b7 Cursor account + local JSONL"_s;
        // The LL suffix makes the value a qint64, because QTest wants the streamed type to match
        // the column's type exactly.
        QTest::newRow("today, no Cursor tokens")
            << 0 << 0LL << en << u"Today"_s << u"Live \u00b7 tokens where available"_s;
        QTest::newRow("today, Cursor tokens")
            << 0 << 1500LL << en << u"Today"_s << u"Cursor account \u00b7 1.5K today"_s;
        QTest::newRow("yesterday is a date") << 1 << 1500LL << en << u"Sat, Dec 12"_s << history;
        QTest::newRow("a month back") << 31 << 0LL << en << u"Thu, Nov 12"_s << history;
        QTest::newRow("German order") << 1 << 0LL << de << u"Sa., 12. Dez."_s << history;
        QTest::newRow("British order") << 1 << 0LL << QLocale(QLocale::English, QLocale::UnitedKingdom)
                                       << u"Sat, 12 Dec"_s << history;
    }
    void pickerTitleAndCaption()
    {
        QFETCH(int, daysBack);
        QFETCH(qint64, cursorTokens);
        QFETCH(QLocale, locale);
        const QDate today(2026, 12, 13);
        const QDate selected = today.addDays(-daysBack);
        QTEST(UsageCalendar::pickerTitle(selected, today, locale), "title");
        QTEST(UsageCalendar::pickerCaption(selected, today, cursorTokens), "caption");
    }
};

QTEST_GUILESS_MAIN(TestUsageCalendar)
#include "tst_usagecalendar.moc"
