// A QtTest suite for the harness test (tests/e2e/test_harness.py): it passes,
// skips or fails where VANTREL_FIXTURE_SKIP / VANTREL_FIXTURE_FAIL say so, so
// that the test sees what tests/run-one.sh makes of each outcome.
#include <QTest>

class SkippingSuite final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariable("VANTREL_FIXTURE_SKIP") == QLatin1String("suite"))
            QSKIP("the whole suite lacks a capability");
    }
    void passes() { QVERIFY(true); }
    void skipsWhereAsked_data()
    {
        QTest::addColumn<bool>("skip");
        QTest::newRow("runs") << false;
        QTest::newRow("skips") << (qEnvironmentVariable("VANTREL_FIXTURE_SKIP") == QLatin1String("row"));
    }
    void skipsWhereAsked()
    {
        QFETCH(bool, skip);
        if (skip)
            QSKIP("this row lacks a capability");
    }
    void failsWhereAsked() { QVERIFY(!qEnvironmentVariableIsSet("VANTREL_FIXTURE_FAIL")); }
};

QTEST_GUILESS_MAIN(SkippingSuite)
#include "skippingsuite.moc"
