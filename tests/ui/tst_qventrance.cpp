#include "support/motiontesting.h"
#include "ui/components/qventrance.h"
#include "ui/theme/qvmotion.h"

#include <QAbstractAnimation>
#include <QPointer>
#include <QTest>

namespace {

// A white ground with a red row placed by hand, as a list places its rows.
struct Fixture {
    QWidget ground;
    QWidget* row = new QWidget(&ground);

    Fixture()
    {
        for (QWidget* widget : { &ground, row }) {
            widget->setAutoFillBackground(true);
            QPalette palette = widget->palette();
            palette.setColor(QPalette::Window, widget == row ? Qt::red : Qt::white);
            widget->setPalette(palette);
        }
        ground.resize(200, 200);
        row->setGeometry(0, 50, 200, 40);
        ground.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ground));
    }
    QColor at(int y) { return ground.grab().toImage().pixelColor(100, y); }
};

} // namespace

class TestQVEntrance final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(startMotion()); }
    void cleanup() { QVERIFY(endMotion()); }

    // The row waits hidden while its picture rises into place fading in;
    // then the live row shows and the entrance is gone.
    void risesIntoPlaceAndLeaves()
    {
        Fixture f;
        QPointer<QVEntrance> entrance = QVEntrance::run(f.row, 6, QVMotion::reveal());
        QVERIFY(entrance);
        QCOMPARE(QVEntrance::of(f.row), entrance.data());
        QVERIFY(f.row->isHidden());
        QVERIFY(!f.row->graphicsEffect());
        QCOMPARE(entrance->offset(), 6.0);
        QTRY_VERIFY_WITH_TIMEOUT(!entrance, 10000);
        QVERIFY(f.row->isVisible());
        QVERIFY(!QVEntrance::of(f.row));
        QVERIFY(f.ground.findChildren<QAbstractAnimation*>().isEmpty());
        QCOMPARE(f.at(52).rgb(), QColor(Qt::red).rgb());
    }

    // Stopped in the middle: faded part way, below its place; the first
    // points of the place still show the ground.
    void stoppedClockShowsTheRiseHalfWay()
    {
        Fixture f;
        QVMotion::stopClockAt(60);
        QVEntrance* entrance = QVEntrance::run(f.row, 6, QVMotion::reveal());
        QVERIFY(entrance);
        QVERIFY(entrance->progress() > 0.1 && entrance->progress() < 0.9);
        QVERIFY(entrance->offset() > 0.5);
        const QColor top = f.at(50);
        QCOMPARE(top.rgb(), QColor(Qt::white).rgb());
        const QColor middle = f.at(70);
        QVERIFY2(middle.red() > 200 && middle.green() > 20 && middle.green() < 230, qPrintable(middle.name()));
    }

    // The owner moves or grows the row meanwhile: the picture follows.
    void followsTheRowItsOwnerPlaces()
    {
        Fixture f;
        QPointer<QVEntrance> entrance = QVEntrance::run(f.row, 6, QVMotion::reveal());
        QVERIFY(entrance);
        f.row->setGeometry(0, 100, 200, 60);
        QTRY_VERIFY(!entrance || entrance->geometry().top() == 100);
        QVERIFY(!entrance || entrance->height() >= 60);
        QTRY_VERIFY_WITH_TIMEOUT(!entrance, 10000);
        QCOMPARE(f.row->geometry(), QRect(0, 100, 200, 60));
        QCOMPARE(f.at(155).rgb(), QColor(Qt::red).rgb());
    }

    void nothingMovesUnderReduceMotionOrOutOfSight_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("reduce motion") << true;
        QTest::newRow("out of sight") << false;
    }
    void nothingMovesUnderReduceMotionOrOutOfSight()
    {
        QFETCH(bool, reduce);
        Fixture f;
        if (reduce)
            QVERIFY(qputenv("VANTREL_REDUCE_MOTION", "1"));
        else
            f.ground.hide();
        QVERIFY(!QVEntrance::run(f.row, 6, QVMotion::reveal()));
        QVERIFY(!f.row->isHidden());
    }

    // A row its owner deletes midway takes its entrance with it.
    void aDeletedRowEndsItsEntrance()
    {
        Fixture f;
        QPointer<QVEntrance> entrance = QVEntrance::run(f.row, 6, QVMotion::reveal());
        QVERIFY(entrance);
        delete f.row;
        QTRY_VERIFY(!entrance);
    }
};

QTEST_MAIN(TestQVEntrance)
#include "tst_qventrance.moc"
