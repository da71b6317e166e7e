/*
 * Stores a raw value under an interval's key and checks the label made from the seconds that
 * RefreshIntervals::shownSeconds returns. Absent, out-of-range and non-numeric values must all
 * lead to the interval's default. Rows pick their interval by its position in
 * RefreshIntervals::all(), so reordering that list breaks the expectations.
 */
#include "support/refreshintervals.h"
#include "support/settings.h"

#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

class TestRefreshIntervals final : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void shownValue_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("agents, absent") << 0 << QVariant() << u"2s"_s;
        QTest::newRow("usage, absent") << 1 << QVariant() << u"20s"_s;
        QTest::newRow("sync, absent") << 2 << QVariant() << u"300s"_s;
        QTest::newRow("in range") << 0 << QVariant(3.0) << u"3s"_s;
        // 12.9 becomes 12, not 13: the fraction is cut off, not rounded.
        QTest::newRow("fraction dropped") << 1 << QVariant(12.9) << u"12s"_s;
        QTest::newRow("numeric text from the file") << 2 << QVariant(u"600"_s) << u"600s"_s;
        QTest::newRow("lower bound") << 0 << QVariant(1.0) << u"1s"_s;
        QTest::newRow("upper bound") << 2 << QVariant(1800.0) << u"1800s"_s;
        // A value out of range is not moved to the nearest bound: 0.5 gives the default 2s, not
        // the lower bound 1s.
        QTest::newRow("below range") << 0 << QVariant(0.5) << u"2s"_s;
        QTest::newRow("above range") << 1 << QVariant(121.0) << u"20s"_s;
        QTest::newRow("negative") << 2 << QVariant(-60.0) << u"300s"_s;
        // Every ordered comparison with NaN is false, so a test for "below minimum or above
        // maximum" alone would let it through.
        QTest::newRow("not a number") << 0 << QVariant(std::numeric_limits<double>::quiet_NaN()) << u"2s"_s;
        QTest::newRow("infinite") << 1 << QVariant(std::numeric_limits<double>::infinity()) << u"20s"_s;
        QTest::newRow("text") << 2 << QVariant(u"often"_s) << u"300s"_s;
    }
    void shownValue()
    {
        QFETCH(int, index);
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        // The folder is shared by all rows, so each gets a file named after its tag and cannot see
        // a value stored by another.
        Settings settings(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".conf"_s), nullptr);
        const RefreshIntervals::Interval& interval = RefreshIntervals::all().at(index);
        // An invalid variant stands for an absent key, so nothing is written for it.
        if (stored.isValid())
            settings.setValue(interval.key, stored);
        QCOMPARE(RefreshIntervals::label(RefreshIntervals::shownSeconds(settings, interval)), shown);
    }
};

QTEST_GUILESS_MAIN(TestRefreshIntervals)
#include "tst_refreshintervals.moc"
