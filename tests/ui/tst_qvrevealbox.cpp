#include "support/motiontesting.h"
#include "ui/components/qvrevealbox.h"
#include "ui/theme/qvmotion.h"

#include <QAbstractAnimation>
#include <QGraphicsEffect>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A block of one flat colour, so a picture tells how much of it shows.
QWidget* block(const QColor& colour, int height = 80)
{
    auto* widget = new QWidget;
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setFixedHeight(height);
    return widget;
}

// A white column: a header line, the box holding a red block, and a footer.
struct Fixture {
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    QVRevealBox* box = new QVRevealBox;
    QWidget* red = block(Qt::red);

    explicit Fixture(bool open = false)
    {
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(block(Qt::gray, 10));
        layout->addWidget(box);
        layout->addWidget(block(Qt::gray, 10));
        layout->addStretch(1);
        box->setContent(red);
        box->setOpen(open, false);
        window.resize(200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // How red the middle of the block's place is (255: all red, 0: none).
    int redness()
    {
        const QColor colour = window.grab().toImage().pixelColor(100, 10 + 40);
        return colour.red() - colour.green();
    }
    bool anyAnimationRuns() const { return ::anyAnimationRuns(&window); }
};

} // namespace

class TestQVRevealBox final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(startMotion()); }
    void cleanup() { QVERIFY(endMotion()); }

    // Opening grows the room and fades the content in; closing the reverse.
    // Meanwhile the live content is hidden and carries no effect; at the end
    // only the live content (open) or nothing (closed) is left, and nothing runs.
    void movesAndSettles_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("animatesHeight");
        QTest::newRow("opening a block") << true << true;
        QTest::newRow("closing a block") << false << true;
        QTest::newRow("showing an overlay") << true << false;
        QTest::newRow("hiding an overlay") << false << false;
    }
    void movesAndSettles()
    {
        QFETCH(bool, open);
        QFETCH(bool, animatesHeight);
        Fixture f(!open);
        f.box->setAnimatesHeight(animatesHeight);
        f.box->setRise(4);
        f.box->setOpen(open);
        QVERIFY(f.box->isMoving());
        QVERIFY(f.red->isHidden());
        QVERIFY(!f.red->graphicsEffect());
        QVERIFY(f.box->isVisible());
        if (animatesHeight)
            QVERIFY(f.box->heightForWidth(200) < 80 || !open);

        QSignalSpy settled(f.box, &QVRevealBox::settled);
        QVERIFY(settled.wait(2000));
        QCOMPARE(settled.last().at(0).toBool(), open);
        QVERIFY(!f.box->isMoving());
        QVERIFY(!f.anyAnimationRuns());
        QCOMPARE(f.box->progress(), open ? 1.0 : 0.0);
        QCOMPARE(f.red->isVisible(), open);
        QCOMPARE(f.box->isVisible(), open);
        QTRY_COMPARE(f.redness() > 200, open);
    }

    // A frame in the middle: the room is part grown, the block half faded
    // in over the white ground and painted below its place.
    void stoppedClockShowsAFrameInTheMiddle()
    {
        Fixture f;
        f.box->setRise(6);
        QVMotion::stopClockAt(60);
        f.box->setOpen(true);
        QVERIFY(f.box->isMoving());
        QVERIFY(!f.anyAnimationRuns());
        QVERIFY(f.box->progress() > 0.1 && f.box->progress() < 0.9);
        QVERIFY(f.box->contentOffset() > 0 && f.box->contentOffset() < 6);
        const int height = f.box->heightForWidth(200);
        QVERIFY(height > 8 && height < 80);
        QTRY_VERIFY(f.box->height() == height);
        const QColor middle = f.window.grab().toImage().pixelColor(100, 10 + height / 2 + 3);
        QVERIFY2(middle.red() > 200 && middle.green() > 20 && middle.green() < 230, qPrintable(middle.name()));
    }

    // Under Reduce Motion, with the box out of sight, or when asked, the
    // change is at once.
    void changesAtOnce_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("reduce motion") << QStringLiteral("reduce");
        QTest::newRow("not on screen") << QStringLiteral("hidden");
        QTest::newRow("asked not to move") << QStringLiteral("unanimated");
    }
    void changesAtOnce()
    {
        QFETCH(QString, why);
        Fixture f;
        if (why == QLatin1String("reduce"))
            QVERIFY(qputenv("VANTREL_REDUCE_MOTION", "1"));
        if (why == QLatin1String("hidden"))
            f.window.hide();
        f.box->setOpen(true, why != QLatin1String("unanimated"));
        QVERIFY(!f.box->isMoving());
        QVERIFY(!f.anyAnimationRuns());
        QVERIFY(!f.red->isHidden());
        QCOMPARE(f.box->heightForWidth(200), 80);
        f.box->setOpen(false, why != QLatin1String("unanimated"));
        QVERIFY(!f.box->isMoving());
        QVERIFY(f.box->isHidden());
    }

    // The content changed while it comes in: the picture follows, and the
    // room is that of the new content.
    void contentChangingMidwayIsPicturedAgain()
    {
        Fixture f;
        f.box->setOpen(true);
        f.red->setFixedHeight(120);
        QPalette palette = f.red->palette();
        palette.setColor(QPalette::Window, Qt::blue);
        f.red->setPalette(palette);
        QSignalSpy settled(f.box, &QVRevealBox::settled);
        QVERIFY(settled.wait(2000));
        QTRY_COMPARE(f.box->height(), 120);
        QTRY_VERIFY(f.window.grab().toImage().pixelColor(100, 10 + 100).blue() > 200);
    }

    // Content that grows once open gets its room, whether it has a layout
    // of its own (the change reaches it) or not (the change reaches the box).
    void openContentThatGrowsGetsItsRoom_data()
    {
        QTest::addColumn<bool>("withLayout");
        QTest::newRow("content without a layout") << false;
        QTest::newRow("content with a layout") << true;
    }
    void openContentThatGrowsGetsItsRoom()
    {
        QFETCH(bool, withLayout);
        Fixture f(true);
        QWidget* grower = f.red;
        if (withLayout) {
            auto* holder = new QWidget;
            auto* column = new QVBoxLayout(holder);
            column->setContentsMargins(0, 0, 0, 0);
            grower = block(Qt::blue);
            column->addWidget(grower);
            f.box->setContent(holder);
        }
        QTRY_COMPARE(f.box->height(), 80);
        grower->setFixedHeight(130);
        QTRY_COMPARE(f.box->height(), 130);
        QCOMPARE(f.box->content()->height(), 130);
    }

    // Closing while it still opens turns back from where it is.
    void reversingTurnsBackFromWhereItIs()
    {
        Fixture f;
        f.box->setOpen(true);
        QTRY_VERIFY(f.box->progress() > 0.2);
        const qreal reached = f.box->progress();
        f.box->setOpen(false);
        QVERIFY(f.box->isMoving());
        QVERIFY(f.box->progress() >= reached - 0.05);
        QSignalSpy settled(f.box, &QVRevealBox::settled);
        QVERIFY(settled.wait(2000));
        QVERIFY(f.box->isHidden());
        QVERIFY(f.red->isHidden());
    }
};

QTEST_MAIN(TestQVRevealBox)
#include "tst_qvrevealbox.moc"
