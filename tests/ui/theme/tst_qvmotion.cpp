/*
 * Checks the spring maths and the motion tokens built on it, then the animated value that plays
 * them. Spring positions are held against a numerical integration and against the formulas for a
 * damped oscillator, and the spring tokens are compared with their springs frame by frame. The
 * last tests run QVAnimatedValue itself, partly in real time. The stopped clock and
 * VANTREL_REDUCE_MOTION outlive a single test, so a test that needs movement sets the variable to
 * 0 itself and cleanup() resets both.
 */
#include "ui/theme/qvanimatedvalue.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvspring.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <numbers>

namespace {

// The spring's equation of motion stepped numerically (fourth-order
// Runge-Kutta), independent of the closed form the design system uses.
qreal integrated(qreal response, qreal damping, qreal seconds)
{
    // The response is the undamped period: 0.3 s gives about 20.9 radians per second.
    const qreal omega = 2 * std::numbers::pi / response;
    // The pull is towards 1, and the motion starts at 0 without speed, so x reads directly as
    // progress.
    const auto acceleration = [&](qreal x, qreal v) { return -omega * omega * (x - 1) - 2 * damping * omega * v; };
    qreal x = 0;
    qreal v = 0;
    // Steps of about 10 µs, so 0.45 s takes some 45000. At least one step keeps the division below
    // from dividing by zero.
    const int steps = std::max(1, int(seconds / 1e-5));
    const qreal h = seconds / steps;
    for (int i = 0; i < steps; ++i) {
        const qreal k1x = v, k1v = acceleration(x, v);
        const qreal k2x = v + h / 2 * k1v, k2v = acceleration(x + h / 2 * k1x, v + h / 2 * k1v);
        const qreal k3x = v + h / 2 * k2v, k3v = acceleration(x + h / 2 * k2x, v + h / 2 * k2v);
        const qreal k4x = v + h * k3v, k4v = acceleration(x + h * k3x, v + h * k3v);
        // x and v change only after all four slopes are taken, since each slope starts from the
        // same state.
        x += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
        v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
    return x;
}

// Data rows carry a token's name and fetch the spec here. Any name not listed, a misspelt one
// included, gives reveal.
QVAnimationSpec token(const QString& name)
{
    if (name == QLatin1String("hover"))
        return QVMotion::hover();
    if (name == QLatin1String("press"))
        return QVMotion::press();
    if (name == QLatin1String("state"))
        return QVMotion::state();
    if (name == QLatin1String("navigation"))
        return QVMotion::navigation();
    return QVMotion::reveal();
}

} // namespace

class TestQVMotion final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each data row, so neither a clock stopped by one test nor movement switched on by
    // it reaches the next.
    void cleanup()
    {
        QVMotion::stopClockAt(std::nullopt);
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", "1"));
    }

    void springPosition_data()
    {
        QTest::addColumn<qreal>("response");
        QTest::addColumn<qreal>("damping");
        QTest::addColumn<qreal>("seconds");

        // The times run from the first frames to beyond the overshoot, which navigation reaches at
        // about 0.34 s and reveal at about 0.29 s.
        const QList<qreal> times { 0.01, 0.05, 0.1, 0.15, 0.2, 0.3, 0.45 };
        for (qreal t : times) {
            QTest::addRow("navigation at %g s", t) << 0.3 << 0.9 << t;
            QTest::addRow("reveal at %g s", t) << 0.28 << 0.88 << t;
        }
        // The equation has a different solution for damping below, at and above 1, so each case
        // needs its own row. At exactly 1 the underdamped form would divide by √(1-ζ²) = 0.
        QTest::newRow("critically damped") << 0.3 << 1.0 << 0.1;
        QTest::newRow("overdamped") << 0.3 << 1.6 << 0.2;
        QTest::newRow("bouncy") << 0.5 << 0.3 << 0.4;
    }
    void springPosition()
    {
        QFETCH(qreal, response);
        QFETCH(qreal, damping);
        QFETCH(qreal, seconds);
        const QVSpring spring(response, damping);
        const qreal expected = integrated(response, damping, seconds);
        QVERIFY2(std::abs(spring.position(seconds) - expected) < 1e-6,
            qPrintable(QStringLiteral("%1 against %2").arg(spring.position(seconds)).arg(expected)));
        // At or before the start the spring rests at 0. A negative time must not be run backwards
        // through the formula.
        QCOMPARE(spring.position(0), 0.0);
        QCOMPARE(spring.position(-1), 0.0);
    }

