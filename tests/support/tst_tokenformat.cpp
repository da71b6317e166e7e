/*
 * Pins the exact texts for token counts, dollar amounts and percentages, each from a table of
 * values and expected strings. The whole run is put under a German locale first, so a formatter
 * that followed the locale would write commas for decimals or dots between thousands and fail.
 * Most rows sit at the edge of a unit or at a rounding tie, where a small change in the arithmetic
 * shows.
 */
#include "support/tokenformat.h"

#include <QLocale>
#include <QTest>

#include <clocale>
#include <limits>

class TestTokenFormat final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // German writes 1.234,5: the texts must not follow it.
    void initTestCase()
    {
        // The environment and setlocale reach code that goes through the C library, while
        // setDefault below reaches code that uses a default QLocale.
        qputenv("LC_ALL", "de_DE.UTF-8");
        qputenv("LANG", "de_DE.UTF-8");
        std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing on the machine; Qt's default below is not
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Proves that the German default is really in force; without it the other tests could pass
        // for the wrong reason.
        QCOMPARE(QLocale().toString(1234.5, 'f', 1), QStringLiteral("1.234,5"));
    }

    // Counts below 1000 are written whole, then K and M take one decimal and B takes two. The unit
    // is chosen before rounding, so 999950 stays in K and becomes 1000.0K, not 1.0M. Negative
    // counts choose by magnitude: -1500 gives -1.5K.
    void compact_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0");
        QTest::newRow("999") << qint64(999) << QStringLiteral("999");
        QTest::newRow("1000") << qint64(1'000) << QStringLiteral("1.0K");
        QTest::newRow("1234") << qint64(1'234) << QStringLiteral("1.2K");
        // 1.25 is exact in binary, so this is a true tie and goes to the even digit 2.
        QTest::newRow("1250 ties to even as printf") << qint64(1'250) << QStringLiteral("1.2K");
        QTest::newRow("1350 is just above the tie in binary") << qint64(1'350) << QStringLiteral("1.4K");
        QTest::newRow("999949") << qint64(999'949) << QStringLiteral("999.9K");
        QTest::newRow("999950 rounds within the unit") << qint64(999'950) << QStringLiteral("1000.0K");
        QTest::newRow("999999") << qint64(999'999) << QStringLiteral("1000.0K");
        QTest::newRow("1000000") << qint64(1'000'000) << QStringLiteral("1.0M");
        QTest::newRow("1234567") << qint64(1'234'567) << QStringLiteral("1.2M");
        QTest::newRow("999999999") << qint64(999'999'999) << QStringLiteral("1000.0M");
        QTest::newRow("1000000000") << qint64(1'000'000'000) << QStringLiteral("1.00B");
        QTest::newRow("1234567890") << qint64(1'234'567'890) << QStringLiteral("1.23B");
        QTest::newRow("trillions stay in B") << qint64(12'345'678'901'234) << QStringLiteral("12345.68B");
        QTest::newRow("-1500") << qint64(-1'500) << QStringLiteral("-1.5K");
        QTest::newRow("-999") << qint64(-999) << QStringLiteral("-999");
        // The magnitude of this value does not fit in a qint64, so negating it as an integer would
        // overflow.
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << QStringLiteral("-9223372036.85B");
    }
    void compact()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(TokenFormat::compact(count), text);
    }

    // Amounts below 0.01 take four decimals, those below 1 take three, and the rest two. The
    // choice comes before rounding: 0.9996 keeps three decimals and gives $1.000. A negative
    // amount falls in the first group whatever its size, with the sign after the dollar.
    void usd_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << QStringLiteral("$0.0000");
        QTest::newRow("0.004") << 0.004 << QStringLiteral("$0.0040");
        QTest::newRow("0.00999") << 0.00999 << QStringLiteral("$0.0100");
        QTest::newRow("0.01") << 0.01 << QStringLiteral("$0.010");
        QTest::newRow("0.25") << 0.25 << QStringLiteral("$0.250");
        QTest::newRow("0.9996") << 0.9996 << QStringLiteral("$1.000");
        QTest::newRow("1") << 1.0 << QStringLiteral("$1.00");
        // 12.345 has no exact binary form and is stored slightly above the tie, so it rounds up,
        // unlike 1.125 below, which is exact.
        QTest::newRow("12.345") << 12.345 << QStringLiteral("$12.35");
        QTest::newRow("1.125 ties to even") << 1.125 << QStringLiteral("$1.12");
        QTest::newRow("no grouping") << 1'234.5 << QStringLiteral("$1234.50");
        QTest::newRow("large") << 1'234'567.891 << QStringLiteral("$1234567.89");
        QTest::newRow("negative") << -2.5 << QStringLiteral("$-2.5000");
    }
    void usd()
    {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(TokenFormat::usd(amount), text);
    }

    // Values are already percentages, not fractions, and are not capped at 100.
    void percent_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("42.5 ties to even") << 42.5 << QStringLiteral("42%");
        QTest::newRow("43.5 ties to even") << 43.5 << QStringLiteral("44%");
        QTest::newRow("99.6") << 99.6 << QStringLiteral("100%");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0%");
        QTest::newRow("no grouping") << 12'345.0 << QStringLiteral("12345%");
    }
    void percent()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(TokenFormat::percent(value), text);
    }
};

QTEST_GUILESS_MAIN(TestTokenFormat)
#include "tst_tokenformat.moc"
