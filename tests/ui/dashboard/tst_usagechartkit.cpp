/*
 * Tests the helpers that the usage charts draw with: axis ticks and labels, unique bar categories,
 * donut sectors and smoothed curves. The axes are checked through their labels and range. The
 * shapes are checked as geometry, by asking whether chosen points lie inside a path or by sampling
 * along it, so no window or rendered image is needed.
 */
#include "ui/dashboard/usage/usagechartkit.h"

#include <QBarCategoryAxis>
#include <QCategoryAxis>
#include <QPainterPath>
#include <QTest>
#include <QtMath>

using namespace Qt::StringLiterals;

class TestUsageChartKit final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void niceTicks_data()
    {
        QTest::addColumn<double>("max");
        QTest::addColumn<QList<double>>("ticks");
        // An empty or negative maximum still gives the range 0 to 1, so an axis never has zero
        // length.
        QTest::newRow("nothing") << 0.0 << QList<double> { 0, 1 };
        QTest::newRow("negative") << -5.0 << QList<double> { 0, 1 };
        QTest::newRow("small counts never step below one") << 3.0 << QList<double> { 0, 1, 2, 3 };
        // Steps of 2.5 million reach 10 million, the first tick at or above 9.4 million.
        QTest::newRow("millions") << 9'400'000.0 << QList<double> { 0, 2.5e6, 5e6, 7.5e6, 1e7 };
        // A maximum that falls on a tick is itself the top; no further step is added.
        QTest::newRow("exact top") << 1000.0 << QList<double> { 0, 250, 500, 750, 1000 };
    }
    void niceTicks()
    {
        QFETCH(double, max);
        QTEST(UsageChartKit::niceTicks(max), "ticks");
    }

    void tokenAxisLabelsCompactly()
    {
        // The helper returns an axis without an owner here, so the test holds it in a unique_ptr.
        std::unique_ptr<QCategoryAxis> axis(UsageChartKit::tokenAxis({ 0, 2.5e6, 5e6 }));
        QCOMPARE(axis->categoriesLabels(), (QStringList { u"0"_s, u"2.5M"_s, u"5.0M"_s }));
        // The range ends at the last tick.
        QCOMPARE(axis->max(), 5e6);
        std::unique_ptr<QCategoryAxis> percent(UsageChartKit::percentAxis({ 0, 50, 100 }));
        QCOMPARE(percent->categoriesLabels(), (QStringList { u"0%"_s, u"50%"_s, u"100%"_s }));
    }

    // A category axis drops a label it already holds, and with it a chart's
    // row: every row keeps a category of its own, a repeated label told apart.
    void categoryAxisKeepsEveryRow_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("categories");
        QTest::newRow("distinct labels stand")
            << QStringList { u"Sonnet 4.5"_s, u"Haiku 4.5"_s } << QStringList { u"Sonnet 4.5"_s, u"Haiku 4.5"_s };
        QTest::newRow("two models with one label") << QStringList { u"Sonnet 4.5"_s, u"Haiku 4.5"_s,
            u"Sonnet 4.5"_s } << QStringList { u"Sonnet 4.5"_s, u"Haiku 4.5"_s, u"Sonnet 4.5 (2)"_s };
        // "Task (2)" is already taken, so the second "Task" moves on to "(3)".
        QTest::newRow("a label already in the told-apart form") << QStringList { u"Task (2)"_s, u"Task"_s,
            u"Task"_s } << QStringList { u"Task (2)"_s, u"Task"_s, u"Task (3)"_s };
        // Empty labels are told apart by one and two spaces, which look blank but are different
        // strings.
        QTest::newRow("empty labels stay unlabelled")
            << QStringList { QString(), QString() } << QStringList { u" "_s, u"  "_s };
    }
    void categoryAxisKeepsEveryRow()
    {
        QFETCH(QStringList, labels);
        std::unique_ptr<QBarCategoryAxis> axis(UsageChartKit::categoryAxis(labels, false));
        QTEST(axis->categories(), "categories");
    }

    // A donut sector stands the inset apart from its neighbours along its
    // whole length and has rounded corners; a whole turn is the full ring,
    // and a sliver thinner than the gap draws nothing.
    void donutSectorShape_data()
    {
        QTest::addColumn<qreal>("start");
        QTest::addColumn<qreal>("sweep");
        QTest::addColumn<QList<QPointF>>("inside"); // (radius, degrees) pairs
        QTest::addColumn<QList<QPointF>>("outside");
        // Outer 100, inner 58, inset 1.5, corners 4.
        QTest::newRow("a quarter") << 0.0 << 90.0 << QList<QPointF> { { 79, 45 }, { 99, 45 }, { 59, 45 }, { 79, 1 } }
                                   << QList<QPointF> { { 79, 0.3 }, { 59, 0.4 }, { 79, 89.7 }, { 99.5, 1.2 },
                                          { 58.5, 1.6 }, { 79, 120 }, { 40, 45 } };
        // 0° is inside here: a full ring has no gap where its start and end meet.
        QTest::newRow("a whole turn") << 0.0 << 360.0 << QList<QPointF> { { 79, 0 }, { 79, 180 }, { 99, 270 } }
                                      << QList<QPointF> { { 40, 0 }, { 101, 90 } };
        // Half a degree is less than 0.9 units wide even at radius 100, so the gap swallows it.
        QTest::newRow("a sliver") << 10.0 << 0.5 << QList<QPointF> {}
                                  << QList<QPointF> { { 79, 10.25 }, { 99, 10.25 } };
    }
    void donutSectorShape()
    {
        QFETCH(qreal, start);
        QFETCH(qreal, sweep);
        QFETCH(QList<QPointF>, inside);
        QFETCH(QList<QPointF>, outside);
        const QPointF centre(150, 150);
        const QPainterPath sector = UsageChartKit::donutSector(centre, 58, 100, start, sweep, 1.5, 4);
        const auto at = [&centre](const QPointF& polar) {
            // Taking off 90° puts 0° at the top, and as y grows downwards the angles run
            // clockwise: 90° is on the right.
            const qreal a = qDegreesToRadians(polar.y() - 90);
            return centre + QPointF(polar.x() * std::cos(a), polar.x() * std::sin(a));
        };
        for (const QPointF& polar : inside)
            QVERIFY2(sector.contains(at(polar)),
                qPrintable(u"not inside at r %1, %2\u00b0"_s.arg(polar.x()).arg(polar.y())));
        for (const QPointF& polar : outside)
            QVERIFY2(
                !sector.contains(at(polar)), qPrintable(u"inside at r %1, %2\u00b0"_s.arg(polar.x()).arg(polar.y())));
    }

    void curvePassesThroughItsPointsWithoutOvershoot()
    {
        // Unevenly spaced samples, the kind that made loops and dips.
        const QList<QPointF> points { { 0, 100 }, { 2, 40 }, { 3, 100 }, { 200, 60 }, { 400, 60 } };
        const QPainterPath path = UsageChartKit::catmullRomPath(points);
        // One move plus three elements for each cubic segment: 5 points give 1 + 3 * 4 = 13. Each
        // segment's end point is its third element, so sample i sits at element 3 * i.
        QCOMPARE(path.elementCount(), 1 + 3 * (points.size() - 1));
        for (qsizetype i = 0; i < points.size(); ++i) {
            const QPainterPath::Element e = path.elementAt(i == 0 ? 0 : int(3 * i));
            QCOMPARE(QPointF(e.x, e.y), points.at(i));
        }
        double lastX = 0;
        for (int i = 0; i <= 400; ++i) {
            const QPointF p = path.pointAtPercent(i / 400.0);
            // 40 and 100 are the lowest and highest samples, so leaving this band means the curve
            // overshoots.
            QVERIFY2(p.y() >= 40 - 1e-9 && p.y() <= 100 + 1e-9, qPrintable(u"y %1"_s.arg(p.y())));
            QVERIFY2(p.x() >= lastX - 1e-6, "the curve runs forward in x");
            lastX = p.x();
        }
        // Two points give a move and one straight line, not a cubic, hence 2 elements.
        QCOMPARE(UsageChartKit::catmullRomPath({ { 0, 0 }, { 10, 5 } }).elementCount(), 2);
        QVERIFY(UsageChartKit::catmullRomPath({}).isEmpty());
    }
};

QTEST_MAIN(TestUsageChartKit)
#include "tst_usagechartkit.moc"