    void springSettles_data()
    {
        QTest::addColumn<qreal>("response");
        QTest::addColumn<qreal>("damping");
        QTest::addColumn<qreal>("earliest");
        QTest::addColumn<qreal>("latest");

        // A damped spring takes roughly its response to arrive; the tokens
        // must not drag on past half a second.
        QTest::newRow("navigation") << 0.3 << 0.9 << 0.25 << 0.45;
        QTest::newRow("reveal") << 0.28 << 0.88 << 0.22 << 0.45;
        QTest::newRow("critically damped") << 0.3 << 1.0 << 0.3 << 0.6;
        // Too much damping is slow as well: the slower decay rate is about 7.35 per second, which
        // takes about 0.96 s to come within 0.001.
        QTest::newRow("overdamped") << 0.3 << 1.6 << 0.4 << 2.0;
        // The swing shrinks by exp(-3.77 t), so it needs about 1.8 s to fall to 0.001.
        QTest::newRow("bouncy") << 0.5 << 0.3 << 0.8 << 3.0;
    }
    void springSettles()
    {
        QFETCH(qreal, response);
        QFETCH(qreal, damping);
        const QVSpring spring(response, damping);
        const qreal settled = spring.settlingSeconds(0.001);
        QFETCH(qreal, earliest);
        QFETCH(qreal, latest);
        QVERIFY2(settled >= earliest && settled <= latest, qPrintable(QString::number(settled)));
        // From then on it stays within the tolerance...
        for (qreal t = settled; t < settled + 2; t += 0.0007)
            QVERIFY2(std::abs(1 - spring.position(t)) <= 0.001, qPrintable(QString::number(t)));
        // ...and only just before it was still outside.
        bool outside = false;
        // An answer that is merely too late would pass the loop above. One sample outside the
        // tolerance within the last 2 ms shows that the time is also tight.
        for (qreal t = settled - 0.002; t < settled; t += 0.0001)
            outside = outside || std::abs(1 - spring.position(t)) > 0.001;
        QVERIFY(outside);
    }

    void springOvershoot_data()
    {
        QTest::addColumn<qreal>("response");
        QTest::addColumn<qreal>("damping");
        // Only dampings below 1 belong here, as the formulas in the test divide by √(1-ζ²).
        QTest::newRow("navigation") << 0.3 << 0.9;
        QTest::newRow("reveal") << 0.28 << 0.88;
        QTest::newRow("bouncy") << 0.5 << 0.3;
    }
    void springOvershoot()
    {
        // An underdamped spring overshoots once by exp(-ζπ/√(1-ζ²)), half a
        // damped period after it was let go.
        QFETCH(qreal, response);
        QFETCH(qreal, damping);
        const QVSpring spring(response, damping);
        // For the bouncy row this is 0.25 / 0.954, about 0.262 s, with an overshoot of about 0.37,
        // so the peak lies near 1.37.
        const qreal peakTime = response / 2 / std::sqrt(1 - damping * damping);
        const qreal overshoot = std::exp(-damping * std::numbers::pi / std::sqrt(1 - damping * damping));
        QVERIFY(std::abs(spring.position(peakTime) - (1 + overshoot)) < 1e-9);
        // The right value at peakTime could also be met in passing. Lower values 3% earlier and
        // later show that it is the top.
        QVERIFY(spring.position(peakTime * 0.97) < spring.position(peakTime));
        QVERIFY(spring.position(peakTime * 1.03) < spring.position(peakTime));
    }

