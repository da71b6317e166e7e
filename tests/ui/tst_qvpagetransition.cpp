#include "support/motiontesting.h"
#include "ui/components/qvpagetransition.h"
#include "ui/theme/qvmotion.h"

#include <QAbstractAnimation>
#include <QGraphicsEffect>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A page of one flat colour, so a picture of the host tells which is shown.
QWidget* page(const QColor& colour)
{
    auto* widget = new QWidget;
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setMinimumSize(200, 100);
    return widget;
}

// A host showing a red page, ready to have it replaced by a blue one.
struct Fixture {
    QWidget host;
    QVBoxLayout* layout = new QVBoxLayout(&host);
    QWidget* red = page(Qt::red);

    Fixture()
    {
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(red);
        host.resize(240, 160);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
    }
    // Replaces red by blue as the views do: picture, remove, build, run.
    std::pair<QVPageTransition*, QWidget*> replace(qreal rise = 6)
    {
        const QVPageTransition::Snapshot outgoing = QVPageTransition::snapshot(red, &host);
        layout->removeWidget(red);
        red->hide();
        red->deleteLater();
        QWidget* blue = page(Qt::blue);
        layout->addWidget(blue);
        return { QVPageTransition::run(&host, outgoing, blue, rise, QVMotion::navigation(), Qt::white), blue };
    }
    QColor shownAt(QPoint point) { return host.grab().toImage().pixelColor(point); }
};

} // namespace

class TestQVPageTransition final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(startMotion()); }
    void cleanup() { QVERIFY(endMotion()); }

    void framesAlongTheSwitch_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("redAtLeast"); // in the middle of the old page's place
        QTest::addColumn<int>("blueAtLeast");
        QTest::newRow("start: all the old page") << 0 << 250 << 0;
        QTest::newRow("a quarter: mostly the old page") << 30 << 100 << 40;
        QTest::newRow("later: mostly the new page") << 150 << 0 << 200;
    }
    void framesAlongTheSwitch()
    {
        QFETCH(int, ms);
        QVMotion::stopClockAt(ms);
        Fixture fixture;
        auto [transition, blue] = fixture.replace(6);
        QVERIFY(transition);
        QCOMPARE(transition->incoming(), blue);
        const qreal expected = QVMotion::progressAt(QVMotion::navigation(), ms);
        QCOMPARE(transition->progress(), expected);
        QCOMPARE(transition->incomingOffset(), 6 * (1 - expected));
        const QColor middle = fixture.shownAt(QPoint(120, 80));
        QFETCH(int, redAtLeast);
        QFETCH(int, blueAtLeast);
        QVERIFY2(middle.red() >= redAtLeast && middle.blue() >= blueAtLeast, qPrintable(middle.name()));
        // The live pages never carry an effect, and with the clock stopped nothing runs.
        QVERIFY(!blue->graphicsEffect());
        QVERIFY(!anyAnimationRuns(&fixture.host));
    }

    void risesIntoPlace()
    {
        // Early on the new page is painted well below its place: a row just
        // under its top edge shows less of it than its middle does.
        Fixture fixture;
        QVMotion::stopClockAt(60);
        auto [transition, blue] = fixture.replace(20);
        QVERIFY(transition);
        const int offset = int(std::round(transition->incomingOffset()));
        QVERIFY(offset > 0);
        const QRect place(blue->mapTo(&fixture.host, QPoint(0, 0)), blue->size());
        const QColor top = fixture.shownAt(QPoint(place.center().x(), place.top() + offset / 2));
        const QColor inside = fixture.shownAt(place.center());
        QVERIFY2(top.blue() < inside.blue(), qPrintable(top.name() + inside.name()));
    }

    void runsToTheEndAndLeaves()
    {
        Fixture fixture;
        auto [transition, blue] = fixture.replace();
        QVERIFY(transition);
        QPointer<QVPageTransition> running = transition;
        QCOMPARE(running->progress(), 0.0);
        QVERIFY(anyAnimationRuns(&fixture.host));
        QTRY_VERIFY(!running);
        // The live page is what shows, and nothing keeps ticking.
        QCOMPARE(fixture.shownAt(QPoint(120, 80)), QColor(Qt::blue));
        QVERIFY(!anyAnimationRuns(&fixture.host));
        QVERIFY(fixture.host.findChildren<QGraphicsEffect*>().isEmpty());
    }

    void reduceMotionOrAFinishedClockReplaceAtOnce_data()
    {
        QTest::addColumn<QByteArray>("reduce");
        QTest::addColumn<int>("stoppedAt");
        QTest::newRow("reduce motion") << QByteArray("1") << -1;
        QTest::newRow("clock past the end") << QByteArray("0") << 5000;
    }
    void reduceMotionOrAFinishedClockReplaceAtOnce()
    {
        QFETCH(QByteArray, reduce);
        QFETCH(int, stoppedAt);
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", reduce));
        if (stoppedAt >= 0)
            QVMotion::stopClockAt(stoppedAt);
        Fixture fixture;
        auto [transition, blue] = fixture.replace();
        QVERIFY(!transition);
        QVERIFY(fixture.host.findChildren<QVPageTransition*>().isEmpty());
        // The new page shows as soon as it is laid out, with no frame in between.
        QTRY_COMPARE(fixture.shownAt(QPoint(120, 80)), QColor(Qt::blue));
    }

    void aSecondSwitchReplacesTheFirst()
    {
        Fixture fixture;
        auto [first, blue] = fixture.replace();
        QPointer<QVPageTransition> earlier = first;
        fixture.red = blue;
        auto [second, next] = fixture.replace();
        QVERIFY(!earlier);
        QCOMPARE(fixture.host.findChildren<QVPageTransition*>().size(), 1);
        QPointer<QVPageTransition> later = second;
        QTRY_VERIFY(!later);
    }
};

QTEST_MAIN(TestQVPageTransition)
#include "tst_qvpagetransition.moc"
