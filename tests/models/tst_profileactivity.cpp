/*
 * Checks the figures, labels and heatmap of a token-usage profile, using made-up daily points
 * around one fixed date. The points feed two separate paths: a summary with totals and streaks
 * that becomes formatted stats, and a grid of 52 weeks by 7 days that answers for levels, tooltips
 * and month labels. The current day is passed in rather than read from the clock, so results do
 * not depend on when the tests run. Grid squares are addressed by week column, oldest first, and
 * by row, with Sunday at the top.
 */
#include "models/profileactivity.h"
#include "models/tokenactivitygrid.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Grid columns begin on Sunday, so with this date as today the last column holds today in its top
// row and six future days below it.
const QDate sunday(2026, 12, 13);

// The second and third amounts default to zero and no test here sets them, so a day's total is
// simply the first amount.
DailyUsagePoint point(const QDate& day, qint64 claude, qint64 zevev = 0, qint64 cursor = 0)
{
    return DailyUsagePoint { QDateTime(day, QTime(0, 0)), claude, zevev, cursor };
}

// One point per day ending at `today`, the last `totals` in order.
QList<DailyUsagePoint> daysEndingAt(const QDate& today, const QList<qint64>& totals)
{
    QList<DailyUsagePoint> points;
    // The offset ends at zero: with three totals the days are today-2, today-1 and today.
    for (qsizetype i = 0; i < totals.size(); ++i)
        points.append(point(today.addDays(i - totals.size() + 1), totals.at(i)));
    return points;
}

} // namespace