    void springTokensFollowTheSpringEachFrame_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("navigation") << QStringLiteral("navigation");
        QTest::newRow("reveal") << QStringLiteral("reveal");
    }
    void springTokensFollowTheSpringEachFrame()
    {
        QFETCH(QString, name);
        const QVAnimationSpec spec = token(name);
        const QVSpring spring
            = name == QLatin1String("navigation") ? QVMotion::navigationSpring() : QVMotion::revealSpring();
        QCOMPARE(spec.easing.type(), QEasingCurve::Custom);
        // The animation lasts exactly until the spring has settled, to the millisecond.
        QCOMPARE(spec.durationMs, int(std::ceil(spring.settlingSeconds() * 1000)));
        // Steps of 16 ms come close to the frames of a 60 Hz display.
        for (int ms = 0; ms <= spec.durationMs; ms += 16) {
            const qreal expected = spring.position(ms / 1000.0);
            QVERIFY2(std::abs(QVMotion::progressAt(spec, ms) - expected) < 1e-9, qPrintable(QString::number(ms)));
        }
        QCOMPARE(QVMotion::progressAt(spec, spec.durationMs), 1.0);
        // Time past the end holds at 1 instead of following the curve further.
        QCOMPARE(QVMotion::progressAt(spec, spec.durationMs + 500), 1.0);
    }

    void tokensDurations_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<qreal>("halfway"); // progress at half the duration
        // A quadratic ease-out stands at 1 - 0.5² = 0.75 halfway. A cubic one would stand at
        // 0.875, well outside the 0.02 allowed.
        QTest::newRow("hover: ease-out") << QStringLiteral("hover") << 120 << 0.75;
        QTest::newRow("press: ease-out") << QStringLiteral("press") << 75 << 0.75;
        QTest::newRow("state: ease-in-out") << QStringLiteral("state") << 180 << 0.5;
    }
    void tokensDurations()
    {
        QFETCH(QString, name);
        const QVAnimationSpec spec = token(name);
        QTEST(spec.durationMs, "durationMs");
        QFETCH(qreal, halfway);
        // The halving is in whole milliseconds: press is read at 37 of 75 ms, where a quadratic
        // ease-out gives about 0.743. The tolerance covers that.
        QVERIFY(std::abs(QVMotion::progressAt(spec, spec.durationMs / 2) - halfway) < 0.02);
    }

    void reduceMotionGivesTheEndAtOnce_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : { "hover", "press", "state", "navigation", "reveal" })
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void reduceMotionGivesTheEndAtOnce()
    {
        QFETCH(QString, name);
        // One spec serves both halves, so the reduction cannot be baked into it: the variable has
        // to count when the value is made or started.
        const QVAnimationSpec spec = token(name);

        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", "1"));
        QVAnimatedValue reduced(0);
        QSignalSpy reducedSteps(&reduced, &QVAnimatedValue::valueChanged);
        reduced.animateTo(1, spec);
        QCOMPARE(reduced.value(), 1.0);
        QCOMPARE(reducedSteps.count(), 1); // one change, no frames in between

        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", "0"));
        QVAnimatedValue moving(0);
        QSignalSpy steps(&moving, &QVAnimatedValue::valueChanged);
        moving.animateTo(1, spec);
        // Read before the event loop runs again, so the value cannot have arrived yet. The wait
        // below then lets the frames play.
        QVERIFY(moving.value() < 1);
        QTRY_COMPARE(moving.value(), 1.0);
        QVERIFY(steps.count() > 1);
    }

    void stoppedClockHoldsAFrame()
    {
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", "0"));
        const QVAnimationSpec spec = QVMotion::navigation();
        QVMotion::stopClockAt(60);
        QVAnimatedValue value(0);
        value.animateTo(10, spec);
        // The clock stands at 60 ms, where the navigation spring has covered about 0.377 of the
        // way, so the value holds near 3.77 on its way to 10.
        const qreal frame = 10 * QVMotion::navigationSpring().position(0.06);
        QVERIFY(std::abs(value.value() - frame) < 1e-9);
        // Waits longer than the whole animation. A clock still running would have brought the
        // value to 10 by now.
        QTest::qWait(spec.durationMs + 50);
        QVERIFY(std::abs(value.value() - frame) < 1e-9); // still that frame
        // A time before the start is clamped to 0.
        QVMotion::stopClockAt(-20);
        QCOMPARE(QVMotion::stoppedClock(), 0);
    }
};

QTEST_MAIN(TestQVMotion)
#include "tst_qvmotion.moc"
