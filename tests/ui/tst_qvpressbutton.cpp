/*
 * Drives buttons and a hover highlight with synthetic events and reads back their scale, opacity,
 * progress and painted light. VANTREL_REDUCE_MOTION decides how a check is made: with it set to 1
 * the end state is compared straight after the event, and with it unset the test waits for the
 * animation to arrive. The last tests cover where the reduce-motion answer comes from and the
 * shape of the easing curves.
 */
#include "support/settings.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvpressbutton.h"
#include "ui/theme/qvmotion.h"

#include <QEnterEvent>
#include <QTemporaryDir>
#include <QTest>

// Lets addColumn and QFETCH carry the spec as a test data type. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(QVAnimationSpec)

namespace {

void enter(QWidget* w)
{
    // Sent straight to the widget, so the handler has finished when this returns and the real
    // pointer plays no part.
    QEnterEvent e(QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), w->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(w, &e);
}

void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

// The brightness of everything drawn: the highlight lightens the dark window.
qint64 lightOf(QWidget* w)
{
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum;
}

} // namespace

class TestQVPressButton final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Environment changes last for the whole process, so a test that unsets the variable would
    // otherwise leave motion on for the next one.
    void cleanup() { qputenv("VANTREL_REDUCE_MOTION", "1"); }

    void pressAndDisabled_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("opacity");
        QTest::newRow("ordinary button") << QVPressButton::defaultPressedScale << QVPressButton::defaultPressedOpacity;
        QTest::newRow("full-width row") << QVPressButton::rowPressedScale << QVPressButton::rowPressedOpacity;
    }
    void pressAndDisabled()
    {
        QFETCH(qreal, scale);
        QFETCH(qreal, opacity);
        QVPressButton button(nullptr, scale, opacity);
        button.resize(60, 24);
        button.show();
        QCOMPARE(button.currentOpacity(), 1.0);

        // Reduce Motion: the press dims at once and never scales.
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(button.isDown());
        QCOMPARE(button.currentOpacity(), opacity);
        QCOMPARE(button.currentScale(), 1.0);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(button.currentOpacity(), 1.0);

        button.setEnabled(false);
        QCOMPARE(button.currentOpacity(), QVPressButton::disabledOpacity);
        button.setEnabled(true);
        QCOMPARE(button.currentOpacity(), 1.0);

        // With motion: the press shrinks the button and lets go again.
        qunsetenv("VANTREL_REDUCE_MOTION");
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
        // The scale is animated and needs the retrying compare; the opacity is checked only once
        // the scale has arrived.
        QTRY_COMPARE(button.currentScale(), scale);
        QCOMPARE(button.currentOpacity(), opacity);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_COMPARE(button.currentScale(), 1.0);
        QCOMPARE(button.currentOpacity(), 1.0);
    }

    void dragOutLetsGo()
    {
        QVPressButton button;
        button.resize(60, 24);
        button.show();
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
        // The point lies outside the 60 by 24 button. The mouse button is still held, so the
        // opacity has to recover without a release.
        QTest::mouseMove(&button, QPoint(200, 200));
        QCOMPARE(button.currentOpacity(), 1.0);
    }

    void clickRunsOnce()
    {
        QVPressButton button;
        button.resize(60, 24);
        button.show();
        int clicks = 0;
        connect(&button, &QAbstractButton::clicked, this, [&clicks] { ++clicks; });
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(clicks, 1);
        button.setEnabled(false);
        // A disabled button emits no clicked signal, so the count stays at 1.
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(clicks, 1);
    }

    void hoverDecorator()
    {
        QWidget target;
        target.setPalette(QPalette(Qt::black));
        target.resize(80, 30);
        target.show();
        QVHover* hover = qvHover(&target, 8);
        // A second call on the same widget returns the existing decorator and changes its radius
        // from 8 to 6 instead of stacking another highlight.
        QCOMPARE(qvHover(&target, 6), hover);
        QCOMPARE(hover->cornerRadius(), 6.0);
        // Taken before the enter event as the baseline: hovering must exceed it, and leaving must
        // restore exactly the same sum.
        const qint64 atRest = lightOf(&target);

        enter(&target);
        QVERIFY(hover->isHovered());
        QCOMPARE(hover->progress(), 1.0);
        QVERIFY(lightOf(&target) > atRest);

        leave(&target);
        QCOMPARE(hover->progress(), 0.0);
        QCOMPARE(lightOf(&target), atRest);

        qunsetenv("VANTREL_REDUCE_MOTION");
        enter(&target);
        // Read before the event loop runs again, so the highlight is still on its way.
        QVERIFY(hover->progress() < 1.0);
        QTRY_COMPARE(hover->progress(), 1.0);
        // No leave event is sent by the test here; hiding the target has to end the hover.
        target.hide();
        QVERIFY(!hover->isHovered());
    }

    void reduceMotionSetting()
    {
        QTemporaryDir dir;
        // The settings live in a temporary directory, so the user's own are untouched. A new file
        // has no value for the key, which counts as motion allowed.
        Settings settings(dir.filePath(QStringLiteral("s.conf")), nullptr);
        qunsetenv("VANTREL_REDUCE_MOTION");
        QVMotion::followSettings(&settings);
        QVERIFY(!QVMotion::reduceMotion());
        settings.setValue(QVMotion::reduceMotionKey(), true);
        QVERIFY(QVMotion::reduceMotion());
        settings.setValue(QVMotion::reduceMotionKey(), false);
        QVERIFY(!QVMotion::reduceMotion());
        // The setting is false at this point, so a true answer shows that the variable overrides
        // it.
        qputenv("VANTREL_REDUCE_MOTION", "1");
        QVERIFY(QVMotion::reduceMotion());
        // Detaches the shared motion state from the local settings object before that is
        // destroyed.
        QVMotion::followSettings(nullptr);
    }

    void springsSettle_data()
    {
        QTest::addColumn<QVAnimationSpec>("spec");
        QTest::newRow("navigation") << QVMotion::navigation();
        QTest::newRow("reveal") << QVMotion::reveal();
    }
    void springsSettle()
    {
        QFETCH(QVAnimationSpec, spec);
        QCOMPARE(spec.easing.valueForProgress(0), 0.0);
        QCOMPARE(spec.easing.valueForProgress(1), 1.0);
        // Nearly there before the end, so the last frame makes no visible jump.
        QVERIFY(qAbs(spec.easing.valueForProgress(0.97) - 1.0) < 0.01);
        // The curve must start fast: with 30 percent of the time gone, more than half the distance
        // is covered.
        QVERIFY(spec.easing.valueForProgress(0.3) > 0.5);
    }
};

QTEST_MAIN(TestQVPressButton)
#include "tst_qvpressbutton.moc"