class TestProfileActivity final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void summary_data()
    {
        QTest::addColumn<QList<qint64>>("totals"); // oldest first, the last one today
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("peak");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("longest");
        // The runs are 5, then 3 4, then 7 8 9. The last reaches today, so the current and longest
        // streaks are both 3.
        QTest::newRow("runs and peak") << QList<qint64> { 5, 0, 3, 4, 0, 7, 8, 9 } << 36LL << 9LL << 3 << 3;
        // A day without tokens yet does not break the streak: counting starts from yesterday and
        // finds 2, 3, 1.
        QTest::newRow("empty today keeps yesterday's run") << QList<qint64> { 0, 2, 3, 1, 0 } << 6LL << 3LL << 3 << 3;
        QTest::newRow("today with tokens, yesterday empty") << QList<qint64> { 4, 0, 2 } << 6LL << 4LL << 1 << 1;
        // Two empty days do end it, so the current streak is 0 while the longest keeps the earlier
        // run of 2.
        QTest::newRow("today and yesterday empty") << QList<qint64> { 4, 4, 0, 0 } << 8LL << 4LL << 0 << 2;
        QTest::newRow("a total of one counts") << QList<qint64> { 1, 1 } << 2LL << 1LL << 2 << 2;
        QTest::newRow("no points") << QList<qint64> {} << 0LL << 0LL << 0 << 0;
    }
    void summary()
    {
        QFETCH(QList<qint64>, totals);
        const ProfileActivitySummary s = ProfileActivitySummary::from(daysEndingAt(sunday, totals), sunday);
        QTEST(s.total, "total");
        QTEST(s.peak, "peak");
        QTEST(s.currentStreak, "current");
        QTEST(s.longestStreak, "longest");
    }

    void summaryIgnoresInputOrder()
    {
        QList<DailyUsagePoint> points = daysEndingAt(sunday, { 5, 0, 3, 4, 0, 7, 8, 9 });
        const ProfileActivitySummary sorted = ProfileActivitySummary::from(points, sunday);
        std::reverse(points.begin(), points.end());
        // After the reversal this swap leaves the points neither ascending nor descending, so only
        // ordering by date can give the same streaks.
        std::swap(points[1], points[5]);
        QCOMPARE(ProfileActivitySummary::from(points, sunday), sorted);
    }

    void statsTexts()
    {
        const QList<ProfileStat> shown = ProfileActivity::stats({ 3'350'000'000, 18'900'000, 1, 12 }, false);
        QCOMPARE(shown.size(), 4);
        QCOMPARE(shown.at(0).id, u"tokens"_s);
        QCOMPARE(shown.at(0).value, u"3.35B"_s);
        QCOMPARE(shown.at(1).value, u"18.9M"_s);
        QCOMPARE(shown.at(2).value, u"1 day"_s);
        QCOMPARE(shown.at(3).value, u"12 days"_s);
        QCOMPARE(ProfileActivity::stats({}, false).at(2).value, u"0 days"_s);
        // With the flag set, each value becomes a dash, even though the figures passed in are not
        // zero.
        for (const ProfileStat& stat : ProfileActivity::stats({ 5, 5, 5, 5 }, true))
            QCOMPARE(stat.value, u"\u2014"_s);
    }

    void identity_data()
    {
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::addColumn<QString>("handle");
        QTest::newRow("full name trimmed") << u"  alpha beta \n"_s << u"ab"_s << u"alpha beta"_s << u"AB"_s << u"ab"_s;
        QTest::newRow("three words") << u"alpha beta gamma"_s << u"x"_s << u"alpha beta gamma"_s << u"AB"_s << u"x"_s;
        QTest::newRow("login only") << QString() << u"gamma"_s << u"gamma"_s << u"G"_s << u"gamma"_s;
        // Blank text counts as missing in both fields. The name and the handle then fall back to
        // different words, and the initial comes from the fallback name.
        QTest::newRow("nothing") << u" "_s << u"\t"_s << u"vantrel"_s << u"V"_s << u"local"_s;
    }
    void identity()
    {
        QFETCH(QString, fullName);
        QFETCH(QString, login);
        const QString name = ProfileActivity::userName(fullName, login);
        QTEST(name, "name");
        QTEST(ProfileActivity::initials(name), "initials");
        QTEST(ProfileActivity::handle(login), "handle");
        // An empty name given directly has its own result, VN, which differs from the V derived
        // from the fallback name above.
        QCOMPARE(ProfileActivity::initials(QString()), u"VN"_s);
    }

    void gridEndsWithTheCurrentWeek_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("futureSquares");
        QTest::newRow("Sunday") << sunday << 6;
        QTest::newRow("Wednesday") << sunday.addDays(3) << 3;
        QTest::newRow("Saturday") << sunday.addDays(6) << 0;
    }
    void gridEndsWithTheCurrentWeek()
    {
        QFETCH(QDate, today);
        QFETCH(int, futureSquares);
        const TokenActivityGrid grid({}, today);
        QCOMPARE(grid.columnCount(), 52);
        QCOMPARE(grid.gridStart().dayOfWeek(), int(Qt::Sunday));
        // 51 full weeks make 357 days, plus the rows above today in the last column. For Wednesday
        // that is 7 - 1 - 3 = 3, so 360.
        QCOMPARE(grid.gridStart().daysTo(today), 357 + (7 - 1 - futureSquares));
        int future = 0;
        for (const QList<HeatmapDay>& column : grid.weeks()) {
            QCOMPARE(column.size(), 7);
            for (const HeatmapDay& day : column)
                future += day.isFuture;
        }
        QCOMPARE(future, futureSquares);
        // Qt numbers Monday 1 to Sunday 7, so the remainder by 7 turns Sunday into row 0 and
        // leaves Saturday at row 6.
        const HeatmapDay last = *grid.square(51, today.dayOfWeek() % 7);
        QCOMPARE(last.day, today);
        QVERIFY(!last.isFuture);
    }

    void dailyLevels_data()
    {
        QTest::addColumn<qint64>("tokens");
        QTest::addColumn<int>("level");
        QTest::newRow("751") << 751LL << 4;
        // The limits are strict: 750 of 1000 is exactly 0.75 and stays on level 3, while 751
        // reaches level 4. The same holds at 500 and 250.
        QTest::newRow("750 is not above 0.75") << 750LL << 3;
        QTest::newRow("501") << 501LL << 3;
        QTest::newRow("500") << 500LL << 2;
        QTest::newRow("251") << 251LL << 2;
        QTest::newRow("250") << 250LL << 1;
        QTest::newRow("1") << 1LL << 1;
        QTest::newRow("0") << 0LL << 0;
        QTest::newRow("busiest") << 1000LL << 4;
    }
    void dailyLevels()
    {
        QFETCH(qint64, tokens);
        // Saturday: the square of today is in the last column, bottom row.
        const QDate saturday = sunday.addDays(6);
        // On a Saturday the grid reaches back 363 days, so the point 400 days ago is outside it.
        const TokenActivityGrid grid({ point(saturday.addDays(-400), 1000), point(saturday, tokens) }, saturday);
        // The busiest day lies before the grid and still sets the scale.
        QTEST(grid.level(51, 6, TokenActivityMode::Daily, false), "level");
        QCOMPARE(grid.level(51, 6, TokenActivityMode::Daily, true), 0);
    }

    void barModesFillFromTheBottom()
    {
        // Columns 49, 50, 51: 500, 1, 1000 tokens in the week, all on Mondays.
        const QDate saturday = sunday.addDays(6);
        const TokenActivityGrid grid(
            { point(saturday.addDays(-19), 500), point(saturday.addDays(-12), 1), point(saturday.addDays(-5), 1000) },
            saturday);
        // QVERIFY expands to a plain return on failure, which does not fit a lambda returning int,
        // so violations are collected in this flag and checked once at the end.
        bool onlySolidBars = true;
        const auto filled = [&grid, &onlySolidBars](int week, TokenActivityMode mode) {
            int count = 0;
            for (int row = 0; row < 7; ++row) {
                const int level = grid.level(week, row, mode, false);
                // Bar modes draw level 4 only, as one bar standing on the bottom row.
                onlySolidBars = onlySolidBars && (level == 0 || level == 4);
                if (level == 4) {
                    ++count;
                    // A filled square above the bottom row needs a filled one directly below it,
                    // which rules out gaps and floating bars.
                    onlySolidBars = onlySolidBars && (row == 6 || grid.level(week, row + 1, mode, false) == 4);
                }
            }
            return count;
        };
        QCOMPARE(filled(49, TokenActivityMode::Weekly), 4); // ⌈3.5⌉
        // One token against a peak of 1000 is 0.007 of a row, and rounding up still draws one
        // square, so a used week never looks empty.
        QCOMPARE(filled(50, TokenActivityMode::Weekly), 1);
        QCOMPARE(filled(51, TokenActivityMode::Weekly), 7);
        QCOMPARE(filled(48, TokenActivityMode::Weekly), 0);
        QCOMPARE(filled(51, TokenActivityMode::Cumulative), 7);
        int previous = 0;
        for (int week = 0; week < 52; ++week) {
            const int now = filled(week, TokenActivityMode::Cumulative);
            // Daily amounts are not negative, so a running total can only stay level or grow from
            // week to week.
            QVERIFY(now >= previous);
            previous = now;
        }
        QVERIFY(onlySolidBars);
        // Out of the grid is nothing, never a crash.
        QCOMPARE(grid.level(52, 0, TokenActivityMode::Weekly, false), 0);
        QCOMPARE(grid.level(0, 7, TokenActivityMode::Daily, false), 0);
        QCOMPARE(grid.level(-1, 0, TokenActivityMode::Cumulative, false), 0);
        QVERIFY(grid.tooltip(52, 0, TokenActivityMode::Daily, QLocale()).isEmpty());
    }

    void tooltips()
    {
        const QLocale en(QLocale::English, QLocale::UnitedStates);
        // The second point falls on Monday, December 7, which is column 50, row 1.
        const TokenActivityGrid grid({ point(sunday, 1200), point(sunday.addDays(-6), 8'400'000) }, sunday);
        QCOMPARE(grid.tooltip(51, 0, TokenActivityMode::Daily, en), u"1.2K tokens on Sunday, December 13, 2026"_s);
        QCOMPARE(grid.tooltip(51, 1, TokenActivityMode::Daily, en), u"Future date"_s);
        // Dates in the locale's own order.
        QCOMPARE(grid.tooltip(50, 1, TokenActivityMode::Weekly, en), u"8.4M tokens during the week of Dec 6, 2026"_s);
        // The sum is 8,400,000 + 1,200 = 8,401,200, which is still shown as 8.4M.
        QCOMPARE(grid.tooltip(51, 0, TokenActivityMode::Cumulative, en),
            u"8.4M cumulative tokens through the week of Dec 13, 2026"_s);
        const QLocale de(QLocale::German, QLocale::Germany);
        // Only the date follows the locale: the sentence stays English and the amount keeps its
        // decimal point.
        QCOMPARE(grid.tooltip(50, 1, TokenActivityMode::Weekly, de), u"8.4M tokens during the week of 6. Dez. 2026"_s);
        QCOMPARE(grid.tooltip(51, 0, TokenActivityMode::Daily, de), u"1.2K tokens on Sonntag, 13. Dezember 2026"_s);
    }

    void monthLabelsKeepTheNewestTwelve()
    {
        const QLocale en(QLocale::English, QLocale::UnitedStates);
        // The grid starts on December 21, 2025, so its days touch 13 calendar months and one label
        // has to go.
        const QList<HeatmapMonth> labels = TokenActivityGrid({}, sunday).monthLabels(en);
        QCOMPARE(labels.size(), 12);
        QCOMPARE(labels.constLast().label, u"Dec"_s);
        QCOMPARE(labels.constFirst().label, u"Jan"_s); // Dec 2025 was the 13th
        // The label carries the first of the month, a Thursday, and not the Sunday that starts its
        // column.
        QCOMPARE(labels.constFirst().day, QDate(2026, 1, 1));
    }

    void squareSide_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("side");
        // The 51 gaps of 3 take 153 of the width: (732 - 153) / 52 is about 11.1, rounded down to
        // 11.
        QTest::newRow("the page's column") << 732.0 << 11;
        // The gaps alone exceed 100 here, so the lower limit of 5 applies and the grid becomes
        // wider than the space given.
        QTest::newRow("narrow keeps five") << 100.0 << 5;
        QTest::newRow("wide") << 1200.0 << 20;
    }
    void squareSide()
    {
        QFETCH(double, width);
        QTEST(TokenActivityGrid::squareSide(width, 52, 3), "side");
    }

    void modes()
    {
        QCOMPARE(TokenActivityModes::fromRawValue(u"weekly"), TokenActivityMode::Weekly);
        // Raw values match case exactly; the capitalised form gives no mode rather than a default.
        QCOMPARE(TokenActivityModes::fromRawValue(u"Weekly"), std::nullopt);
        QCOMPARE(TokenActivityModes::title(TokenActivityMode::Cumulative), u"Cumulative"_s);
        // Loading wins over the second flag, which only matters once loading is over.
        QCOMPARE(ProfileActivity::cursorLegend(true, true), u"Cursor loading\u2026"_s);
        QCOMPARE(ProfileActivity::cursorLegend(false, true), u"Cursor"_s);
        QCOMPARE(ProfileActivity::cursorLegend(false, false), u"Cursor unavailable"_s);
    }
};

QTEST_GUILESS_MAIN(TestProfileActivity)
#include "tst_profileactivity.moc"
