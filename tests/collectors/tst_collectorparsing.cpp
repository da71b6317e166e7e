#include "collectors/collectorparsing.h"

#include <QTest>

class TestCollectorParsing final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decimalIntegers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("value");
        QTest::newRow("digits") << QStringLiteral("1234") << true << qint64(1234);
        QTest::newRow("plus") << QStringLiteral("+7") << true << qint64(7);
        QTest::newRow("minus") << QStringLiteral("-7") << true << qint64(-7);
        QTest::newRow("largest") << QStringLiteral("9223372036854775807") << true << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << QStringLiteral("-9223372036854775808") << true
                                  << std::numeric_limits<qint64>::min();
        QTest::newRow("overflow") << QStringLiteral("9223372036854775808") << false << qint64(0);
        QTest::newRow("empty") << QString() << false << qint64(0);
        QTest::newRow("sign only") << QStringLiteral("-") << false << qint64(0);
        QTest::newRow("space") << QStringLiteral(" 1") << false << qint64(0);
        QTest::newRow("fraction") << QStringLiteral("1.0") << false << qint64(0);
        QTest::newRow("other digits") << QStringLiteral("١٢") << false << qint64(0);
    }
    void decimalIntegers()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, value);
        const auto parsed = CollectorParsing::parseDecimalInteger(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(*parsed, value);
    }

    void epochDates_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("msecs"); // -1: no date
        QTest::newRow("milliseconds") << 1700000000123.0 << qint64(1700000000123);
        QTest::newRow("seconds") << 1700000000.5 << qint64(1700000000500);
        QTest::newRow("10^12 is seconds") << 1e12 << qint64(1e15);
        QTest::newRow("10^9 is too small") << 1e9 << qint64(-1);
        QTest::newRow("negative") << -1700000000.0 << qint64(-1);
        QTest::newRow("not finite") << std::numeric_limits<double>::infinity() << qint64(-1);
    }
    void epochDates()
    {
        QFETCH(double, value);
        QFETCH(qint64, msecs);
        const auto date = CollectorParsing::epochDate(value);
        QCOMPARE(date ? date->toMSecsSinceEpoch() : -1, msecs);
    }

    void jsonIntegers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("truncated"); // -1: nothing
        QTest::addColumn<qint64>("exact");
        QTest::newRow("integer") << QByteArray("[42]") << qint64(42) << qint64(42);
        QTest::newRow("fraction") << QByteArray("[42.9]") << qint64(42) << qint64(-1);
        QTest::newRow("whole double") << QByteArray("[42.0]") << qint64(42) << qint64(42);
        QTest::newRow("beyond 64 bits") << QByteArray("[18446744073709551615]") << qint64(-1) << qint64(-1);
        QTest::newRow("huge double") << QByteArray("[1e300]") << qint64(-1) << qint64(-1);
        QTest::newRow("numeric text") << QByteArray("[\"42\"]") << qint64(-1) << qint64(-1);
    }
    void jsonIntegers()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, truncated);
        QFETCH(qint64, exact);
        const auto root = CollectorParsing::parseDocument(json);
        QVERIFY(root);
        simdjson::dom::element first;
        QCOMPARE(root->at(0).get(first), simdjson::SUCCESS);
        QCOMPARE(CollectorParsing::truncatedInteger(first).value_or(-1), truncated);
        QCOMPARE(CollectorParsing::exactInteger(first).value_or(-1), exact);
    }
};

QTEST_GUILESS_MAIN(TestCollectorParsing)
#include "tst_collectorparsing.moc"
